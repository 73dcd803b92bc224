#include "ml/lyricsengine.h"

#include "fakelyricswork.h"
#include "lyricslogcapture.h"
#include "ml/lyricswork.h"
#include "services/userdatadir.h"
#include "tests/core/testapp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace
{

// Every signal of the engine in the order it came, with the state the engine showed then.
struct SignalLog {
    QStringList entries;

    void watch(LyricsEngine &e)
    {
        QObject::connect(&e, &LyricsEngine::stateChanged, [this, &e] {
            entries
                << QStringLiteral("state busy=%1 stage=%2").arg(e.busy() ? "1" : "0", e.stage());
        });
        QObject::connect(&e, &LyricsEngine::modelChanged, [this, &e] {
            entries << QStringLiteral("model ready=%1").arg(e.modelReady() ? "1" : "0");
        });
        QObject::connect(&e, &LyricsEngine::showLockedChanged, [this, &e] {
            entries << QStringLiteral("show %1").arg(e.showLocked() ? "1" : "0");
        });
        QObject::connect(&e, &LyricsEngine::finished,
                         [this, &e](const QString &tag, bool ok, const QString &json,
                                    const QString &error, bool cached) {
                             entries << QStringLiteral(
                                            "finished %1 ok=%2 json=%3 error=%4 cached=%5 busy=%6")
                                            .arg(tag, ok ? "1" : "0", json, error,
                                                 cached ? "1" : "0", e.busy() ? "1" : "0");
                         });
        QObject::connect(&e, &LyricsEngine::modelDownloaded,
                         [this, &e](bool ok, const QString &error) {
                             entries << QStringLiteral("downloaded ok=%1 error=%2 busy=%3")
                                            .arg(ok ? "1" : "0", error, e.busy() ? "1" : "0");
                         });
    }
};

class LyricsEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestApp();
        ASSERT_TRUE(dir.isValid());
        work = std::make_shared<FakeLyricsWork>();
        engine = std::make_unique<LyricsEngine>(work);
        engine->setModelDir(dir.filePath(QStringLiteral("model")));
        log.watch(*engine);
    }

    QTimer *pollTimer() const { return engine->findChild<QTimer *>(); }

    // Waits for the running body to publish its outcome, then polls as the timer would. Every
    // job a test starts is finished here once, in order.
    void finishRunningJob()
    {
        work->waitStarted(++jobs);
        const auto job = work->lastJob();
        ASSERT_TRUE(job);
        job->done.wait(false);
        engine->pollJob();
    }

    bool startAnalysis(const QString &tag = QStringLiteral("L1"))
    {
        return engine->analyze(tag, QStringLiteral("/show/song.wav"), QString(), QString(),
                               QString());
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeLyricsWork> work;
    std::unique_ptr<LyricsEngine> engine;
    SignalLog log;
    int jobs = 0;
};

// A body that waits for cancellation and ends as the real ones do.
void waitForCancel(const std::shared_ptr<LyricsEngine::Job> &job)
{
    job->cancel.wait(false);
    job->fail(QStringLiteral("cancelled"));
}

TEST_F(LyricsEngineTest, Refusals)
{
    Gate gate;
    auto blocked = [&gate](const std::shared_ptr<LyricsEngine::Job> &job) {
        gate.wait();
        job->fail(QStringLiteral("cancelled"));
    };
    work->jobBody = [&](const LyricsEngine::LyricsJobArgs &a) { blocked(a.job); };
    work->downloadBody = [&](const LyricsEngine::DownloadArgs &a) { blocked(a.job); };

    const QString song = QStringLiteral("/show/song.wav");
    const std::function<bool()> analyze = [&] {
        return engine->analyze("t", song, QString(), QString(), QString());
    };
    const std::function<bool()> align = [&] {
        return engine->alignText("t", song, QString(), QString(), QString(), "la la");
    };
    const std::function<bool()> download = [&] { return engine->downloadModel(); };
    const std::function<bool()> blankText = [&] {
        return engine->alignText("t", song, QString(), QString(), QString(), " \n\t\r\n ");
    };
    const std::function<bool()> noAudio = [&] {
        return engine->analyze("t", QString(), "/show/stem.wav", "en", "/c");
    };
    const std::function<bool()> alignNoAudio = [&] {
        return engine->alignText("t", QString(), QString(), QString(), QString(), "la");
    };

    struct Case {
        const char *state;
        const char *call;
        std::function<bool()> op;
        QString error;
    };
    const QList<Case> cases = {
        {"idle", "analyze", noAudio, "No audio to analyze"},
        {"idle", "alignText", alignNoAudio, "No audio to analyze"},
        {"idle", "alignText", blankText, "The text is empty"},
        {"show", "alignText", blankText, "The text is empty"},
        {"show", "analyze", analyze, "Not available in SHOW MODE"},
        {"show", "alignText", align, "Not available in SHOW MODE"},
        {"show", "downloadModel", download, "Not available in SHOW MODE"},
        {"downloading", "analyze", analyze, "The model is still downloading"},
        {"downloading", "alignText", align, "The model is still downloading"},
        {"downloading", "downloadModel", download, "Busy"},
        {"analysing", "analyze", analyze, "Analysis is already running"},
        {"analysing", "alignText", align, "Analysis is already running"},
        {"analysing", "downloadModel", download, "Busy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.call + " " + c.error.toStdString());
        const QString state = QString::fromLatin1(c.state);
        if (state == "show") {
            engine->setShowLocked(true);
        } else if (state == "downloading") {
            ASSERT_TRUE(engine->downloadModel());
        } else if (state == "analysing") {
            ASSERT_TRUE(engine->analyze("before", song, QString(), QString(), QString()));
        }
        const bool wasBusy = engine->busy();
        const QString tag = engine->tag();
        const QString stage = engine->stage();
        log.entries.clear();

        EXPECT_FALSE(c.op());
        EXPECT_EQ(engine->lastError(), c.error);
        EXPECT_EQ(log.entries, QStringList()); // a refusal emits nothing
        EXPECT_EQ(engine->busy(), wasBusy);
        EXPECT_EQ(engine->tag(), tag);
        EXPECT_EQ(engine->stage(), stage);

        // Back to idle for the next case.
        if (state == "show")
            engine->setShowLocked(false);
        if (wasBusy) {
            gate.release();
            finishRunningJob();
            gate.open.store(false);
        }
        ASSERT_FALSE(engine->busy());
    }
}

TEST_F(LyricsEngineTest, AModelFolderThatCannotBeMadeIsRefused)
{
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    engine->setModelDir(file.fileName() + QStringLiteral("/model"));
    log.entries.clear();
    EXPECT_FALSE(engine->downloadModel());
    EXPECT_EQ(engine->lastError(), QStringLiteral("Cannot create the model folder"));
    EXPECT_EQ(log.entries, QStringList());
}

TEST_F(LyricsEngineTest, LyricsJobEndsInOrderWithItsOutcome)
{
    Gate reached;
    Gate go;
    work->jobBody = [&](const LyricsEngine::LyricsJobArgs &a) {
        a.job->setStage(QStringLiteral("Recognizing"));
        a.job->progress.store(0.5);
        reached.release();
        go.wait();
        a.job->setStage(QStringLiteral("Aligning text"));
        a.job->succeed(QStringLiteral("{\"v\":1}"), true);
    };
    engine->setModelDir(dir.filePath(QStringLiteral("other")));
    work->ready = true;
    engine->recheckModel();
    log.entries.clear();

    ASSERT_TRUE(engine->alignText(QStringLiteral("L7"), QStringLiteral("/show/song.wav"),
                                  QStringLiteral("/show/stem.wav"), QStringLiteral("uk"),
                                  QStringLiteral("/show/cache/lyrics"), QStringLiteral("la la")));
    EXPECT_TRUE(engine->busy());
    EXPECT_FALSE(engine->downloading());
    EXPECT_EQ(engine->tag(), QStringLiteral("L7"));
    EXPECT_EQ(engine->stage(), QStringLiteral("Starting"));
    EXPECT_EQ(engine->progress(), 0.0);
    EXPECT_TRUE(engine->lastError().isEmpty());
    ASSERT_TRUE(pollTimer());
    EXPECT_TRUE(pollTimer()->isActive());
    EXPECT_EQ(pollTimer()->interval(), 100);
    EXPECT_EQ(log.entries, QStringList{"state busy=1 stage=Starting"});

    reached.wait();
    const LyricsEngine::LyricsJobArgs args = work->lastJobArgs();
    EXPECT_EQ(args.audioPath, QStringLiteral("/show/song.wav"));
    EXPECT_EQ(args.stemPath, QStringLiteral("/show/stem.wav"));
    EXPECT_EQ(args.lang, QStringLiteral("uk"));
    EXPECT_EQ(args.cacheDir, QStringLiteral("/show/cache/lyrics"));
    EXPECT_EQ(args.modelDir, dir.filePath(QStringLiteral("other")));
    EXPECT_TRUE(args.modelReady);
    EXPECT_EQ(args.text, QStringLiteral("la la"));

    // A running job keeps its own copy of the model folder.
    engine->setModelDir(dir.filePath(QStringLiteral("third")));
    EXPECT_EQ(work->lastJobArgs().modelDir, dir.filePath(QStringLiteral("other")));

    log.entries.clear();
    engine->pollJob();
    engine->pollJob(); // nothing new: no signal
    EXPECT_EQ(log.entries, QStringList{"state busy=1 stage=Recognizing"});
    EXPECT_EQ(engine->progress(), 0.5);

    log.entries.clear();
    go.release();
    finishRunningJob();
    EXPECT_EQ(log.entries,
              (QStringList{"state busy=1 stage=Aligning text", "state busy=0 stage=Done",
                           "finished L7 ok=1 json={\"v\":1} error= cached=1 busy=0"}));
    EXPECT_FALSE(engine->busy());
    EXPECT_FALSE(pollTimer()->isActive());
    EXPECT_EQ(engine->progress(), 1.0);
    EXPECT_EQ(engine->tag(), QStringLiteral("L7")); // the last job's tag stays

    // Idle polls stop the timer and say nothing.
    log.entries.clear();
    engine->pollJob();
    EXPECT_EQ(log.entries, QStringList());
}

TEST_F(LyricsEngineTest, AFailedJobShowsItsErrorAndKeepsTheLastPolledProgress)
{
    Gate go;
    work->jobBody = [&](const LyricsEngine::LyricsJobArgs &a) {
        go.wait();
        a.job->progress.store(0.3);
        a.job->fail(QStringLiteral("cannot read song.wav"));
        a.job->fail(QStringLiteral("a later error never replaces the first"));
    };
    ASSERT_TRUE(engine->alignText(QStringLiteral("x"), QStringLiteral("/show/song.wav"), QString(),
                                  QString(), QString(), QStringLiteral("la")));
    work->waitStarted(1);
    engine->pollJob();
    log.entries.clear();
    go.release();
    finishRunningJob();
    // The body never named a stage, so the start's stage stays until the end.
    EXPECT_EQ(log.entries,
              (QStringList{"state busy=1 stage=Starting", // progress 0 -> 0.3
                           "state busy=0 stage=cannot read song.wav",
                           "finished x ok=0 json= error=cannot read song.wav cached=0 busy=0"}));
    EXPECT_EQ(engine->lastError(), QStringLiteral("cannot read song.wav"));
    EXPECT_EQ(engine->progress(), 0.3);

    // The next start joins the old worker and clears the last error.
    work->jobBody = nullptr;
    ASSERT_TRUE(startAnalysis(QStringLiteral("y")));
    EXPECT_TRUE(engine->lastError().isEmpty());
    EXPECT_EQ(engine->progress(), 0.0);
    work->waitStarted(2);
    finishRunningJob(); // a body that publishes nothing still ends the job
    EXPECT_FALSE(engine->busy());
    EXPECT_FALSE(engine->lastError().isEmpty());
}

TEST_F(LyricsEngineTest, DownloadEndsWithTheModelCheckThenItsSignal)
{
    struct Case {
        const char *name;
        bool bodyOk;
        bool readyAfter;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"success",
         true,
         true,
         {"state busy=0 stage=Done", "model ready=1", "downloaded ok=1 error= busy=0"}},
        // A file went missing between the download and the check.
        {"checkFails",
         true,
         false,
         {"state busy=0 stage=Done", "model ready=0", "downloaded ok=0 error= busy=0"}},
        {"failure",
         false,
         false,
         {"state busy=0 stage=download failed: x", "model ready=0",
          "downloaded ok=0 error=download failed: x busy=0"}},
    };
    int started = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        work->ready = false;
        engine->recheckModel();
        work->downloadBody = [&](const LyricsEngine::DownloadArgs &a) {
            work->ready = c.readyAfter;
            if (c.bodyOk)
                a.job->succeed(QString(), false);
            else
                a.job->fail(QStringLiteral("download failed: x"));
        };
        ASSERT_TRUE(engine->analyze(QStringLiteral("old"), QStringLiteral("/a.wav"), QString(),
                                    QString(), QString()));
        work->waitStarted(++started);
        finishRunningJob();
        log.entries.clear();

        ASSERT_TRUE(engine->downloadModel());
        EXPECT_TRUE(QDir(engine->modelDir() + QStringLiteral("/onnx")).exists());
        EXPECT_TRUE(engine->downloading());
        EXPECT_TRUE(engine->tag().isEmpty()); // a download clears the tag
        EXPECT_EQ(engine->stage(), QStringLiteral("Downloading model"));
        EXPECT_EQ(log.entries, QStringList{"state busy=1 stage=Downloading model"});
        work->waitStarted(++started);
        EXPECT_EQ(work->lastDownloadDir(), engine->modelDir());
        log.entries.clear();
        finishRunningJob();
        QStringList got = log.entries;
        // A successful body reports progress 1, which the last poll may show first.
        got.removeAll(QStringLiteral("state busy=1 stage=Downloading model"));
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(engine->downloading());
        EXPECT_EQ(engine->modelReady(), c.readyAfter);
    }
}

TEST_F(LyricsEngineTest, ShowModeStopsRunningWork)
{
    struct Case {
        const char *name;
        bool download;
        QString logLine;
        QString end;
    };
    const QList<Case> cases = {
        {"analysis", false, "INFO [lyrics] SHOW MODE on - stopping analysis",
         "finished L1 ok=0 json= error=cancelled cached=0 busy=0"},
        {"download", true, "INFO [lyrics] SHOW MODE on - stopping model download",
         "downloaded ok=0 error=cancelled busy=0"},
    };
    int started = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        work->jobBody = [](const LyricsEngine::LyricsJobArgs &a) { waitForCancel(a.job); };
        work->downloadBody = [](const LyricsEngine::DownloadArgs &a) { waitForCancel(a.job); };
        ASSERT_TRUE(c.download ? engine->downloadModel() : startAnalysis());
        work->waitStarted(++started);
        log.entries.clear();
        {
            LyricsLogCapture capture;
            engine->setShowLocked(true);
            engine->setShowLocked(true);
            EXPECT_EQ(capture.messages(), QStringList{c.logLine});
        }
        EXPECT_EQ(log.entries, QStringList{"show 1"});
        EXPECT_TRUE(engine->busy()); // the worker ends at its next check
        finishRunningJob();
        EXPECT_EQ(log.entries.last(), c.end);
        EXPECT_EQ(engine->stage(), QStringLiteral("cancelled"));

        log.entries.clear();
        engine->setShowLocked(false); // restarts nothing
        EXPECT_EQ(log.entries, QStringList{"show 0"});
        EXPECT_FALSE(engine->busy());
    }
}

TEST_F(LyricsEngineTest, ShowModeWhileIdleOnlyAnnouncesItself)
{
    LyricsLogCapture capture;
    engine->setShowLocked(true);
    engine->cancel();
    EXPECT_EQ(log.entries, QStringList{"show 1"});
    EXPECT_EQ(capture.messages(), QStringList());
    EXPECT_TRUE(engine->showLocked());
}

TEST_F(LyricsEngineTest, CancelEndsTheJobThroughTheOrdinaryEnd)
{
    work->jobBody = [](const LyricsEngine::LyricsJobArgs &a) { waitForCancel(a.job); };
    ASSERT_TRUE(startAnalysis(QStringLiteral("c")));
    work->waitStarted(1);
    log.entries.clear();
    engine->cancel();
    EXPECT_EQ(log.entries, QStringList());
    finishRunningJob();
    EXPECT_EQ(log.entries, (QStringList{"state busy=0 stage=cancelled",
                                        "finished c ok=0 json= error=cancelled cached=0 busy=0"}));
    EXPECT_EQ(engine->lastError(), QStringLiteral("cancelled"));
}

TEST_F(LyricsEngineTest, DestructionCancelsAndWaitsWithoutSignals)
{
    std::atomic<bool> bodyEnded{false};
    work->jobBody = [&](const LyricsEngine::LyricsJobArgs &a) {
        waitForCancel(a.job);
        bodyEnded = true;
    };
    ASSERT_TRUE(startAnalysis());
    work->waitStarted(1);
    const auto job = work->lastJob();
    log.entries.clear();
    engine.reset();
    EXPECT_TRUE(bodyEnded.load());
    EXPECT_TRUE(job->cancelled());
    EXPECT_EQ(log.entries, QStringList());
}

TEST_F(LyricsEngineTest, ModelFolder)
{
    const QString model = dir.filePath(QStringLiteral("model"));
    ASSERT_EQ(engine->modelDir(), model);
    log.entries.clear();

    // Differently spelled forms of the same folder change nothing.
    engine->setModelDir(dir.filePath(QStringLiteral("model/./x/..")));
    engine->setModelDir(model + QStringLiteral("/"));
    EXPECT_EQ(log.entries, QStringList());

    // Another folder is checked and announced even when readiness stays.
    engine->setModelDir(dir.filePath(QStringLiteral("b")));
    EXPECT_EQ(log.entries, QStringList{"model ready=0"});
    EXPECT_EQ(work->checked().last(), dir.filePath(QStringLiteral("b")));

    // An empty folder means the default one.
    engine->setModelDir(QString());
    EXPECT_EQ(engine->modelDir(), userDataDir() + QStringLiteral("/models/whisper-large-v3-turbo"));
    EXPECT_EQ(engine->modelDir(), engine->defaultModelDir());

    // A recheck speaks only when the answer changed.
    log.entries.clear();
    engine->recheckModel();
    work->ready = true;
    engine->recheckModel();
    engine->recheckModel();
    EXPECT_EQ(log.entries, QStringList{"model ready=1"});
    EXPECT_NEAR(engine->modelGb(), 1.621177996, 1e-12);
}

TEST_F(LyricsEngineTest, ConstructionChecksTheDefaultFolder)
{
    auto fresh = std::make_shared<FakeLyricsWork>();
    fresh->ready = true;
    LyricsEngine e(fresh);
    EXPECT_EQ(fresh->checked(), QStringList{e.defaultModelDir()});
    EXPECT_TRUE(e.modelReady());
    EXPECT_FALSE(e.busy());
    EXPECT_FALSE(e.showLocked());
    EXPECT_EQ(e.progress(), 0.0);
    EXPECT_TRUE(e.stage().isEmpty());
}

TEST_F(LyricsEngineTest, TextWordsGiveOffsets)
{
    const QVariantList words = engine->textWords(QStringLiteral("Hello,  world -- again"));
    ASSERT_EQ(words.size(), 3);
    const QVariantMap first = words.at(0).toMap();
    EXPECT_EQ(first.value("t").toString(), QStringLiteral("Hello,"));
    EXPECT_EQ(first.value("a").typeId(), QMetaType::Int);
    EXPECT_EQ(first.value("a").toInt(), 0);
    EXPECT_EQ(first.value("b").toInt(), 6);
    EXPECT_EQ(words.at(2).toMap().value("a").toInt(), 17);
    EXPECT_EQ(words.at(2).toMap().value("b").toInt(), 22);
    EXPECT_EQ(engine->textWords(QStringLiteral(" -- ")), QVariantList());
}

// Without the speech-model code installed, work starts, runs its missing body and reports so.
TEST(LyricsEngineMissingWork, JobsEndNotPartOfThisBuild)
{
    ensureTestApp();
    QTemporaryDir dir;
    LyricsEngine engine;
    engine.setModelDir(dir.path());
    EXPECT_FALSE(engine.modelReady());

    QSignalSpy finished(&engine, &LyricsEngine::finished);
    ASSERT_TRUE(engine.analyze(QStringLiteral("t"), QStringLiteral("/a.wav"), QString(), QString(),
                               QString()));
    ASSERT_TRUE(finished.wait(5000)); // through the real 100 ms poll timer
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("t"));
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    EXPECT_EQ(finished.at(0).at(3).toString(), QStringLiteral("not part of this build"));
    EXPECT_EQ(engine.stage(), QStringLiteral("not part of this build"));
    EXPECT_FALSE(engine.busy());

    QSignalSpy downloaded(&engine, &LyricsEngine::modelDownloaded);
    ASSERT_TRUE(engine.downloadModel());
    ASSERT_TRUE(downloaded.wait(5000));
    EXPECT_FALSE(downloaded.at(0).at(0).toBool());
    EXPECT_EQ(downloaded.at(0).at(1).toString(), QStringLiteral("not part of this build"));
    EXPECT_EQ(engine.lastError(), QStringLiteral("not part of this build"));
}

} // namespace
