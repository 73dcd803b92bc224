#include "engine/decklayer.h"

#include "engine/clipparsecache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace
{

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

void DeckLayer::readTexts(const QString &keysText, const QString &fxText, const QString &clipsText)
{
    readTracks(keysText, *this);
    fx = EffectEntry::parseList(fxText);
    // Last: clips inherit from the finished layer.
    readClips(clipsText, *this);
}
