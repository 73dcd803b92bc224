#include "engine/decklayer.h"

#include "engine/clipparsecache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace
{

double num(const QVariantMap &m, const char *key, double fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it.value().toDouble();
}

bool flag(const QVariantMap &m, const char *key, bool fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.constEnd() ? fallback : it.value().toBool();
}

QString text(const QVariantMap &m, const char *key)
{
    return m.value(QLatin1String(key)).toString();
}

// Non-empty text holding a JSON object fills the six tracks; anything else leaves them off.
void readTracks(const QString &keysText, LayerSettings &t)
{
    t.keyPos = t.keyScale = t.keyRot = t.keyOp = t.keyAnchor = t.keyVol = KeyTrack();
    if (keysText.isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(keysText.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    t.keyPos = KeyTrack::parse(o.value(QLatin1String("pos")).toObject());
    t.keyScale = KeyTrack::parse(o.value(QLatin1String("scale")).toObject());
    t.keyRot = KeyTrack::parse(o.value(QLatin1String("rot")).toObject());
    t.keyOp = KeyTrack::parse(o.value(QLatin1String("op")).toObject());
    t.keyAnchor = KeyTrack::parse(o.value(QLatin1String("anchor")).toObject());
    t.keyVol = KeyTrack::parse(o.value(QLatin1String("vol")).toObject());
}

// Reads one clip object; clears *selfContained when a setting was inherited from the layer.
LayerClip parseClip(const QJsonObject &o, const DeckLayer &layer, bool *selfContained)
{
    LayerClip c;
    auto has = [&](const char *key) { return o.contains(QLatin1String(key)); };
    auto jnum = [&](const char *key) { return o.value(QLatin1String(key)).toDouble(0.0); };
    auto jflag = [&](const char *key) { return o.value(QLatin1String(key)).toBool(false); };
    auto jtext = [&](const char *key) { return o.value(QLatin1String(key)).toString(); };

    c.src = jtext("src");
    c.audioSrc = jtext("audioSrc");
    c.start = jnum("start");
    c.len = jnum("len");
    c.sourceIn = jnum("sourceIn");
    c.speed = has("speed") ? jnum("speed") : 100.0;
    c.fadeIn = jnum("fadeIn");
    c.fadeOut = jnum("fadeOut");
    c.aStart = jnum("aStart");
    c.aLen = jnum("aLen");
    c.aSourceIn = jnum("aSourceIn");
    c.loop = has("loop") ? jflag("loop") : true;
    c.xfL = jnum("xfL");
    c.xfR = jnum("xfR");
    c.xfNat = jnum("xfNat");

    auto inheritNum = [&](const char *key, double &field, double layerValue) {
        if (has(key)) {
            field = jnum(key);
        } else {
            field = layerValue;
            *selfContained = false;
        }
    };
    auto inheritFlag = [&](const char *key, bool &field, bool layerValue) {
        if (has(key)) {
            field = jflag(key);
        } else {
            field = layerValue;
            *selfContained = false;
        }
    };

    inheritNum("px", c.px, layer.px);
    inheritNum("py", c.py, layer.py);
    inheritNum("sx", c.sx, layer.sx);
    inheritNum("sy", c.sy, layer.sy);
    inheritNum("op", c.op, layer.op);
    inheritNum("rot", c.rot, layer.rot);
    inheritNum("anchorX", c.anchorX, layer.anchorX);
    inheritNum("anchorY", c.anchorY, layer.anchorY);
    if (has("blend")) {
        c.blend = o.value(QLatin1String("blend")).toInt(0); // only a whole number counts
    } else {
        c.blend = layer.blend;
        *selfContained = false;
    }
    inheritNum("cropL", c.cropL, layer.cropL);
    inheritNum("cropT", c.cropT, layer.cropT);
    inheritNum("cropR", c.cropR, layer.cropR);
    inheritNum("cropB", c.cropB, layer.cropB);
    inheritFlag("feaOn", c.feaOn, layer.feaOn);
    inheritNum("feaL", c.feaL, layer.feaL);
    inheritNum("feaT", c.feaT, layer.feaT);
    inheritNum("feaR", c.feaR, layer.feaR);
    inheritNum("feaB", c.feaB, layer.feaB);
    inheritFlag("cpOn", c.cpOn, layer.cpOn);
    inheritNum("cp0x", c.cp0x, layer.cp0x);
    inheritNum("cp0y", c.cp0y, layer.cp0y);
    inheritNum("cp1x", c.cp1x, layer.cp1x);
    inheritNum("cp1y", c.cp1y, layer.cp1y);
    inheritNum("cp2x", c.cp2x, layer.cp2x);
    inheritNum("cp2y", c.cp2y, layer.cp2y);
    inheritNum("cp3x", c.cp3x, layer.cp3x);
    inheritNum("cp3y", c.cp3y, layer.cp3y);
    inheritFlag("fxOn", c.fxOn, layer.fxOn);
    inheritNum("volume", c.volume, layer.volume);
    inheritFlag("audioOn", c.audioOn, layer.audioOn);

    if (has("keys")) {
        readTracks(jtext("keys"), c);
    } else {
        c.keyPos = layer.keyPos;
        c.keyScale = layer.keyScale;
        c.keyRot = layer.keyRot;
        c.keyOp = layer.keyOp;
        c.keyAnchor = layer.keyAnchor;
        c.keyVol = layer.keyVol;
        *selfContained = false;
    }
    if (has("fx")) {
        c.fx = EffectEntry::parseList(jtext("fx"));
    } else {
        c.fx = layer.fx; // the copies share their parameter maps
        *selfContained = false;
    }
    return c;
}

void readClips(const QString &clipsText, DeckLayer &layer)
{
    layer.clips.clear();
    if (clipsText.isEmpty())
        return;
    ClipParseCache &cache = ClipParseCache::instance();
    if (cache.find(clipsText, &layer.clips))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(clipsText.toUtf8());
    if (!doc.isArray())
        return;
    const QJsonArray array = doc.array();
    bool selfContained = true;
    QList<LayerClip> clips;
    clips.reserve(array.size());
    for (const QJsonValue &element : array)
        clips.append(parseClip(element.toObject(), layer, &selfContained));
    if (selfContained && !clips.isEmpty())
        cache.store(clipsText, clips);
    layer.clips = std::move(clips);
}

} // namespace

DeckLayer DeckLayer::parse(const QVariantMap &m)
{
    DeckLayer l;
    l.src = text(m, "src");
    l.start = num(m, "start", 0.0);
    l.len = num(m, "len", 0.0);
    l.sourceIn = num(m, "sourceIn", 0.0);
    l.px = num(m, "px", 960.0);
    l.py = num(m, "py", 540.0);
    l.sx = num(m, "sx", 100.0);
    l.sy = num(m, "sy", 100.0);
    l.op = num(m, "op", 100.0);
    l.rot = num(m, "rot", 0.0);
    l.anchorX = num(m, "anchorX", 0.0);
    l.anchorY = num(m, "anchorY", 0.0);
    l.fadeIn = num(m, "fadeIn", 0.0);
    l.fadeOut = num(m, "fadeOut", 0.0);
    l.speed = num(m, "speed", 100.0);
    l.cropL = num(m, "cropL", 0.0);
    l.cropT = num(m, "cropT", 0.0);
    l.cropR = num(m, "cropR", 0.0);
    l.cropB = num(m, "cropB", 0.0);
    l.feaOn = flag(m, "feaOn", false);
    l.feaL = num(m, "feaL", 0.0);
    l.feaT = num(m, "feaT", 0.0);
    l.feaR = num(m, "feaR", 0.0);
    l.feaB = num(m, "feaB", 0.0);
    l.cpOn = flag(m, "cpOn", false);
    l.cp0x = num(m, "cp0x", 0.0);
    l.cp0y = num(m, "cp0y", 0.0);
    l.cp1x = num(m, "cp1x", 0.0);
    l.cp1y = num(m, "cp1y", 0.0);
    l.cp2x = num(m, "cp2x", 0.0);
    l.cp2y = num(m, "cp2y", 0.0);
    l.cp3x = num(m, "cp3x", 0.0);
    l.cp3y = num(m, "cp3y", 0.0);
    l.loop = flag(m, "loop", true);
    l.vis = flag(m, "vis", true);
    l.lsolo = flag(m, "lsolo", false);
    l.adj = flag(m, "adj", false);
    l.fxOn = flag(m, "fxOn", true);
    l.blend = m.contains(QLatin1String("blend")) ? m.value(QLatin1String("blend")).toInt() : 0;
    l.split = text(m, "split");
    l.lid = text(m, "lid");
    l.volume = num(m, "volume", 1.0);
    l.audioOn = flag(m, "audioOn", true);
    l.audioLinked = flag(m, "audioLinked", true);
    l.audioSrc = text(m, "audioSrc");
    l.aStart = num(m, "aStart", 0.0);
    l.aLen = num(m, "aLen", 0.0);
    l.aSourceIn = num(m, "aSourceIn", 0.0);
    readTracks(text(m, "keys"), l);
    l.fx = EffectEntry::parseList(text(m, "fx"));
    // Last: clips inherit from the finished layer.
    readClips(text(m, "clips"), l);
    return l;
}
