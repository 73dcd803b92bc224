#include "core/processswitches.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/deckrender.h"
#include "gpu/compshare.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"
#include "tests/gpu/mismatchpictures.h"

#include <QByteArray>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <thread>

namespace
{

constexpr int compW = 640;
constexpr int compH = 360;
// A generated 1920 x 1080 picture scaled onto the whole 640 x 360 composition.
constexpr double fullScale = 100.0 / 3;

using Rgba = std::array<int, 4>;

std::string text(const Rgba &c)
{
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
           "," + std::to_string(c[3]) + ")";
}

bool near(const Rgba &a, const Rgba &b, int tolerance)
{
    for (size_t i = 0; i < 4; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 8000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// What a sliced output gets for one region of "prog", addressed in composition pixels whether
// the frame came packed (just the region) or whole.
struct RegionPicture {
    QByteArray pixels;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;

    Rgba at(int x, int y) const
    {
        const int tx = x - originX, ty = y - originY;
        if (tx < 0 || ty < 0 || tx >= width || ty >= height)
            return {-1, -1, -1, -1};
        const auto *p =
            reinterpret_cast<const unsigned char *>(pixels.constData()) + (ty * width + tx) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

class RegionReader
{
public:
    RegionReader()
    {
        GfxValidation::setEnabled(true);
        EXPECT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
    }
    ~RegionReader() { CompShare::instance().releaseConsumer(m_device); }

    bool read(const QRect &want, RegionPicture *out)
    {
        CompShareRegion region{want.left(), want.top(), want.left() + want.width(),
                               want.top() + want.height(), compW, compH};
        int w = 0, h = 0;
        const GfxTextureViewPtr view = CompShare::instance().openShared(
            "prog", m_device, m_device->immediateContext(), &w, &h, false, &region);
        if (!view || w != compW || h != compH)
            return false;
        RegionPicture p;
        if (gfxFailed(m_device->immediateContext()->readSubresource(view->texture(), 0, &p.pixels)))
            return false;
        p.width = view->texture()->width();
        p.height = view->texture()->height();
        p.originX = region.x0;
        p.originY = region.y0;
        if (!QRect(p.originX, p.originY, p.width, p.height).contains(want))
            return false;
        *out = std::move(p);
        return true;
    }

private:
    GfxDevicePtr m_device;
};

struct Layer {
    DeckSlot slot;
    QString src;
};

void showDeck(CompositorEngine &engine, const QString &key, const QList<Layer> &layers, int epoch)
{
    DeckLayerBlock block;
    for (const Layer &l : layers)
        block.appendSlot(l.slot, l.src, {});
    engine.setDeck(key, block.packed, block.srcs, {}, 0, true, 60, true, epoch, 0);
}

DeckSlot placed(double px, double py, double scale)
{
    DeckSlot s;
    s.px = px;
    s.py = py;
    s.sx = s.sy = scale;
    return s;
}

struct Probe {
    QPoint at;
    Rgba colour;
};

struct MixCase {
    const char *name;
    double alphaB;
    int mode;
    double prog;
    QList<Probe> probes; // colours that show the case's picture has arrived
};

class CompositorAtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_switch = atlasEnabled.load();
        engine.start(50, compW, compH);
    }
    void TearDown() override
    {
        engine.stop();
        atlasEnabled.store(m_switch);
    }

    // Reads both regions until `ready` holds for the pair.
    bool readBoth(RegionPicture *a, RegionPicture *b,
                  const std::function<bool(const RegionPicture &, const RegionPicture &)> &ready)
    {
        return waitFor([&] {
            return firstReader.read(first, a) && secondReader.read(second, b) && ready(*a, *b);
        });
    }

    CompositorEngine engine;
    // One reader per device, as two outputs each asking for their own slice.
    RegionReader firstReader;
    RegionReader secondReader;
    // Two separate regions, neither on the 16-pixel grid of the atlas.
    const QRect first{101, 61, 95, 79};
    const QRect second{401, 203, 127, 93};

private:
    bool m_switch = true;
};

TEST_F(CompositorAtlasTest, PackedRegionsMatchTheFullRenderAndShrinkTheDeckTargets)
{
    // Layers that cross the regions' edges: a scaled, cropped layer over the first region's
    // right and bottom edges, a turned, feathered, half-transparent one over the second's left
    // and top edges.
    DeckSlot background = placed(0, 0, fullScale);
    DeckSlot cropped = placed(140, 90, 10);
    cropped.crop[0] = 0.05;
    cropped.crop[3] = 0.1;
    DeckSlot turned = placed(420, 220, 8);
    turned.ax = turned.ay = 50;
    turned.rot = 25;
    turned.op = 70;
    turned.feather[0] = turned.feather[1] = 0.2;
    // Every picture is drawn whole first, so the reference never comes from a packed frame.
    atlasEnabled.store(false);
    showDeck(engine, "progA",
             {{background, QStringLiteral("solid://#FF0000")},
              {cropped, QStringLiteral("solid://#00FF00")},
              {turned, QStringLiteral("solid://#FFFFFF")}},
             1);
    showDeck(engine, "progB", {{background, QStringLiteral("solid://#0000FF")}}, 1);

    const QList<MixCase> cases = {
        {"deck A alone", 0, 0, 0, {{{110, 70}, {255, 0, 0, 255}}, {{160, 110}, {0, 255, 0, 255}}}},
        // The wipe's soft edge (about 118..147) runs through the first region.
        {"wipe of B over A",
         1,
         1,
         0.22,
         {{{105, 100}, {0, 0, 255, 255}}, {{190, 130}, {0, 255, 0, 255}}}},
    };
    for (const MixCase &c : cases) {
        SCOPED_TRACE(c.name);
        atlasEnabled.store(false);
        engine.setMix(1, c.alphaB, true, c.mode, c.prog);
        auto arrived = [&](const RegionPicture &a, const RegionPicture &b) {
            for (const Probe &p : c.probes) {
                const RegionPicture &in = first.contains(p.at) ? a : b;
                if (!near(in.at(p.at.x(), p.at.y()), p.colour, 3))
                    return false;
            }
            return true;
        };

        // The reference: the whole composition drawn, the regions read out of it.
        RegionPicture fullA, fullB;
        ASSERT_TRUE(readBoth(&fullA, &fullB, [&](const RegionPicture &a, const RegionPicture &b) {
            int w = 0, h = 0;
            DeckRender::lastDeckTargetSize(&w, &h);
            return w == compW && h == compH && arrived(a, b);
        }));
        EXPECT_EQ(DeckRender::lastDeckDrawnArea(), qint64(compW) * compH);

        // Packed: only the two regions are drawn, into decks of the atlas's size.
        atlasEnabled.store(true);
        RegionPicture packedA, packedB;
        const qint64 regionArea = qint64(first.width()) * first.height() +
                                  qint64(second.width()) * second.height();
        ASSERT_TRUE(readBoth(&packedA, &packedB, [&](const RegionPicture &a, const RegionPicture &b) {
            int w = 0, h = 0, aw = 0, ah = 0;
            DeckRender::lastDeckTargetSize(&w, &h);
            CompShare::instance().allocatedSize("prog", &aw, &ah);
            return a.width == first.width() && b.width == second.width() && w == aw && h == ah &&
                   w * h < compW * compH && DeckRender::lastDeckDrawnArea() == regionArea &&
                   arrived(a, b);
        }));

        for (const auto &[region, full, packed] :
             {std::tuple{first, &fullA, &packedA}, std::tuple{second, &fullB, &packedB}}) {
            int mismatches = 0;
            std::string firstMismatch;
            QByteArray wantPixels, gotPixels;
            for (int y = region.top(); y <= region.bottom(); ++y) {
                for (int x = region.left(); x <= region.right(); ++x) {
                    const Rgba want = full->at(x, y), got = packed->at(x, y);
                    for (int k = 0; k < 4; ++k) {
                        wantPixels.append(char(quint8(std::max(want[size_t(k)], 0))));
                        gotPixels.append(char(quint8(std::max(got[size_t(k)], 0))));
                    }
                    if (!near(want, got, 2) && mismatches++ == 0)
                        firstMismatch = std::to_string(x) + "," + std::to_string(y) + " full " +
                                        text(want) + " packed " + text(got);
                }
            }
            EXPECT_EQ(mismatches, 0) << "first at " << firstMismatch;
            if (mismatches > 0)
                writeMismatchPictures(c.name + std::string(region == first ? " first" : " second") +
                                          " region",
                                      wantPixels, gotPixels, region.width(), region.height());
        }
    }
}

} // namespace
