#include "enginetestkit.h"

#include "core/processswitches.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/effectcounters.h"
#include "gpu/compshare.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace
{

using namespace enginetest;

const QString red = QStringLiteral("solid://#FF0000");
const QString green = QStringLiteral("solid://#00FF00");

// A layer of w x h canvas pixels at (x, y).
DeckSlot boxLayer(double x, double y, double w, double h)
{
    DeckSlot s;
    s.px = x;
    s.py = y;
    s.sx = 100.0 * w / 1920.0;
    s.sy = 100.0 * h / 1080.0;
    return s;
}

QVariantMap op(int code, double a1 = 0, double a2 = 0, double a3 = 0, const QVariantList &cols = {})
{
    return {{"t", code}, {"a1", a1}, {"a2", a2}, {"a3", a3}, {"cols", cols}};
}

QVariantMap fxOf(const QVariantList &ops)
{
    return {{"fxops", ops}};
}

struct Probe {
    QPoint at;
    Rgba colour;
};

class LayerEffectPassEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.start(50, compW, compH);
        engine.setMix(1, 0, false);
    }
    void TearDown() override
    {
        fxBoundsEnabled.store(boundsWere);
        engine.stop();
    }

    void show(const QList<Layer> &layers)
    {
        const DeckMaps d = deckMapsOf(layers);
        engine.setDeck("progA", d.packed, d.srcs, d.fx, 0, true, 60, true, ++epoch, 0);
    }

    // Waits until every probe shows its colour; reports the last reading otherwise.
    void expectProgram(const QList<Probe> &probes, const std::string &what, int tolerance = 3)
    {
        const bool ok = waitFor([&] {
            if (!reader.read())
                return false;
            for (const Probe &p : probes) {
                if (!near(reader.at(p.at), p.colour, tolerance))
                    return false;
            }
            return true;
        });
        if (ok)
            return;
        for (const Probe &p : probes)
            ADD_FAILURE() << what << ": at " << p.at.x() << "," << p.at.y() << " want "
                          << text(p.colour) << " got " << text(reader.at(p.at));
    }

    CompositorEngine engine;
    ProgramReader reader;
    int epoch = 0;
    const bool boundsWere = fxBoundsEnabled.load();
};

constexpr Rgba black{0, 0, 0, 255};
constexpr Rgba cyan{0, 255, 255, 255};
constexpr Rgba pureRed{255, 0, 0, 255};
constexpr Rgba pureGreen{0, 255, 0, 255};

} // namespace

TEST_F(LayerEffectPassEngineTest, EffectOpsReachTheProgramAndCountPasses)
{
    struct Case {
        std::string name;
        QList<Layer> layers;
        QList<Probe> probes;
        bool bounds;
        bool boxed;  // the pass is limited to the layer's box
        bool passes; // a layer goes the effect pass (an adjustment layer works on the deck)
    };
    const QVariantMap invert = fxOf({op(3, 1)});
    const QList<Case> cases = {
        {"a full-frame invert",
         {{fullLayer(), red, invert}},
         {{{10, 10}, cyan}, {{60, 30}, cyan}},
         true,
         false,
         true},
        {"a small inverted layer",
         {{boxLayer(8, 8, 16, 10), red, invert}},
         {{{12, 12}, cyan}, {{40, 20}, black}, {{4, 4}, black}},
         true,
         true,
         true},
        {"the same without bounds",
         {{boxLayer(8, 8, 16, 10), red, invert}},
         {{{12, 12}, cyan}, {{40, 20}, black}, {{4, 4}, black}},
         false,
         false,
         true},
        {"half opacity composite",
         {{[] {
               DeckSlot s = fullLayer();
               s.op = 50;
               return s;
           }(),
           red, invert}},
         {{{30, 18}, {0, 128, 128, 255}}},
         true,
         false,
         true},
        {"an adjustment layer inverts what lies below it, not above",
         {{fullLayer(), red},
          {[] {
               DeckSlot s = fullLayer();
               s.adj = true;
               return s;
           }(),
           QString(), invert},
          {boxLayer(0, 0, 16, 16), green}},
         {{{30, 18}, cyan}, {{4, 4}, pureGreen}},
         true,
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fxBoundsEnabled.store(c.bounds);
        show({});
        expectProgram({{{30, 18}, black}}, c.name + " (cleared)");
        show(c.layers);
        expectProgram(c.probes, c.name);
        if (!c.passes)
            continue;
        // A pass already under way when the bounds switch changed may still count a box after
        // the probes agree (they read the same picture in two cases): take the readings once two
        // more passes have begun, by which time that one has finished.
        const quint64 settle = effectPassCount.load();
        EXPECT_TRUE(waitFor([&] { return effectPassCount.load() > settle + 1; }))
            << "the effect passes do not grow";
        // The counters only grow: compare readings a few frames apart.
        const quint64 passes = effectPassCount.load();
        const quint64 boxed = boxedEffectLayers.load();
        EXPECT_TRUE(waitFor([&] { return effectPassCount.load() > passes + 2; }))
            << "the effect passes do not grow";
        EXPECT_EQ(boxedEffectLayers.load() > boxed, c.boxed);
    }
}

TEST_F(LayerEffectPassEngineTest, BlurredEdgeIsNotCutByTheLayerBox)
{
    // A 16 px red square blurred by radius 6: its box grows by 8 + 2 pixels, so the soft edge
    // outside the square is kept; it matches the unbounded pass. A green full-frame blur before
    // it leaves the effect buffers full of green: nothing of it may show.
    const QVariantMap blur = fxOf({op(100, 6)});
    QList<Rgba> seen;
    for (bool bounds : {true, false}) {
        fxBoundsEnabled.store(bounds);
        show({{fullLayer(), green, blur}});
        expectProgram({{{30, 18}, pureGreen}}, "green everywhere");
        show({{boxLayer(24, 10, 16, 16), red, blur}});
        ASSERT_TRUE(waitFor([&] {
            return reader.read() && reader.at({32, 18})[0] > 150 && reader.at({23, 18})[0] > 10 &&
                   reader.at({4, 4})[1] == 0;
        })) << "bounds "
            << bounds << ": centre " << text(reader.at({32, 18})) << " outside "
            << text(reader.at({23, 18}));
        seen.append(reader.at({23, 18}));
        EXPECT_LT(reader.at({23, 18})[0], 200);
        EXPECT_EQ(reader.at({23, 18})[1], 0);
        EXPECT_EQ(reader.at({4, 4}), black);
    }
    EXPECT_TRUE(near(seen[0], seen[1], 2)) << text(seen[0]) << " vs " << text(seen[1]);
}

TEST_F(LayerEffectPassEngineTest, MultiScreenCellsShowTheListedLayer)
{
    // A 2 x 1 grid, stretched (fit 2), listing layer number 1 (the last top-level layer) and
    // hiding it: a small green layer fills both halves of the red multi-screen layer.
    QVariantList cols(44, 0.0);
    cols[1] = 1; // size
    cols[4] = 1; // one layer listed
    cols[5] = 1; // layer number 1
    const double flags = (2 << 4) | 0x100;
    QList<Layer> layers = {{fullLayer(), red, fxOf({op(67, 2, 1, flags, cols)})},
                           {boxLayer(0, 0, 8, 8), green}};
    show(layers);
    expectProgram({{{10, 10}, pureGreen}, {{50, 30}, pureGreen}, {{33, 18}, pureGreen}},
                  "stretched cells");

    // Tint fill paints every cell in colour A; a gap leaves the red layer's place empty.
    cols[21] = 2;
    cols[22] = 0;
    cols[23] = 0;
    cols[24] = 1;
    cols[3] = 0.5; // gap: each cell keeps half its width and height
    layers[0].fx = fxOf({op(67, 2, 1, flags, cols)});
    show(layers);
    expectProgram({{{16, 18}, {0, 0, 255, 255}}, {{48, 18}, {0, 0, 255, 255}}, {{2, 2}, black}},
                  "tinted cells with a gap");

    // No layers listed: the multi-screen layer disappears.
    cols[4] = 0;
    layers[0].fx = fxOf({op(67, 2, 1, flags, cols)});
    show(layers);
    expectProgram({{{10, 10}, black}, {{50, 30}, black}}, "an empty list");
}

TEST_F(LayerEffectPassEngineTest, AbsentLiveInputRunsNoEffects)
{
    // A ramp over an input that delivers nothing stays dark; over a black solid it lights.
    const QVariantList rampCols{0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0};
    const QVariantMap ramp = fxOf({op(47, 0, 0, 1, rampCols)});
    show({{fullLayer(), QStringLiteral("solid://#000000"), ramp}});
    expectProgram({{{0, 0}, pureGreen}, {{63, 35}, {255, 255, 255, 255}}}, "ramp on a solid", 12);
    show({{fullLayer(), QStringLiteral("decklink://99"), ramp}});
    expectProgram({{{0, 0}, black}, {{63, 35}, black}, {{32, 18}, black}}, "ramp on no input");
}

TEST_F(LayerEffectPassEngineTest, LayerWithoutEffectsStaysPlainBesideAnEffectLayer)
{
    // A plain red left half beside an inverted right half: both are drawn through the main
    // effect buffer and keep their places.
    show({{boxLayer(0, 0, 32, 36), red}, {boxLayer(32, 0, 32, 36), red, fxOf({op(3, 1)})}});
    expectProgram({{{10, 18}, pureRed}, {{50, 18}, cyan}}, "plain beside effect");
}

TEST_F(LayerEffectPassEngineTest, ALayerAfterABoxedEffectLayerIsNotCutToThatBox)
{
    // The small inverted layer's pass is limited to its box; the full green layer drawn after it
    // covers the whole frame again.
    fxBoundsEnabled.store(true);
    show({{boxLayer(8, 8, 16, 10), red, fxOf({op(3, 1)})}, {fullLayer(), green}});
    expectProgram({{{12, 12}, pureGreen}, {{60, 30}, pureGreen}, {{4, 4}, pureGreen}},
                  "green over the boxed layer");
}

TEST_F(LayerEffectPassEngineTest, MattesReadTheLayersTheyName)
{
    struct Case {
        std::string name;
        QList<Layer> layers;
        QList<Probe> probes;
    };
    // Alpha track matte (a1 0) that hides its matte layer (a2 1): the green left half shapes the
    // red layer and is not drawn itself.
    const QVariantMap trackMatte = fxOf({op(56, 0, 1)});
    // Set matte (a3: layer number 2 counted from the end = the layer itself) does nothing.
    const QVariantMap selfMatte = fxOf({op(59, 3, 0, 2)});
    const QList<Case> cases = {
        {"track matte from the following layer",
         {{fullLayer(), red, trackMatte}, {boxLayer(0, 0, 32, 36), green}},
         {{{10, 18}, pureRed}, {{50, 18}, black}}},
        {"track matte on the last layer finds no matte",
         {{boxLayer(0, 0, 32, 36), green}, {fullLayer(), red, trackMatte}},
         {{{10, 18}, pureRed}, {{50, 18}, pureRed}}},
        {"set matte naming the layer itself",
         {{fullLayer(), red, selfMatte}, {boxLayer(0, 0, 8, 8), green}},
         {{{30, 18}, pureRed}, {{2, 2}, pureGreen}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show({});
        expectProgram({{{30, 18}, black}}, c.name + " (cleared)");
        show(c.layers);
        expectProgram(c.probes, c.name);
    }
}

TEST_F(LayerEffectPassEngineTest, BodyTrackedLayerWithoutATrackerIsNotDrawn)
{
    // No body tracker reports a person, so the tracked copy stays off; the layer below shows.
    show({{boxLayer(0, 0, 32, 36), green}, {fullLayer(), red, fxOf({op(66, 2)})}});
    expectProgram({{{10, 18}, pureGreen}, {{50, 18}, black}}, "body-tracked layer");
}

TEST_F(LayerEffectPassEngineTest, CropFollowsTheLayersPlace)
{
    // Half of the left-half layer is cropped away: the crop is measured on the layer, not on the
    // canvas.
    QVariantList cols(8, 0.0);
    cols[4] = 0.5;
    show({{boxLayer(0, 0, 32, 36), red, fxOf({op(31, 0, 0, 0, cols)})}});
    expectProgram({{{8, 18}, black}, {{24, 18}, pureRed}, {{48, 18}, black}}, "crop");
}
