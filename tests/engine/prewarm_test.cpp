#include "engine/decklayerblock.h"
#include "engine/prewarm.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace
{

// What the pool's sources were told, by URL; outlives the sources (the pool deletes them on its
// own thread).
struct CallLog {
    std::mutex mutex;
    QStringList opened;
    QHash<QString, double> seekTo;
    QHash<QString, bool> paused;
    QHash<QString, bool> warming;
};

class RecordingSource : public IFrameSource
{
public:
    RecordingSource(std::shared_ptr<CallLog> log, QString url)
        : m_log(std::move(log)), m_url(std::move(url))
    {
    }
    bool latestFrameInfo(int &, int &, int &) override { return false; }
    void copyLatestFrame(void *, int, int, int) override {}
    int pixelFormat() override { return Rgba8; }
    int frameCounter() override { return 0; }
    bool isOffline() override { return false; }
    void seek(double t) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->seekTo[m_url] = t;
    }
    void setPaused(bool p) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->paused[m_url] = p;
    }
    void setWarming(bool w) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->warming[m_url] = w;
    }

private:
    std::shared_ptr<CallLog> m_log;
    QString m_url;
};

struct Layer {
    QByteArray url;
    double clipStart = 0;
    double clipLen = 0;
    double sourceIn = 0;
    double speed = 1;
    bool loop = true;
};

PrewarmSlot slotOf(const QByteArray &deckKey, const QList<Layer> &layers)
{
    PrewarmSlot p;
    p.deckKey = deckKey;
    for (const Layer &l : layers) {
        DeckSlot s;
        s.clipStart = l.clipStart;
        s.clipLen = l.clipLen;
        s.sourceIn = l.sourceIn;
        s.speed = l.speed;
        s.loop = l.loop;
        s.appendTo(p.packed);
        p.srcs.append(l.url);
    }
    return p;
}

DeckCommand commandOf(const PrewarmSlot &slot)
{
    DeckCommand cmd;
    cmd.setBlock(slot.packed, slot.srcs, {});
    return cmd;
}

class PrewarmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_shared<CallLog>();
        setFrameSourceMaker([log = m_log](const QString &url) -> std::unique_ptr<IFrameSource> {
            if (url.contains(QLatin1String("broken")))
                return nullptr;
            std::lock_guard lock(log->mutex);
            log->opened.append(url);
            return std::make_unique<RecordingSource>(log, url);
        });
        m_prewarm.setSwitchedOff(false);
    }
    void TearDown() override
    {
        m_prewarm.releaseAll();
        for (DeckRuntime &deck : m_state.session.runtime) {
            for (LayerState &layer : deck.layers)
                releaseSource(layer.source, QString::fromUtf8(layer.sourceKey));
            deck.layers.clear();
        }
        drainReleases();
        setFrameSourceMaker({});
    }

    void run(const PrewarmSlot &a, const PrewarmSlot &b = {})
    {
        const PrewarmSlot cued[2] = {a, b};
        m_prewarm.prewarmSources(m_state, cued);
    }
    // The release worker's body, once (its alive flag is down in these tests).
    void drainReleases() { SourceBinding::sourceReleaseLoop(m_state); }
    int openCount()
    {
        std::lock_guard lock(m_log->mutex);
        return int(m_log->opened.size());
    }

    std::shared_ptr<CallLog> m_log;
    EngineState m_state;
    Prewarm m_prewarm;
};

} // namespace

TEST(PrewarmWanted, HolderNamesAreTheBindersAndStartsTheFirstFrame)
{
    struct Case {
        const char *what;
        PrewarmSlot cued[2];
        QStringList holders;
        QList<double> starts;
    };
    const QList<Case> cases = {
        {"one file", {slotOf("progB", {{"/m/a.mov", 2, 5, 1.5}}), {}}, {"progB|/m/a.mov"}, {1.5}},
        {"a negative in point starts at 0",
         {slotOf("progA", {{"/m/a.mov", 0, 5, -3}}), {}},
         {"progA|/m/a.mov"},
         {0}},
        {"the same file at two in points: two timed holders",
         {slotOf("progA", {{"/m/a.mov", 0, 4, 0}, {"/m/a.mov", 0, 4, 2}}), {}},
         {"progA|/m/a.mov|0|0|1000|L", "progA|/m/a.mov|0|2000|1000|L"},
         {0, 2}},
        {"the same file twice with the same timing: one holder",
         {slotOf("progA", {{"/m/a.mov", 1, 4, 0.5}, {"/m/a.mov", 1, 4, 0.5}}), {}},
         {"progA|/m/a.mov|1000|500|1000|L"},
         {0.5}},
        {"the same layer cued in both slots on one deck",
         {slotOf("progB", {{"/m/a.mov"}}), slotOf("progB", {{"/m/a.mov"}})},
         {"progB|/m/a.mov"},
         {0}},
        {"the same layer for both decks",
         {slotOf("progA", {{"/m/a.mov"}}), slotOf("progB", {{"/m/a.mov"}})},
         {"progA|/m/a.mov", "progB|/m/a.mov"},
         {0, 0}},
        {"live inputs are never opened ahead",
         {slotOf("progA", {{"capture://0"},
                           {"decklink://1"},
                           {"aja://0"},
                           {"spout://x"},
                           {"ndi://y"},
                           {"/m/b.mov"}}),
          {}},
         {"progA|/m/b.mov"},
         {0}},
        {"a slot without deck key or layers wants nothing",
         {slotOf("", {{"/m/a.mov"}}), slotOf("progA", {})},
         {},
         {}},
        {"backwards with a length starts at the end of its span",
         {slotOf("progA", {{"/m/r.mov", 3, 4, 1, -2, false}}), {}},
         {"progA|/m/r.mov"},
         {9}},
        {"a speed of 0 plays as 1",
         {slotOf("progA", {{"/m/a.mov", 0, 4, 0, 0}, {"/m/a.mov", 0, 4, 1, 0}}), {}},
         {"progA|/m/a.mov|0|0|1000|L", "progA|/m/a.mov|0|1000|1000|L"},
         {0, 1}},
    };
    for (const Case &c : cases) {
        const Prewarm::WantedList wanted = Prewarm::wantedSources(c.cued);
        QStringList holders;
        QList<double> starts;
        for (const auto &[holder, w] : wanted) {
            holders.append(holder);
            starts.append(w.start);
        }
        EXPECT_EQ(holders, c.holders) << c.what;
        EXPECT_EQ(starts, c.starts) << c.what;
    }
}

TEST_F(PrewarmTest, OpensPausedAtTheFirstFrameAndTheGoBindsWarm)
{
    const PrewarmSlot cue = slotOf("progB", {{"/m/a.mov", 0, 10, 2.5}, {"/m/b.mov", 0, 10, 0}});
    run(cue);
    ASSERT_EQ(m_prewarm.size(), 2);
    {
        std::lock_guard lock(m_log->mutex);
        EXPECT_EQ(m_log->opened, QStringList({"/m/a.mov", "/m/b.mov"}));
        EXPECT_TRUE(m_log->warming.value("/m/a.mov"));
        EXPECT_TRUE(m_log->paused.value("/m/a.mov"));
        EXPECT_DOUBLE_EQ(m_log->seekTo.value("/m/a.mov"), 2.5);
    }

    // GO: the cue lands on deck B and the binder finds both sources open.
    const quint64 coldBefore = SourceBinding::coldOpenCount.load();
    DeckCommand go = commandOf(cue);
    go.playing = true;
    SourceBinding::bindDeckSources(m_state, m_state.session.runtime[1], go, "progB");
    ASSERT_EQ(m_state.session.runtime[1].layers.size(), 2);
    for (const LayerState &layer : m_state.session.runtime[1].layers) {
        EXPECT_TRUE(layer.warm) << layer.url.toStdString();
        EXPECT_EQ(layer.source, m_prewarm.source(QString::fromUtf8(layer.sourceKey)));
    }
    EXPECT_EQ(SourceBinding::coldOpenCount.load(), coldBefore);
    EXPECT_EQ(openCount(), 2);

    // The next cue no longer wants them: the on-air sources stay open under the binder.
    run(slotOf("progA", {{"/m/c.mov"}}));
    drainReleases();
    EXPECT_FALSE(m_prewarm.holds("progB|/m/a.mov"));
    EXPECT_EQ(poolCountByPrefix("progB|"), 2);
    EXPECT_EQ(poolCountByPrefix("progA|"), 1);
}

TEST_F(PrewarmTest, AnEntryAlreadyOpenIsNeitherPausedNorSeeked)
{
    bool warm = true;
    IFrameSource *onAir = acquireSource("progA|/m/a.mov", "/m/a.mov", &warm);
    ASSERT_NE(onAir, nullptr);
    EXPECT_FALSE(warm);
    run(slotOf("progA", {{"/m/a.mov", 0, 10, 4}}));
    EXPECT_EQ(m_prewarm.source("progA|/m/a.mov"), onAir);
    {
        std::lock_guard lock(m_log->mutex);
        EXPECT_FALSE(m_log->seekTo.contains("/m/a.mov"));
        EXPECT_FALSE(m_log->paused.contains("/m/a.mov"));
    }
    releaseSource(onAir, "progA|/m/a.mov");
}

TEST_F(PrewarmTest, ClearedSlotsReleaseEverythingAndRerunsOpenNothingTwice)
{
    run(slotOf("progA", {{"/m/a.mov"}}), slotOf("progB", {{"/m/b.mov"}}));
    run(slotOf("progA", {{"/m/a.mov"}}), slotOf("progB", {{"/m/b.mov"}}));
    EXPECT_EQ(openCount(), 2);
    EXPECT_EQ(m_prewarm.size(), 2);

    run({}, {});
    EXPECT_EQ(m_prewarm.size(), 0);
    drainReleases();
    EXPECT_EQ(poolCountByPrefix("progA|"), 0);
    EXPECT_EQ(poolCountByPrefix("progB|"), 0);
}

TEST_F(PrewarmTest, AFailedOpenIsTriedAgainAtTheNextRun)
{
    const PrewarmSlot cue = slotOf("progA", {{"/m/broken.mov"}, {"/m/a.mov"}});
    run(cue);
    EXPECT_EQ(m_prewarm.holders(), QStringList({"progA|/m/a.mov"}));
    setFrameSourceMaker([log = m_log](const QString &url) -> std::unique_ptr<IFrameSource> {
        return std::make_unique<RecordingSource>(log, url);
    });
    run(cue);
    EXPECT_TRUE(m_prewarm.holds("progA|/m/broken.mov"));
    EXPECT_EQ(m_prewarm.size(), 2);
}

TEST_F(PrewarmTest, SwitchedOffOpensNothingAndLetsGoOfWhatItHeld)
{
    m_prewarm.setSwitchedOff(true);
    run(slotOf("progA", {{"/m/a.mov"}}));
    EXPECT_EQ(m_prewarm.size(), 0);
    EXPECT_EQ(openCount(), 0);

    m_prewarm.setSwitchedOff(false);
    run(slotOf("progA", {{"/m/a.mov"}}));
    ASSERT_EQ(m_prewarm.size(), 1);
    m_prewarm.setSwitchedOff(true);
    run(slotOf("progA", {{"/m/a.mov"}}));
    EXPECT_EQ(m_prewarm.size(), 0);
    drainReleases();
    EXPECT_EQ(poolCountByPrefix("progA|"), 0);
}

TEST_F(PrewarmTest, RunsOnlyWhenTheSlotsChanged)
{
    {
        QMutexLocker lock(&m_state.inbox.mutex);
        m_state.inbox.prewarm[0] = slotOf("progA", {{"/m/a.mov"}});
        m_state.inbox.prewarmChanged = true;
    }
    EXPECT_TRUE(m_prewarm.runIfChanged(m_state));
    EXPECT_FALSE(m_state.inbox.prewarmChanged);
    EXPECT_TRUE(m_prewarm.holds("progA|/m/a.mov"));
    EXPECT_FALSE(m_prewarm.runIfChanged(m_state));
    EXPECT_EQ(openCount(), 1);
}
