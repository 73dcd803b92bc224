#include "qml/recolorrule.h"

#include "qml/jsconvert.h"

#include <algorithm>
#include <cmath>

namespace
{

const std::array<QString, RecolorRule::familyCount> &familyNames()
{
    static const std::array<QString, RecolorRule::familyCount> names = {
        QStringLiteral("red"), QStringLiteral("amber"), QStringLiteral("green"),
        QStringLiteral("blue"), QStringLiteral("violet")};
    return names;
}

std::optional<double> numberOf(const QVariant &v)
{
    if (JsConvert::isNone(v))
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

std::optional<int> hexByte(QStringView text, qsizetype at)
{
    const int hi = hexDigit(text[at]);
    const int lo = hexDigit(text[at + 1]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    return hi * 16 + lo;
}

void readFamilies(const QVariant &v,
                  std::array<std::optional<double>, RecolorRule::familyCount> &out)
{
    const QVariantMap map = v.toMap();
    for (int i = 0; i < RecolorRule::familyCount; ++i)
        out[size_t(i)] = numberOf(map.value(familyNames()[size_t(i)]));
}

void writeFamilies(QVariantMap &into, const QString &key,
                   const std::array<std::optional<double>, RecolorRule::familyCount> &values)
{
    QVariantMap map;
    for (int i = 0; i < RecolorRule::familyCount; ++i)
        if (values[size_t(i)])
            map.insert(familyNames()[size_t(i)], *values[size_t(i)]);
    if (!map.isEmpty())
        into.insert(key, map);
}

} // namespace

RecolorRule RecolorRule::fromMap(const QVariantMap &map)
{
    RecolorRule r;
    r.light = map.value(QStringLiteral("light")).toBool();
    r.ns = numberOf(map.value(QStringLiteral("ns")));
    r.nh = numberOf(map.value(QStringLiteral("nh")));
    r.nsMin = numberOf(map.value(QStringLiteral("nsMin")));
    r.txtBoost = numberOf(map.value(QStringLiteral("txtBoost")));
    readFamilies(map.value(QStringLiteral("hue")), r.hue);
    readFamilies(map.value(QStringLiteral("sat")), r.sat);
    const auto light = [&map](const char *key) {
        return numberOf(map.value(QLatin1String(key))).value_or(0.0);
    };
    r.sA = light("sA");
    r.sB = light("sB");
    r.tK = light("tK");
    r.tintA = light("tintA");
    r.tintB = light("tintB");
    r.tintS = light("tintS");
    r.accK = light("accK");
    r.accMax = light("accMax");
    return r;
}

QVariantMap RecolorRule::toMap() const
{
    QVariantMap m;
    const auto put = [&m](const char *key, const std::optional<double> &v) {
        if (v)
            m.insert(QLatin1String(key), *v);
    };
    if (light) {
        m.insert(QStringLiteral("light"), true);
        put("ns", ns);
        put("sA", sA);
        put("sB", sB);
        put("tK", tK);
        put("tintA", tintA);
        put("tintB", tintB);
        put("tintS", tintS);
        put("accK", accK);
        put("accMax", accMax);
        return m;
    }
    put("nh", nh);
    put("ns", ns);
    put("nsMin", nsMin);
    put("txtBoost", txtBoost);
    writeFamilies(m, QStringLiteral("hue"), hue);
    writeFamilies(m, QStringLiteral("sat"), sat);
    return m;
}

QString RecolorRule::familyName(Family f)
{
    return familyNames()[size_t(f)];
}

std::optional<RecolorRule::Hsl> RecolorRule::parse(QStringView text)
{
    if (text.startsWith(u'#'))
        text = text.mid(1);
    double alpha = 1;
    if (text.size() == 8) {
        const auto a = hexByte(text, 0);
        if (!a)
            return std::nullopt;
        alpha = *a / 255.0;
        text = text.mid(2);
    }
    if (text.size() != 6)
        return std::nullopt;
    const auto r8 = hexByte(text, 0), g8 = hexByte(text, 2), b8 = hexByte(text, 4);
    if (!r8 || !g8 || !b8)
        return std::nullopt;
    const double r = *r8 / 255.0, g = *g8 / 255.0, b = *b8 / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl c;
    c.a = alpha;
    c.l = (mx + mn) / 2;
    const double d = mx - mn;
    if (d == 0)
        return c;
    c.s = c.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
        c.h = 60 * (g < b ? (g - b) / d + 6 : (g - b) / d);
    else if (mx == g)
        c.h = 60 * ((b - r) / d + 2);
    else
        c.h = 60 * ((r - g) / d + 4);
    return c;
}

RecolorRule::Family RecolorRule::familyOf(double h)
{
    if (h < 15 || h >= 340)
        return Family::Red;
    if (h < 65)
        return Family::Amber;
    if (h < 170)
        return Family::Green;
    if (h < 260)
        return Family::Blue;
    return Family::Violet;
}

bool RecolorRule::isNeutral(const Hsl &c)
{
    return c.s < 0.15 || (c.s < 0.5 && c.h >= 190 && c.h <= 245);
}

RecolorRule::Hsl RecolorRule::applyHsl(const Hsl &in) const
{
    Hsl c = in;
    const double l = in.l;
    const bool neutral = isNeutral(in);
    if (light) {
        if (neutral) {
            c.s *= ns.value_or(1.0);
            c.l = l <= 0.38 ? std::clamp(sA - l * sB, 0.0, 1.0) : (1 - l) * tK;
        } else if (l <= 0.2) {
            c.l = tintA - l * tintB;
            c.s *= tintS;
        } else if (l < 0.8) {
            c.l = std::min(l * accK, accMax);
        }
    } else if (neutral) {
        if (nh)
            c.h = *nh;
        if (ns)
            c.s *= *ns;
        if (nsMin && l > 0.04 && l < 0.98)
            c.s = std::max(c.s, *nsMin * std::min(1.0, 3 * l));
        if (txtBoost && *txtBoost != 0 && l > 0.45)
            c.l = std::min(0.97, l + *txtBoost);
    } else {
        const size_t f = size_t(familyOf(in.h));
        if (hue[f])
            c.h = *hue[f];
        if (sat[f])
            c.s *= *sat[f];
    }
    c.s = std::clamp(c.s, 0.0, 1.0);
    // A rule whose parameters push lightness out of range would make an invalid colour.
    c.l = std::clamp(c.l, 0.0, 1.0);
    return c;
}

std::optional<QColor> RecolorRule::apply(QStringView text) const
{
    const auto parsed = parse(text);
    if (!parsed)
        return std::nullopt;
    const Hsl c = applyHsl(*parsed);
    double hueTurn = std::fmod(c.h, 360.0) / 360.0;
    if (hueTurn < 0)
        hueTurn += 1;
    return QColor::fromHslF(float(hueTurn), float(c.s), float(c.l), float(c.a));
}
