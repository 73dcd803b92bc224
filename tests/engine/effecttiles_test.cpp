#include "engine/effectbuffers.h"
#include "engine/effectcounters.h"
#include "engine/effecttilepager.h"
#include "engine/effecttiles.h"
#include "engine/layerstate.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace
{

EffectOpRecord opOf(EffectOpCode code, float a1 = 0, float a2 = 0)
{
    EffectOpRecord op;
    op.code = code;
    op.a1 = a1;
    op.a2 = a2;
    return op;
}

LayerState fxLayer(std::initializer_list<EffectOpRecord> ops, bool adjustment = false)
{
    LayerState l;
    l.ops = ops;
    l.fxPending = true;
    l.adj = adjustment;
    return l;
}

QByteArray rows(std::initializer_list<const char *> lines)
{
    QByteArray m;
    for (const char *line : lines)
        for (const char *c = line; *c; ++c)
            m.append(*c == '#' ? '\1' : '\0');
    return m;
}

QStringList &logged()
{
    static QStringList lines;
    return lines;
}

class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { logged().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList tileLines() const { return logged().filter(QStringLiteral("[fxtiles]")); }
    void clear() { logged().clear(); }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        logged().append(msg);
    }
    QtMessageHandler m_previous;
};

// Backs tiles by recording the calls; textures are plain ones of a real device.
class RecordingPager : public EffectTilePager
{
public:
    explicit RecordingPager(GfxDevice *device) : m_device(device) {}
    int tileSize() const override { return 128; }
    GfxTexturePtr createTiledTexture(const GfxTextureDesc &desc) override
    {
        GfxTexturePtr t;
        m_device->createTexture2D(desc, nullptr, &t);
        return t;
    }
    bool resizePool(qint64 bytes) override
    {
        calls.append(QStringLiteral("pool %1").arg(bytes));
        return !failPool;
    }
    void releasePool() override { calls.append(QStringLiteral("release")); }
    bool unmapAll(const GfxTexturePtr &texture) override
    {
        calls.append(QStringLiteral("unmap %1").arg(indexOf(texture)));
        return true;
    }
    bool mapRun(const GfxTexturePtr &texture, int column, int row, int length,
                int poolTile) override
    {
        calls.append(QStringLiteral("map %1 %2,%3 x%4 -> %5")
                         .arg(indexOf(texture))
                         .arg(column)
                         .arg(row)
                         .arg(length)
                         .arg(poolTile));
        return !failMap;
    }
    int indexOf(const GfxTexturePtr &t)
    {
        int i = int(m_seen.indexOf(t.get()));
        if (i < 0) {
            m_seen.append(t.get());
            i = int(m_seen.size()) - 1;
        }
        return i;
    }

    static inline QStringList calls;
    static inline bool failPool = false;
    static inline bool failMap = false;

private:
    GfxDevice *m_device;
    QList<const GfxTexture *> m_seen;
};

} // namespace

TEST(EffectTiles, MaskCoversTheRegionsGrownByTheMargin)
{
    struct Case {
        const char *what;
        int width, height;
        QList<QRect> regions;
        int margin;
        int gridW, gridH;
        QByteArray mask;
    };
    const Case cases[] = {
        {"a region on tile edges backs only its tiles",
         512,
         256,
         {QRect(128, 0, 128, 128)},
         0,
         4,
         2,
         rows({".#..", "...."})},
        {"one pixel more reaches the next tile",
         512,
         256,
         {QRect(128, 0, 129, 128)},
         0,
         4,
         2,
         rows({".##.", "...."})},
        {"the margin grows the region on every side",
         512,
         384,
         {QRect(200, 140, 50, 50)},
         80,
         4,
         3,
         rows({"###.", "###.", "###."})},
        {"a width off the tile grid gets a last partial column",
         1000,
         100,
         {QRect(900, 0, 100, 100)},
         0,
         8,
         1,
         rows({".......#"})},
        {"a margin beyond the canvas stops at its edge",
         300,
         300,
         {QRect(0, 0, 10, 10)},
         5000,
         3,
         3,
         rows({"###", "###", "###"})},
        {"two regions far apart",
         640,
         128,
         {QRect(0, 0, 10, 10), QRect(630, 0, 10, 10)},
         0,
         5,
         1,
         rows({"#...#"})},
        {"no regions, nothing backed", 256, 256, {}, 10, 2, 2, rows({"..", ".."})},
        {"an empty canvas has no grid", 0, 100, {QRect(0, 0, 10, 10)}, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        const EffectTileMask m = EffectTiles::buildMask(c.width, c.height, c.regions, c.margin);
        EXPECT_EQ(m.gridWidth, c.gridW) << c.what;
        EXPECT_EQ(m.gridHeight, c.gridH) << c.what;
        EXPECT_EQ(m.mask, c.mask) << c.what;
    }
}

TEST(EffectTiles, RunsAreTheStretchesOfBackedTilesPerRow)
{
    EffectTileMask m;
    m.gridWidth = 5;
    m.gridHeight = 2;
    m.mask = rows({"##.##", ".####"});
    const QList<EffectTileRun> expected{{0, 0, 2}, {3, 0, 2}, {1, 1, 4}};
    EXPECT_EQ(EffectTiles::tileRuns(m), expected);
    m.mask.chop(1); // a mask that does not fit its grid maps nothing
    EXPECT_TRUE(EffectTiles::tileRuns(m).isEmpty());
}

TEST(EffectTiles, DeckMarginFollowsTheReachOfItsLayers)
{
    using enum EffectOpCode;
    LayerState idle = fxLayer({opOf(Echo)});
    idle.fxPending = false;
    struct Case {
        const char *what;
        QList<LayerState> layers;
        int margin;
    };
    const Case cases[] = {
        {"a blur of radius 20", {fxLayer({opOf(Blur, 20)})}, 22},
        {"an echo reads the whole frame", {fxLayer({opOf(Blur, 20)}), fxLayer({opOf(Echo)})}, -1},
        {"a track matte reads the next layer wherever it is", {fxLayer({opOf(TrackMatte)})}, -1},
        {"an adjustment layer adds its whole reach",
         {fxLayer({opOf(Blur, 10), opOf(Blur, 4)}, true)},
         18},
        {"ordinary layers give the largest",
         {fxLayer({opOf(Blur, 10)}), fxLayer({opOf(Blur, 4)})},
         12},
        {"ordinary and adjustment layers add up",
         {fxLayer({opOf(Sharpen)}), fxLayer({opOf(Glow, 0, 6)}, true)},
         10},
        {"a layer without pending effects does not count", {idle}, 0},
        {"no layers", {}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EffectTiles::deckEffectMargin(c.layers), c.margin) << c.what;
}

class EffectTilesDecision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
        RecordingPager::calls.clear();
        RecordingPager::failPool = RecordingPager::failMap = false;
        deck = {fxLayer({opOf(EffectOpCode::Blur, 20)})};
        in.width = 1000;
        in.height = 300;
        in.atlasOn = true;
        in.regions = {QRect(300, 0, 100, 100)};
        in.decks[0] = &deck;
    }
    void TearDown() override { setEffectTilePagerMaker({}); }

    void withPager()
    {
        setEffectTilePagerMaker([](GfxDevice *d) { return std::make_unique<RecordingPager>(d); });
    }

    GfxDevicePtr device;
    QList<LayerState> deck;
    EffectTiles::Inputs in;
    LogCapture log;
};

TEST_F(EffectTilesDecision, WithoutSparseTexturesTheBuffersStayFullSize)
{
    EffectTiles tiles;
    tiles.decide(device.get(), in);
    tiles.decide(device.get(), in);
    const bool sparse = device->capabilities().sparseTextures;
    if (sparse)
        GTEST_SKIP() << "this device has sparse textures";
    EXPECT_EQ(tiles.tier(), 0);
    EXPECT_FALSE(tiles.on());
    EXPECT_EQ(log.tileLines(),
              QStringList({"[fxtiles] tiled resources tier 0 - effect buffers stay full-size",
                           "[fxtiles] off (full-size effect buffers): this GPU has no tiled "
                           "resources tier 2"}));
}

TEST_F(EffectTilesDecision, TheFirstReasonThatHoldsSwitchesTilesOff)
{
    withPager();
    using Change = std::function<void(EffectTiles::Inputs &, EffectTiles &)>;
    QList<LayerState> echo{fxLayer({opOf(EffectOpCode::Echo)})};
    struct Case {
        const char *what;
        Change change;
        EffectTilesOff reason;
    };
    const Case cases[] = {
        {"all reasons: the switch wins",
         [&](EffectTiles::Inputs &i, EffectTiles &t) {
             i.switchedOn = false;
             i.atlasOn = false;
             i.routeJobsRendered = true;
             t.markFailed();
         },
         EffectTilesOff::Switched},
        {"failed tiled buffers", [](EffectTiles::Inputs &, EffectTiles &t) { t.markFailed(); },
         EffectTilesOff::NoTier2},
        {"atlas off before routes",
         [](EffectTiles::Inputs &i, EffectTiles &) {
             i.atlasOn = false;
             i.routeJobsRendered = true;
         },
         EffectTilesOff::AtlasOff},
        {"whole-frame effect on deck B before routes",
         [&](EffectTiles::Inputs &i, EffectTiles &) {
             i.decks[1] = &echo;
             i.routeJobsRendered = true;
         },
         EffectTilesOff::WholeFrame},
        {"routes", [](EffectTiles::Inputs &i, EffectTiles &) { i.routeJobsRendered = true; },
         EffectTilesOff::Routes},
        {"nothing against it", [](EffectTiles::Inputs &, EffectTiles &) {}, EffectTilesOff::No},
    };
    for (const Case &c : cases) {
        EffectTiles tiles;
        EffectTiles::Inputs i = in;
        tiles.decide(device.get(), i); // asks for the tier first
        c.change(i, tiles);
        tiles.decide(device.get(), i);
        EXPECT_EQ(tiles.offReason(), c.reason) << c.what;
        EXPECT_EQ(tiles.on(), c.reason == EffectTilesOff::No) << c.what;
    }
}

TEST_F(EffectTilesDecision, LogsOnlyChangesAndOnlyWithEffectsOrTitles)
{
    withPager();
    EffectTiles tiles;
    QList<LayerState> plain{LayerState()};
    in.decks[0] = &plain;
    tiles.decide(device.get(), in);
    EXPECT_EQ(log.tileLines(), QStringList({"[fxtiles] tiled resources tier 2"}))
        << "no decision line without effects or titles";
    log.clear();
    in.decks[0] = &deck;
    tiles.decide(device.get(), in);
    tiles.decide(device.get(), in);
    // 1000 x 300: 8 x 3 tiles; 300..400 grown by 22 px spans columns 2 and 3 of row 0.
    EXPECT_EQ(log.tileLines(), QStringList({"[fxtiles] on: 2 of 24 tiles (8.3 % of the "
                                            "composition), effect margin 22 px"}));
    log.clear();
    in.regions = {QRect(300, 0, 100, 100), QRect(0, 200, 10, 10)};
    tiles.decide(device.get(), in);
    in.routeJobsRendered = true;
    tiles.decide(device.get(), in);
    in.atlasOn = false; // another reason, same state: no new line
    tiles.decide(device.get(), in);
    EXPECT_EQ(log.tileLines(),
              QStringList({"[fxtiles] on: 3 of 24 tiles (12.5 % of the composition), effect "
                           "margin 22 px",
                           "[fxtiles] off (full-size effect buffers): MATRIX routes are "
                           "rendered"}));
}

TEST_F(EffectTilesDecision, TiledBuffersMapTheirRunsOntoOnePool)
{
    withPager();
    EffectBuffers buffers;
    EffectTiles &tiles = buffers.tiles();
    // As the render thread does it, once a tick.
    auto decide = [&] {
        in.activeSetTiled = buffers.active().tiled;
        tiles.decide(device.get(), in);
    };
    in.width = 512;
    in.height = 256;
    in.regions = {QRect(0, 0, 110, 100), QRect(300, 150, 10, 10)};
    decide();
    ASSERT_TRUE(tiles.on());
    ASSERT_EQ(tiles.activeTiles(), 3); // row 0: columns 0, 1 (110 + 22 px); row 1: column 2
    ASSERT_TRUE(buffers.ensureEffectBuffers(device.get(), 512, 256, true));
    QStringList expected{QStringLiteral("pool %1").arg(3 * 393216)};
    for (int i = 0; i < 6; ++i) {
        expected << QStringLiteral("unmap %1").arg(i)
                 << QStringLiteral("map %1 0,0 x2 -> %2").arg(i).arg(i * 3)
                 << QStringLiteral("map %1 2,1 x1 -> %2").arg(i).arg(i * 3 + 2);
    }
    EXPECT_EQ(RecordingPager::calls, expected);
    buffers.publishBytes();
    EXPECT_EQ(fxBufferBytes.load(), 3 * 393216) << "a tiled set counts its pool";

    // The same mask maps nothing again; a changed one maps anew.
    RecordingPager::calls.clear();
    decide();
    EXPECT_TRUE(buffers.ensureEffectBuffers(device.get(), 512, 256, true));
    EXPECT_TRUE(RecordingPager::calls.isEmpty());
    in.regions = {QRect(0, 0, 10, 10)};
    decide();
    EXPECT_TRUE(buffers.ensureEffectBuffers(device.get(), 512, 256, true));
    EXPECT_EQ(RecordingPager::calls.value(0), QStringLiteral("pool %1").arg(393216));

    // A failing mapping fails the tiled set; a full-size set then releases the pool.
    RecordingPager::failMap = true;
    in.regions = {QRect(0, 0, 300, 10)};
    decide();
    EXPECT_FALSE(buffers.ensureEffectBuffers(device.get(), 512, 256, true));
    ASSERT_TRUE(buffers.ensureEffectBuffers(device.get(), 512, 256, false));
    RecordingPager::calls.clear();
    decide();
    EXPECT_EQ(RecordingPager::calls, QStringList({"release"}));
    EXPECT_EQ(tiles.poolBytes(), 0);
    buffers.release();
}
