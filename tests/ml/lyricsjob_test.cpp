#include "ml/lyricsjob.h"

#include "ml/lyricscache.h"
#include "ml/lyricsmodelfiles.h"
#include "ml/speechlyricswork.h"
#include "tests/core/testapp.h"
#include "tinywhisperfixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString sha1(const QByteArray &b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
}

// Jobs run here on the test's thread: their outcome is on the record when the call returns.
class LyricsJobBody : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestApp();
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath(QStringLiteral("song.wav"));
        ASSERT_TRUE(writeFile(song, songBytes));
        args.audioPath = song;
        args.cacheDir = dir.filePath(QStringLiteral("show/cache/lyrics"));
        args.modelDir = dir.filePath(QStringLiteral("model"));
    }

    QString run()
    {
        args.job = std::make_shared<LyricsEngine::Job>();
        if (cancelFirst)
            args.job->requestCancel();
        runLyricsJob(args);
        EXPECT_TRUE(args.job->done.load());
        return args.job->ok ? QStringLiteral("ok") : args.job->error;
    }

    // A cached recognition of the song for a language key (empty: detect).
    QJsonObject cacheFor(const QString &languageKey,
                         const QString &algo = QString::fromLatin1(lyricsRecogniserTag))
    {
        const QJsonObject doc{
            {"algo", algo},
            {"lang", "uk"},
            {"words", QJsonArray{QJsonObject{{"t", "hello"}, {"s", 1}, {"e", 2}, {"c", 0.9}}}}};
        const QString key = lyricsCacheKey(sha1(songBytes), QString(), languageKey);
        EXPECT_TRUE(writeFile(args.cacheDir + QLatin1Char('/') + key + QStringLiteral(".json"),
                              QJsonDocument(doc).toJson()));
        return doc;
    }

    QTemporaryDir dir;
    QByteArray songBytes = "not really a song, but it hashes";
    QString song;
    LyricsEngine::LyricsJobArgs args;
    bool cancelFirst = false;
};

TEST_F(LyricsJobBody, ACachedRecognitionNeedsNoModel)
{
    const QJsonObject doc = cacheFor(QString());
    for (const char *lang : {"", "auto"}) {
        args.lang = QString::fromLatin1(lang);
        EXPECT_EQ(run(), "ok") << lang;
        EXPECT_TRUE(args.job->cached);
        EXPECT_EQ(args.job->json,
                  QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact)));
        EXPECT_EQ(args.job->progress.load(), 1.0);
    }
    // "Auto" is a language code of its own, and so is "uk": both miss.
    for (const char *lang : {"Auto", "uk"}) {
        args.lang = QString::fromLatin1(lang);
        EXPECT_EQ(run(), "The recognition model is not downloaded") << lang;
    }
}

TEST_F(LyricsJobBody, AnAlignmentStillNeedsTheModel)
{
    cacheFor(QString());
    args.text = QStringLiteral("hello");
    EXPECT_EQ(run(), "The recognition model is not downloaded");
}

TEST_F(LyricsJobBody, AnotherRecognisersResultIsNotServed)
{
    cacheFor(QString(), QStringLiteral("whisper-small|v1"));
    EXPECT_EQ(run(), "The recognition model is not downloaded");
}

TEST_F(LyricsJobBody, AStemIsPartOfTheKey)
{
    cacheFor(QString());
    args.stemPath = dir.filePath(QStringLiteral("vocals.wav"));
    ASSERT_TRUE(writeFile(args.stemPath, "voice"));
    EXPECT_EQ(run(), "The recognition model is not downloaded");
    args.stemPath = dir.filePath(QStringLiteral("missing.wav"));
    EXPECT_EQ(run(), "cannot read missing.wav");
}

TEST_F(LyricsJobBody, UnreadableAudioAndCancel)
{
    args.audioPath = dir.filePath(QStringLiteral("gone.mp3"));
    EXPECT_EQ(run(), "cannot read gone.mp3");
    args.audioPath = song;
    cancelFirst = true;
    EXPECT_EQ(run(), "cancelled");
    args.text = QStringLiteral("some words");
    EXPECT_EQ(run(), "cancelled");
}

TEST_F(LyricsJobBody, APictureIsNoAudio)
{
    const QString picture = dir.filePath(QStringLiteral("cover.png"));
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "color=c=red:s=64x64", "-frames:v", "1", "-y", picture});
    ASSERT_TRUE(ff.waitForFinished(30000));
    ASSERT_EQ(ff.exitCode(), 0);
    args.audioPath = picture;
    args.modelReady = true;
    EXPECT_EQ(run(), "cover.png has no audio");
    EXPECT_EQ(args.job->stage, "Reading audio");
}

TEST_F(LyricsJobBody, AModelFolderThatIsNotThereFailsTheLoad)
{
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"),
             {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=44100:duration=1", "-y", song});
    ASSERT_TRUE(ff.waitForFinished(30000));
    ASSERT_EQ(ff.exitCode(), 0);
    args.modelReady = true;
    EXPECT_EQ(run(), QStringLiteral("cannot open %1/tokenizer.json").arg(args.modelDir));
    EXPECT_EQ(args.job->stage, "Loading model");
    EXPECT_EQ(args.job->progress.load(), 0.05);
}

TEST(FileSha1, OfTheFileWithoutItsReloadTag)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a#g1.wav"));
    ASSERT_TRUE(writeFile(path, "abc"));
    EXPECT_EQ(fileSha1Hex(path, nullptr), sha1("abc"));
    EXPECT_EQ(fileSha1Hex(path + QStringLiteral("#g7"), nullptr), sha1("abc"));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(writeFile(empty, QByteArray()));
    EXPECT_EQ(fileSha1Hex(empty, nullptr), sha1(QByteArray()));
    EXPECT_EQ(fileSha1Hex(dir.filePath(QStringLiteral("none")), nullptr), QString());
    LyricsEngine::Job job;
    job.requestCancel();
    EXPECT_EQ(fileSha1Hex(path, &job), QString());
}

} // namespace

// The engine with the real work on a tiny model whose files it checks against their own table.
namespace
{

class TinyModelWork : public SpeechLyricsWork
{
public:
    explicit TinyModelWork(QList<LyricsModelFile> table) : m_table(std::move(table)) {}
    bool modelReady(const QString &modelDir) const override
    {
        return verifyLyricsModel(modelDir, m_table);
    }

private:
    QList<LyricsModelFile> m_table;
};

// The table of a model folder's five files as they are, and its proof file written.
QList<LyricsModelFile> provenTable(const QString &folder)
{
    QList<LyricsModelFile> table;
    for (const char *name :
         {"tokenizer.json", "generation_config.json", "config.json", "onnx/encoder_model_fp16.onnx",
          "onnx/decoder_model_merged_fp16.onnx"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = f.readAll();
        table.append({QString::fromLatin1(name), bytes.size(),
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()});
    }
    writeFile(folder + QStringLiteral("/verified.sha256"), lyricsModelManifest(table));
    return table;
}

const QStringList numbers{"one",   "two",   "three", "four", "five",   "six",
                          "seven", "eight", "nine",  "ten",  "eleven", "twelve"};

// A song that the ffmpeg program writes: numbers sung over a 400 Hz tone for `seconds`.
QString writeSong(const QString &path, double seconds)
{
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"),
             {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
              QStringLiteral("sine=frequency=400:sample_rate=44100:duration=%1").arg(seconds),
              "-c:a", "pcm_s16le", "-y", path});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0)
        return QString::fromUtf8(ff.readAllStandardError());
    return {};
}

class LyricsJobOnTinyModel : public TinyWhisper
{
protected:
    void SetUp() override
    {
        TinyWhisper::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TinyModel m;
        m.words = numbers;
        // Every window of the tone sings the twelve numbers and ends 6 s in.
        m.rows = {speakingRow(0, {}, 0, 0, {}), speakingRow(400, numbers, 0, 25, {50665, 50665})};
        modelDir = dir.filePath(QStringLiteral("model"));
        QString error;
        ASSERT_TRUE(makeTinyWhisper(m, modelDir, &error)) << error.toStdString();
        work = std::make_shared<TinyModelWork>(provenTable(modelDir));
        engine = std::make_unique<LyricsEngine>(work);
        engine->setModelDir(modelDir);
        ASSERT_TRUE(engine->modelReady());
        cacheDir = dir.filePath(QStringLiteral("show/cache/lyrics"));
        song = dir.filePath(QStringLiteral("song.wav"));
        // Two windows: the second, from 6 s, still hears the 6 s its decode ends at.
        ASSERT_EQ(writeSong(song, 12.5), QString());
    }

    struct Outcome {
        bool ok = false;
        QString json;
        QString error;
        bool cached = false;
    };
    // Waits for the engine's `finished`, its 100 ms poll running in the event loop.
    Outcome waitFinished(int ms = 60000)
    {
        QSignalSpy spy(engine.get(), &LyricsEngine::finished);
        EXPECT_TRUE(spy.wait(ms));
        if (spy.isEmpty())
            return {};
        const QList<QVariant> a = spy.takeFirst();
        return {a[1].toBool(), a[2].toString(), a[3].toString(), a[4].toBool()};
    }
    // Runs the event loop until the running job shows the stage.
    bool waitStage(const QString &stage)
    {
        QElapsedTimer t;
        t.start();
        while (engine->busy() && engine->stage() != stage && t.elapsed() < 60000)
            QSignalSpy(engine.get(), &LyricsEngine::stateChanged).wait(1000);
        return engine->stage() == stage;
    }

    QString modelDir;
    QString cacheDir;
    QString song;
    std::shared_ptr<TinyModelWork> work;
    std::unique_ptr<LyricsEngine> engine;
};

TEST_F(LyricsJobOnTinyModel, RecognisesCachesAndAligns)
{
    ASSERT_TRUE(engine->analyze(QStringLiteral("t1"), song, {}, QStringLiteral("en"), cacheDir));
    const Outcome first = waitFinished();
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_FALSE(first.cached);
    const QJsonObject doc = QJsonDocument::fromJson(first.json.toUtf8()).object();
    EXPECT_EQ(doc.value("algo").toString(), QString::fromLatin1(lyricsRecogniserTag));
    EXPECT_EQ(doc.value("lang").toString(), "en");
    EXPECT_EQ(doc.value("src").toString(), "song.wav");
    EXPECT_EQ(doc.value("srcHash").toString(), fileSha1Hex(song, nullptr));
    EXPECT_EQ(doc.value("stem").toString(), "");
    const QJsonArray words = doc.value("words").toArray();
    ASSERT_EQ(words.size(), 24) << "two windows of twelve words: " << first.json.toStdString();
    EXPECT_EQ(words[12].toObject().value("s").toDouble(), 6.0);
    EXPECT_EQ(words[0].toObject().value("t").toString(), "one");
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(engine->stage(), "Done");
    EXPECT_FALSE(engine->busy());

    ASSERT_TRUE(engine->analyze(QStringLiteral("t2"), song, {}, QStringLiteral("en"), cacheDir));
    const Outcome again = waitFinished();
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.cached);
    EXPECT_EQ(again.json, first.json);

    ASSERT_TRUE(engine->alignText(QStringLiteral("t3"), song, {}, QStringLiteral("en"), cacheDir,
                                  QStringLiteral("one two three\n\n  four five six  \n")));
    const Outcome aligned = waitFinished();
    ASSERT_TRUE(aligned.ok) << aligned.error.toStdString();
    EXPECT_TRUE(aligned.cached) << "the recognition came from the cache";
    const QJsonObject a = QJsonDocument::fromJson(aligned.json.toUtf8()).object();
    EXPECT_EQ(a.value("mode").toString(), "align");
    EXPECT_EQ(a.value("pasted").toInt(), 6);
    EXPECT_EQ(a.value("anchors").toInt(), 6);
    const QJsonArray placed = a.value("words").toArray();
    ASSERT_EQ(placed.size(), 6);
    EXPECT_EQ(placed[3].toObject().value("l").toInt(), 1) << "blank lines are not counted";
    EXPECT_EQ(placed[3].toObject().value("h").toString(), "a");
    // The song sings the numbers twice; the match, walked back from the end, takes the later.
    EXPECT_EQ(placed[3].toObject().value("s").toDouble(),
              words[15].toObject().value("s").toDouble());

    ASSERT_TRUE(engine->alignText(QStringLiteral("t4"), song, {}, QStringLiteral("en"), cacheDir,
                                  QStringLiteral("lorem ipsum dolor sit amet consectetur")));
    const Outcome junk = waitFinished();
    EXPECT_FALSE(junk.ok);
    EXPECT_EQ(junk.error,
              QStringLiteral("This text does not match the song on the layer: only 0 "
                             "of 6 words were heard. Check that it is the right song."));
    EXPECT_TRUE(junk.json.isEmpty());
}

TEST_F(LyricsJobOnTinyModel, AFolderThatFailsTheCheckIsNotUsed)
{
    QFile::remove(modelDir + QStringLiteral("/verified.sha256"));
    engine->recheckModel();
    EXPECT_FALSE(engine->modelReady());
    ASSERT_TRUE(engine->analyze(QStringLiteral("t"), song, {}, QStringLiteral("en"), cacheDir));
    const Outcome o = waitFinished();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, QStringLiteral("The recognition model is not downloaded"));
}

// A long song keeps the recogniser busy for many windows: a cancel ends it at the next decoder
// step, and SHOW MODE does the same.
TEST_F(LyricsJobOnTinyModel, CancelAndShowModeStopARunningRecognition)
{
    const QString longSong = dir.filePath(QStringLiteral("long.wav"));
    ASSERT_EQ(writeSong(longSong, 900), QString());
    for (const bool showMode : {false, true}) {
        ASSERT_TRUE(
            engine->analyze(QStringLiteral("long"), longSong, {}, QStringLiteral("en"), cacheDir));
        ASSERT_TRUE(waitStage(QStringLiteral("Recognizing")));
        QElapsedTimer t;
        t.start();
        if (showMode)
            engine->setShowLocked(true);
        else
            engine->cancel();
        const Outcome o = waitFinished();
        const qint64 ms = t.elapsed();
        std::printf("[ lyrics ] %s ended the recognition after %lld ms (poll 100 ms)\n",
                    showMode ? "SHOW MODE" : "cancel", qlonglong(ms));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, QStringLiteral("cancelled"));
        EXPECT_TRUE(o.json.isEmpty());
        EXPECT_FALSE(o.cached);
        EXPECT_FALSE(engine->busy());
        // One decoder step and one poll of the engine's timer, with slack for a loaded machine.
        EXPECT_LT(ms, 1000);
        engine->setShowLocked(false);
    }
    EXPECT_TRUE(QDir(cacheDir).entryList(QDir::Files).isEmpty()) << "nothing half-done is cached";
}

} // namespace
