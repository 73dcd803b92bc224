#include "core/processswitches.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/slotreadback.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/effectcounters.h"
#include "engine/effectopcode.h"
#include "gpu/compshare.h"
#include "outputs/outputpresenter.h"
#include "platform/gfx/gfxdevice.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace
{

constexpr int compWidth = 6000;
constexpr int compHeight = 1800;
constexpr qint64 fullFxBytes = qint64(compWidth) * compHeight * 24;

struct AtlasOutput {
    int dispW;
    int dispH;
    double sx, sy, sw, sh;
    float inRot;
};

constexpr std::array<AtlasOutput, 4> atlasOutputs = {{
    {1280, 720, 200, 100, 1280, 720, 0},
    {960, 540, 4500, 1100, 1440, 640, 0},
    {1280, 720, 2400, 300, 1600, 900, 30},
    {800, 600, 1400, 600, 800, 600, 0},
}};

QList<double> atlasPackedLayer(double px, double py, double sx, double sy, double op, double rot, double ax,
                               double ay, int blend, int fxIndex = -1)
{
    QList<double> layer(kDeckSlotSize, 0.0);
    layer[SlotPx] = px;
    layer[SlotPy] = py;
    layer[SlotSx] = sx;
    layer[SlotSy] = sy;
    layer[SlotOp] = op;
    layer[SlotRot] = rot;
    layer[SlotAx] = ax;
    layer[SlotAy] = ay;
    layer[SlotBlend] = blend;
    layer[SlotVis] = 1;
    layer[SlotClipLen] = 600;
    layer[SlotFxIndex] = fxIndex;
    layer[SlotLoop] = 1;
    layer[SlotSpeed] = 1;
    return layer;
}

QVariantMap makeEffectOp(EffectOpCode t, double a1, double a2)
{
    return {{"t", int(t)},
            {"a1", a1},
            {"a2", a2},
            {"a3", 0.0},
            {"cols", QVariantList{0.0, 0.0, 0.0, 0.0}},
            {"uid", 1}};
}

QSize allocated(const QByteArray &slot)
{
    int w = 0;
    int h = 0;
    CompShare::instance().allocatedSize(slot, &w, &h);
    return QSize(w, h);
}

double meanDiff(const QByteArray &a, const QByteArray &b)
{
    const qint64 pixels = std::min(a.size(), b.size()) / 4;
    if (pixels == 0)
        return 999;
    const auto *pa = reinterpret_cast<const uchar *>(a.constData());
    const auto *pb = reinterpret_cast<const uchar *>(b.constData());
    qint64 sum = 0;
    for (qint64 i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c)
            sum += std::abs(int(pa[i * 4 + c]) - int(pb[i * 4 + c]));
    }
    return double(sum) / (3.0 * pixels);
}

class AtlasRun
{
public:
    AtlasRun(OutputPresenter &presenter, GfxDevicePtr device, GfxContext *context, const ClaimPrinter &claim)
        : m_presenter(presenter), m_device(std::move(device)), m_context(context), m_claim(claim)
    {
    }

    void openAtlasOutput(int i)
    {
        const AtlasOutput &o = atlasOutputs[size_t(i)];
        QVariantMap slice{{"sx", o.sx}, {"sy", o.sy}, {"sw", o.sw}, {"sh", o.sh},
                          {"ox", 0},    {"oy", 0},    {"ow", o.dispW}, {"oh", o.dispH}};
        if (o.inRot != 0)
            slice.insert("inRot", o.inRot);
        const QVariantMap config{{"dispW", o.dispW}, {"dispH", o.dispH}, {"name", QStringLiteral("ATLAS%1").arg(i)},
                                 {"showFps", false}, {"slices", QVariantList{slice}}};
        m_presenter.openHeadless(i, o.dispW, o.dispH, false);
        m_presenter.setOutputConfig(i, config);
    }

    bool readSlot(const QByteArray &slot, QByteArray *frame, int *w, int *h)
    {
        return readSharedSlot(m_device, m_context, slot, frame, w, h);
    }

    bool captureOutputFrame(int i, QByteArray *frame)
    {
        int w = 0;
        int h = 0;
        return readSlot("out|" + QByteArray::number(i), frame, &w, &h) && w == atlasOutputs[size_t(i)].dispW &&
               h == atlasOutputs[size_t(i)].dispH;
    }

    void compareOutputFrames(const QString &label, int i, const QByteArray &ref, const QByteArray &now)
    {
        const AtlasOutput &o = atlasOutputs[size_t(i)];
        const qint64 pixels = qint64(o.dispW) * o.dispH;
        qint64 compared = 0, sum = 0, off = 0, lit = 0;
        if (ref.size() >= pixels * 4 && now.size() >= pixels * 4) {
            const auto *a = reinterpret_cast<const uchar *>(ref.constData());
            const auto *b = reinterpret_cast<const uchar *>(now.constData());
            for (qint64 p = 0; p < pixels; ++p) {
                int worst = 0;
                int refSum = 0;
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(a[p * 4 + c]) - int(b[p * 4 + c]));
                    sum += d;
                    worst = std::max(worst, d);
                    refSum += a[p * 4 + c];
                }
                ++compared;
                if (worst > 12)
                    ++off;
                if (refSum > 60)
                    ++lit;
            }
        }
        const double mean = compared ? double(sum) / (compared * 3.0) : 999;
        const double offShare = compared ? double(off) * 100.0 / compared : 100;
        qInfo("[atlas]   %s, output %d: mean |diff| %.3f/255, off by >12: %.3f %% (%lld px compared, %lld lit)",
              qUtf8Printable(label), i, mean, offShare, static_cast<long long>(compared), static_cast<long long>(lit));
        m_claim(mean < 0.5 && offShare < 0.2, QStringLiteral("%1, output %2: the same picture as from the full frame (mean %3, off %4 %)")
                                                  .arg(label).arg(i).arg(mean, 0, 'f', 3).arg(offShare, 0, 'f', 3));
    }

    void compareOrFail(const QString &label, int i, const QByteArray &ref, const QString &failSentence)
    {
        QByteArray now;
        if (captureOutputFrame(i, &now))
            compareOutputFrames(label, i, ref, now);
        else
            m_claim(false, failSentence);
    }

private:
    OutputPresenter &m_presenter;
    GfxDevicePtr m_device;
    GfxContext *m_context;
    const ClaimPrinter &m_claim;
};

} // namespace

// Outputs reading a packed atlas of "prog" see exactly what they would take from the full frame.
int zmRunAtlasTest()
{
    int failures = 0;
    const ClaimPrinter claim("atlas", failures);

    QTemporaryDir dir;
    const QString png = dir.path() + "/atlas_gradient.png";
    {
        QImage image(1600, 900, QImage::Format_RGBA8888);
        for (int y = 0; y < 900; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < 1600; ++x) {
                row[x * 4 + 0] = uchar(x * 255 / 1599);
                row[x * 4 + 1] = uchar(y * 255 / 899);
                row[x * 4 + 2] = ((x / 40 + y / 40) % 2) ? 230 : 30;
                row[x * 4 + 3] = 255;
            }
        }
        if (!dir.isValid() || !image.save(png)) {
            qInfo("[atlas] ATLASTEST: could not write the test PNG -> RED");
            return 1;
        }
    }
    const QList<double> deckA = atlasPackedLayer(0, 0, 375, 375, 100, 0, 0, 0, 0) +
                                atlasPackedLayer(1500, 700, 120, 120, 70, 25, 50, 50, 0) +
                                atlasPackedLayer(3000, 1200, 60, 60, 100, 0, 50, 50, 1);
    const QList<double> deckAFx = atlasPackedLayer(0, 0, 375, 375, 100, 0, 0, 0, 0, 0) +
                                  atlasPackedLayer(1500, 700, 120, 120, 70, 25, 50, 50, 0, 1) +
                                  atlasPackedLayer(3000, 1200, 60, 60, 100, 0, 50, 50, 1, -1);
    const QStringList sourcesA{png, png, png};
    const QList<double> deckB = atlasPackedLayer(3000, 900, 400, 400, 50, 8, 50, 50, 0) +
                                atlasPackedLayer(2000, 400, 150, 150, 100, 0, 0, 0, 0);
    const QStringList sourcesB{png, "solid://#3060C0"};
    const QVariantList effects{
        QVariantMap{{"fxops", QVariantList{makeEffectOp(EffectOpCode::Blur, 40, 0)}},
                    {"texts", QVariantList{}}},
        QVariantMap{{"fxops", QVariantList{makeEffectOp(EffectOpCode::Glow, 0.6, 12)}},
                    {"texts", QVariantList{}}},
    };

    GfxDevicePtr device;
    GfxContext *context = nullptr;
    if (!makeSelfTestDevice(&device, &context)) {
        qInfo("[atlas] ATLASTEST: no D3D11 device -> RED");
        return 1;
    }
    auto presenter = std::make_unique<OutputPresenter>();
    presenter->setFps(25);
    const bool savedAtlas = atlasEnabled.load();
    auto engine = std::make_unique<CompositorEngine>();
    engine->start(25, compWidth, compHeight);
    engine->setDeck("progA", deckA, sourcesA, {}, 0, true, 600, true, 1, 0);
    engine->setDeck("progB", deckB, sourcesB, {}, 0, true, 600, true, 1, 0);
    const auto aOnAir = [&] { engine->setMix(1, 0, false, 0, 0, 0.08); };
    const auto halfWipe = [&] { engine->setMix(1, 1, true, 1, 0.5, 0.08); };

    AtlasRun run(*presenter, device, context, claim);
    aOnAir();
    atlasEnabled.store(false);
    for (int i = 0; i < 4; ++i)
        run.openAtlasOutput(i);
    pumpEventsFor(4500);

    const QSize whole = allocated("prog");
    claim(whole == QSize(compWidth, compHeight),
          QStringLiteral("CONTROL: atlas off -> the prog ring is the whole composition %1x%2 (got %3x%4)")
              .arg(compWidth).arg(compHeight).arg(whole.width()).arg(whole.height()));
    std::array<QByteArray, 4> refs;
    for (int i = 0; i < 4; ++i)
        claim(run.captureOutputFrame(i, &refs[size_t(i)]), QStringLiteral("SETUP: output %1 publishes its frame (atlas off)").arg(i));
    QByteArray pvRef;
    int pvW = 0, pvH = 0;
    run.readSlot("prog|pv", &pvRef, &pvW, &pvH);

    halfWipe();
    pumpEventsFor(1500);
    std::array<QByteArray, 4> wipeRefs;
    for (int i = 0; i < 4; ++i)
        claim(run.captureOutputFrame(i, &wipeRefs[size_t(i)]),
              QStringLiteral("SETUP: output %1 publishes its frame in the wipe (atlas off)").arg(i));

    aOnAir();
    presenter->closeHeadless(3);
    pumpEventsFor(500);
    atlasEnabled.store(true);
    pumpEventsFor(4500);

    {
        const QSize ring = allocated("prog");
        const double share = double(ring.width()) * ring.height() / 10800000.0;
        qInfo("[atlas]   prog ring with the atlas: %dx%d = %.1f %% of the composition", ring.width(), ring.height(),
              share * 100);
        claim(ring.width() > 0 && ring.height() > 0 && share < 0.6,
              QStringLiteral("the prog ring holds only the screen regions: %1x%2 = %3 % of the composition")
                  .arg(ring.width()).arg(ring.height()).arg(share * 100, 0, 'f', 1));
        int pw = 0, ph = 0;
        CompShare::instance().publishedSize("prog", &pw, &ph);
        claim(pw == compWidth && ph == compHeight, QStringLiteral("slotSize still reports the composition %1x%2 (got %3x%4)")
                                                       .arg(compWidth).arg(compHeight).arg(pw).arg(ph));
    }
    for (int i = 0; i < 3; ++i)
        run.compareOrFail("atlas", i, refs[size_t(i)], QStringLiteral("output %1 publishes its frame with the atlas").arg(i));
    {
        QByteArray pv;
        int w = 0, h = 0;
        const bool read = run.readSlot("prog|pv", &pv, &w, &h);
        const bool same = read && w == pvW && h == pvH && pv.size() == pvRef.size();
        claim(same, QStringLiteral("the program preview is published at %1x%2 with the atlas (got %3x%4)")
                        .arg(pvW).arg(pvH).arg(w).arg(h));
        if (same) {
            const double mean = meanDiff(pvRef, pv);
            qInfo("[atlas]   program preview: mean |diff| %.2f/255 against the downscaled full frame", mean);
            claim(mean < 3, QStringLiteral("the program preview (small render) shows the same picture (mean %1)")
                                .arg(mean, 0, 'f', 2));
        }
    }
    halfWipe();
    pumpEventsFor(1500);
    for (int i = 0; i < 3; ++i)
        run.compareOrFail("atlas, wipe at half", i, wipeRefs[size_t(i)],
                          QStringLiteral("output %1 publishes its frame in the wipe with the atlas").arg(i));
    aOnAir();
    pumpEventsFor(800);
    run.openAtlasOutput(3);
    pumpEventsFor(1500);
    run.compareOrFail("output opened with the atlas on", 3, refs[3],
                      QStringLiteral("output 3 opened with the atlas on publishes its frame"));

    // Effects with the atlas off give the references of the effect checks.
    engine->setDeck("progA", deckAFx, sourcesA, effects, 0, true, 600, true, 2, 0);
    atlasEnabled.store(false);
    const quint64 passesBefore = effectPassCount.load();
    pumpEventsFor(4500);
    const quint64 passesAfter = effectPassCount.load();
    claim(passesAfter > passesBefore,
          QStringLiteral("SETUP effects: the deck goes the effect path (%1 layer passes)")
              .arg(passesAfter - passesBefore));
    std::array<QByteArray, 4> fxRefs;
    for (int i = 0; i < 4; ++i)
        claim(run.captureOutputFrame(i, &fxRefs[size_t(i)]),
              QStringLiteral("SETUP effects: output %1 publishes its frame (atlas off)").arg(i));
    QByteArray fxPvRef;
    int fxPvW = 0, fxPvH = 0;
    run.readSlot("prog|pv", &fxPvRef, &fxPvW, &fxPvH);
    if (!fxRefs[0].isEmpty() && fxRefs[0].size() == refs[0].size()) {
        const double mean = meanDiff(fxRefs[0], refs[0]);
        claim(mean > 1, QStringLiteral("SETUP effects: the blur changes output 0 (mean %1 against no effect)")
                            .arg(mean, 0, 'f', 2));
    }
    const auto mbText = [](qint64 bytes) {
        return QString::number(bytes >> 20);
    };
    {
        const qint64 bytes = fxBufferBytes.load();
        claim(bytes == fullFxBytes,
              QStringLiteral("CONTROL effects, atlas off: the effect buffers are full-size (%1 MB, expected %2 MB)")
                  .arg(mbText(bytes)).arg(fullFxBytes >> 20));
    }

    atlasEnabled.store(true);
    const bool savedTiles = fxTilesEnabled.load();
    // Tiles back only the screen regions where the device can page textures.
    const bool pagedTextures = device->capabilities().sparseTextures;
    for (int pass = 0; pass < 2; ++pass) {
        const QString label = pass == 0 ? QStringLiteral("effects, full buffers") : QStringLiteral("effects, tiled buffers");
        fxTilesEnabled.store(pass == 1);
        pumpEventsFor(4500);
        const QSize ring = allocated("prog");
        const double share = double(ring.width()) * ring.height() / 10800000.0;
        qInfo("[atlas]   %s: prog ring %dx%d = %.1f %% of the composition", qUtf8Printable(label), ring.width(),
              ring.height(), share * 100);
        claim(ring.width() > 0 && ring.height() > 0 && share < 0.7,
              QStringLiteral("%1: the prog ring still holds only the screen regions (%2 %)").arg(label).arg(share * 100, 0, 'f', 1));
        const qint64 bytes = fxBufferBytes.load();
        qInfo("[atlas]   %s: the effect buffers hold %s MB (full-size: %lld MB, %.1f %%)", qUtf8Printable(label),
              qUtf8Printable(mbText(bytes)), static_cast<long long>(fullFxBytes >> 20),
              double(bytes) * 100.0 / double(fullFxBytes));
        if (pass == 1 && !pagedTextures)
            claim(true, QStringLiteral("%1: the effect buffers hold only the screen regions - does not apply "
                                       "here: this GPU cannot page textures, the buffers stay full-size (%2 MB)")
                            .arg(label, mbText(bytes)));
        else if (pass == 1)
            claim(bytes >= 1 && bytes <= 194399999,
                  QStringLiteral("%1: the effect buffers hold only the screen regions (%2 of %3 MB)")
                      .arg(label, mbText(bytes)).arg(fullFxBytes >> 20));
        else
            claim(bytes == fullFxBytes,
                  QStringLiteral("%1: the effect buffers are full-size (%2 MB)").arg(label, mbText(bytes)));
        for (int i = 0; i < 4; ++i)
            run.compareOrFail(label, i, fxRefs[size_t(i)], QStringLiteral("%1: output %2 publishes its frame").arg(label).arg(i));
        QByteArray pv;
        int w = 0, h = 0;
        const bool published = run.readSlot("prog|pv", &pv, &w, &h) && !pv.isEmpty() && pv.size() == fxPvRef.size();
        claim(published, QStringLiteral("%1: the program preview is published (%2x%3)").arg(label).arg(w).arg(h));
        if (published) {
            const double mean = meanDiff(fxPvRef, pv);
            qInfo("[atlas]   %s, program preview: mean |diff| %.2f/255 against the downscaled full frame",
                  qUtf8Printable(label), mean);
            claim(mean < (pass == 0 ? 1.0 : 3.0),
                  QStringLiteral("%1: the program preview shows the whole composition with the effects (mean %2)")
                      .arg(label).arg(mean, 0, 'f', 2));
        }
    }

    fxTilesEnabled.store(savedTiles);
    engine->setDeck("progA", deckA, sourcesA, {}, 0, true, 600, true, 3, 0);
    pumpEventsFor(800);
    for (int i = 0; i < 4; ++i)
        presenter->closeHeadless(i);
    pumpEventsFor(4500);
    {
        const QSize ring = allocated("prog");
        claim(ring.width() >= 1 && ring.width() <= 64 && ring.height() <= 64,
              QStringLiteral("no outputs read prog -> the ring is a 64x64 stub (got %1x%2)").arg(ring.width()).arg(ring.height()));
    }
    atlasEnabled.store(savedAtlas);
    engine->setDeck("progA", {}, {}, {}, 0, false, 0, false, 4, 0);
    engine->setDeck("progB", {}, {}, {}, 0, false, 0, false, 4, 0);
    engine->stop();
    device.reset();
    const int code = reportVerdict("[atlas] ATLASTEST %s (%d failures)", failures);
    engine.reset();
    presenter.reset();
    return code;
}

ZM_SELF_TEST(zmRunAtlasTest);
