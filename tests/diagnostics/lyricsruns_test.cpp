#include "tests/app/programcopy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

bool writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The lyrics runs on a small bench of their own: a tiny speech model made with python3-onnx
// (the recogniser's tests' script) that sings "hello world" over a 400 Hz tone, a song of that
// tone written by the ffmpeg program, and reference files far smaller than a real bench's. The
// runs must reach their report line and name exactly what falls short.
class LyricsBenchRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!program.ok())
            GTEST_SKIP() << "ZOMO_EXE names no program";
        ASSERT_TRUE(bench.isValid());
        const QString exeDir = QFileInfo(qEnvironmentVariable("ZOMO_EXE")).absolutePath();
        if (!QFile::exists(exeDir + QStringLiteral("/libonnxruntime.so.1")))
            GTEST_SKIP() << "libonnxruntime.so.1 is not beside the program";
        // The copy loads the runtime and the phrase file from its own folder.
        QFile::copy(exeDir + QStringLiteral("/libonnxruntime.so.1"),
                    program.filePath(QStringLiteral("libonnxruntime.so.1")));
        QDir().mkpath(program.filePath(QStringLiteral("ml")));
        QFile::copy(exeDir + QStringLiteral("/ml/whisper-hallucinations.txt"),
                    program.filePath(QStringLiteral("ml/whisper-hallucinations.txt")));

        const QJsonObject description{
            {"words", QJsonArray{"hello", "world"}},
            {"rows",
             QJsonArray{
                 QJsonObject{{"tone", 0}, {"steps", QJsonArray{}}},
                 QJsonObject{{"tone", 400},
                             {"steps",
                              QJsonArray{QJsonObject{{"t", 50365}},
                                         QJsonObject{{"t", "hello"}, {"box", QJsonArray{50, 100}}},
                                         QJsonObject{{"t", "world"}, {"box", QJsonArray{100, 150}}},
                                         QJsonObject{{"t", 50515}}}}}}}};
        ASSERT_TRUE(writeText(bench.filePath("desc.json"), QJsonDocument(description).toJson()));
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZM_SOURCE_DIR "/tests/ml/tinywhisper.py"),
                  bench.filePath("desc.json"), bench.filePath("dl_onnx")});
        ASSERT_TRUE(py.waitForFinished(120000));
        if (py.exitCode() != 0 && py.readAllStandardError().contains("No module named"))
            GTEST_SKIP() << "python3-onnx is not installed";
        ASSERT_EQ(py.exitCode(), 0);

        QDir().mkpath(bench.filePath("audio"));
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                  "sine=frequency=400:sample_rate=16000:duration=8", "-c:a", "pcm_s16le", "-y",
                  bench.filePath("audio/" + song + ".wav")});
        ASSERT_TRUE(ff.waitForFinished(60000));
        ASSERT_EQ(ff.exitCode(), 0);

        writeText(bench.filePath("private/" + song + ".txt"), "hello world\n\n  hello  \n");
        writeText(bench.filePath("private/" + song + "_tokens.json"),
                  R"({"hello":[1000],"world":[1001]})");
        writeText(
            bench.filePath("out/v4_" + song + "_D.json"),
            R"({"words":[{"t":"hello","s":1,"e":2},{"t":"world","s":2,"e":3},{"t":"hello","s":4,"e":5}]})");
        writeText(
            bench.filePath("out/" + song + "_align_ref.json"),
            R"({"words":[{"s":1,"how":"anchor"},{"s":2,"how":"anchor"},{"s":null},{"s":9}]})");
        writeText(bench.filePath("private/id.lrc"),
                  "[ar: bench]\n[00:00.00] hello world\n[00:02.50] hello\n");
    }

    // The run's exit code; its report line in `report`.
    int run(const char *option, QString &report)
    {
        const int code = program.run({QLatin1String(option), bench.path()}, 120000);
        for (const QString &line : program.newestLog().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("[selftest] LYRICS")))
                report = line;
        }
        return code;
    }

    ProgramCopy program;
    QTemporaryDir bench;
    const QString song = QStringLiteral("ua_performer_song");
};

TEST_F(LyricsBenchRuns, AlignmentRun)
{
    QString report;
    EXPECT_EQ(run("--lyricsaligntest", report), 1);
    const QString expected =
        QStringLiteral(
            "[selftest] LYRICSALIGNTEST: BPE: 2/2 words = tokenizers \u00b7 align: 3 words, "
            "anchors 3 (bench 2), forced 0, interp 0, word start = bench \u00b10.1 s 2/2, "
            "0.0 s \u00b7 lines 0-76 within 1 s of LRCLIB: 2/2 (bench 68/77) \u00b7 wrong song: "
            "anchors 0/3 (0%) \u00b7 BPE differs from tokenizers: \u00b7 word count 3, bench 4 "
            "\u00b7 word times differ from the bench: 2/2 within 0.1 s \u00b7 line timing worse "
            "than "
            "the bench: 2/2 \u00b7 cannot open %1/audio/ua_chorna_rika.wav -> RED")
            .arg(bench.path());
    EXPECT_TRUE(report.endsWith(expected)) << report.toStdString();
}

TEST_F(LyricsBenchRuns, RecognitionRun)
{
    QString report;
    EXPECT_EQ(run("--lyricstest", report), 1);
    EXPECT_TRUE(report.contains(QStringLiteral("LYRICSTEST: CPU #0 \u00b7 load ")))
        << report.toStdString();
    // The bench song is there but its reference is not; the others are missing.
    EXPECT_TRUE(report.contains(QStringLiteral("%1: reference json missing").arg(song)));
    EXPECT_TRUE(report.contains(
        QStringLiteral("en_12Final: cannot open %1/audio/en_12Final.wav").arg(bench.path())));
    EXPECT_TRUE(report.endsWith(QStringLiteral(" -> RED")));
}

TEST_F(LyricsBenchRuns, EngineRunVerifiesTheModelWithoutTheNetwork)
{
    QString report;
    EXPECT_EQ(run("--lyricsenginetest", report), 1);
    EXPECT_TRUE(
        report.contains(QStringLiteral("no-audio file refused: 'no_audio.png has no audio'")))
        << report.toStdString();
    // These files are not the published model's, and its digests are not known to this build:
    // the check fails without a request and nothing of the folder is deleted.
    EXPECT_TRUE(report.contains(
        QStringLiteral("model not ready after verification: tokenizer.json: checksum mismatch")));
    EXPECT_TRUE(QFile::exists(bench.filePath("dl_onnx/tokenizer.json")));
    EXPECT_TRUE(report.endsWith(QStringLiteral(" -> RED")));
}

} // namespace
