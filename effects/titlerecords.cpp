#include "effects/titlerecords.h"

#include "effects/effectparams.h"

#include <cmath>

namespace
{

const QStringList &weightNames()
{
    static const QStringList names{
        QStringLiteral("Thin"),    QStringLiteral("Extra Light"), QStringLiteral("Light"),
        QStringLiteral("Regular"), QStringLiteral("Medium"),      QStringLiteral("Semi Bold"),
        QStringLiteral("Bold"),    QStringLiteral("Extra Bold"),  QStringLiteral("Black")};
    return names;
}

const QStringList &basedOnNames()
{
    static const QStringList names{QStringLiteral("Characters"),
                                   QStringLiteral("Characters Excluding Spaces"),
                                   QStringLiteral("Words"), QStringLiteral("Lines")};
    return names;
}

const QStringList &modeNames()
{
    static const QStringList names{QStringLiteral("Add"), QStringLiteral("Subtract")};
    return names;
}

const QStringList &shapeNames()
{
    static const QStringList names{QStringLiteral("Square"),    QStringLiteral("Ramp Up"),
                                   QStringLiteral("Ramp Down"), QStringLiteral("Triangle"),
                                   QStringLiteral("Round"),     QStringLiteral("Smooth")};
    return names;
}

int flag(const EffectEntry &entry, const char *key)
{
    return paramFlag(entry, QLatin1String(key)) ? 1 : 0;
}

// A number that must be whole: non-finite or out-of-range values read as 0 rather than
// reaching an undefined conversion.
int truncatedInt(double v)
{
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0)
        return 0;
    return int(std::trunc(v));
}

} // namespace

int nameIndex(const QString &text, const QStringList &names, int fallback)
{
    const qsizetype i = names.indexOf(text);
    return i < 0 ? fallback : int(i) + 1;
}

TitleRecord buildTitleRecord(const EffectEntry &entry, double t)
{
    const auto num = [&](const char *key) { return paramNumber(entry, t, QLatin1String(key)); };
    const auto text = [&](const char *key) { return paramText(entry, QLatin1String(key)); };
    const auto colour = [&](const char *key) { return paramColour(entry, QLatin1String(key)); };

    QJsonObject r;
    r.insert(QLatin1String("str"), text("text"));
    r.insert(QLatin1String("font"), text("font"));
    r.insert(QLatin1String("size"), num("size"));
    r.insert(QLatin1String("color"), text("color"));
    r.insert(QLatin1String("align"), text("align"));
    r.insert(QLatin1String("vertical"), flag(entry, "vertical"));
    r.insert(QLatin1String("rot"), num("rotation"));
    r.insert(QLatin1String("x"), num("x"));
    r.insert(QLatin1String("y"), num("y"));
    r.insert(QLatin1String("op"), num("opacity"));
    r.insert(QLatin1String("bold"), flag(entry, "bold"));
    r.insert(QLatin1String("italic"), flag(entry, "italic"));
    r.insert(QLatin1String("tracking"), num("tracking"));
    r.insert(QLatin1String("underline"), flag(entry, "underline"));
    r.insert(QLatin1String("weight"), 100 * nameIndex(text("weight"), weightNames(), 0));
    r.insert(QLatin1String("wrap"), num("wrap"));
    r.insert(QLatin1String("linegap"), num("linegap"));
    r.insert(QLatin1String("outline"), num("outline"));
    r.insert(QLatin1String("outlinecolor"), colour("outlinecolor"));
    r.insert(QLatin1String("shadowx"), num("shadowx"));
    r.insert(QLatin1String("shadowy"), num("shadowy"));
    r.insert(QLatin1String("shadowcolor"), colour("shadowcolor"));
    r.insert(QLatin1String("boxopacity"), num("boxopacity"));
    r.insert(QLatin1String("boxcolor"), colour("boxcolor"));
    r.insert(QLatin1String("boxpad"), num("boxpad"));
    buildTextAnimator(entry, t, r);
    return TitleRecord{r};
}

void buildTextAnimator(const EffectEntry &entry, double t, QJsonObject &record)
{
    if (!paramFlag(entry, QStringLiteral("animOn")))
        return;
    const auto num = [&](const char *key) { return paramNumber(entry, t, QLatin1String(key)); };
    const auto numOr = [&](const char *key, double fallback) {
        return paramNumberOr(entry, t, QLatin1String(key), fallback);
    };
    const auto choice = [&](const char *key, const QStringList &names) {
        return nameIndex(paramText(entry, QLatin1String(key)), names, 1);
    };

    QJsonObject a;
    a.insert(QLatin1String("on"), 1);
    a.insert(QLatin1String("selector"),
             hasParam(entry, QStringLiteral("animSelector")) ? flag(entry, "animSelector") : 1);
    a.insert(QLatin1String("basedOn"), choice("animBasedOn", basedOnNames()));
    a.insert(QLatin1String("mode"), choice("animMode", modeNames()));
    a.insert(QLatin1String("shape"), choice("animShape", shapeNames()));
    a.insert(QLatin1String("start"), numOr("animStart", 0.0));
    a.insert(QLatin1String("end"), numOr("animEnd", 100.0));
    a.insert(QLatin1String("offset"), numOr("animOffset", 0.0));
    a.insert(QLatin1String("amount"), numOr("animAmount", 100.0));
    a.insert(QLatin1String("smooth"), numOr("animSmooth", 100.0));
    a.insert(QLatin1String("easeHigh"), numOr("animEaseHigh", 0.0));
    a.insert(QLatin1String("easeLow"), numOr("animEaseLow", 0.0));
    a.insert(QLatin1String("random"), flag(entry, "animRandom"));
    a.insert(QLatin1String("seed"), truncatedInt(num("animSeed")));
    a.insert(QLatin1String("opacity"), numOr("animOpacity", 100.0));
    a.insert(QLatin1String("posX"), numOr("animPosX", 0.0));
    a.insert(QLatin1String("posY"), numOr("animPosY", 0.0));
    a.insert(QLatin1String("scaleX"), numOr("animScaleX", 100.0));
    a.insert(QLatin1String("scaleY"), numOr("animScaleY", 100.0));
    a.insert(QLatin1String("rot"), numOr("animRotation", 0.0));
    a.insert(QLatin1String("tracking"), numOr("animTracking", 0.0));
    a.insert(QLatin1String("blurX"), numOr("animBlurX", 0.0));
    a.insert(QLatin1String("blurY"), numOr("animBlurY", 0.0));
    record.insert(QLatin1String("anim"), a);
}
