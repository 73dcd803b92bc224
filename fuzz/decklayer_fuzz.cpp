// Any layer texts: the first line is the "keys" text, the second the "fx" text, the rest the
// "clips" text. The reader never crashes, a clip list read again (from the cache when it is
// self-contained) comes back the same, and every key track can be evaluated.
#include "engine/clipparsecache.h"
#include "engine/decklayer.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool sameClip(const LayerClip &a, const LayerClip &b)
{
    return a.src == b.src && a.audioSrc == b.audioSrc && same(a.start, b.start) &&
           same(a.len, b.len) && same(a.speed, b.speed) && same(a.px, b.px) &&
           same(a.op, b.op) && a.blend == b.blend && a.loop == b.loop && a.fxOn == b.fxOn &&
           a.fx.size() == b.fx.size() && a.keyPos.keys.size() == b.keyPos.keys.size() &&
           a.keyVol.on == b.keyVol.on;
}

void evaluateTracks(const LayerSettings &s)
{
    for (const KeyTrack *track : {&s.keyPos, &s.keyScale, &s.keyRot, &s.keyOp, &s.keyAnchor,
                                  &s.keyVol}) {
        for (double t : {-1.0, 0.0, 0.5, 2.0, 1e9}) {
            for (KeyTrack::Component c : {KeyTrack::X, KeyTrack::Y, KeyTrack::V})
                (void)track->value(c, t);
        }
    }
    for (const EffectEntry &entry : s.fx) {
        for (auto it = entry.params().cbegin(); it != entry.params().cend(); ++it)
            (void)KeyTrack::evaluate(it->automation.keys, KeyTrack::V, 1.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype first = text.indexOf(u'\n');
    const qsizetype second = first < 0 ? -1 : text.indexOf(u'\n', first + 1);
    const QString keys = first < 0 ? text : text.left(first);
    const QString fx = first < 0 ? QString() : text.mid(first + 1, second < 0 ? -1 : second - first - 1);
    const QString clips = second < 0 ? QString() : text.mid(second + 1);

    ClipParseCache::instance().clear();
    DeckLayer layer;
    layer.readTexts(keys, fx, clips);
    DeckLayer again;
    again.readTexts(keys, fx, clips);
    if (layer.clips.size() != again.clips.size() || layer.fx.size() != again.fx.size())
        std::abort();
    for (qsizetype i = 0; i < layer.clips.size(); ++i) {
        if (!sameClip(layer.clips.at(i), again.clips.at(i)))
            std::abort();
    }
    if (ClipParseCache::instance().size() > ClipParseCache::kMaxEntries)
        std::abort();
    evaluateTracks(layer);
    for (const LayerClip &clip : layer.clips)
        evaluateTracks(clip);
    return 0;
}
