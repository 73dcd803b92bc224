#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/layerclock.h"
#include "engine/viewdeck.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// A pooled source that records what the view tells it.
class ViewFakeSource : public IFrameSource
{
public:
    explicit ViewFakeSource(bool live) : m_live(live) {}
    bool latestFrameInfo(int &w, int &h, int &seq) override
    {
        w = 64;
        h = 36;
        seq = 1;
        return true;
    }
    void copyLatestFrame(void *, int, int, int) override {}
    int pixelFormat() override { return Rgba8; }
    int frameCounter() override { return 1; }
    bool isOffline() override { return false; }
    double duration() override { return 10.0; }
    double frameDuration() override { return 0.04; }
    bool isLive() override { return m_live; }
    void seek(double t) override { seeks.push_back(t); }
    void setTime(double t) override { times.push_back(t); }
    void setPaused(bool p) override { paused = p; }

    std::vector<double> seeks;
    std::vector<double> times;
    bool paused = false;

private:
    bool m_live;
};

struct ViewDeckTest : ::testing::Test {
    void SetUp() override
    {
        setFrameSourceMaker([](const QString &url) -> std::unique_ptr<IFrameSource> {
            return std::make_unique<ViewFakeSource>(isLiveSourceUrl(url));
        });
    }
    void TearDown() override
    {
        deck.releaseAll();
        setFrameSourceMaker({});
    }

    static DeckSlot slotAt(double clipStart = 0.0, double speed = 1.0)
    {
        DeckSlot s;
        s.clipStart = clipStart;
        s.speed = speed;
        return s;
    }
    static QList<double> pack(const QList<DeckSlot> &rows)
    {
        QList<double> packed;
        for (const DeckSlot &s : rows)
            s.appendTo(packed);
        return packed;
    }
    // One synchronize and one render-step bind.
    void frame(const QList<DeckSlot> &rows, const QStringList &sources)
    {
        input.packed = pack(rows);
        input.sources = sources;
        deck.synchronize(input);
        deck.bindSources();
        input.parkRequest = false;
    }
    ViewFakeSource *sourceOf(int row) const
    {
        return static_cast<ViewFakeSource *>(deck.layers()[row].source);
    }

    ViewDeck deck;
    ViewDeck::Input input;
    QList<IFrameSource *> dropped;
};

TEST_F(ViewDeckTest, ShortBlocksCountWholeRowsOnly)
{
    struct Case {
        const char *name;
        int values;
        int rows;
    };
    const Case cases[] = {
        {"empty", 0, 0},     {"short of one row", 33, 0},
        {"one row", 34, 1},  {"one row and a remainder", 67, 1},
        {"two rows", 68, 2},
    };
    for (const Case &c : cases) {
        QList<double> packed = pack({slotAt(), slotAt(), slotAt()});
        packed.resize(c.values);
        input.packed = packed;
        input.sources = {QStringLiteral("solid://#ff0000")};
        deck.synchronize(input);
        deck.bindSources();
        EXPECT_EQ(deck.layers().size(), c.rows) << c.name;
    }
    // An empty block gives every source back.
    input.packed = pack({slotAt()});
    deck.synchronize(input);
    deck.bindSources();
    ASSERT_NE(deck.layers()[0].source, nullptr);
    input.packed.clear();
    deck.synchronize(input);
    EXPECT_TRUE(deck.layers().isEmpty());
    EXPECT_EQ(deck.boundSourceCount(), 0);
}

TEST_F(ViewDeckTest, NaNValuesReadAsTheirNoneValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<double> packed(34, nan);
    input.packed = packed;
    input.sources = {QStringLiteral("solid://#00ff00")};
    input.transport = {nan, true, false};
    deck.synchronize(input);
    deck.bindSources();
    deck.synchronize(input);
    ASSERT_EQ(deck.layers().size(), 1);
    const LayerState &l = deck.layers()[0];
    EXPECT_EQ(l.blend, 0);
    EXPECT_EQ(l.parent, -1);
    EXPECT_TRUE(l.ops.isEmpty()); // an fxIndex of NaN selects no effects
    ASSERT_NE(l.source, nullptr);
    for (double t : sourceOf(0)->seeks)
        EXPECT_TRUE(std::isfinite(t)) << "a source is never sent to a NaN time";
    EXPECT_TRUE(std::isfinite(l.sourceTime));
}

TEST_F(ViewDeckTest, MovedLayerKeepsItsSource)
{
    frame({slotAt(0), slotAt(1), slotAt(2), slotAt(3)}, {"a.mov", "b.mov", "c.mov", "d.mov"});
    IFrameSource *d = deck.layers()[3].source;
    ASSERT_NE(d, nullptr);
    frame({slotAt(0), slotAt(3)}, {"a.mov", "d.mov"});
    EXPECT_EQ(deck.layers()[1].source, d);
    EXPECT_EQ(deck.layers()[1].url, QStringLiteral("d.mov"));
}

TEST_F(ViewDeckTest, SharedUrlRebindsOnlyOnWholeMillisecondTimingChanges)
{
    struct Case {
        const char *name;
        double clipStart;
        bool rebinds;
    };
    const Case cases[] = {
        {"0.4 ms later keeps the decoder", 10.0004, false},
        {"0.6 ms later reopens it", 10.0006, true},
    };
    for (const Case &c : cases) {
        deck.releaseAll();
        frame({slotAt(10.0), slotAt(20.0)}, {"clip.mov", "clip.mov"});
        ASSERT_TRUE(deck.layers()[0].shared);
        ASSERT_TRUE(deck.layers()[1].shared);
        const QByteArray before = deck.layers()[0].sourceKey;
        frame({slotAt(c.clipStart), slotAt(20.0)}, {"clip.mov", "clip.mov"});
        EXPECT_EQ(deck.layers()[0].sourceKey != before, c.rebinds) << c.name;
        EXPECT_NE(deck.layers()[0].source, nullptr) << c.name;
    }
    // Live inputs are never shared: one input, one holder.
    frame({slotAt(), slotAt()}, {"ndi://cam", "ndi://cam"});
    EXPECT_FALSE(deck.layers()[0].shared);
    EXPECT_FALSE(deck.layers()[1].shared);
}

TEST_F(ViewDeckTest, EffectListsBecomeRecords)
{
    auto op = [](int code, double a1 = 0, double a2 = 0) {
        return QVariantMap{{"t", code}, {"a1", a1}, {"a2", a2}, {"a3", 0.0}};
    };
    struct Case {
        const char *name;
        QVariantList ops;
        bool inlineCc;
        bool fxPending;
        double randFrames;
        std::vector<quint32> keys;
    };
    const Case cases[] = {
        {"a lone colour correction is drawn inline", {op(32)}, true, false, 0, {64}},
        {"random time is a setting, not an op", {op(51, 12, 7.9), op(32)}, true, false, 12, {64}},
        {"keys count the records made", {op(0), op(51, 3), op(5)}, false, true, 3, {64, 65}},
    };
    for (const Case &c : cases) {
        const QVariantList maps{QVariantMap{{"fxops", c.ops}}};
        input.effects = DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(maps));
        DeckSlot s = slotAt();
        s.fxIndex = 0;
        frame({s}, {"a.mov"});
        const LayerState &l = deck.layers()[0];
        EXPECT_EQ(l.ccInline, c.inlineCc) << c.name;
        EXPECT_EQ(l.fxPending, c.fxPending) << c.name;
        EXPECT_EQ(l.randSegFrames, c.randFrames) << c.name;
        ASSERT_EQ(size_t(l.ops.size()), c.keys.size()) << c.name;
        for (size_t k = 0; k < c.keys.size(); ++k)
            EXPECT_EQ(l.ops[qsizetype(k)].key, c.keys[k]) << c.name;
    }
    EXPECT_EQ(deck.layers()[0].randSeed, 0);
}

TEST_F(ViewDeckTest, PlayheadJumpsSeek)
{
    struct Case {
        const char *name;
        bool playing;
        double from, to;
        bool seeks;
    };
    const Case cases[] = {
        {"a 0.3 s jump while playing seeks", true, 1.0, 1.3, true},
        {"a 0.1 s step while playing does not", true, 1.0, 1.1, false},
        {"a 0.03 s scrub while paused seeks", false, 1.0, 1.03, true},
        {"a 0.01 s scrub while paused does not", false, 1.0, 1.01, false},
    };
    for (const Case &c : cases) {
        input.transport = {c.from, true, c.playing};
        frame({slotAt()}, {"a.mov"});
        frame({slotAt()}, {"a.mov"});
        ViewFakeSource *src = sourceOf(0);
        ASSERT_NE(src, nullptr);
        src->seeks.clear();
        input.transport.playhead = c.to;
        frame({slotAt()}, {"a.mov"});
        EXPECT_EQ(!src->seeks.empty(), c.seeks) << c.name;
        if (c.playing) {
            ASSERT_FALSE(src->times.empty()) << c.name;
            EXPECT_NEAR(src->times.back(), c.to, 1e-9) << c.name;
        }
    }
}

TEST_F(ViewDeckTest, FreeRunningViewLetsItsSourcesRun)
{
    input.transport = {0.0, false, false};
    frame({slotAt()}, {"a.mov"});
    frame({slotAt()}, {"a.mov"});
    EXPECT_FALSE(sourceOf(0)->paused);
    EXPECT_EQ(deck.layers()[0].sourceTime, -1.0);
}

TEST_F(ViewDeckTest, ParkingReleasesLiveInputsAndHoldsFiles)
{
    frame({slotAt(), slotAt()}, {"a.mov", "ndi://cam"});
    ASSERT_NE(deck.layers()[1].source, nullptr);
    input.parked = true;
    input.parkRequest = true;
    frame({slotAt(), slotAt()}, {"a.mov", "ndi://cam"});
    EXPECT_EQ(deck.layers()[1].source, nullptr) << "parked views do not take live inputs";
    ASSERT_NE(sourceOf(0), nullptr);
    EXPECT_TRUE(sourceOf(0)->paused);
    frame({slotAt(), slotAt()}, {"a.mov", "ndi://cam"});
    EXPECT_EQ(deck.layers()[1].source, nullptr);
    input.parked = false;
    frame({slotAt(), slotAt()}, {"a.mov", "ndi://cam"});
    EXPECT_NE(deck.layers()[1].source, nullptr) << "unparked, the input is opened again";
}

TEST_F(ViewDeckTest, DroppedSourcesLoseTheirTexturesFirst)
{
    deck.dropTextures = [this](IFrameSource *source) { dropped.append(source); };
    frame({slotAt(), slotAt()}, {"a.mov", "b.mov"});
    IFrameSource *b = deck.layers()[1].source;
    frame({slotAt()}, {"a.mov"});
    EXPECT_EQ(dropped, QList<IFrameSource *>{b});
    input.oneSource = QStringLiteral("c.mov");
    input.packed.clear();
    deck.synchronize(input);
    deck.bindSources();
    ASSERT_NE(deck.oneSource().source, nullptr);
    IFrameSource *c = deck.oneSource().source;
    input.oneSource = QStringLiteral("d.mov");
    deck.synchronize(input);
    EXPECT_TRUE(dropped.contains(c));
    EXPECT_EQ(deck.oneSource().source, nullptr);
}

TEST(ViewSourceTime, TheRuleOfTheLayers)
{
    struct Case {
        const char *name;
        double ph, clipStart, clipLen, sourceIn, speed;
        bool loop;
        double dur, fd, expected;
    };
    const Case cases[] = {
        {"inside the clip", 12, 10, 5, 2, 1, true, 0, 0.04, 4},
        {"held at the clip end", 16, 10, 5, 2, 1, true, 0, 0.04, 7},
        {"held far after the end", 20, 10, 5, 2, 1, true, 0, 0.04, 7},
        {"before the clip", 9, 10, 5, 2, 1, true, 0, 0.04, 1},
        {"clamped at 0 before the clip", 8, 10, 5, 0, 1, true, 0, 0.04, 0},
        {"reverse starts a frame short of the span", 1, 0, 4, 0, -1, false, 10, 0.04, 2.96},
        {"reverse with loop wraps the span", 5, 0, 4, 0, -1, true, 10, 0.04, 3.96},
        {"reverse at the clip start", 10, 10, 5, 2, -1, false, 20, 0.04, 6.96},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(
            layerSourceTime(c.ph, c.clipStart, c.clipLen, c.sourceIn, c.speed, c.loop, c.dur, c.fd),
            c.expected, 1e-9)
            << c.name;
}

TEST(ViewSourceTime, HolderNames)
{
    LayerState layer;
    layer.url = QStringLiteral("a.mov");
    layer.clipStart = 2.5;
    layer.sourceIn = 0.25;
    EXPECT_EQ(ViewSourceClock::holderName(QStringLiteral("edit"), layer),
              QStringLiteral("edit|a.mov"));
    layer.shared = true;
    EXPECT_EQ(ViewSourceClock::holderName(QStringLiteral("edit"), layer),
              QStringLiteral("edit|a.mov|2500|250|1000|L"));
    layer.effectiveUrl = QStringLiteral("proxy/a.mov");
    EXPECT_EQ(ViewSourceClock::holderName(QStringLiteral("edit"), layer),
              QStringLiteral("edit|proxy/a.mov"));
}

} // namespace
