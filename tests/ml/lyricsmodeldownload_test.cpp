#include "ml/lyricsmodeldownload.h"

#include "ml/lyricsmodelfiles.h"
#include "modelfileserver.h"
#include "tests/core/testapp.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <random>

namespace
{

QByteArray bytesOf(qint64 size, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray b(size, '\0');
    for (char &c : b)
        c = char(rng());
    return b;
}

QByteArray sha256(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The server's socket joins the application's event loop: the application comes first.
struct ApplicationFirst {
    ApplicationFirst() { ensureTestApp(); }
};

// A small table of two files, one in a subfolder, served by the test's own server.
class ModelDownload : public ::testing::Test, private ApplicationFirst
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.isListening());
        first = bytesOf(3000, 1);
        second = bytesOf(9000, 2);
        options.files = {{QStringLiteral("tokenizer.json"), first.size(), sha256(first)},
                         {QStringLiteral("onnx/decoder.onnx"), second.size(), sha256(second)}};
        options.clockMs = [this] {
            if (stalled)
                jumpMs += 61'000; // time passes only while the server is silent
            return clock.elapsed() + jumpMs;
        };
        clock.start();
        QDir().mkpath(folder() + QStringLiteral("/onnx"));
        serveBoth();
        qputenv("ZOMO_LYRICS_MODEL_URL", server.base().toUtf8());
    }
    void TearDown() override { qunsetenv("ZOMO_LYRICS_MODEL_URL"); }

    QString folder() const { return dir.filePath(QStringLiteral("model")); }
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    void serveBoth()
    {
        server.set("/m/tokenizer.json", {first});
        server.set("/m/onnx/decoder.onnx", {second});
    }

    // Runs the worker on this thread (its event loop serves the server too); the outcome.
    QString download()
    {
        job = std::make_shared<LyricsEngine::Job>();
        downloadLyricsModel(job, folder(), options);
        EXPECT_TRUE(job->done.load());
        return job->ok ? QStringLiteral("ok") : job->error;
    }

    QTemporaryDir dir;
    ModelFileServer server;
    QByteArray first;
    QByteArray second;
    LyricsDownloadOptions options;
    QElapsedTimer clock;
    bool stalled = false;
    qint64 jumpMs = 0;
    std::shared_ptr<LyricsEngine::Job> job;
};

TEST_F(ModelDownload, FetchesEveryFileChecksItAndWritesTheProof)
{
    EXPECT_FALSE(verifyLyricsModel(folder(), options.files));
    EXPECT_EQ(download(), "ok");
    EXPECT_EQ(readFile(path("tokenizer.json")), first);
    EXPECT_EQ(readFile(path("onnx/decoder.onnx")), second);
    EXPECT_FALSE(QFile::exists(path("onnx/decoder.onnx.part")));
    EXPECT_EQ(readFile(path("verified.sha256")),
              sha256(first) + "  tokenizer.json\n" + sha256(second) + "  onnx/decoder.onnx\n");
    EXPECT_TRUE(verifyLyricsModel(folder(), options.files));
    EXPECT_EQ(job->progress.load(), 1.0);
    ASSERT_EQ(server.requests().size(), 2);
    for (const auto &r : server.requests()) {
        EXPECT_TRUE(r.range.isEmpty());
        EXPECT_EQ(r.userAgent, "ZOMO");
    }
    EXPECT_EQ(server.requests()[1].path, "/m/onnx/decoder.onnx");
}

TEST_F(ModelDownload, ACompleteFolderIsCheckedWithoutAnyRequest)
{
    ASSERT_TRUE(writeFile(path("tokenizer.json"), first));
    ASSERT_TRUE(writeFile(path("onnx/decoder.onnx"), second));
    // Nothing answers on port 9: a request would fail the download.
    qputenv("ZOMO_LYRICS_MODEL_URL", "http://127.0.0.1:9/");
    EXPECT_EQ(download(), "ok");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(verifyLyricsModel(folder(), options.files));
    EXPECT_EQ(job->stage, QStringLiteral("Checking decoder.onnx"));
}

TEST_F(ModelDownload, ResumesAPartialFileWithARangeRequest)
{
    ASSERT_TRUE(writeFile(path("onnx/decoder.onnx.part"), second.left(1000)));
    ASSERT_TRUE(writeFile(path("tokenizer.json"), first));
    EXPECT_EQ(download(), "ok");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].range, "bytes=1000-");
    EXPECT_EQ(readFile(path("onnx/decoder.onnx")), second);
}

TEST_F(ModelDownload, AWholeFileInAnswerToARangeDeletesThePartialAndTheNextTryStartsAtZero)
{
    ASSERT_TRUE(writeFile(path("tokenizer.json.part"), first.left(1000)));
    server.set("/m/tokenizer.json", {first, ModelFileServer::Mode::IgnoreRange});
    EXPECT_EQ(download(), "server ignored resume - try again");
    EXPECT_FALSE(QFile::exists(path("tokenizer.json.part")));

    server.clearRequests();
    EXPECT_EQ(download(), "ok");
    EXPECT_TRUE(server.requests()[0].range.isEmpty());
    EXPECT_EQ(readFile(path("tokenizer.json")), first);
}

TEST_F(ModelDownload, APartialFileAsLargeAsTheFileStartsAfresh)
{
    ASSERT_TRUE(writeFile(path("tokenizer.json.part"), first + "x"));
    EXPECT_EQ(download(), "ok");
    EXPECT_TRUE(server.requests()[0].range.isEmpty());
    EXPECT_EQ(readFile(path("tokenizer.json")), first);
}

TEST_F(ModelDownload, AStalledConnectionStopsAfterSixtySecondsAndIsResumedNextTime)
{
    ModelFileServer::Entry stall{second, ModelFileServer::Mode::StallAfter};
    stall.stallAfter = 4000;
    stall.onStall = [this] { stalled = true; };
    server.set("/m/onnx/decoder.onnx", stall);
    EXPECT_EQ(download(), "download stopped: no data for 60 s");
    EXPECT_EQ(readFile(path("onnx/decoder.onnx.part")), second.left(4000));
    EXPECT_TRUE(QFile::exists(path("tokenizer.json"))) << "finished files stay";

    stalled = false;
    serveBoth();
    server.clearRequests();
    EXPECT_EQ(download(), "ok");
    ASSERT_EQ(server.requests().size(), 1) << "the finished file is only checked";
    EXPECT_EQ(server.requests()[0].range, "bytes=4000-");
    EXPECT_EQ(readFile(path("onnx/decoder.onnx")), second);
}

TEST_F(ModelDownload, CancelEndsWithinAWatchdogTickAndKeepsThePartialFile)
{
    ModelFileServer::Entry stall{second, ModelFileServer::Mode::StallAfter};
    stall.stallAfter = 2500;
    QElapsedTimer sinceCancel;
    stall.onStall = [this, &sinceCancel] {
        job->requestCancel();
        sinceCancel.start();
    };
    server.set("/m/onnx/decoder.onnx", stall);
    EXPECT_EQ(download(), "cancelled");
    const qint64 ms = sinceCancel.elapsed();
    std::printf("[ download ] cancel ended the download after %lld ms (watchdog tick 200 ms)\n",
                qlonglong(ms));
    // One watchdog tick; the rest is slack for a loaded machine.
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(readFile(path("onnx/decoder.onnx.part")).size(), 2500);
}

struct BadAnswer {
    const char *name;
    ModelFileServer::Entry entry;
    QString error;
    bool partialKept;
};

class ModelDownloadFails : public ModelDownload, public ::testing::WithParamInterface<BadAnswer>
{
};

TEST_P(ModelDownloadFails, WithItsText)
{
    ASSERT_TRUE(writeFile(path("tokenizer.json"), first));
    ModelFileServer::Entry e = GetParam().entry;
    if (e.body == "<second>")
        e.body = second;
    if (e.body == "<wrong>")
        e.body = bytesOf(second.size(), 99);
    server.set("/m/onnx/decoder.onnx", e);
    QString expected = GetParam().error;
    if (expected.contains(QLatin1String("%1")))
        expected = expected.arg(server.base() + QStringLiteral("onnx/decoder.onnx"));
    EXPECT_EQ(download(), expected);
    EXPECT_EQ(QFile::exists(path("onnx/decoder.onnx.part")), GetParam().partialKept);
    EXPECT_FALSE(QFile::exists(path("onnx/decoder.onnx")));
    EXPECT_FALSE(QFile::exists(path("verified.sha256")));
    if (GetParam().partialKept && e.mode == ModelFileServer::Mode::Status) {
        // An error page never goes into the partial file.
        EXPECT_EQ(readFile(path("onnx/decoder.onnx.part")), QByteArray());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModelDownloadFails,
    ::testing::Values(
        BadAnswer{"notFound",
                  {"no such file", ModelFileServer::Mode::Status, 404},
                  "download failed: Error transferring %1 - server replied: Error",
                  true},
        BadAnswer{"serverError",
                  {"oops", ModelFileServer::Mode::Status, 500},
                  "download failed: Error transferring %1 - server replied: Error",
                  true},
        BadAnswer{"checksumMismatch", {"<wrong>"}, "decoder.onnx: checksum mismatch", false},
        BadAnswer{"cutShort",
                  {"<second>", ModelFileServer::Mode::CutShort},
                  "decoder.onnx: got 4500 of 9000 bytes",
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelDownload, AResumedRequestAnsweredWithAnErrorKeepsThePartialAsItWas)
{
    ASSERT_TRUE(writeFile(path("tokenizer.json.part"), first.left(1000)));
    server.set("/m/tokenizer.json",
               {"<html>error page</html>", ModelFileServer::Mode::Status, 500});
    EXPECT_TRUE(download().startsWith("download failed: "));
    EXPECT_EQ(readFile(path("tokenizer.json.part")), first.left(1000));
}

TEST_F(ModelDownload, AFinalFileOfTheRightSizeButWrongContentIsFetchedAgain)
{
    ASSERT_TRUE(writeFile(path("tokenizer.json"), bytesOf(first.size(), 7)));
    ASSERT_TRUE(writeFile(path("onnx/decoder.onnx"), second));
    EXPECT_EQ(download(), "ok");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/m/tokenizer.json");
    EXPECT_EQ(readFile(path("tokenizer.json")), first);
}

TEST_F(ModelDownload, ABaseWithoutTrailingSlashGluesTheName)
{
    QString base = server.base();
    base.chop(1);
    qputenv("ZOMO_LYRICS_MODEL_URL", base.toUtf8());
    EXPECT_TRUE(download().startsWith("download failed: "));
    EXPECT_EQ(server.requests()[0].path, "/mtokenizer.json");
}

TEST_F(ModelDownload, APartialThatCannotBeWrittenEndsTheDownload)
{
    // A folder where the partial file should go.
    ASSERT_TRUE(QDir().mkpath(path("tokenizer.json.part")));
    EXPECT_EQ(download(), QStringLiteral("cannot write %1").arg(path("tokenizer.json.part")));
}

TEST_F(ModelDownload, AFileWhoseDigestIsNotKnownIsNeitherFetchedNorDeleted)
{
    ASSERT_TRUE(writeFile(path("tokenizer.json"), first));
    options.files[0].sha256.clear();
    EXPECT_EQ(download(), "tokenizer.json: checksum mismatch");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(readFile(path("tokenizer.json")), first);
}

TEST(ModelFiles, TheBuiltInTableAndItsSizes)
{
    const auto &files = lyricsModelFiles();
    ASSERT_EQ(files.size(), 5);
    EXPECT_EQ(files[3].name, "onnx/encoder_model_fp16.onnx");
    EXPECT_EQ(lyricsModelBytes(), 1'621'177'996LL);
    EXPECT_TRUE(
        lyricsModelBaseUrl().endsWith("/onnx-community/whisper-large-v3-turbo_timestamped/resolve/"
                                      "b3f77bf9a8c4d5ea3415827033d1ffea7955fd9a/"));
}

TEST(ModelFiles, TheProofMustMatchByteForByte)
{
    QTemporaryDir dir;
    const QList<LyricsModelFile> files{{"a.bin", 3, sha256("abc")}};
    ASSERT_TRUE(writeFile(dir.filePath("a.bin"), "abc"));
    const QByteArray manifest = lyricsModelManifest(files);
    EXPECT_EQ(manifest, sha256("abc") + "  a.bin\n");
    ASSERT_TRUE(writeFile(dir.filePath("verified.sha256"), manifest));
    EXPECT_TRUE(verifyLyricsModel(dir.path(), files));

    QByteArray changed = manifest;
    changed[5] = changed[5] == 'a' ? 'b' : 'a';
    ASSERT_TRUE(writeFile(dir.filePath("verified.sha256"), changed));
    EXPECT_FALSE(verifyLyricsModel(dir.path(), files));
    ASSERT_TRUE(
        writeFile(dir.filePath("verified.sha256"), QByteArray(manifest).replace("\n", "\r\n")));
    EXPECT_FALSE(verifyLyricsModel(dir.path(), files));

    ASSERT_TRUE(writeFile(dir.filePath("verified.sha256"), manifest));
    ASSERT_TRUE(writeFile(dir.filePath("a.bin"), "abcd"));
    EXPECT_FALSE(verifyLyricsModel(dir.path(), files)) << "another size";
    EXPECT_FALSE(verifyLyricsModel(QString(), files));
}

} // namespace
