#include "core/processswitches.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/slotreadback.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace
{

struct PackedValues {
    double px, py, sx, sy, op, rot, ax, ay;
    int blend;
    double cropLeft;
};

QList<double> packedTestLayer(const PackedValues &v)
{
    QList<double> layer(kDeckSlotSize, 0.0);
    layer[SlotPx] = v.px;
    layer[SlotPy] = v.py;
    layer[SlotSx] = v.sx;
    layer[SlotSy] = v.sy;
    layer[SlotOp] = v.op;
    layer[SlotRot] = v.rot;
    layer[SlotAx] = v.ax;
    layer[SlotAy] = v.ay;
    layer[SlotBlend] = v.blend;
    layer[SlotCropL] = v.cropLeft;
    layer[SlotVis] = 1;
    layer[SlotClipLen] = 600;
    layer[SlotFxIndex] = -1;
    layer[SlotLoop] = 1;
    layer[SlotSpeed] = 1;
    return layer;
}

// How many previews the compositor has rendered straight at preview size.
std::optional<quint64> smallRenderCount()
{
    return ::smallPreviewRenders.load();
}

struct PassResult {
    QByteArray frame;
    int width = 0;
    int height = 0;
    std::optional<quint64> renders;
};

QString countText(const std::optional<quint64> &count)
{
    return count ? QString::number(*count) : QStringLiteral("?");
}

} // namespace

// The reduced program preview is the same picture whether it is downscaled from "prog" or
// rendered straight at preview size.
int zmRunSmallPvTest()
{
    int failures = 0;
    const ClaimPrinter claim("smallpv", failures);

    QTemporaryDir dir;
    const QString png = dir.path() + "/smallpv_gradient.png";
    {
        QImage image(1600, 900, QImage::Format_RGBA8888);
        for (int y = 0; y < 900; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < 1600; ++x) {
                row[x * 4 + 0] = uchar(x * 255 / 1599);
                row[x * 4 + 1] = uchar(y * 255 / 899);
                row[x * 4 + 2] = uchar((x + y) * 255 / 2498);
                row[x * 4 + 3] = 255;
            }
        }
        if (!dir.isValid() || !image.save(png)) {
            qInfo("[smallpv] SMALLPVTEST: could not write the test PNG -> RED");
            return 1;
        }
    }

    QList<double> deckA;
    for (const PackedValues &v : {PackedValues{0, 0, 375, 375, 100, 0, 0, 0, 0, 0},
                                  PackedValues{1500, 700, 120, 120, 70, 25, 50, 50, 0, 0},
                                  PackedValues{4200, 900, 80, 140, 100, 0, 50, 50, 0, 0.1},
                                  PackedValues{3000, 1200, 60, 60, 100, 0, 50, 50, 1, 0}})
        deckA << packedTestLayer(v);
    const QStringList sourcesA{png, png, png, png};
    const QList<double> deckB = packedTestLayer({2000, 400, 150, 150, 100, 0, 0, 0, 0, 0});
    const QStringList sourcesB{"solid://#3060C0"};

    GfxDevicePtr device;
    GfxContext *context = nullptr;
    if (!makeSelfTestDevice(&device, &context)) {
        qInfo("[smallpv] SMALLPVTEST: no D3D11 device -> RED");
        return 1;
    }

    auto engine = std::make_unique<CompositorEngine>();
    engine->start(25, 6000, 1800);
    const bool savedSmall = smallPreviewEnabled.load();
    const bool savedAtlas = atlasEnabled.load();
    atlasEnabled.store(false);

    struct Scenario {
        const char *name;
        double alphaA;
        double alphaB;
        int epoch;
    };
    bool firstPass = true;
    for (const Scenario &s : {Scenario{"deck A only", 1.0, 0.0, 1}, Scenario{"crossfade A 0.6 / B 0.4", 0.6, 0.4, 2}}) {
        const QString name = QString::fromUtf8(s.name);
        engine->setDeck("progA", deckA, sourcesA, {}, 0, true, 600, true, s.epoch, 0);
        engine->setDeck("progB", deckB, sourcesB, {}, 0, true, 600, true, s.epoch, 0);
        engine->setMix(s.alphaA, s.alphaB, false, 0, 0, 0.08);

        PassResult passes[2];
        for (int pass = 0; pass < 2; ++pass) {
            smallPreviewEnabled.store(pass == 1);
            const std::optional<quint64> before = smallRenderCount();
            std::this_thread::sleep_for(std::chrono::milliseconds(firstPass ? 4000 : 1500));
            firstPass = false;
            const std::optional<quint64> after = smallRenderCount();
            if (before && after)
                passes[pass].renders = *after - *before;
            if (!readSharedSlot(device, context, "prog|pv", &passes[pass].frame, &passes[pass].width,
                                &passes[pass].height))
                claim(false, QStringLiteral("%1: prog|pv read back (%2)")
                                 .arg(name, pass == 0 ? QStringLiteral("downscale") : QStringLiteral("small render")));
        }
        claim(passes[0].renders && *passes[0].renders == 0,
              QStringLiteral("SETUP %1: switch off -> preview made by downscaling (small renders %2)")
                  .arg(name, countText(passes[0].renders)));
        claim(passes[1].renders && *passes[1].renders != 0,
              QStringLiteral("SETUP %1: switch on -> the small render made the preview (%2 frames)")
                  .arg(name, countText(passes[1].renders)));
        if (passes[0].frame.isEmpty() || passes[1].frame.isEmpty())
            continue;
        const bool sameSize = passes[0].width == passes[1].width && passes[0].height == passes[1].height;
        claim(passes[0].width == 2560 && passes[0].height == 768 && passes[1].width == 2560 &&
                  passes[1].height == 768,
              QStringLiteral("%1: both previews are %2x%3 (got %4x%5 and %6x%7)")
                  .arg(name).arg(2560).arg(768)
                  .arg(passes[0].width).arg(passes[0].height).arg(passes[1].width).arg(passes[1].height));
        if (!sameSize)
            continue;
        const auto *a = reinterpret_cast<const uchar *>(passes[0].frame.constData());
        const auto *b = reinterpret_cast<const uchar *>(passes[1].frame.constData());
        const qint64 pixels = qint64(passes[0].width) * passes[0].height;
        qint64 sum = 0;
        qint64 off = 0;
        qint64 level = 0;
        for (qint64 i = 0; i < pixels; ++i) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c]));
                sum += d;
                worst = std::max(worst, d);
                level += b[i * 4 + c];
            }
            if (worst > 24)
                ++off;
        }
        const double mean = double(sum) / (3.0 * pixels);
        const double offPct = double(off) * 100.0 / pixels;
        const double meanLevel = double(level) / (3.0 * pixels);
        qInfo("[smallpv]   %s: mean |diff| %.2f/255, pixels off by >24: %.2f %%, mean level %.0f", s.name, mean,
              offPct, meanLevel);
        claim(meanLevel > 30, QStringLiteral("SETUP %1: the preview is not black (mean level %2)")
                                  .arg(name).arg(meanLevel, 0, 'f', 0));
        claim(mean < 2.5 && offPct < 1.5, QStringLiteral("%1: the small render matches the downscaled full frame (mean %2, off %3 %)")
                                              .arg(name).arg(mean, 0, 'f', 2).arg(offPct, 0, 'f', 2));
    }

    smallPreviewEnabled.store(savedSmall);
    atlasEnabled.store(savedAtlas);
    engine->setDeck("progA", {}, {}, {}, 0, false, 0, false, 3, 0);
    engine->setDeck("progB", {}, {}, {}, 0, false, 0, false, 3, 0);
    engine->stop();
    device.reset();
    const int code = reportVerdict("[smallpv] SMALLPVTEST %s (%d failures)", failures);
    engine.reset();
    return code;
}

ZM_SELF_TEST(zmRunSmallPvTest);
