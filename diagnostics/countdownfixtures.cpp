#include "diagnostics/countdownfixtures.h"

#include "engine/compositorengine.h"
#include "text/textstyle.h"
#include "text/titleimage.h"

QString countdownChainJson(double duration, const QString &format, const QString &font, double size)
{
    return QStringLiteral(
               "[{\"type\":\"countdown\",\"on\":true,\"params\":{\"duration\":{\"v\":%1},"
               "\"format\":{\"v\":\"%2\"},\"prefix\":{\"v\":\"\"},\"suffix\":{\"v\":\"\"},"
               "\"font\":{\"v\":\"%3\"},\"size\":{\"v\":%4},\"bold\":{\"v\":true},"
               "\"color\":{\"v\":\"#ff0000\"},\"align\":{\"v\":\"Center\"},\"x\":{\"v\":50},"
               "\"y\":{\"v\":50},\"opacity\":{\"v\":100}}}]")
        .arg(duration)
        .arg(format, font)
        .arg(size);
}

QString countdownChainWith(const QString &extra)
{
    return QStringLiteral(
               "[{\"type\":\"countdown\",\"on\":true,\"params\":{\"duration\":{\"v\":10},"
               "\"format\":{\"v\":\"MM:SS\"},\"size\":{\"v\":120},\"font\":{\"v\":\"Arial\"}%1}}]")
        .arg(extra);
}

QVariantMap countdownLayerMap(double start, double length, const QString &fx)
{
    return {{QStringLiteral("src"), QStringLiteral("a.mov")},
            {QStringLiteral("start"), start},
            {QStringLiteral("len"), length},
            {QStringLiteral("sourceIn"), 0.0},
            {QStringLiteral("px"), 960.0},
            {QStringLiteral("py"), 540.0},
            {QStringLiteral("sx"), 100.0},
            {QStringLiteral("sy"), 100.0},
            {QStringLiteral("op"), 100.0},
            {QStringLiteral("rot"), 0.0},
            {QStringLiteral("anchorX"), 0.0},
            {QStringLiteral("anchorY"), 0.0},
            {QStringLiteral("vis"), true},
            {QStringLiteral("loop"), false},
            {QStringLiteral("speed"), 100.0},
            {QStringLiteral("fx"), fx}};
}

QString firstAirText(CompositorEngine &engine, double playhead, QVariantList *records)
{
    const QVariantList fx =
        engine.composeDebug(0, playhead, 1.0).value(QStringLiteral("fx")).toList();
    for (const QVariant &entry : fx) {
        const QVariantList texts = entry.toMap().value(QStringLiteral("texts")).toList();
        if (texts.isEmpty())
            continue;
        const QVariantMap record = texts.first().toMap();
        if (records)
            records->append(record);
        return record.value(QStringLiteral("str")).toString();
    }
    return QString();
}

QString firstPreviewText(CompositorEngine &engine, const QString &fx, double playhead,
                         double clipStart, double clipLength)
{
    const QVariantList records = engine.buildClipTexts(fx, playhead, clipStart, clipLength);
    return records.isEmpty() ? QString()
                             : records.first().toMap().value(QStringLiteral("str")).toString();
}

double colonCentreX(const QString &family, const QString &text, int mono)
{
    TextStyle style;
    parseTextStyle({{QStringLiteral("str"), text},
                    {QStringLiteral("font"), family},
                    {QStringLiteral("size"), 120},
                    {QStringLiteral("mono"), mono}},
                   style);
    const TitleImage drawn = renderTitleImage(style, 1920, 1080);
    if (drawn.glyphRects.size() != text.size() || drawn.glyphRects.size() < 3)
        return -1e9;
    return drawn.glyphRects.at(2).center().x();
}
