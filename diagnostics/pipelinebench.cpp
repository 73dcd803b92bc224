#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/deckrendermix.h"
#include "gpu/compshare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{

constexpr int kWarmupSeconds = 3;

// The layers of the soak: all centred, each 4 % smaller and 2 s further into the file than the
// one before, wrapping within the first D - 2 seconds.
QList<double> soakLayers(int count, int width, int height, double duration)
{
    QList<double> packed;
    for (int j = 0; j < count; ++j) {
        QList<double> layer(kDeckSlotSize, 0.0);
        layer[SlotPx] = width / 2.0;
        layer[SlotPy] = height / 2.0;
        layer[SlotSx] = layer[SlotSy] = 100.0 - 4.0 * j;
        layer[SlotOp] = 100;
        layer[SlotVis] = 1;
        layer[SlotClipLen] = duration;
        layer[SlotSourceIn] = duration > 4.0 ? std::fmod(2.0 * j, duration - 2.0) : 0.0;
        layer[SlotFxIndex] = -1;
        layer[SlotLoop] = 1;
        layer[SlotSpeed] = 1;
        packed.append(layer);
    }
    return packed;
}

} // namespace

// Plays one media file on several layers of deck A for the soak length, judges the engine's
// statistics second by second and checks that only the mix leaves the engine.
int zmRunPipelineBench(const SelfTestBenchOptions &options)
{
    const QString &path = options.mediaPath;
    MediaFileProbe probe;
    if (!probeMediaFile(path, probe)) {
        selfTestLog(QStringLiteral("RED: probe failed (not a video?): %1").arg(path));
        return 1;
    }
    const double rate = probe.fps;
    const double duration = probe.durationSec > 0.5 ? probe.durationSec : 10.0;
    const int fps = options.fps;
    const int w = options.width;
    const int h = options.height;
    const int layerCount = options.layers;
    const int secs = options.secs;

    selfTestLog(QStringLiteral("ZOMO SELFTEST — headless engine soak"));
    selfTestLog(QStringLiteral("media : %1  (%2 fps · %3 s · %4x%5)")
                    .arg(path)
                    .arg(rate, 0, 'f', 2)
                    .arg(duration, 0, 'f', 1)
                    .arg(probe.width)
                    .arg(probe.height));
    selfTestLog(QStringLiteral("engine: %1 fps · %2x%3 · layers %4 · soak %5 s (warmup 3 s "
                               "ignored)")
                    .arg(fps)
                    .arg(w)
                    .arg(h)
                    .arg(layerCount)
                    .arg(secs));

    const QList<double> packed = soakLayers(layerCount, w, h, duration);
    QStringList srcs;
    for (int j = 0; j < layerCount; ++j)
        srcs.append(path);

    auto engine = std::make_unique<CompositorEngine>();
    engine->setDiagLog(true);
    engine->start(fps, w, h);
    engine->setDeck(QStringLiteral("progA"), packed, srcs, {}, 0, true, duration, true, 1, 0);

    const int expectedLayerRate = int(std::lround(std::min(double(fps), rate)));
    const int gapLimit = std::max(50, int(std::lround(2000.0 / (rate <= 1.0 ? 25.0 : rate))));

    selfTestLog(QStringLiteral("  t | render | layers    | worstGap | upload"));
    int worstGap = -1;
    int lowestRender = std::numeric_limits<int>::max();
    int worstLayerRate = -1;
    bool producing = false;
    qint64 uploadSum = 0;
    int uploadCount = 0;
    int uploadMax = 0;
    int redWindows = 0;
    for (int t = 1; t <= secs; ++t) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int render = engine->measuredFps();
        const int lmin = engine->layersMinFps();
        const int lmax = engine->layersMaxFps();
        const int gap = engine->worstGapMs();
        const int up = engine->uploadMsPerSec();
        const bool warmup = t <= kWarmupSeconds;
        bool red = false;
        if (!warmup) {
            worstGap = std::max(worstGap, gap);
            lowestRender = std::min(lowestRender, render);
            if (lmin >= 0) {
                worstLayerRate = producing ? std::min(worstLayerRate, lmin) : lmin;
                producing = true;
            }
            if (up >= 0) {
                uploadSum += up;
                ++uploadCount;
                uploadMax = std::max(uploadMax, up);
            }
            red = gap > gapLimit || render < fps - 2 || (lmin >= 0 && lmin < expectedLayerRate - 3);
            if (red)
                ++redWindows;
        }
        selfTestLog(QStringLiteral("%1 | %2 | %3..%4 | %5 ms | %6 ms/s%7%8")
                        .arg(t, 3)
                        .arg(render, 6)
                        .arg(lmin, 4)
                        .arg(lmax, -4)
                        .arg(gap, 5)
                        .arg(up, 4)
                        .arg(warmup ? QStringLiteral("  (warmup)") : QString())
                        .arg(red ? QStringLiteral("  <-- RED") : QString()));
    }

    CompShare &share = CompShare::instance();
    const QByteArray previewSlot = DeckRenderMix::previewSlotKey("prog");
    const quint64 published = share.publishCount("prog");
    const quint64 publishedA = share.publishCount("progA");
    const quint64 publishedB = share.publishCount("progB");
    const quint64 publishedPreview = share.publishCount(previewSlot);
    int pw = 0, ph = 0;
    share.publishedSize(previewSlot, &pw, &ph);
    int ew = w, eh = h;
    DeckRenderMix::fitLongSide2560(&ew, &eh);
    const bool previewRight = publishedPreview > published / 2 && pw == ew && ph == eh;
    selfTestLog(QStringLiteral("compshare: prog|pv published %1 at %2x%3 (expected %4x%5) -> %6")
                    .arg(publishedPreview)
                    .arg(pw)
                    .arg(ph)
                    .arg(ew)
                    .arg(eh)
                    .arg(previewRight ? QStringLiteral("OK") : QStringLiteral("RED")));
    const bool decksPrivate = published > 0 && publishedA == 0 && publishedB == 0;
    selfTestLog(QStringLiteral("compshare: prog published %1 · progA %2 · progB %3 -> %4 (decks "
                               "must stay private, only the mix is shared)")
                    .arg(published)
                    .arg(publishedA)
                    .arg(publishedB)
                    .arg(decksPrivate ? QStringLiteral("OK") : QStringLiteral("RED")));

    engine->setDeck(QStringLiteral("progA"), {}, {}, {}, 0, false, 0, false, 2, 0);
    engine->stop();

    const bool green = producing && redWindows <= 1 && previewRight && decksPrivate;
    selfTestLog(QString());
    selfTestLog(QStringLiteral("criteria: worstGap <= %1 ms (2 frame periods @ %2 fps; 1 outlier "
                               "window tolerated) · render >= %3 · layersMin >= %4 (expected %5)")
                    .arg(gapLimit)
                    .arg(rate, 0, 'f', 0)
                    .arg(fps - 2)
                    .arg(expectedLayerRate - 3)
                    .arg(expectedLayerRate));
    if (!producing)
        selfTestLog(QStringLiteral("!! decoders never produced frames after warmup "
                                   "(media/decoder?)"));
    selfTestLog(QStringLiteral("summary : worstGap max %1 ms · render min %2 · layersMin worst %3 "
                               "· red windows %4/%5")
                    .arg(worstGap)
                    .arg(lowestRender == std::numeric_limits<int>::max() ? -1 : lowestRender)
                    .arg(worstLayerRate)
                    .arg(redWindows)
                    .arg(secs - kWarmupSeconds));
    selfTestLog(QStringLiteral("upload  : avg %1 ms/s · max %2 ms/s (E4 zero-copy baseline; tick "
                               "budget = %3 ms/s)")
                    .arg(uploadCount > 0 ? double(uploadSum) / uploadCount : -1.0, 0, 'f', 1)
                    .arg(uploadMax)
                    .arg(1000));
    selfTestLog(green ? QStringLiteral("VERDICT: GREEN") : QStringLiteral("VERDICT: RED"));
    engine.reset();
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunPipelineBench);
