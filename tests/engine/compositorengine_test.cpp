#include "enginetestkit.h"

#include "core/processswitches.h"
#include "engine/compositorengine.h"
#include "engine/clipcrossfade.h"
#include "engine/decklayerblock.h"
#include "engine/renderthread.h"
#include "engine/renderthreadstate.h"
#include "gpu/compshare.h"
#include "media/fakelivedevice.h"
#include "media/iframesource.h"
#include "media/liveinputs.h"
#include "media/showtimecode.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace
{

using namespace enginetest;

using Deck = DeckMaps;

Deck deckOf(const QList<Layer> &layers)
{
    return deckMapsOf(layers);
}

class CompositorEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.start(50, compW, compH);
        engine.setDeckLayers(0, {});
        engine.setMix(1, 0, false);
    }
    void TearDown() override { engine.stop(); }

    void showA(const QList<Layer> &layers, double deckLen = 60, bool loopEnd = true,
               int endMode = 0, double playhead = 0)
    {
        const Deck d = deckOf(layers);
        engine.setDeck("progA", d.packed, d.srcs, d.fx, playhead, true, deckLen, loopEnd, ++epoch,
                       endMode);
    }
    void showB(const QList<Layer> &layers)
    {
        const Deck d = deckOf(layers);
        engine.setDeck("progB", d.packed, d.srcs, d.fx, 0, true, 60, true, ++epoch, 0);
    }

    // Waits until every probe point of "prog" shows its colour.
    void expectProgram(const QList<std::pair<QPoint, Rgba>> &probes, const char *what)
    {
        const bool ok = waitFor([&] {
            if (!reader.read())
                return false;
            for (const auto &[p, c] : probes) {
                if (!near(reader.at(p.x(), p.y()), c))
                    return false;
            }
            return true;
        });
        if (!ok) {
            std::string got;
            for (const auto &[p, c] : probes)
                got += " at " + std::to_string(p.x()) + "," + std::to_string(p.y()) + " want " +
                       text(c) + " got " + text(reader.at(p.x(), p.y()));
            ADD_FAILURE() << what << ":" << got;
        }
    }

    // Waits until ten ticks in a row publish nothing; the publish count then, 0 when the hold
    // never set in.
    quint64 waitForStillHold()
    {
        EngineState *state = engine.state();
        quint64 held = 0;
        const bool ok = state && waitFor([&] {
            const quint64 before = CompShare::instance().publishCount("prog");
            const qint64 tick = state->published.tickCounter.load();
            if (!waitFor([&] { return state->published.tickCounter.load() >= tick + 10; }, 2000))
                return false;
            held = CompShare::instance().publishCount("prog");
            return held == before;
        });
        return ok ? held : 0;
    }

    CompositorEngine engine;
    ProgramReader reader;
    int epoch = 0;
};

const QString red = QStringLiteral("solid://#FF0000");
const QString green = QStringLiteral("solid://#00FF00");
const QString grey = QStringLiteral("solid://#808080");
const QString white = QStringLiteral("solid://#FFFFFF");

TEST_F(CompositorEngineTest, DrawsLayersWithOrderOpacityBlendCropAndCornerPin)
{
    struct Case {
        const char *what;
        QList<Layer> layers;
        QList<std::pair<QPoint, Rgba>> probes;
    };
    DeckSlot half = fullLayer();
    half.op = 50;
    DeckSlot add = fullLayer();
    add.blend = BlendAdd;
    DeckSlot screen = fullLayer();
    screen.blend = BlendScreen;
    DeckSlot multiply = fullLayer();
    multiply.blend = BlendMultiply;
    DeckSlot cropped = fullLayer();
    cropped.crop[2] = 0.5f;
    DeckSlot pinned = fullLayer();
    // Every corner a quarter of the canvas to the right: a parallelogram, drawn affinely.
    for (int k : {0, 2, 4, 6})
        pinned.cornerPin[k] = 0.25f;
    DeckSlot small = fullLayer();
    small.px = 32;
    small.py = 18;
    small.ax = 50;
    small.ay = 50;
    small.sx = small.sy = fullScale / 2;
    DeckSlot turned = small;
    turned.rot = 90;

    const QList<Case> cases = {
        {"the later slot lies on top",
         {{fullLayer(), red}, {fullLayer(), green}},
         {{{10, 10}, {0, 255, 0, 255}}}},
        {"opacity 50 % mixes half of the layer in",
         {{fullLayer(), red}, {half, white}},
         {{{10, 10}, {255, 128, 128, 255}}}},
        {"add", {{fullLayer(), red}, {add, green}}, {{{10, 10}, {255, 255, 0, 255}}}},
        {"screen", {{fullLayer(), grey}, {screen, grey}}, {{{10, 10}, {192, 192, 192, 255}}}},
        {"multiply", {{fullLayer(), red}, {multiply, grey}}, {{{10, 10}, {128, 0, 0, 255}}}},
        {"crop right half",
         {{fullLayer(), red}, {cropped, green}},
         {{{8, 18}, {0, 255, 0, 255}}, {{56, 18}, {255, 0, 0, 255}}}},
        {"corner pin moves the corners",
         {{fullLayer(), red}, {pinned, green}},
         {{{8, 18}, {255, 0, 0, 255}}, {{40, 18}, {0, 255, 0, 255}}}},
        {"anchor in the centre at half size",
         {{fullLayer(), red}, {small, green}},
         {{{32, 18}, {0, 255, 0, 255}}, {{4, 18}, {255, 0, 0, 255}}}},
        // Turned by 90 degrees the 32 x 18 layer stands 18 wide and 32 high (no shear).
        {"rotation keeps the pixel proportions",
         {{fullLayer(), red}, {turned, green}},
         {{{32, 3}, {0, 255, 0, 255}}, {{18, 18}, {255, 0, 0, 255}}}},
    };
    for (const Case &c : cases) {
        showA(c.layers);
        expectProgram(c.probes, c.what);
    }
}

// A layer whose only effect is one colour correction is corrected inside the layer draw.
TEST_F(CompositorEngineTest, CorrectsALayerWithItsSingleColourCorrection)
{
    const QVariantList gainHalfRed = {0.5, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    const QVariantMap op{{"t", 32}, {"a1", 0}, {"a2", 0}, {"a3", 0}, {"cols", gainHalfRed}};
    const QVariantMap cc{{"fxops", QVariantList{op}}, {"texts", QVariantList{}}};
    showA({{fullLayer(), white, cc}});
    expectProgram({{{10, 10}, {128, 255, 255, 255}}}, "a gain of one half on red");
}

TEST_F(CompositorEngineTest, MixesTheDecksUnderTheMaster)
{
    showA({{fullLayer(), red}});
    showB({{fullLayer(), green}});
    struct Case {
        const char *what;
        double alphaA, alphaB;
        bool topB;
        int mode;
        double prog, soft, master;
        QList<std::pair<QPoint, Rgba>> probes;
    };
    const QList<Case> cases = {
        {"A alone over black", 1, 0, false, 0, 0, 0.08, 1, {{{10, 10}, {255, 0, 0, 255}}}},
        {"B at half over A", 1, 0.5, true, 0, 0, 0.08, 1, {{{10, 10}, {128, 128, 0, 255}}}},
        {"hard wipe at half",
         1,
         1,
         true,
         1,
         0.5,
         0,
         1,
         {{{8, 18}, {0, 255, 0, 255}}, {{56, 18}, {255, 0, 0, 255}}}},
        {"wipe at 1 covers the frame", 1, 1, true, 1, 1, 0.08, 1, {{{63, 18}, {0, 255, 0, 255}}}},
        {"master halves the program", 1, 0, false, 0, 0, 0.08, 0.5, {{{10, 10}, {128, 0, 0, 255}}}},
    };
    for (const Case &c : cases) {
        engine.values().master.store(c.master);
        engine.setMix(c.alphaA, c.alphaB, c.topB, c.mode, c.prog, c.soft);
        expectProgram(c.probes, c.what);
    }
    // "prog|pv" follows the program at its (unreduced) size: copied from "prog", or with the
    // small-preview switch drawn from the reduced decks and mixed again.
    for (const bool small : {false, true}) {
        smallPreviewEnabled.store(small);
        const quint64 reduced = smallPreviewRenders.load();
        engine.setMix(1, 0.5, true, 0, 0, 0.08);
        EXPECT_TRUE(waitFor([&] {
            return reader.read("prog|pv") && near(reader.at(10, 10), {64, 64, 0, 255}) &&
                   (!small || smallPreviewRenders.load() > reduced);
        })) << "small "
            << small << " got " << text(reader.at(10, 10));
    }
    smallPreviewEnabled.store(false);
}

TEST_F(CompositorEngineTest, ComposesTheLayerListsThePumpTicks)
{
    // The interface's road: layer maps once, then tickDeck every frame period.
    const QVariantMap base{
        {"src", red}, {"px", 0}, {"py", 0}, {"sx", fullScale}, {"sy", fullScale}};
    QVariantMap top = base;
    top.insert("src", green);
    top.insert("cropR", 50); // percent in the layer maps
    // The first layer of the list is the top row of the timeline.
    engine.setDeckLayers(0, {top, base});
    engine.tickDeck("progA", 0, 1.0, true, 1.0, 60, true, 1, 0);
    expectProgram({{{8, 18}, {0, 255, 0, 255}}, {{56, 18}, {255, 0, 0, 255}}}, "composed deck");
    engine.tickDeck("progA", 0, 1.0, true, 0.5, 60, true, 1, 0);
    expectProgram({{{56, 18}, {128, 0, 0, 255}}}, "the video master halves the program");
    engine.tickDeck("progA", 7, 1.0, true, 1.0, 60, true, 1, 0);
    expectProgram({{{56, 18}, {0, 0, 0, 255}}}, "no list: an empty deck");
}

TEST_F(CompositorEngineTest, ShowsBlackAtTheEndOfADeckInBlackMode)
{
    showA({{fullLayer(), red}});
    expectProgram({{{10, 10}, {255, 0, 0, 255}}}, "the deck before its end");
    showA({{fullLayer(), red}}, 0.5, false, 2, 0.6);
    expectProgram({{{10, 10}, {0, 0, 0, 255}}}, "black at the end");
}

TEST_F(CompositorEngineTest, HoldsAnUnchangedStillDeckAndRedrawsOnChange)
{
    showA({{fullLayer(), red}});
    expectProgram({{{10, 10}, {255, 0, 0, 255}}}, "the still picture");
    EngineState *state = engine.state();
    ASSERT_NE(state, nullptr);
    // Once the hold has set in, ten more ticks publish nothing.
    const quint64 held = waitForStillHold();
    ASSERT_NE(held, 0u);
    const quint64 renders = state->published.deckRenders[0].load();
    const qint64 tick = state->published.tickCounter.load();
    ASSERT_TRUE(waitFor([&] { return state->published.tickCounter.load() >= tick + 10; }));
    EXPECT_EQ(CompShare::instance().publishCount("prog"), held);
    EXPECT_EQ(state->published.deckRenders[0].load(), renders);

    // A changed opacity reaches the air at once.
    DeckSlot half = fullLayer();
    half.op = 50;
    showA({{half, red}});
    expectProgram({{{10, 10}, {128, 0, 0, 255}}}, "the changed picture");
    EXPECT_GT(CompShare::instance().publishCount("prog"), held);
}

TEST_F(CompositorEngineTest, PublishesItsCpuTimePerRenderedTick)
{
    showA({{fullLayer(), red}});
    expectProgram({{{10, 10}, {255, 0, 0, 255}}}, "the deck");
    const EngineStatistics &published = engine.state()->published;
    const qint64 ticks = published.tickCpuTicks.load();
    const qint64 cpuNs = published.tickCpuNs.load();
    const qint64 rendered = published.tickCounter.load();
    ASSERT_TRUE(waitFor([&] { return published.tickCounter.load() >= rendered + 5; }));
    EXPECT_GE(published.tickCpuTicks.load() - ticks, 4);
    EXPECT_GT(published.tickCpuNs.load(), cpuNs);
}

TEST_F(CompositorEngineTest, AnInactiveEngineStopsRenderingAndComesBack)
{
    // An effect entry keeps the deck from ever counting as still; an invert by 0 leaves the
    // picture as it is.
    DeckSlot slot = fullLayer();
    slot.fxIndex = 0;
    QList<double> packed;
    slot.appendTo(packed);
    const QVariantList fx{QVariantMap{
        {"fxops", QVariantList{QVariantMap{{"t", 3}, {"a1", 0.0}}}}, {"texts", QVariantList{}}}};
    engine.setDeck("progA", packed, {red}, fx, 0, true, 60, true, ++epoch, 0);
    expectProgram({{{10, 10}, {255, 0, 0, 255}}}, "the moving deck");
    ASSERT_TRUE(waitFor([&] { return engine.measuredFps() > 0; }, 3000));
    engine.setActive(false);
    // A full second without a rendered tick reads as 0 frames per second.
    ASSERT_TRUE(waitFor([&] { return engine.measuredFps() == 0; }, 4000));
    EXPECT_EQ(engine.layersMinFps(), -1);
    const quint64 idle = CompShare::instance().publishCount("prog");
    const qint64 ticks = engine.state()->published.tickCounter.load();
    engine.setActive(true);
    EXPECT_TRUE(waitFor([&] { return CompShare::instance().publishCount("prog") > idle; }));
    EXPECT_GT(engine.state()->published.tickCounter.load(), ticks);
}

TEST_F(CompositorEngineTest, CullsLayersOutsideTheRegionsOfThisMachine)
{
    // A green quarter at the right edge over a red base.
    DeckSlot corner = fullLayer();
    corner.px = 48;
    corner.sx = corner.sy = fullScale / 4;
    showA({{fullLayer(), red}, {corner, green}});
    expectProgram({{{56, 4}, {0, 255, 0, 255}}}, "drawn without culling");
    // A held still picture is drawn again when what this machine culls changes.
    ASSERT_NE(waitForStillHold(), 0u);
    engine.setCullRegions({QVariantMap{{"x", 0}, {"y", 0}, {"w", 16}, {"h", 16}}});
    engine.setCullRole(2);
    expectProgram({{{56, 4}, {255, 0, 0, 255}}, {{4, 4}, {255, 0, 0, 255}}},
                  "a node does not draw what its regions do not show");
    ASSERT_NE(waitForStillHold(), 0u);
    engine.setCullRegions({QVariantMap{{"x", 50}, {"y", 0}, {"w", 4}, {"h", 4}}});
    expectProgram({{{56, 4}, {0, 255, 0, 255}}}, "a region on the layer keeps it");
    engine.setCullRole(0);
    engine.setCullRegions({});
}

TEST_F(CompositorEngineTest, RefusesBadLayersAndDrawsTheOthers)
{
    DeckSlot good = fullLayer();
    QList<Layer> layers = {{fullLayer(), red}, {good, QStringLiteral("nope://nothing")}};
    Deck d = deckOf(layers);
    // A slot of NaN and infinite numbers, and a trailing partial slot.
    for (int i = 0; i < kDeckSlotSize; ++i)
        d.packed.append(i % 2 ? std::nan("") : INFINITY);
    d.srcs.append(green);
    d.packed.append(1.0);
    engine.setDeck("progA", d.packed, d.srcs, d.fx, 0, true, 60, true, ++epoch, 0);
    expectProgram({{{10, 10}, {255, 0, 0, 255}}}, "the good layer still draws");
}

TEST_F(CompositorEngineTest, ComesBackAfterTheDeviceIsLost)
{
    showA({{fullLayer(), red}});
    expectProgram({{{10, 10}, {255, 0, 0, 255}}}, "before the loss");
    EngineState *state = engine.state();
    ASSERT_NE(state, nullptr);
    {
        QMutexLocker lock(&state->published.deviceMutex);
        const GfxDevicePtr device = state->published.publishedDevice.lock();
        ASSERT_TRUE(device);
        device->markLostForTest();
    }
    ASSERT_TRUE(waitFor([&] { return !engine.values().running.load(); }));
    // The ended session took its slots away.
    EXPECT_TRUE(waitFor([&] { return CompShare::instance().publishCount("prog") == 0; }));

    // The pump's next start brings the engine back with a new device.
    engine.start(0, 0, 0);
    EXPECT_TRUE(engine.values().running.load());
    showA({{fullLayer(), green}});
    expectProgram({{{10, 10}, {0, 255, 0, 255}}}, "after the restart");
}

TEST_F(CompositorEngineTest, ConvertsLiveInputsAndAppliesTheirCorrection)
{
    const QString card = QStringLiteral("decklink://7");
    const QString sender = QStringLiteral("spout://engine-test");
    const auto cardFeed = std::make_shared<FakeLiveDevice::Feed>();
    const auto senderFeed = std::make_shared<FakeLiveDevice::Feed>();
    setLiveDeviceOpener(
        [=](const QString &kind, const QString &identity) -> std::unique_ptr<LiveDevice> {
            const QString url = kind + QStringLiteral("://") + identity;
            if (url == card)
                return std::make_unique<FakeLiveDevice>(cardFeed);
            if (url == sender)
                return std::make_unique<FakeLiveDevice>(senderFeed);
            return nullptr;
        });
    applyPinnedInputs({card, sender});
    setInputCcTable(QStringLiteral(R"({"spout://engine-test":{"gR":0.5}})"));

    DeckSlot left;
    left.px = 0;
    left.py = 0;
    left.crop[2] = 0.5f;
    DeckSlot right = left;
    right.crop[2] = 0;
    right.crop[0] = 0.5f;
    showA({{left, card}, {right, sender}});
    // 4:2:2 macro-pixels (U 90, Y 81, V 240, Y 81): BT.709 video range gives (255, 24, 0).
    const uint8_t uyvy[4] = {90, 81, 240, 81};
    const uint8_t rgba[4] = {255, 255, 255, 255};
    const bool shown = waitFor([&] {
        cardFeed->push(FakeLiveDevice::solidFrame(compW, compH, Uyvy, uyvy));
        senderFeed->push(FakeLiveDevice::solidFrame(compW, compH, Rgba8, rgba));
        return reader.read() && near(reader.at(8, 18), {255, 24, 0, 255}) &&
               near(reader.at(56, 18), {128, 255, 255, 255});
    });
    EXPECT_TRUE(shown) << "card " << text(reader.at(8, 18)) << " sender "
                       << text(reader.at(56, 18));

    showA({});
    setInputCcTable(QStringLiteral("{}"));
    applyPinnedInputs({});
    engine.stop();
    setLiveDeviceOpener({});
}

TEST_F(CompositorEngineTest, FollowsTheSourceAliasOfADeviceInput)
{
    const auto first = std::make_shared<FakeLiveDevice::Feed>();
    const auto second = std::make_shared<FakeLiveDevice::Feed>();
    setLiveDeviceOpener(
        [=](const QString &kind, const QString &identity) -> std::unique_ptr<LiveDevice> {
            if (kind == QLatin1String("capture") && identity == QLatin1String("first"))
                return std::make_unique<FakeLiveDevice>(first);
            if (kind == QLatin1String("capture") && identity == QLatin1String("second"))
                return std::make_unique<FakeLiveDevice>(second);
            return nullptr;
        });
    applyPinnedInputs({QStringLiteral("capture://first"), QStringLiteral("capture://second")});
    engine.setSourceAlias({{"capture://show", "capture://first"}});
    DeckSlot slot;
    slot.px = 0;
    slot.py = 0;
    showA({{slot, QStringLiteral("capture://show")}});
    const uint8_t redPixel[4] = {255, 0, 0, 255};
    const uint8_t greenPixel[4] = {0, 255, 0, 255};
    auto feedBoth = [&] {
        first->push(FakeLiveDevice::solidFrame(compW, compH, Rgba8, redPixel));
        second->push(FakeLiveDevice::solidFrame(compW, compH, Rgba8, greenPixel));
    };
    EXPECT_TRUE(waitFor([&] {
        feedBoth();
        return reader.read() && near(reader.at(10, 10), {255, 0, 0, 255});
    })) << "first device "
        << text(reader.at(10, 10));
    engine.setSourceAlias({{"capture://show", "capture://second"}});
    EXPECT_TRUE(waitFor([&] {
        feedBoth();
        return reader.read() && near(reader.at(10, 10), {0, 255, 0, 255});
    })) << "second device "
        << text(reader.at(10, 10));

    showA({});
    engine.setSourceAlias({});
    applyPinnedInputs({});
    engine.stop();
    setLiveDeviceOpener({});
}

TEST(CompositorEngineAtlas, PublishesOnlyTheRegionsReadersAsk)
{
    CompositorEngine engine;
    engine.start(50, 640, 360);
    engine.setMix(1, 0, false);
    DeckSlot full;
    full.px = 0;
    full.py = 0;
    full.sx = full.sy = 100.0 / 3;
    DeckSlot left = full;
    left.crop[2] = 0.5f;
    const Deck d = deckOf({{full, red}, {left, green}});
    engine.setDeck("progA", d.packed, d.srcs, d.fx, 0, true, 60, true, 1, 0);
    ProgramReader reader;
    const QRect part(300, 100, 64, 64);
    const bool packed = waitFor([&] {
        const bool read = reader.readRegion(part, 640, 360);
        int w = 0, h = 0;
        CompShare::instance().allocatedSize("prog", &w, &h);
        return read && w == 64 && h == 64 && near(reader.at(4, 32), {0, 255, 0, 255}) &&
               near(reader.at(60, 32), {255, 0, 0, 255});
    });
    EXPECT_TRUE(packed) << "got " << text(reader.at(4, 32)) << " and " << text(reader.at(60, 32));
    engine.stop();
}

TEST(CompositorEngineSurface, StoresAndClampsWithoutState)
{
    CompositorEngine engine;
    EXPECT_EQ(engine.deckPos("progA"), -1.0);
    EXPECT_EQ(engine.deckEpoch("progB"), -1);
    EXPECT_EQ(engine.deckPosStamped("progA"), (QVariantList{-1.0, 0.0}));
    EXPECT_TRUE(engine.deckFollowInfo("progA").isEmpty());
    EXPECT_EQ(engine.layersMinFps(), -1);
    EXPECT_EQ(engine.uploadMsPerSec(), -1);

    struct SpeedCase {
        double in, stored;
    };
    for (const SpeedCase c : {SpeedCase{10, 4}, {-1, 0}, {std::nan(""), 0}, {0.5, 0.5}, {4, 4}}) {
        engine.setGlobalSpeed(c.in);
        EXPECT_EQ(engine.globalSpeed(), c.stored) << c.in;
    }
    engine.setFps(0);
    EXPECT_EQ(engine.values().fps.load(), 50);
    engine.setSize(0, 720);
    engine.setSize(1920, 0);
    EXPECT_EQ(engine.values().width.load(), 1920);
    EXPECT_EQ(engine.values().height.load(), 1080);
    engine.setMix(1, 0, false);
    EXPECT_EQ(engine.values().mode.load(), 0);
    EXPECT_EQ(engine.values().prog.load(), 0.0);
    EXPECT_EQ(engine.values().soft.load(), 0.08);
    EXPECT_FALSE(engine.values().topB.load());
    // What the timecode sources draw from.
    engine.setShowTc(12.5, true, 0);
    EXPECT_EQ(showTimecode().seconds, 12.5);
    EXPECT_TRUE(showTimecode().on);
    EXPECT_EQ(showTimecode().rate, 25);
    engine.setShowTc(0, false, 30);
    EXPECT_FALSE(showTimecode().on);
    EXPECT_EQ(showTimecode().rate, 30);
    EXPECT_EQ(engine.takeWorstTickMs(), 0);
    const QVariantMap snap = engine.snapshotOutput(-1, 0, true, 0);
    EXPECT_EQ(snap, (QVariantMap{{"error", "output index must be 0 or more"}}));
}

TEST(CompositorEngineSurface, SnapshotsWhatAnOutputPublishes)
{
    GfxDevicePtr device;
    ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
    GfxContext *ctx = device->immediateContext();
    const GfxTexturePtr frame = CompShare::instance().beginWrite("out|3", device, ctx, 32, 18);
    ASSERT_TRUE(frame);
    GfxTextureViewPtr target;
    ASSERT_EQ(device->createRenderTargetView(frame, &target), GfxOk);
    ctx->clearRenderTargetView(target, {0, 1, 0, 1});
    CompShare::instance().publish("out|3");

    CompositorEngine engine;
    const QVariantMap snap = engine.snapshotOutput(3, 0, false, 0);
    EXPECT_TRUE(snap.value("ok").toBool()) << snap.value("error").toString().toStdString();
    EXPECT_EQ(snap.value("w").toInt(), 32) << "never enlarged to the default 640";
    EXPECT_EQ(snap.value("h").toInt(), 18);
    EXPECT_TRUE(snap.value("dataUri").toString().startsWith("data:image/png;base64,"));
    EXPECT_GT(snap.value("bytes").toInt(), 0);

    const QVariantMap missing = engine.snapshotOutput(9, 0, true, 0, true);
    EXPECT_EQ(missing.value("error").toString(),
              QStringLiteral("output \"out|9\" is not publishing frames (closed or frozen) - "
                             "open it first"));
    CompShare::instance().remove("out|3");
    CompShare::instance().remove("out|9");
}

TEST(CompositorEngineSurface, DeckCommandsGoToTheSelectedDeck)
{
    CompositorEngine engine;
    engine.start(50, 32, 18);
    EngineState *state = engine.state();
    ASSERT_NE(state, nullptr);
    engine.setDeck("progb", {1, 2}, {QStringLiteral("solid://#FF0000")}, {}, 3, true);
    engine.setDeck("progB", {4}, {}, {}, 5, false, 10, true, 7, 2);
    engine.setDeckStartAt("progA", -5);
    engine.setDeckFollow("progB", true, std::nan(""), 100);
    engine.setPrewarm(2, "progA", {1}, {});
    {
        const CommandInbox &inbox = state->inbox;
        QMutexLocker lock(&state->inbox.mutex);
        EXPECT_EQ(inbox.decks[0].packed, (QList<double>{1, 2})) << "a key differing in case is A";
        EXPECT_EQ(inbox.decks[0].srcs.value(0), QByteArray("solid://#FF0000"));
        EXPECT_EQ(inbox.decks[0].startAt, 0.0);
        EXPECT_EQ(inbox.decks[1].packed, (QList<double>{4}));
        EXPECT_EQ(inbox.decks[1].cmdEpoch, 7);
        EXPECT_EQ(int(inbox.decks[1].endMode), 2);
        EXPECT_FALSE(inbox.decks[1].followOn);
        EXPECT_TRUE(inbox.prewarm[0].packed.isEmpty() && inbox.prewarm[1].packed.isEmpty())
            << "slot 2 is ignored";
    }
    engine.setDeckFollow("progB", true, 2.5, 100);
    const QVariantMap follow = engine.deckFollowInfo("progB");
    EXPECT_TRUE(follow.value("on").toBool());
    EXPECT_EQ(follow.value("pos").toDouble(), 2.5);
    engine.stop();
    EXPECT_FALSE(engine.hasThread());
}

// The interface's lists and maps become records once, at the call: the render thread finds
// executor records with their keys, the random-time setting, titles and flags, never a map.
TEST(CompositorEngineSurface, TakesTheInterfaceMapsInAsRecords)
{
    CompositorEngine engine;
    engine.start(50, 32, 18);
    EngineState *state = engine.state();
    ASSERT_NE(state, nullptr);
    DeckSlot slot;
    slot.fxIndex = 1;
    QList<double> packed;
    slot.appendTo(packed);
    const QVariantList fx{
        QVariantMap{{"fxops", QVariantList{QVariantMap{{"t", 3}}}}},
        QVariantMap{{"fxops", QVariantList{QVariantMap{{"t", 51}, {"a1", 12.5}, {"a2", 7.9}},
                                           QVariantMap{{"t", 32},
                                                       {"a1", "0.5"},
                                                       {"cols", QVariantList{0.25, "x", 2}}},
                                           5}},
                    {"texts", QVariantList{QVariantMap{{"str", "Hi"}}}},
                    {"split", "piece"},
                    {"pxOk", true}},
        QVariantMap{{"fxops", QVariantList{QVariantMap{{"t", 51}}}}},
    };
    engine.setDeck("progA", packed, {QStringLiteral("a.mov")}, fx, 0, true);
    engine.setCullRegions({QVariantMap{{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}},
                           QVariantMap{{"w", 0}, {"h", 5}}, 7});
    engine.setRouteJobs({QVariantMap{
        {"key", "j"}, {"src", "b.mov"}, {"w", 64}, {"clip", QVariantMap{{"speed", 2}}}}});
    engine.stop();

    QMutexLocker lock(&state->inbox.mutex);
    const DeckCommand &cmd = state->inbox.decks[0];
    ASSERT_EQ(cmd.layers.size(), 1);
    EXPECT_EQ(cmd.layers[0].fxIndex, 1);
    EXPECT_EQ(cmd.srcs, QList<QByteArray>{"a.mov"});
    ASSERT_EQ(cmd.fx.size(), 3);
    const DeckFxRecord &e = cmd.fx[1];
    ASSERT_EQ(e.ops.size(), 2) << "the random-time entry is a setting, not an operation";
    EXPECT_EQ(e.ops[0].code, EffectOpCode::LayerCc);
    EXPECT_EQ(e.ops[0].key, 1u * 64 + 64) << "keys count the operations actually kept";
    EXPECT_EQ(e.ops[0].a1, 0.5f) << "a text that reads as a number counts";
    EXPECT_EQ(e.ops[0].cols[0], 0.25f);
    EXPECT_EQ(e.ops[0].cols[1], 0.0f) << "what is no number reads as 0";
    EXPECT_EQ(e.ops[0].cols[2], 2.0f);
    EXPECT_EQ(e.ops[0].cols[3], 0.0f);
    EXPECT_EQ(e.ops[1].code, EffectOpCode(0)) << "an element that is no map is an empty operation";
    EXPECT_EQ(e.ops[1].key, 1u * 64 + 64 + 1);
    EXPECT_EQ(e.randSegFrames, 12.5);
    EXPECT_EQ(e.randSeed, 7);
    ASSERT_EQ(e.texts.size(), 1);
    EXPECT_EQ(e.texts[0].text(), QStringLiteral("Hi"));
    EXPECT_EQ(e.splitMode, SplitMode::Piece);
    EXPECT_TRUE(e.pxOk);
    EXPECT_TRUE(e.moving);
    EXPECT_TRUE(cmd.fx[2].ops.isEmpty());
    EXPECT_TRUE(cmd.fx[2].moving) << "a listed random-time entry keeps the deck from holding";
    EXPECT_EQ(state->inbox.cullRects, QList<QRectF>{QRectF(1, 2, 3, 4)});
    ASSERT_EQ(state->inbox.routeJobs.size(), 1);
    const RouteJob &job = state->inbox.routeJobs[0];
    EXPECT_EQ(job.key, QStringLiteral("j"));
    EXPECT_EQ(job.src, QStringLiteral("b.mov"));
    EXPECT_EQ(job.w, 64);
    EXPECT_EQ(job.sx, 100.0);
    EXPECT_EQ(job.clip.speed, 2.0);
    EXPECT_TRUE(job.clip.loop);
}

// What the interface reads back (buildFxOps, composeDebug) is the map it would have got before
// the records: every number in the precision the compiler wrote it in.
TEST(CompositorEngineSurface, EffectMapsSurviveTheRecordsExactly)
{
    const QVariantMap op{{"t", 7},
                         {"a1", 0.1},
                         {"a2", 2.0},
                         {"a3", -1.0},
                         {"cols", QVariantList{0.5f, 3, 0.1}}};
    const QVariantMap back = CompositorEngine::effectOpMap(CompositorEngine::effectOpFromMap(op));
    EXPECT_EQ(back, op);
    const QVariantList cols = back.value("cols").toList();
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].typeId(), QMetaType::Float);
    EXPECT_EQ(cols[1].typeId(), QMetaType::Int);
    EXPECT_EQ(cols[2].typeId(), QMetaType::Double);
    EXPECT_FALSE(CompositorEngine::effectOpMap(EffectOp()).contains("cols"));

    const QVariantMap entry{{"fxops", QVariantList{op}},
                            {"texts", QVariantList{QVariantMap{{"str", "x"}}}},
                            {"split", "draft"}};
    EXPECT_EQ(CompositorEngine::deckFxEntryMap(CompositorEngine::deckFxEntryFromMap(entry)), entry);
}

TEST(CompositorEngineSurface, ADeckWithAMovingEntryIsNeverStill)
{
    EngineState state;
    DeckCommand cmd;
    EXPECT_TRUE(RenderThread::deckIsStill(state, 0, cmd));
    DeckFxRecord split;
    split.splitMode = SplitMode::Draft;
    cmd.fx = {split};
    EXPECT_TRUE(RenderThread::deckIsStill(state, 0, cmd)) << "a split entry alone changes nothing";
    DeckFxRecord moving;
    moving.moving = true;
    cmd.fx.append(moving);
    EXPECT_FALSE(RenderThread::deckIsStill(state, 0, cmd)) << "also when no slot points at it";
}

} // namespace

// The pure computations reach the deck composer and the clip cross-fades unchanged.
TEST(CompositorEngineSurface, AnswersCompositionAndCrossFadeQuestions)
{
    CompositorEngine engine;
    double main = 0, ghost = 0;
    ClipCrossFade::opacityPair(80, 60, 0.25, &main, &ghost);
    EXPECT_EQ(engine.clipXfOpacity(80, 60, 0.25), (QVariantList{main, ghost}));
    const QVariantList clips = {
        QVariantMap{{"start", 0.0}, {"len", 4.0}, {"src", "solid://#FF0000"}},
        QVariantMap{{"start", 3.0}, {"len", 4.0}, {"src", "solid://#00FF00"}, {"xfL", 1.0}}};
    const QList<XfClip> rows = CompositorEngine::xfClipsFromMaps(clips);
    const ClipCrossFade::Pair pair = ClipCrossFade::activePair(rows, 3.5);
    const QVariantMap frame = engine.clipXfFrame(clips, 3.5);
    EXPECT_EQ(frame.value("main").toInt(), pair.main);
    EXPECT_EQ(frame.value("ghost").toInt(), pair.ghost);
    EXPECT_EQ(frame.value("k").toDouble(), pair.k);
    const QVariantList windows = frame.value("t").toList();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[1].toMap().value("cs").toDouble(), ClipCrossFade::window(rows, 1).start);
    const ClipCrossFade::Limits limits = ClipCrossFade::limits(rows, 1);
    EXPECT_EQ(engine.clipXfLimits(clips, 1),
              (QVariantMap{{"prev", limits.prev}, {"maxL", limits.maxL}, {"maxR", limits.maxR}}));
    const QVariantMap composed = engine.composeDebug(0, 0, 100);
    EXPECT_TRUE(composed.contains("p") && composed.contains("s") && composed.contains("fx"));
}
