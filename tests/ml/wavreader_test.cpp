#include "ml/wavreader.h"

#include "speechfuzzseeds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace
{

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

QByteArray le16(quint16 v)
{
    return le32(v).left(2);
}

QByteArray chunk(const char *id, const QByteArray &payload, quint32 claimedSize = 0xffffffffu)
{
    QByteArray c = QByteArray(id, 4);
    c += le32(claimedSize == 0xffffffffu ? quint32(payload.size()) : claimedSize);
    c += payload;
    return c;
}

QByteArray fmt(quint16 channels, quint32 rate, quint16 bits)
{
    QByteArray p;
    p += le16(1);                            // PCM
    p += le16(channels);                     // c + 10
    p += le32(rate);                         // c + 12
    p += le32(rate * channels * bits / 8);   // byte rate
    p += le16(quint16(channels * bits / 8)); // block align
    p += le16(bits);                         // c + 22
    return chunk("fmt ", p);
}

QByteArray pcm(std::initializer_list<qint16> values)
{
    QByteArray b;
    for (const qint16 v : values)
        b += le16(quint16(v));
    return b;
}

QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

struct WavCase {
    const char *name;
    QByteArray bytes;
    QString error; // empty: read
    std::vector<float> samples;
};

class WavReader : public ::testing::TestWithParam<WavCase>
{
};

TEST_P(WavReader, ReadsOrRefuses)
{
    const WavCase &c = GetParam();
    keepSpeechFuzzSeed("wav", c.bytes);
    std::vector<float> samples{42.0f};
    QString error = QStringLiteral("untouched");
    const bool ok = parseWav16kMono(c.bytes, samples, &error);
    if (c.error.isEmpty()) {
        ASSERT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(error, QStringLiteral("untouched"));
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(samples, std::vector<float>{42.0f})
            << "a failure leaves the samples as they were";
    }
    EXPECT_EQ(parseWav16kMono(c.bytes, samples), ok) << "the error place is optional";
}

const QString noData = QStringLiteral("WAV has no data chunk");

INSTANTIATE_TEST_SUITE_P(
    Files, WavReader,
    ::testing::Values(
        WavCase{"extremeValues",
                riff(fmt(1, 16000, 16) + chunk("data", pcm({-32768, 32767, 0}))),
                {},
                {-1.0f, 0.999969482421875f, 0.0f}},
        WavCase{"stereo44k",
                riff(fmt(2, 44100, 16) + chunk("data", pcm({1, 2}))),
                QStringLiteral("need 16 kHz mono 16-bit WAV (got 44100 Hz, 2 ch, 16 bit)"),
                {}},
        WavCase{"oddListChunkSkippedWithItsPad",
                riff(fmt(1, 16000, 16) + chunk("LIST", "abc") + QByteArray(1, '\0') +
                     chunk("data", pcm({16384}))),
                {},
                {0.5f}},
        WavCase{"dataClaimsMoreThanTheFileHolds_oddByteIgnored",
                riff(fmt(1, 16000, 16) + chunk("data", pcm({100, -100}) + "x", 1000)),
                {},
                {100 / 32768.0f, -100 / 32768.0f}},
        WavCase{"dataBeforeFmt",
                riff(chunk("data", pcm({1})) + fmt(1, 16000, 16)),
                QStringLiteral("need 16 kHz mono 16-bit WAV (got 0 Hz, 0 ch, 0 bit)"),
                {}},
        WavCase{"eightBit",
                riff(fmt(1, 16000, 8) + chunk("data", "ab")),
                QStringLiteral("need 16 kHz mono 16-bit WAV (got 16000 Hz, 1 ch, 8 bit)"),
                {}},
        WavCase{"shortFmtChunkIsNotRead",
                riff(chunk("fmt ", QByteArray(4, '\1')) + chunk("data", pcm({1}))),
                QStringLiteral("need 16 kHz mono 16-bit WAV (got 0 Hz, 0 ch, 0 bit)"),
                {}},
        WavCase{"emptyData", riff(fmt(1, 16000, 16) + chunk("data", {})), {}, {}},
        WavCase{"noDataChunk", riff(fmt(1, 16000, 16) + chunk("LIST", "abcd")), noData, {}},
        // A size near 4 GiB must not wrap the walk back into the file.
        WavCase{
            "chunkSizeNear4GiB",
            riff(fmt(1, 16000, 16) + chunk("junk", "abcd", 0xfffffff8u) + chunk("data", pcm({1}))),
            noData,
            {}},
        WavCase{
            "chunkRunsPastTheEnd", riff(fmt(1, 16000, 16) + chunk("junk", "abcd", 40)), noData, {}},
        WavCase{"headerOnly", QByteArray("RIFF\0\0\0\0WAVE", 12), noData, {}},
        WavCase{"nineteenBytes", QByteArray("RIFF\0\0\0\0WAVEfmt \0\0\0", 19), noData, {}},
        WavCase{"notRiff",
                QByteArray("RIFX\0\0\0\0WAVEdata\0\0\0\0", 20),
                QStringLiteral("not a WAV file"),
                {}},
        WavCase{"notWave",
                QByteArray("RIFF\0\0\0\0AVI data\0\0\0\0", 20),
                QStringLiteral("not a WAV file"),
                {}},
        WavCase{"tooShort", QByteArray("RIFF"), QStringLiteral("not a WAV file"), {}},
        WavCase{"empty", QByteArray(), QStringLiteral("not a WAV file"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WavReaderFile, MissingFileNamesThePath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.wav"));
    std::vector<float> samples;
    QString error;
    EXPECT_FALSE(readWav16kMono(path, samples, &error));
    EXPECT_EQ(error, QStringLiteral("cannot open %1").arg(path));
}

// The ffmpeg program writes its own chunk layout (with a LIST chunk): its tone comes back sample
// for sample as the same program's raw 16-bit output of it.
TEST(WavReaderFile, ReadsWhatTheFfmpegProgramWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    const QString raw = dir.filePath(QStringLiteral("tone.raw"));
    for (const auto &[path, format] : {std::pair{wav, "wav"}, std::pair{raw, "s16le"}}) {
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=16000:duration=0.5", "-c:a", "pcm_s16le", "-ar",
                  "16000", "-ac", "1", "-f", format, "-y", path});
        ASSERT_TRUE(ff.waitForFinished(30000));
        ASSERT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
    }
    QFile rawFile(raw);
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    const QByteArray pcm = rawFile.readAll();
    ASSERT_EQ(pcm.size(), 16000);

    std::vector<float> samples;
    QString error;
    ASSERT_TRUE(readWav16kMono(wav, samples, &error)) << error.toStdString();
    ASSERT_EQ(samples.size(), 8000u);
    for (size_t i = 0; i < samples.size(); ++i) {
        const qint16 v =
            qint16(quint8(pcm[qsizetype(2 * i)]) | quint8(pcm[qsizetype(2 * i + 1)]) << 8);
        ASSERT_EQ(samples[i], float(v) / 32768.0f) << "sample " << i;
    }
}

} // namespace
