#include "control/ltccapture.h"
#include "control/ltcreader.h"
#include "control/ltcsynth.h"

#include "controltestapp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{

// An input that plays a prepared stereo buffer (timecode on the right channel) and then waits.
class FakeCapture : public LtcCapture
{
public:
    struct Shared {
        std::vector<float> stereo;
        std::atomic<long long> at{0};
        std::atomic<bool> closed{false};
        bool missing = false;
        // Silence after the tape, then nothing: the input goes quiet.
        long long silenceFrames = 48000 * 3 / 2;
        std::mutex mutex;
        std::condition_variable never;
    };
    explicit FakeCapture(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
    QVariantList devices() override
    {
        return {QVariantMap{{QStringLiteral("name"), QStringLiteral("Null Output Monitor")},
                            {QStringLiteral("id"), QStringLiteral("null.monitor")}}};
    }
    bool open(const QString &id, LtcCaptureFormat *format, QString *deviceName, bool *missing,
              QString *) override
    {
        if (m_s->missing && !id.isEmpty()) {
            *missing = true;
            return false;
        }
        format->sampleRate = 48000;
        format->channels = 2;
        *deviceName = QStringLiteral("Null Output Monitor");
        return true;
    }
    long long read(float *out, long long maxFrames, int timeoutMs) override
    {
        const long long total = (long long)m_s->stereo.size() / 2;
        const long long at = m_s->at.load();
        const long long n = std::min(maxFrames, total - at);
        if (n <= 0) {
            if (at - total < m_s->silenceFrames) {
                std::fill(out, out + maxFrames * 2, 0.0f);
                m_s->at.store(at + maxFrames);
                return maxFrames;
            }
            std::unique_lock lock(m_s->mutex);
            m_s->never.wait_for(lock, std::chrono::milliseconds(timeoutMs));
            return 0;
        }
        std::copy(m_s->stereo.begin() + at * 2, m_s->stereo.begin() + (at + n) * 2, out);
        m_s->at.store(at + n);
        return n;
    }
    void close() override { m_s->closed.store(true); }

private:
    std::shared_ptr<Shared> m_s;
};

class LtcReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureControlTestApp(); }
    void TearDown() override { setLtcCaptureFactory(nullptr); }
};

TEST_F(LtcReaderTest, GainAndChannelAreClampedAndAlwaysAnnounced)
{
    LtcReader r;
    int changes = 0;
    QObject::connect(&r, &LtcReader::changed, &r, [&] { ++changes; });
    r.setGain(9);
    EXPECT_EQ(r.gain(), 4.0);
    r.setGain(4);
    EXPECT_EQ(changes, 2) << "the same value again is announced again";
    r.setGain(-1);
    EXPECT_EQ(r.gain(), 0.0);
    r.setChannel(40);
    EXPECT_EQ(r.channel(), 31);
    r.setChannel(-3);
    EXPECT_EQ(r.channel(), 0);
}

TEST_F(LtcReaderTest, WithoutCaptureItSaysSoAndDoesNotRun)
{
    LtcReader r;
    EXPECT_TRUE(r.devices().isEmpty());
    r.start(QString());
    r.stop();
    EXPECT_FALSE(r.running());
    EXPECT_EQ(r.state(), 0);
}

TEST_F(LtcReaderTest, BuffersDecodeTheChosenChannelAndShowTheLevel)
{
    LtcSynthOptions o;
    o.fps = 30;
    TimecodeFields t{1, 2, 3, 4};
    int pol = 1;
    std::vector<float> mono;
    synthLtcSamples(mono, t, 20, o, pol);
    std::vector<float> three;
    for (float x : mono) {
        three.push_back(x);
        three.push_back(0.0f);
        three.push_back(0.3f);
    }
    LtcReader r;
    r.setSampleRate(48000);
    r.setChannel(0);
    r.feedLtcBuffer(three.data(), (long long)mono.size(), 3);
    EXPECT_EQ(r.state(), 2);
    EXPECT_EQ(r.fps(), 30);
    EXPECT_GT(r.level(), 0.7);
    EXPECT_TRUE(r.tc().startsWith(QStringLiteral("01:02:03:")));
    // Another channel starts the decoder afresh: that one carries no timecode.
    r.setChannel(1);
    r.feedLtcBuffer(three.data(), (long long)mono.size(), 3);
    EXPECT_EQ(r.state(), 0);
    r.setGain(0);
    r.setChannel(0);
    r.feedLtcBuffer(three.data(), (long long)mono.size(), 3);
    EXPECT_EQ(r.state(), 0) << "no gain, no signal";
}

TEST_F(LtcReaderTest, MissingInputNeverFallsBackToTheDefault)
{
    auto shared = std::make_shared<FakeCapture::Shared>();
    shared->missing = true;
    setLtcCaptureFactory([shared] { return std::make_unique<FakeCapture>(shared); });
    LtcReader r;
    r.start(QStringLiteral("gone.monitor"));
    r.stop();
    EXPECT_FALSE(r.running());
    EXPECT_EQ(r.deviceName(), QStringLiteral("(selected input not available)"));
}

TEST_F(LtcReaderTest, CapturedChannelLocksAndChasesTheTape)
{
    auto shared = std::make_shared<FakeCapture::Shared>();
    LtcSynthOptions o;
    TimecodeFields t{9, 59, 58, 0};
    int pol = 1;
    std::vector<float> mono;
    synthLtcSamples(mono, t, 60, o, pol);
    for (float x : mono) {
        shared->stereo.push_back(0.01f); // the left channel carries no timecode
        shared->stereo.push_back(x);
    }
    setLtcCaptureFactory([shared] { return std::make_unique<FakeCapture>(shared); });
    LtcReader r;
    r.setChannel(5); // above the input's count: the last channel
    EXPECT_EQ(r.devices().size(), 1);
    r.start(QString());
    const long long end = (long long)shared->stereo.size() / 2 + shared->silenceFrames;
    ASSERT_TRUE(processEventsUntil([&] { return shared->at.load() >= end && r.state() == 0; }));
    EXPECT_TRUE(r.running());
    EXPECT_EQ(r.channels(), 2);
    EXPECT_EQ(r.deviceName(), QStringLiteral("Null Output Monitor"));
    EXPECT_EQ(r.fps(), 25);
    // The tape ends inside 10:00:00:09, whose sync word never completes.
    EXPECT_EQ(r.tc(), QStringLiteral("10:00:00:08"));
    EXPECT_NEAR(r.seconds(), 36000.32, 1e-9);
    r.stop();
    EXPECT_FALSE(r.running());
    EXPECT_TRUE(shared->closed.load());
}

} // namespace
