#include "bake/showmediascanner.h"

#include "bake/screensetup.h"
#include "engine/layerbounds.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace
{

QStringList sortedIgnoringCase(QStringList list)
{
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return list;
}

bool isSkippedSrc(const QString &src)
{
    return src.isEmpty() || src.contains(QLatin1String("://")) ||
           src.startsWith(QLatin1String("isf:"), Qt::CaseInsensitive);
}

void scanLayer(const QJsonObject &layer, const QList<QRectF> &rects, const MediaSizeOf &mediaSizeOf,
               bool withSound, float marginBase, QHash<QString, QString> &offScreen,
               QSet<QString> &needed, QSet<QString> *other)
{
    if (withSound) {
        const QString audio = layer.value(QLatin1String("audioSrc")).toString();
        if (isLocalMediaPath(audio))
            needed.insert(audio.toLower());
    }
    if (other) {
        static const QSet<QString> ownKeys{QStringLiteral("src"),     QStringLiteral("audioSrc"),
                                           QStringLiteral("clips"),   QStringLiteral("keys"),
                                           QStringLiteral("fx"),      QStringLiteral("name"),
                                           QStringLiteral("clipName")};
        for (auto it = layer.constBegin(); it != layer.constEnd(); ++it) {
            if (!ownKeys.contains(it.key()))
                collectShowStrings(it.value(), *other);
        }
    }
    const QJsonValue clips = parseEmbeddedJson(layer.value(QLatin1String("clips")).toString());
    if (clips.isArray() && !clips.toArray().isEmpty()) {
        collectShowStrings(clips, needed);
        return;
    }
    const QString src = layer.value(QLatin1String("src")).toString();
    if (isSkippedSrc(src))
        return;
    if (layer.value(QLatin1String("split")).toString() == QLatin1String("draft")) {
        offScreen.insert(src.toLower(), src);
        return;
    }
    const bool isStatic = !layerKeysAnimate(layer.value(QLatin1String("keys")).toString()) &&
                          !layerHasEffects(layer) &&
                          !layer.value(QLatin1String("cpOn")).toBool(false) &&
                          !layer.value(QLatin1String("adj")).toBool(false);
    const QSize size = isStatic && mediaSizeOf ? mediaSizeOf(src) : QSize();
    if (!size.isValid() || size.isEmpty()) {
        needed.insert(src.toLower());
        return;
    }
    const auto number = [&layer](const char *key, double fallback) {
        return layer.value(QLatin1String(key)).toDouble(fallback);
    };
    const double sx = number("sx", 100);
    const double sy = number("sy", 100);
    const float w = float(size.width() * sx / 100);
    const float h = float(size.height() * sy / 100);
    const LayerBox box =
        layerBounds(float(number("px", 0)), float(number("py", 0)), w, h, float(number("rot", 0)),
                    float(number("anchorX", 0)), float(number("anchorY", 0)), sx, sy,
                    float(number("cropL", 0) / 100), float(number("cropT", 0) / 100),
                    float(number("cropR", 0) / 100), float(number("cropB", 0) / 100), marginBase);
    const bool touches = std::any_of(rects.cbegin(), rects.cend(), [&box](const QRectF &r) {
        return r.right() > box.minX && r.left() < box.maxX && r.bottom() > box.minY &&
               r.top() < box.maxY;
    });
    if (touches)
        needed.insert(src.toLower());
    else
        offScreen.insert(src.toLower(), src);
}

} // namespace

QJsonValue parseEmbeddedJson(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 2 ||
        !(trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))))
        return QJsonValue(QJsonValue::Null);
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8());
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Null);
}

void collectShowStrings(const QJsonValue &value, QSet<QString> &into)
{
    if (value.isString()) {
        const QJsonValue inner = parseEmbeddedJson(value.toString());
        if (inner.isObject() || inner.isArray())
            collectShowStrings(inner, into);
        else
            into.insert(value.toString().toLower());
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collectShowStrings(element, into);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            collectShowStrings(it.value(), into);
    }
}

bool isLocalMediaPath(const QString &text)
{
    return !isSkippedSrc(text);
}

bool layerHasEffects(const QJsonObject &layer)
{
    if (!layer.value(QLatin1String("fxOn")).toBool(true))
        return false;
    const QString fx = layer.value(QLatin1String("fx")).toString().trimmed();
    return !fx.isEmpty() && fx != QLatin1String("[]") && fx != QLatin1String("{}");
}

bool layerKeysAnimate(const QString &keys)
{
    const QJsonValue parsed = parseEmbeddedJson(keys);
    if (parsed.isObject()) {
        const QJsonObject object = parsed.toObject();
        return std::any_of(object.constBegin(), object.constEnd(),
                           [](const QJsonValueConstRef member) {
                               return member.isObject() &&
                                      member.toObject().value(QLatin1String("on")).toBool(false);
                           });
    }
    const QString trimmed = keys.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("{}");
}

QList<QRectF> ownedScreenRects(const QJsonObject &show,
                               const std::function<bool(const QString &)> &test)
{
    const QJsonArray displays = show.value(QLatin1String("displays")).toArray();
    QList<QRectF> rects;
    for (const QJsonValue &value : show.value(QLatin1String("slices")).toArray()) {
        const QJsonObject slice = value.toObject();
        const qint64 output = slice.value(QLatin1String("disp")).toInteger(0);
        if (output < 0 || output >= displays.size())
            continue;
        if (!test(displays[output].toObject().value(QLatin1String("nodeOwner")).toString()))
            continue;
        const QRectF rect = setupSliceRect(slice);
        if (rect.width() > 0 && rect.height() > 0)
            rects.append(rect);
    }
    return rects;
}

void scanShowMedia(const QJsonObject &show, const QList<QRectF> &rects,
                   const MediaSizeOf &mediaSizeOf, bool withSound,
                   QHash<QString, QString> &offScreen, QSet<QString> &needed,
                   QSet<QString> *otherStrings)
{
    const float marginBase = float(
        show.value(QLatin1String("comp")).toObject().value(QLatin1String("w")).toDouble(1920));
    for (auto it = show.constBegin(); it != show.constEnd(); ++it) {
        if (it.key() == QLatin1String("media"))
            continue;
        if (it.key() != QLatin1String("layerCues")) {
            if (otherStrings)
                collectShowStrings(it.value(), *otherStrings);
            continue;
        }
        for (const QJsonValue &cueValue : it.value().toArray()) {
            const QJsonObject cue = cueValue.toObject();
            for (auto member = cue.constBegin(); member != cue.constEnd(); ++member) {
                if (member.key() == QLatin1String("thumb"))
                    continue;
                if (member.key() != QLatin1String("snap")) {
                    if (otherStrings)
                        collectShowStrings(member.value(), *otherStrings);
                    continue;
                }
                for (const QJsonValue &layer :
                     parseEmbeddedJson(member.value().toString()).toArray())
                    scanLayer(layer.toObject(), rects, mediaSizeOf, withSound, marginBase,
                              offScreen, needed, otherStrings);
            }
        }
    }
}

QStringList zmNodeSkipSrcs(const QJsonObject &show, const QString &node,
                           const MediaSizeOf &mediaSizeOf)
{
    if (node.isEmpty())
        return {};
    const QList<QRectF> rects =
        ownedScreenRects(show, [&node](const QString &owner) { return owner == node; });
    if (rects.isEmpty())
        return {};
    QHash<QString, QString> offScreen;
    QSet<QString> needed;
    QSet<QString> other;
    scanShowMedia(show, rects, mediaSizeOf, true, offScreen, needed, &other);
    QStringList list;
    for (auto it = offScreen.cbegin(); it != offScreen.cend(); ++it) {
        if (!needed.contains(it.key()) && !other.contains(it.key()))
            list << it.value();
    }
    return sortedIgnoringCase(list);
}

QStringList zmMasterProxySrcs(const QJsonObject &show, const MediaSizeOf &mediaSizeOf)
{
    const QList<QRectF> rects =
        ownedScreenRects(show, [](const QString &owner) { return owner.isEmpty(); });
    QHash<QString, QString> offScreen;
    QSet<QString> needed;
    scanShowMedia(show, rects, mediaSizeOf, false, offScreen, needed, nullptr);
    QStringList list;
    for (auto it = offScreen.cbegin(); it != offScreen.cend(); ++it) {
        if (!needed.contains(it.key()))
            list << it.value();
    }
    return sortedIgnoringCase(list);
}

QStringList showNodeOwners(const QJsonObject &show)
{
    QStringList owners;
    for (const QJsonValue &display : show.value(QLatin1String("displays")).toArray()) {
        const QString owner = display.toObject().value(QLatin1String("nodeOwner")).toString();
        if (!owner.isEmpty() && !owners.contains(owner))
            owners << owner;
    }
    return owners;
}
