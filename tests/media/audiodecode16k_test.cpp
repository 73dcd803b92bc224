#include "audiotesthelpers.h"
#include "testclips.h"

#include "media/audiodecode16k.h"
#include "media/audiotrackdecoder.h"
#include "media/reloadgeneration.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

TEST(AudioDecode16k, ReloadTagsComeOffOnlyWhenDigitsEndThePath)
{
    const struct {
        const char *in, *out;
    } rows[] = {
        {"a.wav#g12", "a.wav"},
        {"a.wav#g", "a.wav#g"},
        {"a.wav#g1x", "a.wav#g1x"},
        {"#g5", ""},
        {"x#g1/b#g2", "x#g1/b"},
        {"#", "#"},
        {"", ""},
        {"dir#g7/a.wav", "dir#g7/a.wav"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(stripReloadGeneration(QByteArray(r.in)), QByteArray(r.out)) << r.in;
}

TEST(AudioDecode16k, ErrorsNameTheFileAndLeaveTheBufferEmpty)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.wav"));
    ASSERT_TRUE(writeFile(junk, QByteArray(300, 'x')));
    TestClips clips;
    ASSERT_TRUE(clips.ok());
    const QString picture =
        clips.make(QStringLiteral("still.png"),
                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=c=red:s=16x16:d=1"), QStringLiteral("-frames:v"),
                    QStringLiteral("1")});
    ASSERT_FALSE(picture.isEmpty());
    // A damaged header claiming 537 MHz: no resampling from there, it would take seconds and
    // gigabytes.
    const QString absurd = dir.filePath(QStringLiteral("absurd.wav"));
    const QByteArray absurdBytes = wavBytes(std::vector<float>(64, 0.5f), 536919936, 2);
    ASSERT_TRUE(writeFile(absurd, absurdBytes));
    AudioTrackDecoder track(48000, 2);
    EXPECT_EQ(track.openBytes(reinterpret_cast<const uint8_t *>(absurdBytes.constData()),
                              size_t(absurdBytes.size()), 1.0),
              AudioTrackDecoder::Opened::NoAudio);
    const struct {
        QString path;
        QString error;
    } rows[] = {
        {dir.filePath(QStringLiteral("missing.wav")), QStringLiteral("cannot open missing.wav")},
        {junk, QStringLiteral("cannot open junk.wav")},
        {picture, QStringLiteral("still.png has no audio")},
        {absurd, QStringLiteral("no decoder for the audio of absurd.wav")},
    };
    for (const auto &r : rows) {
        std::vector<float> samples(10, 1.0f);
        QString error;
        EXPECT_FALSE(decodeAudio16kMono(r.path, samples, error));
        EXPECT_EQ(error, r.error);
        EXPECT_TRUE(samples.empty());
    }
    std::atomic<bool> cancel{true};
    std::vector<float> samples;
    QString error;
    EXPECT_FALSE(decodeAudio16kMono(picture, samples, error, &cancel));
    EXPECT_EQ(error, QStringLiteral("cancelled"));
}

TEST(AudioDecode16k, ATaggedPathOpensItsFileAndSamplesLandByTimestamp)
{
    TestClips clips;
    ASSERT_TRUE(clips.ok());
    // One second of a 1 kHz tone at 48 kHz with the frames between 0.4 s and 0.6 s left out;
    // the kept frames keep their timestamps.
    const QString gapped =
        clips.make(QStringLiteral("gap.mka"),
                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=1"),
                    QStringLiteral("-af"), QStringLiteral("aselect='not(between(t,0.4,0.6))'"),
                    QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    ASSERT_FALSE(gapped.isEmpty());
    std::vector<float> samples;
    QString error;
    ASSERT_TRUE(decodeAudio16kMono(gapped + QStringLiteral("#g3"), samples, error))
        << error.toStdString();
    EXPECT_NEAR(double(samples.size()), 16000.0, 400.0) << "the gap is kept as time";
    const auto rms = [&](double from, double to) {
        double sum = 0;
        const size_t a = size_t(from * 16000), b = std::min(samples.size(), size_t(to * 16000));
        for (size_t i = a; i < b; ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(std::max<size_t>(1, b - a)));
    };
    EXPECT_GT(rms(0.1, 0.35), 0.05);
    EXPECT_LT(rms(0.45, 0.55), 1e-4) << "silence where no frame was";
    EXPECT_GT(rms(0.65, 0.9), 0.05);
}
