#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "lighting/pixelmap.h"
#include "lighting/pixelout.h"
#include "lighting/pixelpatchjson.h"
#include "lighting/universerender.h"
#include "outputs/outputpresenter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace
{

void say(const QString &text)
{
    qInfo("[pixperf] %s", qUtf8Printable(text));
}

struct PerfArgs {
    QString media;
    int secs = 20;
    int fps = 25;
    int layers = 6;
    int tilesX = 5;
    int tilesY = 4;
    int scale = 0;
};

PerfArgs parseArgs(const QStringList &args)
{
    PerfArgs a;
    const qsizetype at = args.indexOf(QStringLiteral("--pixperf"));
    for (qsizetype i = at < 0 ? args.size() : at + 1; i < args.size(); ++i) {
        const QString &word = args[i];
        auto number = [&](int *out) {
            if (i + 1 < args.size())
                *out = args[++i].toInt();
        };
        if (word == QLatin1String("--secs"))
            number(&a.secs);
        else if (word == QLatin1String("--fps"))
            number(&a.fps);
        else if (word == QLatin1String("--layers"))
            number(&a.layers);
        else if (word == QLatin1String("--scale"))
            number(&a.scale);
        else if (word == QLatin1String("--tiles")) {
            number(&a.tilesX);
            number(&a.tilesY);
        } else if (!word.startsWith(QLatin1String("--")) && a.media.isEmpty())
            a.media = word;
    }
    a.secs = std::clamp(a.secs, 5, 600);
    a.fps = std::clamp(a.fps, 1, 120);
    a.layers = std::clamp(a.layers, 1, 32);
    return a;
}

QList<double> layerBlocks(int count, double dur)
{
    QList<double> packed;
    for (int i = 0; i < count; ++i) {
        QList<double> layer(kDeckSlotSize, 0.0);
        layer[SlotPx] = 960;
        layer[SlotPy] = 540;
        layer[SlotSx] = layer[SlotSy] = 100.0 - 4.0 * i;
        layer[SlotOp] = 100;
        layer[SlotVis] = 1;
        layer[SlotClipLen] = dur;
        layer[SlotSourceIn] = dur > 4.0 ? std::fmod(2.0 * i, dur - 2.0) : 0.0;
        layer[SlotFxIndex] = -1;
        layer[SlotLoop] = 1;
        layer[SlotSpeed] = 1;
        packed.append(layer);
    }
    return packed;
}

} // namespace

// Plays a media file through the compositor into a headless pixel-map output that a pixel
// output samples and sends as Art-Net to this machine; judges the pixel rate and the show's
// rate and worst gap against the show alone.
int zmRunPixPerfTest(const QStringList &args)
{
    const PerfArgs a = parseArgs(args);
    if (a.media.isEmpty() || !QFileInfo(a.media).isFile()) {
        say(QStringLiteral("USAGE: ZOMO.exe --pixperf <media> [--secs N] [--fps N] [--layers N] "
                           "[--tiles X Y]"));
        return 1;
    }
    MediaFileProbe probe;
    if (!probeMediaFile(a.media, probe)) {
        say(QStringLiteral("RED: probe failed: %1").arg(a.media));
        return 1;
    }
    const double mfps = probe.fps;
    const double dur = probe.durationSec > 0.5 ? probe.durationSec : 10.0;

    auto wall = std::make_unique<Pixelmap>();
    wall->loadStarterProfiles();
    const QString problem = wall->generate({{QStringLiteral("profileId"), QStringLiteral("rgb-tile-8")},
                                            {QStringLiteral("countX"), a.tilesX},
                                            {QStringLiteral("countY"), a.tilesY}});
    if (!problem.isEmpty()) {
        say(QStringLiteral("RED: %1").arg(problem));
        return 1;
    }
    if (a.scale > 0)
        wall->setSampleScale(a.scale);
    const QVariantMap sum = wall->summaryFor(-1);
    const int w = sum.value(QStringLiteral("width")).toInt();
    const int h = sum.value(QStringLiteral("height")).toInt();
    const int d = wall->sampleScale();

    say(QStringLiteral("ZOMO PIXPERF - the whole chain on real content"));
    say(QStringLiteral("media  : %1  (%2 fps - %3 s - %4x%5)")
            .arg(a.media)
            .arg(mfps, 0, 'f', 2)
            .arg(dur, 0, 'f', 1)
            .arg(probe.width)
            .arg(probe.height));
    say(QStringLiteral("engine : %1 fps - %2x%3 - %4 layers").arg(a.fps).arg(1920).arg(1080).arg(a.layers));
    say(QStringLiteral("wall   : %1 fixtures - %2 cells - %3 universes - %4 channels - layout %5x%6")
            .arg(sum.value(QStringLiteral("fixtures")).toInt())
            .arg(a.tilesX * a.tilesY * 64)
            .arg(sum.value(QStringLiteral("universes")).toInt())
            .arg(sum.value(QStringLiteral("channels")).toInt())
            .arg(w)
            .arg(h));
    say(QStringLiteral("sample : density x%1 -> frame %2x%3 (%4 px per cell)")
            .arg(d)
            .arg(w * d)
            .arg(h * d)
            .arg(d * d));

    say(QStringLiteral("--- sampling cost per frame (CPU only, no D3D) ---"));
    PixelPatch base;
    readPatchJson(wall->patchJson(), &base);
    for (int v : {1, 2, 4, 8}) {
        PixelPatch copy = base;
        copy.sampleScale = v;
        QImage img(w * v, h * v, QImage::Format_RGBA8888);
        img.fill(QColor(90, 140, 200, 255));
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < 20; ++k)
            renderUniverses(copy, img, 0);
        const double us = double(t.nsecsElapsed()) / 1000.0 / 20.0;
        say(QStringLiteral("  x%1  frame %2x%3  %4 us/frame  (%5% of a %6 fps budget)")
                .arg(v)
                .arg(w * v, 5)
                .arg(h * v, -5)
                .arg(us, 8, 'f', 1)
                .arg(us / (1000000.0 / a.fps) * 100.0, 5, 'f', 2)
                .arg(a.fps));
    }

    QStringList sources;
    for (int i = 0; i < a.layers; ++i)
        sources.append(a.media);
    auto engine = std::make_unique<CompositorEngine>();
    engine->start(a.fps, 1920, 1080);
    engine->setDeck(QStringLiteral("progA"), layerBlocks(a.layers, dur), sources, {}, 0, true, dur,
                    true, 1, 0);
    say(QStringLiteral("--- baseline: the show alone (no pixelmap output) ---"));
    int baseRender = 0;
    int baseGap = 0;
    for (int s = 1; s <= 5; ++s) {
        waitWithEvents(1000);
        if (s >= 3) {
            baseRender = engine->measuredFps();
            baseGap = engine->worstGapMs();
            say(QStringLiteral("  t%1  render %2 fps  worstGap %3 ms").arg(s).arg(baseRender, 3).arg(baseGap, 4));
        }
    }

    auto presenter = std::make_unique<OutputPresenter>();
    presenter->setFps(a.fps > 0 ? a.fps : 50);
    presenter->openHeadless(0, w, h, false);
    const QVariantMap slice{{QStringLiteral("sx"), 0},  {QStringLiteral("sy"), 0},
                            {QStringLiteral("sw"), 1920}, {QStringLiteral("sh"), 1080},
                            {QStringLiteral("ox"), 0},  {QStringLiteral("oy"), 0},
                            {QStringLiteral("ow"), w},  {QStringLiteral("oh"), h}};
    presenter->setOutputConfig(0, {{QStringLiteral("dispW"), w},
                                   {QStringLiteral("dispH"), h},
                                   {QStringLiteral("name"), QStringLiteral("PIXPERF")},
                                   {QStringLiteral("showFps"), false},
                                   {QStringLiteral("pixSuper"), d},
                                   {QStringLiteral("slices"), QVariantList{slice}}});
    auto pixel = std::make_unique<PixelOut>();
    pixel->setPatchJson(wall->patchJson());
    pixel->setTarget(QStringLiteral("127.0.0.1"));
    pixel->setSending(true);
    pixel->setOut(0, true, a.fps);
    waitWithEvents(1500);

    say(QStringLiteral("--- the whole chain (%1 s) ---").arg(a.secs));
    say(QStringLiteral("   t | render | worstGap | out fps | pixel fps | dropped | pkt/s"));
    int sampled = pixel->framesRendered();
    int packets = pixel->packetsSent();
    int minPixel = INT_MAX;
    int maxPixel = 0;
    int minRender = INT_MAX;
    int maxGap = 0;
    int dropped = 0;
    for (int t = 1; t <= a.secs; ++t) {
        waitWithEvents(1000);
        const int pix = pixel->framesRendered() - sampled;
        const int pkt = pixel->packetsSent() - packets;
        sampled = pixel->framesRendered();
        packets = pixel->packetsSent();
        const int render = engine->measuredFps();
        const int gap = engine->worstGapMs();
        const int outFps = presenter->outputFps(0);
        dropped = pixel->framesDropped();
        say(QStringLiteral("%1 | %2 | %3 ms | %4 | %5 | %6 | %7")
                .arg(t, 4)
                .arg(render, 6)
                .arg(gap, 5)
                .arg(outFps, 7)
                .arg(pix, 9)
                .arg(dropped, 7)
                .arg(pkt, 5));
        if (t >= 3) {
            minPixel = std::min(minPixel, pix);
            maxPixel = std::max(maxPixel, pix);
            minRender = std::min(minRender, render);
            maxGap = std::max(maxGap, gap);
        }
    }

    pixel->setOut(0, false, 0);
    pixel->setSending(false);
    presenter->closeHeadless(0);
    engine->stop();
    waitWithEvents(200);

    const int want = int(std::lround(mfps > 1 && mfps < a.fps ? mfps : double(a.fps)));
    const bool keepsUp = minPixel >= want - 2;
    const bool unharmed = minRender >= baseRender - 2 && maxGap <= std::max(60, baseGap + 15);
    say(QStringLiteral("--- verdict ---"));
    say(QStringLiteral("  chain : pixel fps %1..%2 (want ~%3), dropped %4  -> %5")
            .arg(minPixel)
            .arg(maxPixel)
            .arg(want)
            .arg(dropped)
            .arg(keepsUp ? QStringLiteral("OK") : QStringLiteral("SLOW")));
    say(QStringLiteral("  show  : render %1 fps (baseline %2), worstGap %3 ms (baseline %4)  -> %5")
            .arg(minRender)
            .arg(baseRender)
            .arg(maxGap)
            .arg(baseGap)
            .arg(unharmed ? QStringLiteral("UNHARMED") : QStringLiteral("PAID FOR IT")));
    pixel.reset();
    presenter.reset();
    engine.reset();
    wall.reset();
    return keepsUp && unharmed ? 0 : 1;
}

ZM_SELF_TEST(zmRunPixPerfTest);
