#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "core/processswitches.h"
#include "diagnostics/processmemory.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/effectcounters.h"
#include "engine/effectopcode.h"
#include "gpu/compshare.h"
#include "gpu/vramtag.h"
#include "gpu/zmvramtracker.h"
#include "outputs/outputpresenter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace
{

constexpr double deckLength = 30;
const QByteArray progSlot = "prog";

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

quint64 progPublishes()
{
    return CompShare::instance().publishCount(progSlot);
}

quint64 publishesDuring(int ms)
{
    sleepMs(500);
    const quint64 before = progPublishes();
    sleepMs(ms);
    return progPublishes() - before;
}

QList<double> packedLayer(double px, double py, double sx, double sy, double op, double clipLen,
                          int fxIndex)
{
    QList<double> layer(kDeckSlotSize, 0.0);
    layer[SlotPx] = px;
    layer[SlotPy] = py;
    layer[SlotSx] = sx;
    layer[SlotSy] = sy;
    layer[SlotOp] = op;
    layer[SlotVis] = 1;
    layer[SlotClipLen] = clipLen;
    layer[SlotFxIndex] = fxIndex;
    layer[SlotLoop] = 1;
    layer[SlotSpeed] = 1;
    return layer;
}

QList<double> stillLayer(double opacity, int fxIndex = -1)
{
    return packedLayer(960, 540, 100, 100, opacity, deckLength, fxIndex);
}

void setStillDeck(CompositorEngine &engine, double opacity, const QVariantList &fx)
{
    engine.setDeck("progA", stillLayer(opacity, fx.isEmpty() ? -1 : 0), {"solid://#FFFFFF"}, fx, 0, true,
                   deckLength, true, 1, 0);
}

QVariantList noiseEffectList()
{
    const QVariantMap op{{"t", int(EffectOpCode::GNoise)},
                         {"a1", 0.05},
                         {"a2", 1.0},
                         {"a3", 1.0},
                         {"cols", QVariantList{1, 1, 1, 0.5, 0, 0, 0, 0, 2, 7, 0, 0}}};
    return {QVariantMap{{"fxops", QVariantList{op}}}};
}

QVariantMap gateOutputConfig(bool test)
{
    return {{"test", test}, {"showFps", false}, {"name", "GATE"}, {"route", ""}, {"slices", QVariantList{}}};
}

void mixAOnAir(CompositorEngine &engine)
{
    engine.setMix(1, 0, false, 0, 0, 0.08);
}

QString layerCcText(const QString &gamma, const QString &outWhite)
{
    return QStringLiteral(
               R"([{"type":"layercc","on":true,"params":{"gam":{"v":%1},"gR":{"v":1},"gG":{"v":1},"gB":{"v":1},)"
               R"("lR":{"v":0},"lG":{"v":0},"lB":{"v":0},"tmp":{"v":0},"tnt":{"v":0},"hue":{"v":0},"sat":{"v":1},)"
               R"("inB":{"v":0},"inW":{"v":1},"outB":{"v":0},"outW":{"v":%2}}}])")
        .arg(gamma, outWhite);
}

int countLayerOps(const QString &fxText)
{
    CompositorEngine engine;
    engine.setDeckLayers(0, QVariantList{makeSolidTestLayer(fxText)});
    const QVariantMap composed = engine.composeDebug(0, 1.0, 1.0);
    int ops = 0;
    for (const QVariant &entry : composed.value("fx").toList())
        ops += int(entry.toMap().value("fxops").toList().size());
    return ops;
}

// Layer colour correction: a neutral one costs nothing, a real one is kept.
void checkColourCorrectionOps(QStringList &failures)
{
    const int neutral = countLayerOps(layerCcText("1", "1"));
    const int gamma = countLayerOps(layerCcText("1.2", "1"));
    const int white = countLayerOps(layerCcText("1", "0.9"));
    qInfo("[selftest] STILLTEST: layer colour correction ops - neutral %d \u00b7 gamma 1.2 %d \u00b7 out white "
          "0.9 %d",
          neutral, gamma, white);
    if (neutral != 0)
        failures << QStringLiteral("a NEUTRAL layer colour correction still builds an effect pass (%1 ops) - "
                                   "the layer goes the full-canvas path")
                        .arg(neutral);
    if (gamma != 1 || white != 1)
        failures << QStringLiteral("NEGATIVE: a real colour correction was dropped (gamma %1, out white %2)")
                        .arg(gamma)
                        .arg(white);
}

QList<double> colourCorrectionLayer(int blend)
{
    QList<double> layer(kDeckSlotSize, 0.0);
    layer[SlotPx] = 60;
    layer[SlotPy] = 30;
    layer[SlotSx] = 10.416666666666666;
    layer[SlotSy] = 10.416666666666666;
    layer[SlotOp] = 80;
    layer[SlotBlend] = blend;
    layer[SlotVis] = 1;
    layer[SlotFxIndex] = 0;
    layer[SlotFeaL] = 0.15;
    layer[SlotFeaT] = 0.1;
    layer[SlotFeaR] = 0.15;
    layer[SlotFeaB] = 0.1;
    layer[SlotSpeed] = 1;
    return layer;
}

// Two frames (normal and add blend) of one corrected solid, rendered offline with the inline
// switch at `inlineCc`.
bool bakeColorCorrectionFrames(bool inlineCc, QList<QByteArray> *pictures, quint64 *passes)
{
    inlineCcEnabled.store(inlineCc);
    const quint64 before = effectPassCount.load();
    const QVariantMap op{{"t", int(EffectOpCode::LayerCc)},
                         {"a1", 0.0},
                         {"a2", 0.0},
                         {"a3", 0.0},
                         {"cols", QVariantList{1.2, 0.9, 1.0, 0.03, 0.0, -0.02, 1.4, 0.2, -0.1,
                                               25.0, 0.7, 0.0, 0.05, 0.95, 0.02, 0.98}}};
    // The bake takes its frames as records; the maps go through the engine surface's reader.
    const QList<DeckFxRecord> fx = DeckFxRecord::fromEntries(
        CompositorEngine::deckFxEntriesFromMaps({QVariantMap{{"fxops", QVariantList{op}}}}));
    BakeJob job;
    job.w = 320;
    job.h = 180;
    job.fps = 25;
    job.verifyOnly = true;
    job.captureFrames = {0, 1};
    {
        QMutexLocker lock(&job.queueMutex);
        for (int i = 0; i < 2; ++i)
            job.queue.push_back(BakeFrame{colourCorrectionLayer(i), {"solid://#4080C0"}, fx});
    }
    job.totalFrames = 2;
    job.framesPushed.store(2);
    bakeRenderLoop(job);
    *passes = effectPassCount.load() - before;
    if (!job.ok.load() || job.framesDone.load() < 2 || job.capturedFrames.size() < 2)
        return false;
    *pictures = {job.capturedFrames[0], job.capturedFrames[1]};
    return true;
}

int largestDifference(const QByteArray &a, const QByteArray &b)
{
    int most = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::abs(int(uchar(a[i])) - int(uchar(b[i]))));
    return most;
}

// The in-shader colour correction must give the effect path's picture without its passes.
void checkColourCorrectionInShader(QStringList &failures)
{
    QList<QByteArray> effectPath, inShader;
    quint64 pe = 0, ps = 0;
    const bool effectRan = bakeColorCorrectionFrames(false, &effectPath, &pe);
    const bool shaderRan = bakeColorCorrectionFrames(true, &inShader, &ps);
    inlineCcEnabled.store(!envSwitchOn("ZOMO_NO_INLINE_CC"));
    if (!effectRan || !shaderRan) {
        failures << QStringLiteral("SETUP: the colour-correction bake did not render");
        return;
    }
    const int dn = largestDifference(effectPath[0], inShader[0]);
    const int da = largestDifference(effectPath[1], inShader[1]);
    int lit = 0;
    for (const QByteArray &frame : effectPath)
        for (qsizetype i = 0; i + 3 < frame.size(); i += 4)
            lit += uchar(frame[i]) > 8 ? 1 : 0;
    const qsizetype centre = (qsizetype(90) * 320 + 160) * 4;
    const int cr = uchar(effectPath[0][centre]);
    const int cg = uchar(effectPath[0][centre + 1]);
    const int cb = uchar(effectPath[0][centre + 2]);
    qInfo("[selftest] STILLTEST: layer colour correction - effect path %llu scratch passes, in-shader "
          "path %llu \u00b7 max pixel diff normal %d, add %d \u00b7 centre %d,%d,%d (solid 64,128,192)",
          static_cast<unsigned long long>(pe), static_cast<unsigned long long>(ps), dn, da, cr, cg, cb);
    if (ps != 0)
        failures << QStringLiteral("a layer whose only effect is COLOR CORRECTION still goes the "
                                   "full-canvas effect path (%1 passes)")
                        .arg(ps);
    if (pe == 0)
        failures << QStringLiteral("CONTROL: the old path took no effect passes - the comparison proves nothing");
    if (dn > 2 || da > 2)
        failures << QStringLiteral("colour correction in the layer shader is not the same picture (max "
                                   "diff normal %1, add %2 of 255)")
                        .arg(dn)
                        .arg(da);
    if (std::abs(cr - 64) + std::abs(cg - 128) + std::abs(cb - 192) <= 19 || lit <= 99)
        failures << QStringLiteral("CONTROL: the correction does not visibly change the solid - the scene "
                                   "proves nothing");
}

// The process's memory in MB on both sides of the bus; the figures are information only. The
// drivers this build runs on report no per-process video memory, so the local figure is what
// the video-memory ledger books and the non-local one the process's resident memory (where a
// software GPU keeps its textures as well). A figure that cannot be read stays empty.
struct VideoMemoryUsage {
    std::optional<double> localMb;
    std::optional<double> nonLocalMb;
};

VideoMemoryUsage videoMemoryUsage()
{
    VideoMemoryUsage usage;
    qint64 booked = 0;
    listVramAllocations(&booked);
    usage.localMb = double(booked) / 1048576.0;
    if (const std::optional<qint64> resident = processResidentBytes())
        usage.nonLocalMb = double(*resident) / 1048576.0;
    return usage;
}

// "+12 MB", or "not available" when either reading is missing: a figure never measured must not
// read as no growth.
QString growthText(const std::optional<double> &before, const std::optional<double> &after)
{
    if (!before || !after)
        return QStringLiteral("not available");
    return QString::asprintf("%+.0f MB", *after - *before);
}

qint64 cpuWriteBytes()
{
    return cpuWriteVramTag()->liveBytes.load();
}

void checkBigStill(QStringList &failures)
{
    constexpr double frameMb = 98.109375;
    QTemporaryDir dir;
    const QString png = dir.path() + "/zomo_gate_comp_solid.png";
    {
        QImage white(7728, 3328, QImage::Format_RGBA8888);
        white.fill(Qt::white);
        if (!dir.isValid() || !white.save(png)) {
            failures << QStringLiteral("SETUP: could not write the 7728x3328 test PNG");
            return;
        }
    }
    const QList<double> layer = packedLayer(0, 0, 8.281573498964804, 8.281573498964804, 100, 600, -1);
    CompositorEngine engine;
    engine.start(25, 640, 360);
    mixAOnAir(engine);
    engine.setDeck("progA", layer, {"solid://#808080"}, {}, 0, true, 600, true, 1, 0);
    sleepMs(2500);
    qint64 t0 = 0;
    listVramAllocations(&t0);
    const qint64 c0 = cpuWriteBytes();
    const VideoMemoryUsage before = videoMemoryUsage();

    engine.setDeck("progA", layer, {png}, {}, 0, true, 600, true, 2, 0);
    sleepMs(5000);
    const VideoMemoryUsage after = videoMemoryUsage();
    qint64 t1 = 0;
    listVramAllocations(&t1);
    const qint64 c1 = cpuWriteBytes();
    engine.stop();

    const double ours = double(t1 - t0) / 1048576.0;
    const double dynamic = double(c1 - c0) / 1048576.0;
    qInfo("[selftest] STILLTEST: a 7728x3328 picture on air - our textures +%.0f MB, of them CPU-write "
          "(DYNAMIC) +%.0f MB (one frame = %.0f MB) \u00b7 process video memory %s, system %s",
          ours, dynamic, frameMb, qUtf8Printable(growthText(before.localMb, after.localMb)),
          qUtf8Printable(growthText(before.nonLocalMb, after.nonLocalMb)));
    if (ours < 78.48750000000001) {
        failures << QStringLiteral("CONTROL: the 7728x3328 picture never reached the GPU (our textures +%1 MB) - "
                                   "the check proves nothing")
                        .arg(ours, 0, 'f', 0);
    } else if (dynamic > 49.0546875) {
        failures << QStringLiteral("a still picture is drawn from CPU-write textures (+%1 MB DYNAMIC) - the driver "
                                   "keeps such big ones in system memory and the GPU reads them over PCIe on "
                                   "every frame")
                        .arg(dynamic, 0, 'f', 0);
    }
}

struct Stamped {
    double pos = 0;
    double stampMs = 0;
};

Stamped deckPosStampedPair(const CompositorEngine &engine)
{
    const QVariantList pair = engine.deckPosStamped("progA");
    Stamped s;
    if (pair.size() >= 1)
        s.pos = pair.at(0).toDouble();
    if (pair.size() >= 2)
        s.stampMs = pair.at(1).toDouble();
    return s;
}

void checkClockFollow(QStringList &failures)
{
    CompositorEngine engine;
    engine.start(50, 320, 180);
    mixAOnAir(engine);
    engine.setDeck("progA", packedLayer(160, 90, 100, 100, 100, 600, -1), {"solid://#808080"}, {}, 0, true, 600,
                   false, 1, 0);
    sleepMs(1500);
    const int epoch0 = engine.deckEpoch("progA");
    const Stamped start = deckPosStampedPair(engine);
    if (start.pos <= 0 || start.stampMs <= 0) {
        failures << QStringLiteral("SETUP: the engine deck did not run (no stamped position)");
        engine.stop();
        return;
    }
    const double leader = start.pos + 0.2;
    engine.setDeckFollow("progA", true, leader, start.stampMs);

    Stamped last = deckPosStampedPair(engine);
    double lowest = 9;
    double highest = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        sleepMs(3);
        const Stamped now = deckPosStampedPair(engine);
        if (now.stampMs > last.stampMs + 1) {
            const double rate = (now.pos - last.pos) / ((now.stampMs - last.stampMs) / 1000.0);
            lowest = std::min(lowest, rate);
            highest = std::max(highest, rate);
            last = now;
        }
    }
    const Stamped final = deckPosStampedPair(engine);
    const int epoch1 = engine.deckEpoch("progA");
    const double gap = (final.stampMs - start.stampMs) / 1000.0 + leader - final.pos;

    const Stamped p2 = deckPosStampedPair(engine);
    engine.setDeckFollow("progA", true, p2.pos + 0.6, p2.stampMs);
    sleepMs(1000);
    const Stamped p3 = deckPosStampedPair(engine);
    const double leftAlone = (p3.stampMs - p2.stampMs) / 1000.0 + p2.pos + 0.6 - p3.pos;
    engine.setDeckFollow("progA", false, 0, 0);
    engine.stop();

    qInfo("[selftest] STILLTEST: deck follows the master's clock - 0.2 s gap -> %.2f ms after 5 s, deck rate per "
          "tick %.3f..%.3f, position commands %d -> %d \u00b7 0.6 s gap left alone: %.3f s",
          gap * 1000, lowest, highest, epoch0, epoch1, leftAlone);
    if (std::fabs(gap) > 0.002)
        failures << QStringLiteral("a deck following the master's clock did not close a 0.2 s gap in 5 s (%1 ms left)")
                        .arg(gap * 1000, 0, 'f', 1);
    if (lowest < 0.94 || highest > 1.06)
        failures << QStringLiteral("following the master's clock is not smooth - the deck jumped (rate %1..%2 per tick)")
                        .arg(lowest, 0, 'f', 3)
                        .arg(highest, 0, 'f', 3);
    if (epoch1 != epoch0)
        failures << QStringLiteral("following the master's clock issued a position command (decoders seek) instead "
                                   "of gliding");
    if (std::fabs(leftAlone - 0.6) > 0.01)
        failures << QStringLiteral("NEGATIVE: a 0.6 s gap was pulled by the clock follow (%1 s left) - that is the "
                                   "hard seek's job")
                        .arg(leftAlone, 0, 'f', 3);
}

int runLayerBench(const QString &media)
{
    int layers = qEnvironmentVariableIntValue("ZOMO_LAYER_BENCH");
    if (layers < 2)
        layers = 1;
    const double scale = qEnvironmentVariableIsSet("ZOMO_LAYER_SCALE")
                             ? qEnvironmentVariable("ZOMO_LAYER_SCALE").toDouble()
                             : 200.0;
    CompositorEngine engine;
    engine.start(50, 7728, 3328);
    mixAOnAir(engine);
    QVariantList fx;
    const bool gamOn = qEnvironmentVariableIsSet("ZOMO_LAYER_BENCH_GAM");
    if (gamOn) {
        const double g = qEnvironmentVariable("ZOMO_LAYER_BENCH_GAM").toDouble();
        QVariantList ops;
        if (std::fabs(g - 1) > 0.000001)
            ops << QVariantMap{
                {"t", int(EffectOpCode::LayerCc)},
                {"a1", 0.0},
                {"a2", 0.0},
                {"a3", 0.0},
                {"cols", QVariantList{1, 1, 1, 0, 0, 0, g, 0, 0, 0, 1, 0, 0, 1, 0, 1}}};
        fx << QVariantMap{{"texts", QVariantList{}}, {"fxops", ops}};
    }
    QList<double> packed;
    QStringList sources;
    for (int i = 0; i < layers; ++i) {
        packed << packedLayer((i % 4) * 1900 + 1000, (i / 4) * 1500 + 900, scale, scale, 100, 600,
                              gamOn ? 0 : -1);
        sources << media;
    }
    engine.setDeck("progA", packed, sources, fx, 0, true, 600, true, 1, 0);
    sleepMs(25000);
    qInfo("[selftest] LAYERBENCH %d layers x%.0f%% done, RENDER %d fps", layers, scale, engine.measuredFps());
    engine.stop();
    return 0;
}

int runStillBench()
{
    CompositorEngine engine;
    engine.start(50, 7728, 3328);
    mixAOnAir(engine);
    engine.setDeck("progA", packedLayer(3864, 1664, 100, 100, 100, 600, -1), {"solid://#FFFFFF"}, {}, 0, true,
                   600, true, 1, 0);
    sleepMs(25000);
    qInfo("[selftest] STILLBENCH done, RENDER %d fps", engine.measuredFps());
    engine.stop();
    return 0;
}

} // namespace

// A held picture is not redrawn, anything that changes is; the output rests on a still program.
int zmRunStillTest(const QString &media)
{
    if (qEnvironmentVariableIsSet("ZOMO_LAYER_BENCH"))
        return runLayerBench(media);
    if (qEnvironmentVariableIsSet("ZOMO_STILL_BENCH"))
        return runStillBench();

    QStringList failures;
    auto engine = std::make_unique<CompositorEngine>();
    engine->start(25, 1920, 1080);
    mixAOnAir(*engine);
    setStillDeck(*engine, 100, {});

    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000 && !(progPublishes() > 0 && engine->deckPos("progA") > 0.000001))
        sleepMs(100);
    if (progPublishes() == 0) {
        engine->stop();
        qInfo("[selftest] STILLTEST: the engine never published within 20 s -> RED (could not run)");
        return 1;
    }

    const quint64 still = publishesDuring(2000);
    sleepMs(1100);
    const int render = engine->measuredFps();

    const quint64 beforeChange = progPublishes();
    setStillDeck(*engine, 50, {});
    sleepMs(200);
    const quint64 quick = progPublishes() - beforeChange;
    const quint64 then = publishesDuring(2000);

    setStillDeck(*engine, 100, noiseEffectList());
    const quint64 noise = publishesDuring(2000);

    quint64 video = 0;
    if (!media.isEmpty()) {
        engine->setDeck("progA", stillLayer(100), {media}, {}, 0, true, deckLength, true, 2, 0);
        sleepMs(1500);
        video = publishesDuring(2000);
    }
    setStillDeck(*engine, 100, {});

    int restFps = 0;
    int cardFps = 0;
    int againFps = 0;
    {
        auto presenter = std::make_unique<OutputPresenter>();
        presenter->setFps(25);
        presenter->openOutput(0, "__zomo_gate_no_such_monitor__", 40, 40, 320, 180);
        presenter->setOutputConfig(0, gateOutputConfig(false));
        pumpEventsFor(2500);
        restFps = presenter->presentFps(0);
        presenter->setOutputConfig(0, gateOutputConfig(true));
        pumpEventsFor(2500);
        cardFps = presenter->presentFps(0);
        presenter->setOutputConfig(0, gateOutputConfig(false));
        pumpEventsFor(2500);
        againFps = presenter->presentFps(0);
        presenter->closeAll();
        pumpEventsFor(300);
    }
    engine->stop();

    const unsigned long long full = 50;
    qInfo("[selftest] STILLTEST: still solid %llu publishes in 2 s (RENDER %d fps) \u00b7 opacity change -> %llu new "
          "in 200 ms, then %llu in 2 s \u00b7 noise effect %llu in 2 s \u00b7 playing video %llu in 2 s (full = %llu)",
          static_cast<unsigned long long>(still), render, static_cast<unsigned long long>(quick),
          static_cast<unsigned long long>(then), static_cast<unsigned long long>(noise),
          static_cast<unsigned long long>(video), full);
    if (still > 4)
        failures << QStringLiteral("a still solid is still redrawn (%1 publishes in 2 s)").arg(still);
    if (render < 22)
        failures << QStringLiteral("RENDER shows %1 fps for a held picture - the operator would read it as "
                                   "dropped frames")
                        .arg(render);
    if (quick == 0)
        failures << QStringLiteral("a changed opacity did not reach the air within 200 ms");
    if (then > 4)
        failures << QStringLiteral("after the change the picture is not held again (%1 publishes)").arg(then);
    if (noise < 40)
        failures << QStringLiteral("NEGATIVE: an effect that moves with time was frozen (%1 of %2)").arg(noise).arg(full);
    if (!media.isEmpty() && video < 40)
        failures << QStringLiteral("NEGATIVE: a playing video was frozen (%1 of %2)").arg(video).arg(full);
    qInfo("[selftest] STILLTEST: native output presents/s: still %d \u00b7 test card %d \u00b7 still again %d",
          restFps, cardFps, againFps);

    checkColourCorrectionOps(failures);
    checkColourCorrectionInShader(failures);
    checkBigStill(failures);
    checkClockFollow(failures);

    if (restFps > 4)
        failures << QStringLiteral("the output still draws and presents the same frame (%1 per second)").arg(restFps);
    if (cardFps < 20)
        failures << QStringLiteral("NEGATIVE: with the moving test card the output stopped drawing (%1 per second)")
                        .arg(cardFps);
    if (againFps > 4)
        failures << QStringLiteral("after the test card the output does not rest again (%1 per second)").arg(againFps);

    if (failures.isEmpty()) {
        qInfo("[selftest] STILLTEST: %s%s", "GREEN", "");
        return 0;
    }
    const QByteArray joined = (QStringLiteral(" \u00b7 ") + failures.join(QStringLiteral(" \u00b7 "))).toLocal8Bit();
    qInfo("[selftest] STILLTEST: %s%s", "RED", joined.constData());
    return 1;
}

ZM_SELF_TEST(zmRunStillTest);
