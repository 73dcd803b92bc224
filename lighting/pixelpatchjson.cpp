#include "lighting/pixelpatchjson.h"

#include "lighting/pixelpatchchecks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <climits>

namespace {

// A whole number outside the int range is held at the range's end, so that the checks refuse
// it instead of it wrapping into a plausible value.
int intKey(const QJsonObject &o, QLatin1String key, int fallback)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return fallback;
    if (d >= double(INT_MAX))
        return INT_MAX;
    if (d <= double(INT_MIN))
        return INT_MIN;
    return int(d);
}

// JSON text cannot carry an infinity or NaN, but a map from the interface can: such a value is
// no number here, so that every patch still writes as JSON and reads back the same.
double numberKey(const QJsonObject &o, QLatin1String key, double fallback)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() && std::isfinite(v.toDouble()) ? v.toDouble() : fallback;
}

QString stringKey(const QJsonObject &o, QLatin1String key, const QString &fallback = {})
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : fallback;
}

bool boolKey(const QJsonObject &o, QLatin1String key, bool fallback)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

QJsonArray arrayKey(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

bool failed(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
    return false;
}

} // namespace

QJsonObject profileToJson(const PixelProfile &p)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), p.id);
    o.insert(QLatin1String("name"), p.name);
    o.insert(QLatin1String("cellsX"), p.cellsX);
    o.insert(QLatin1String("cellsY"), p.cellsY);
    o.insert(QLatin1String("color"), colorOrderText(p.color));
    o.insert(QLatin1String("bits"), p.bits);
    o.insert(QLatin1String("gamma"), p.gamma);
    o.insert(QLatin1String("snakeCells"), p.snakeCells);
    o.insert(QLatin1String("freeform"), p.freeform);
    o.insert(QLatin1String("filter"), sampleFilterText(p.filter));
    o.insert(QLatin1String("filterX"), p.filterX);
    o.insert(QLatin1String("filterY"), p.filterY);
    return o;
}

QJsonObject fixtureToJson(const PixelFixture &f)
{
    QJsonObject o;
    o.insert(QLatin1String("fixtureId"), f.fixtureId);
    o.insert(QLatin1String("profileId"), f.profileId);
    o.insert(QLatin1String("universe"), f.universe);
    o.insert(QLatin1String("startChannel"), f.startChannel);
    o.insert(QLatin1String("x"), f.x);
    o.insert(QLatin1String("y"), f.y);
    o.insert(QLatin1String("rotation"), f.rotation);
    o.insert(QLatin1String("flipX"), f.flipX);
    o.insert(QLatin1String("flipY"), f.flipY);
    o.insert(QLatin1String("cells"), f.cells);
    // Left out at their defaults, so the text of a patch that does not use them stays as it was.
    if (f.out != 0)
        o.insert(QLatin1String("out"), f.out);
    if (f.locked)
        o.insert(QLatin1String("locked"), true);
    if (f.disabled)
        o.insert(QLatin1String("disabled"), true);
    return o;
}

QJsonObject nodeToJson(const PixelNode &n)
{
    QJsonObject o;
    o.insert(QLatin1String("name"), n.name);
    o.insert(QLatin1String("addr"), n.addr);
    o.insert(QLatin1String("uniFirst"), n.uniFirst);
    o.insert(QLatin1String("uniCount"), n.uniCount);
    o.insert(QLatin1String("enabled"), n.enabled);
    return o;
}

QJsonObject patchToJson(const PixelPatch &patch)
{
    QJsonArray profiles;
    for (const PixelProfile &p : patch.profiles)
        profiles.append(profileToJson(p));
    QJsonArray fixtures;
    for (const PixelFixture &f : patch.fixtures)
        fixtures.append(fixtureToJson(f));
    QJsonObject o;
    o.insert(QLatin1String("profiles"), profiles);
    o.insert(QLatin1String("fixtures"), fixtures);
    o.insert(QLatin1String("maxUniverses"), patch.maxUniverses);
    o.insert(QLatin1String("sampleScale"), patch.sampleScale);
    if (!patch.nodes.isEmpty()) {
        QJsonArray nodes;
        for (const PixelNode &n : patch.nodes)
            nodes.append(nodeToJson(n));
        o.insert(QLatin1String("nodes"), nodes);
    }
    return o;
}

QString patchJsonText(const PixelPatch &patch)
{
    return QString::fromUtf8(QJsonDocument(patchToJson(patch)).toJson(QJsonDocument::Compact));
}

PixelProfile profileFromJson(const QJsonObject &o, QString *problem)
{
    PixelProfile p;
    p.id = stringKey(o, QLatin1String("id"));
    p.name = stringKey(o, QLatin1String("name"));
    p.cellsX = intKey(o, QLatin1String("cellsX"), 1);
    p.cellsY = intKey(o, QLatin1String("cellsY"), 1);
    p.bits = intKey(o, QLatin1String("bits"), 8);
    p.gamma = numberKey(o, QLatin1String("gamma"), 2.5);
    p.snakeCells = boolKey(o, QLatin1String("snakeCells"), false);
    p.freeform = boolKey(o, QLatin1String("freeform"), false);
    p.filterX = numberKey(o, QLatin1String("filterX"), 1.0);
    p.filterY = numberKey(o, QLatin1String("filterY"), 1.0);
    const QString colorText = stringKey(o, QLatin1String("color"), QStringLiteral("RGB"));
    const QString filterText = stringKey(o, QLatin1String("filter"), QStringLiteral("Box"));
    const int color = colorOrderFromText(colorText);
    const int filter = sampleFilterFromText(filterText);
    QString why;
    if (filter < 0)
        why = QStringLiteral("profile '%1': unknown sampling filter '%2'").arg(p.id, filterText);
    else if (color < 0)
        why = QStringLiteral("profile '%1': unknown colour order '%2'").arg(p.id, colorText);
    if (why.isEmpty()) {
        p.color = color;
        p.filter = filter;
        checkProfile(p, &why);
    }
    if (!why.isEmpty()) {
        if (problem)
            *problem = why;
        return PixelProfile();
    }
    if (problem)
        problem->clear();
    return p;
}

PixelFixture fixtureFromJson(const QJsonObject &o)
{
    PixelFixture f;
    f.fixtureId = intKey(o, QLatin1String("fixtureId"), 0);
    f.profileId = stringKey(o, QLatin1String("profileId"));
    f.universe = intKey(o, QLatin1String("universe"), 0);
    f.startChannel = intKey(o, QLatin1String("startChannel"), 1);
    f.x = numberKey(o, QLatin1String("x"), 0.0);
    f.y = numberKey(o, QLatin1String("y"), 0.0);
    f.rotation = intKey(o, QLatin1String("rotation"), 0);
    f.flipX = boolKey(o, QLatin1String("flipX"), false);
    f.flipY = boolKey(o, QLatin1String("flipY"), false);
    f.cells = intKey(o, QLatin1String("cells"), 0);
    f.out = intKey(o, QLatin1String("out"), 0);
    f.locked = boolKey(o, QLatin1String("locked"), false);
    f.disabled = boolKey(o, QLatin1String("disabled"), false);
    return f;
}

PixelNode nodeFromJson(const QJsonObject &o)
{
    PixelNode n;
    n.name = stringKey(o, QLatin1String("name"));
    n.addr = stringKey(o, QLatin1String("addr")).trimmed();
    n.uniFirst = intKey(o, QLatin1String("uniFirst"), 0);
    n.uniCount = intKey(o, QLatin1String("uniCount"), 1);
    n.enabled = boolKey(o, QLatin1String("enabled"), true);
    return n;
}

PixelPatch patchFromJson(const QJsonObject &o, QString *problem)
{
    PixelPatch patch;
    QString why;
    auto refuse = [&](const QString &text) {
        if (problem)
            *problem = text;
        return PixelPatch();
    };

    patch.maxUniverses = intKey(o, QLatin1String("maxUniverses"), kCeilingMax);
    if (patch.maxUniverses < 1 || patch.maxUniverses > kCeilingMax)
        return refuse(QStringLiteral("universe ceiling %1 is outside 1..%2").arg(patch.maxUniverses).arg(kCeilingMax));
    patch.sampleScale = intKey(o, QLatin1String("sampleScale"), 4);
    if (patch.sampleScale < 1 || patch.sampleScale > kSampleScaleMax)
        return refuse(QStringLiteral("sampling density %1 is outside 1..%2").arg(patch.sampleScale).arg(kSampleScaleMax));

    for (const QJsonValue &v : arrayKey(o, QLatin1String("nodes"))) {
        const PixelNode n = nodeFromJson(v.toObject());
        if (!checkNode(patch, n, -1, &why))
            return refuse(why);
        patch.nodes.append(n);
    }
    for (const QJsonValue &v : arrayKey(o, QLatin1String("profiles"))) {
        const PixelProfile p = profileFromJson(v.toObject(), &why);
        if (p.id.isEmpty())
            return refuse(why.isEmpty() ? QStringLiteral("a profile could not be read") : why);
        if (patch.profileById(p.id))
            return refuse(QStringLiteral("duplicate profile id '%1'").arg(p.id));
        patch.profiles.append(p);
    }
    for (const QJsonValue &v : arrayKey(o, QLatin1String("fixtures"))) {
        const PixelFixture f = fixtureFromJson(v.toObject());
        if (!checkFixture(patch, f, &why))
            return refuse(why);
        patch.fixtures.append(f);
    }
    if (!checkFixtureNumbers(patch, &why) || !checkPatchAddresses(patch, &why))
        return refuse(why);
    if (problem)
        problem->clear();
    return patch;
}

bool readPatchJson(const QString &text, PixelPatch *target, QString *problem)
{
    if (problem)
        problem->clear();
    if (text.trimmed().isEmpty()) {
        if (target)
            *target = PixelPatch();
        return true;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return failed(problem, QStringLiteral("pixelmap patch is not valid JSON: %1").arg(err.errorString()));
    if (!doc.isObject())
        return failed(problem, QStringLiteral("pixelmap patch is not valid JSON: %1")
                                   .arg(QStringLiteral("the document is not an object")));
    QString why;
    const PixelPatch patch = patchFromJson(doc.object(), &why);
    if (!why.isEmpty())
        return failed(problem, why);
    if (target)
        *target = patch;
    return true;
}
