#include "baketestapp.h"
#include "bake/bakeengine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// What the bake thread was handed, copied out by the stand-in render body.
struct SeenJob {
    QString outPath, hapFmt, encoderPath, wavPath, draftPath;
    int w = 0, h = 0, totalFrames = 0, prevMaxW = -1, prevKbps = -1, draftW = -1, draftH = -1;
    double fps = 0.0, lenSec = 0.0;
    std::vector<BakePiece> pieces;
    int audioJobs = 0;
    std::vector<BakeFrame> frames;
};

struct Result {
    int count = 0;
    bool ok = false;
    QString path, error;
};

class BakeEngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureBakeTestApp(); }

    void SetUp() override
    {
        m_engine = std::make_unique<BakeEngine>();
        QObject::connect(m_engine.get(), &BakeEngine::finished, m_engine.get(),
                         [this](bool ok, const QString &path, const QString &error) {
                             ++m_result.count;
                             m_result.ok = ok;
                             m_result.path = path;
                             m_result.error = error;
                             EXPECT_FALSE(m_engine->busy()) << "busy ends before finished is emitted";
                         });
    }

    // A render body that copies the job, waits until `release` says so (or cancel) and ends.
    void useRecordingBody(std::function<bool(BakeJob &)> release = {})
    {
        m_engine->setRenderBodyForTest([this, release](BakeJob &job) {
            {
                std::lock_guard lock(m_seenMutex);
                m_seen.outPath = job.outPath, m_seen.hapFmt = job.hapFmt, m_seen.encoderPath = job.encoderPath;
                m_seen.wavPath = job.wavPath, m_seen.draftPath = job.draftPath;
                m_seen.w = job.w, m_seen.h = job.h, m_seen.totalFrames = job.totalFrames;
                m_seen.prevMaxW = job.prevMaxW, m_seen.prevKbps = job.prevKbps;
                m_seen.draftW = job.draftW, m_seen.draftH = job.draftH;
                m_seen.fps = job.fps, m_seen.lenSec = job.lenSec, m_seen.pieces = job.pieces;
                m_seen.audioJobs = int(job.audioJobs.size());
            }
            while (!job.cancel.load() && release && !release(job))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (job.cancel.load())
                job.setError("cancelled");
            job.ok.store(!job.cancel.load());
            job.done.store(true);
        });
    }

    // Runs the event loop until the condition holds; false on timeout.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
    {
        QTimer tick;
        tick.start(5);
        for (QDeadlineTimer deadline(timeoutMs); !condition();) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    static QVariantMap pieceMap(const QString &file, int x, int y, int w, int h, int cropW, int cropH)
    {
        return {{"file", file}, {"x", x}, {"y", y}, {"w", w}, {"h", h}, {"cropW", cropW}, {"cropH", cropH}};
    }

    std::unique_ptr<BakeEngine> m_engine;
    std::mutex m_seenMutex;
    SeenJob m_seen;
    Result m_result;
    QTemporaryDir m_dir;
};

TEST_F(BakeEngineTest, BeginRefusesImpossibleBakes)
{
    useRecordingBody();
    const struct {
        const char *name;
        int w, h;
        double fps;
        int totalFrames;
        QString out;
    } cases[] = {
        {"no frames", 1920, 1080, 25.0, 0, "/tmp/x.mov"}, {"fps 0", 1920, 1080, 0.0, 10, "/tmp/x.mov"},
        {"fps below 0", 1920, 1080, -25.0, 10, "/tmp/x.mov"}, {"no path", 1920, 1080, 25.0, 10, ""},
        {"no width", 0, 1080, 25.0, 10, "/tmp/x.mov"},      {"no height", 1920, 0, 25.0, 10, "/tmp/x.mov"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(m_engine->begin(c.w, c.h, c.fps, c.totalFrames, 1.0, c.out, "hap", {})) << c.name;
        EXPECT_FALSE(m_engine->busy()) << c.name;
    }
}

TEST_F(BakeEngineTest, BeginFillsTheJobAndFinishedEndsIt)
{
    useRecordingBody();
    const QString out = m_dir.filePath("cue.mov");
    ASSERT_TRUE(m_engine->begin(640, 360, 50.0, 12, 0.24, out, QString(), {QVariantMap{{"src", "a.wav"}}}, -5, 0));
    EXPECT_TRUE(m_engine->busy());
    EXPECT_FALSE(m_engine->begin(640, 360, 50.0, 12, 0.24, out, "hap", {})) << "one bake at a time";
    ASSERT_TRUE(waitFor([&] { return m_result.count == 1; }));
    EXPECT_TRUE(m_result.ok);
    EXPECT_EQ(m_result.path, out);
    EXPECT_EQ(m_result.error, QString());
    EXPECT_FALSE(m_engine->busy());
    EXPECT_EQ(m_seen.hapFmt, "hap_q");
    EXPECT_EQ(m_seen.prevMaxW, 0);
    EXPECT_EQ(m_seen.prevKbps, 6000);
    EXPECT_EQ(m_seen.w, 640);
    EXPECT_EQ(m_seen.totalFrames, 12);
    EXPECT_EQ(m_seen.fps, 50.0);
    EXPECT_EQ(m_seen.lenSec, 0.24);
    EXPECT_EQ(m_seen.audioJobs, 1);
    EXPECT_FALSE(m_seen.encoderPath.isEmpty());
    EXPECT_TRUE(m_seen.pieces.empty());

    // Idle again: the next bake starts.
    ASSERT_TRUE(m_engine->begin(64, 64, 25.0, 1, 0.04, out, "h264", {}, 1280, 8000));
    ASSERT_TRUE(waitFor([&] { return m_result.count == 2; }));
    EXPECT_EQ(m_seen.prevMaxW, 1280);
    EXPECT_EQ(m_seen.prevKbps, 8000);
    EXPECT_EQ(m_seen.hapFmt, "h264");
}

TEST_F(BakeEngineTest, FramesAreQueuedInOrderWithUtf8Sources)
{
    m_engine->pushFrame({1.0}, {"ignored"}, {});
    EXPECT_FALSE(m_engine->busy()) << "a frame without a bake does nothing";

    std::vector<BakeFrame> queued;
    m_engine->setRenderBodyForTest([&queued](BakeJob &job) {
        while (job.framesPushed.load() < 2 && !job.cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QMutexLocker lock(&job.queueMutex);
        queued.assign(job.queue.begin(), job.queue.end());
        job.ok.store(true);
        job.done.store(true);
    });
    ASSERT_TRUE(m_engine->begin(64, 64, 25.0, 2, 0.08, m_dir.filePath("q.mov"), "hap", {}));
    m_engine->pushFrame({1.0, 2.0}, {QStringLiteral("file:///clips/Ära.mov")}, {QVariantMap{{"fxops", 1}}});
    m_engine->pushFrame({3.0}, {"solid://#FF0000", "b"}, {});
    ASSERT_TRUE(waitFor([&] { return m_result.count == 1; }));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].packed, QList<double>({1.0, 2.0}));
    EXPECT_EQ(queued[0].srcs, QList<QByteArray>({QStringLiteral("file:///clips/Ära.mov").toUtf8()}));
    EXPECT_EQ(queued[0].fx.size(), 1);
    EXPECT_EQ(queued[1].srcs, QList<QByteArray>({"solid://#FF0000", "b"}));
}

TEST_F(BakeEngineTest, ProgressIsReportedWhileTheBakeRuns)
{
    m_engine->setRenderBodyForTest([](BakeJob &job) {
        job.stage.store(1);
        job.framesDone.store(1);
        while (!job.cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        job.setError("cancelled");
        job.done.store(true);
    });
    double frac = -1.0;
    int frame = -1, total = -1, stage = -1;
    QObject::connect(m_engine.get(), &BakeEngine::progress, m_engine.get(), [&](double f, int n, int t, int s) {
        frac = f, frame = n, total = t, stage = s;
    });
    ASSERT_TRUE(m_engine->begin(64, 64, 25.0, 4, 0.16, m_dir.filePath("p.mov"), "hap", {}));
    ASSERT_TRUE(waitFor([&] { return frame == 1; }));
    EXPECT_EQ(frac, 0.25);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(stage, 1);
    m_engine->cancel();
    ASSERT_TRUE(waitFor([&] { return m_result.count == 1; }));
    EXPECT_FALSE(m_result.ok);
    EXPECT_EQ(m_result.error, "cancelled");
}

TEST_F(BakeEngineTest, SplitRefusals)
{
    useRecordingBody();
    const QString dir = m_dir.filePath("split");
    const auto fitting = pieceMap("L", 0, 0, 960, 544, 960, 540);
    const struct {
        const char *name;
        QString fmt;
        QVariantList pieces;
    } cases[] = {
        {"h264 is never split", "h264", {fitting}},
        {"no pieces", "hap", {}},
        {"width 130 is no multiple of 4", "hap", {fitting, pieceMap("R", 960, 0, 130, 540, 120, 540)}},
        {"crop wider than the piece", "hap", {pieceMap("R", 0, 0, 960, 540, 964, 540)}},
        {"past the right edge", "hap", {pieceMap("R", 1000, 0, 960, 540, 960, 540)}},
        {"past the bottom edge", "hap", {pieceMap("R", 0, 600, 960, 540, 960, 540)}},
        {"left of the frame", "hap", {pieceMap("R", -4, 0, 960, 540, 960, 540)}},
        {"no file name", "hap", {pieceMap("", 0, 0, 960, 540, 960, 540)}},
        {"no crop", "hap", {pieceMap("R", 0, 0, 960, 540, 0, 540)}},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(m_engine->beginSplit(1920, 1080, 25.0, 10, 0.4, dir, c.fmt, {}, c.pieces, QString()))
            << c.name;
        EXPECT_FALSE(m_engine->busy()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir)) << c.name << ": a refused split makes no folder";
    }
}

TEST_F(BakeEngineTest, SplitStartsWithItsPiecesAndDropsABadDraft)
{
    useRecordingBody();
    const QString dir = m_dir.filePath("show_split/sub");
    const QVariantList pieces = {pieceMap("Left", 0, 0, 960, 1080, 960, 1080),
                                 pieceMap("Right", 960, 0, 960, 1088, 960, 1080)};
    ASSERT_TRUE(m_engine->beginSplit(1920, 1080, 25.0, 10, 0.4, dir, "hap", {}, pieces, dir + "/show.wav",
                                     dir + "/draft.mov", 1000, 562));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    ASSERT_TRUE(waitFor([&] { return m_result.count == 1; }));
    EXPECT_EQ(m_result.path, dir);
    EXPECT_EQ(m_seen.outPath, dir);
    EXPECT_EQ(m_seen.draftPath, QString()) << "562 is no multiple of 4";
    EXPECT_EQ(m_seen.draftW, 0);
    EXPECT_EQ(m_seen.draftH, 0);
    EXPECT_EQ(m_seen.wavPath, dir + "/show.wav");
    EXPECT_EQ(m_seen.prevMaxW, 0);
    ASSERT_EQ(m_seen.pieces.size(), 2u);
    EXPECT_EQ(m_seen.pieces[1].path, dir + "/Right.mov");
    EXPECT_EQ(m_seen.pieces[1].x, 960);
    EXPECT_EQ(m_seen.pieces[1].h, 1088);
    EXPECT_EQ(m_seen.pieces[1].cropH, 1080);

    // A good draft is kept; the pending settings of the last split do not leak into it.
    ASSERT_TRUE(m_engine->beginSplit(1920, 1080, 25.0, 10, 0.4, dir, "", {}, pieces, QString(),
                                     dir + "/draft.mov", 1000, 564));
    ASSERT_TRUE(waitFor([&] { return m_result.count == 2; }));
    EXPECT_EQ(m_seen.draftPath, dir + "/draft.mov");
    EXPECT_EQ(m_seen.draftW, 1000);
    EXPECT_EQ(m_seen.draftH, 564);
    EXPECT_EQ(m_seen.wavPath, QString());
    EXPECT_EQ(m_seen.hapFmt, "hap_q");

    // A normal bake after a split carries none of it.
    ASSERT_TRUE(m_engine->begin(64, 64, 25.0, 1, 0.04, m_dir.filePath("n.mov"), "hap", {}));
    ASSERT_TRUE(waitFor([&] { return m_result.count == 3; }));
    EXPECT_TRUE(m_seen.pieces.empty());
    EXPECT_EQ(m_seen.draftPath, QString());
}

TEST_F(BakeEngineTest, DestroyingTheEngineCancelsAndJoinsTheBake)
{
    std::atomic<bool> sawCancel{false};
    m_engine->setRenderBodyForTest([&sawCancel](BakeJob &job) {
        while (!job.cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
        job.done.store(true);
    });
    ASSERT_TRUE(m_engine->begin(64, 64, 25.0, 100, 4.0, m_dir.filePath("d.mov"), "hap", {}));
    m_engine.reset();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(m_result.count, 0) << "no signal while the engine goes away";
}

TEST_F(BakeEngineTest, LiveRecordingRefusesRequestsItCannotCarryOut)
{
    EXPECT_FALSE(m_engine->recordLive({"solid://#FF0000", "solid://#0000FF"}, {m_dir.filePath("r.mov")}, 1.0, 25.0));
    EXPECT_FALSE(m_engine->recordLive({}, {}, 1.0, 25.0));
    EXPECT_FALSE(m_engine->recordLive({"solid://#FF0000"}, {m_dir.filePath("r.mov")}, 0.0, 25.0));
    EXPECT_FALSE(m_engine->recordLive({"solid://#FF0000"}, {m_dir.filePath("r.mov")}, 1.0, 0.0));
    EXPECT_FALSE(m_engine->recording());
    // One frame at least: 0.02 s and 0.01 s at 25 fps both record one.
    EXPECT_EQ(liveRecordFrameCount(0.02, 25), 1);
    EXPECT_EQ(liveRecordFrameCount(0.01, 25), 1);
    EXPECT_EQ(liveRecordFrameCount(1.2, 25), 30);
    EXPECT_EQ(liveRecordFrameCount(0.08, 25), 2);
}

} // namespace
