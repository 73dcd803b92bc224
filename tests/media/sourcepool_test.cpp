#include "mediatesthelpers.h"
#include "testframesource.h"

#include "media/ajasource.h"
#include "media/capturesource.h"
#include "media/clocksource.h"
#include "media/decklinksource.h"
#include "media/liveinputs.h"
#include "media/ndisource.h"
#include "media/solidsource.h"
#include "media/sourcepool.h"
#include "media/spoutsource.h"
#include "media/tcsource.h"
#include "media/videodecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Pools test sources instead of real ones while it lives. What it records is shared with the
// sources, which may be destroyed on the deferred-delete thread after the test has ended.
class TestMaker
{
public:
    struct Record {
        std::mutex mutex;
        std::vector<uint64_t> destroyed;
        std::thread::id destroyedOn;
    };

    TestMaker()
    {
        setFrameSourceMaker([this, record = m_record](const QString &url) {
            auto src = std::make_unique<TestFrameSource>(4, 2, Rgba8);
            src->onDestroy = [record, id = src->sourceId] {
                std::lock_guard lock(record->mutex);
                record->destroyedOn = std::this_thread::get_id();
                record->destroyed.push_back(id);
            };
            made.push_back(url);
            return src;
        });
    }
    ~TestMaker() { setFrameSourceMaker({}); }

    bool waitDestroyed(uint64_t id)
    {
        return waitUntil([&] {
            const auto ids = destroyedIds();
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        });
    }
    std::vector<uint64_t> destroyedIds()
    {
        std::lock_guard lock(m_record->mutex);
        return m_record->destroyed;
    }
    std::thread::id destroyedOn()
    {
        std::lock_guard lock(m_record->mutex);
        return m_record->destroyedOn;
    }

    QStringList made;

private:
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
};

} // namespace

TEST(SourceUrl, KindsKeysAndSources)
{
    struct Case {
        const char *url;
        bool live;
        const char *key; // for holder "L1"
    } cases[] = {
        {"decklink://2", true, "live|decklink://2"},
        {"aja://1", true, "live|aja://1"},
        {"spout://Main Out", true, "live|spout://Main Out"},
        {"ndi://HOST (Cam 1)", true, "live|ndi://HOST (Cam 1)"},
        {"capture:///dev/video0", true, "live|capture:///dev/video0"},
        {"solid://#FF0000", false, "solid|solid://#FF0000"},
        {"tc://#00FF00", false, "tc|tc://#00FF00"},
        {"clock://analog?sm=1", false, "clock|clock://analog?sm=1"},
        {"/media/clip.mov", false, "L1"},
        {"file:///media/clip.mov#g3", false, "L1"},
        {"Capture://x", false, "L1"}, // prefixes are case-sensitive
        {"", false, "L1"},
    };
    for (const Case &c : cases) {
        const QString url = QString::fromUtf8(c.url);
        EXPECT_EQ(isLiveSourceUrl(url), c.live) << c.url;
        EXPECT_EQ(poolKeyFor(QStringLiteral("L1"), url), QString::fromUtf8(c.key)) << c.url;
    }
}

TEST(SourceUrl, FactoryMakesTheKindAndHandsOverTheRest)
{
    auto deck = makeFrameSource(QStringLiteral("decklink://"));
    ASSERT_TRUE(dynamic_cast<DeckLinkSource *>(deck.get()));
    EXPECT_EQ(static_cast<DeckLinkSource *>(deck.get())->identity(), QStringLiteral("0"));
    EXPECT_TRUE(DeckLinkSource::inputInUse(0));
    deck.reset();
    EXPECT_FALSE(DeckLinkSource::inputInUse(0));

    auto aja = makeFrameSource(QStringLiteral("aja://3x"));
    ASSERT_TRUE(dynamic_cast<AjaSource *>(aja.get()));
    EXPECT_EQ(static_cast<AjaSource *>(aja.get())->identity(), QStringLiteral("3"));
    auto cam = makeFrameSource(QStringLiteral("capture:///dev/video7"));
    ASSERT_TRUE(dynamic_cast<CaptureSource *>(cam.get()));
    EXPECT_EQ(static_cast<CaptureSource *>(cam.get())->identity(), QStringLiteral("/dev/video7"));
    EXPECT_TRUE(dynamic_cast<SpoutSource *>(makeFrameSource(QStringLiteral("spout://a")).get()));
    EXPECT_TRUE(dynamic_cast<NdiSource *>(makeFrameSource(QStringLiteral("ndi://a")).get()));
    EXPECT_TRUE(dynamic_cast<SolidSource *>(makeFrameSource(QStringLiteral("solid://")).get()));
    EXPECT_TRUE(dynamic_cast<TcSource *>(makeFrameSource(QStringLiteral("tc://")).get()));
    EXPECT_TRUE(dynamic_cast<ClockSource *>(makeFrameSource(QStringLiteral("clock://")).get()));
    // Any other text names a media file: a decoder of its own, already started.
    EXPECT_TRUE(dynamic_cast<VideoDecoder *>(makeFrameSource(QStringLiteral("/media/clip.mov")).get()));
}

TEST(SourcePool, TwoHoldersShareALiveInput)
{
    LogCapture log;
    const QString url = QStringLiteral("capture://share-test");
    bool reused = true;
    IFrameSource *a = acquireSource(QStringLiteral("A|1"), url, &reused);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(reused);
    EXPECT_FALSE(a->isEnabled()); // not switched on in SETUP
    IFrameSource *b = acquireSource(QStringLiteral("B|1"), url, &reused);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(reused);
    EXPECT_EQ(poolCountByPrefix(QStringLiteral("live|") + url), 1);

    releaseSource(a, QStringLiteral("A|1"));
    EXPECT_EQ(poolCountByPrefix(QStringLiteral("live|") + url), 1);
    releaseSource(b, QStringLiteral("B|1"));
    EXPECT_EQ(poolCountByPrefix(QStringLiteral("live|") + url), 0);

    const QStringList lines = log.lines();
    const int entries = int(lines.filter(QStringLiteral("[pool] open  live|capture://share-test by 'A|1'")).size());
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(lines.filter(QStringLiteral("[pool] reuse live|capture://share-test refs=2 by 'B|1'")).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "[pool] release live|capture://share-test by 'A|1' refs=1 - still held by: B|1")));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "[pool] release live|capture://share-test by 'B|1' refs=0 - still held by: nobody")));
    EXPECT_EQ(lines.filter(QStringLiteral("[pool] close live|capture://share-test (live sources: ")).size(), 1);
}

TEST(SourcePool, FilesAreKeyedByTheirHolder)
{
    TestMaker maker;
    IFrameSource *a = acquireSource(QStringLiteral("deck0|L1"), QStringLiteral("/m/a.mov"));
    IFrameSource *b = acquireSource(QStringLiteral("deck0|L2"), QStringLiteral("/m/a.mov"));
    EXPECT_NE(a, b);
    EXPECT_NE(a->sourceId, b->sourceId);
    // The key is the holder name: the same holder asking for another file gets its first decoder.
    IFrameSource *again = acquireSource(QStringLiteral("deck0|L1"), QStringLiteral("/m/b.mov"));
    EXPECT_EQ(again, a);
    EXPECT_EQ(maker.made, (QStringList{QStringLiteral("/m/a.mov"), QStringLiteral("/m/a.mov")}));
    releaseSource(again, QStringLiteral("deck0|L1"));
    releaseSource(a, QStringLiteral("deck0|L1"));
    releaseSource(b, QStringLiteral("deck0|L2"));
    EXPECT_EQ(poolCountByPrefix(QStringLiteral("deck0|")), 0);
}

TEST(SourcePool, ClosingHappensOnTheDeferredThreadInClosingOrder)
{
    TestMaker maker;
    IFrameSource *a = acquireSource(QStringLiteral("h"), QStringLiteral("solid://#000001"));
    IFrameSource *b = acquireSource(QStringLiteral("h"), QStringLiteral("solid://#000002"));
    const uint64_t idA = a->sourceId, idB = b->sourceId;
    releaseSource(b, QStringLiteral("h"));
    releaseSource(a, QStringLiteral("h"));
    releaseSource(a, QStringLiteral("h")); // no longer pooled: ignored
    releaseSource(nullptr, QStringLiteral("h"));
    ASSERT_TRUE(maker.waitDestroyed(idA));
    const auto ids = maker.destroyedIds();
    EXPECT_EQ(ids, (std::vector<uint64_t>{idB, idA}));
    EXPECT_NE(maker.destroyedOn(), std::this_thread::get_id());
}

TEST(SourcePool, ReopeningGivesANewInstanceNumber)
{
    TestMaker maker;
    const QString url = QStringLiteral("solid://#0000A0");
    IFrameSource *first = acquireSource(QStringLiteral("x"), url);
    IFrameSource *shared = acquireSource(QStringLiteral("y"), url);
    EXPECT_EQ(sourceInstanceNumber(first), sourceInstanceNumber(shared));
    const uint64_t firstId = first->sourceId;
    releaseSource(first, QStringLiteral("x"));
    releaseSource(shared, QStringLiteral("y"));
    ASSERT_TRUE(maker.waitDestroyed(firstId));
    IFrameSource *second = acquireSource(QStringLiteral("x"), url);
    EXPECT_GT(sourceInstanceNumber(second), firstId);
    releaseSource(second, QStringLiteral("x"));
}

TEST(SourcePool, GeneratedSourcesAreSharedAndActivatedOnReuse)
{
    TestMaker maker;
    const QString url = QStringLiteral("tc://#010101");
    auto *a = static_cast<TestFrameSource *>(acquireSource(QStringLiteral("p"), url));
    auto *b = acquireSource(QStringLiteral("q"), url);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->activeCalls.empty()); // a new source starts active
    EXPECT_TRUE(a->enabledCalls.empty()); // only live inputs are opened disabled
    releaseSource(a, QStringLiteral("p"));
    releaseSource(b, QStringLiteral("q"));
}

TEST(SourcePool, AliasFilesTheShowUrlUnderTheDeviceUrl)
{
    setSourceAliasMap(QStringLiteral(R"({"capture://show-cam":"capture://this-cam"})"));
    EXPECT_EQ(resolveSourceAlias(QStringLiteral("capture://show-cam")), QStringLiteral("capture://this-cam"));
    IFrameSource *a = acquireSource(QStringLiteral("l1"), QStringLiteral("capture://show-cam"));
    IFrameSource *b = acquireSource(QStringLiteral("l2"), QStringLiteral("capture://this-cam"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(poolCountByPrefix(QStringLiteral("live|capture://this-cam")), 1);
    EXPECT_EQ(static_cast<CaptureSource *>(a)->identity(), QStringLiteral("this-cam"));
    releaseSource(a, QStringLiteral("l1"));
    releaseSource(b, QStringLiteral("l2"));
    setSourceAliasMap(QStringLiteral("{}"));
}

TEST(SourcePool, SetupHoldsAnInputOpenAtZeroReferences)
{
    TestMaker maker;
    LogCapture log;
    const QString url = QStringLiteral("ndi://held");
    applyPinnedInputs({url});
    EXPECT_EQ(heldBySetupCount(), 1);
    EXPECT_EQ(liveSourceCount(), 1);
    EXPECT_TRUE(log.has(QStringLiteral("[pin] live inputs held open: 1 (opened 1, released 0)")));

    bool reused = false;
    auto *src = static_cast<TestFrameSource *>(acquireSource(QStringLiteral("deckA"), url, &reused));
    EXPECT_TRUE(reused);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("[pool] reuse live|ndi://held refs=1 by 'deckA'")).size() == 1);
    releaseSource(src, QStringLiteral(""));
    EXPECT_TRUE(log.has(QStringLiteral("[pool] release live|ndi://held by '?' refs=0 (+SETUP) - still held by: deckA")));
    EXPECT_EQ(src->activeCalls, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(liveSourceCount(), 1); // open, inactive

    const uint64_t id = src->sourceId;
    applyPinnedInputs({});
    EXPECT_EQ(liveSourceCount(), 0);
    EXPECT_TRUE(log.has(QStringLiteral("[pin] live inputs held open: 0 (opened 0, released 1)")));
    EXPECT_TRUE(maker.waitDestroyed(id));
}

TEST(SourcePool, DroppedInputStaysOpenDisabledWhileALayerShowsIt)
{
    TestMaker maker;
    LogCapture log;
    const QString url = QStringLiteral("spout://layer");
    auto *src = static_cast<TestFrameSource *>(acquireSource(QStringLiteral("deckB"), url));
    EXPECT_EQ(src->enabledCalls, (std::vector<bool>{false}));
    // Switching on an input a layer already has: held and enabled, nothing opened, no "[pin]".
    applyPinnedInputs({url});
    EXPECT_EQ(src->enabledCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(heldBySetupCount(), 1);
    EXPECT_EQ(log.count(QStringLiteral("[pin]")), 0);

    applyPinnedInputs({});
    EXPECT_EQ(src->enabledCalls.back(), false);
    EXPECT_EQ(liveSourceCount(), 1);
    EXPECT_EQ(heldBySetupCount(), 0);
    releaseSource(src, QStringLiteral("deckB"));
    EXPECT_EQ(liveSourceCount(), 0);
}
