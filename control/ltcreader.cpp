#include "control/ltcreader.h"

#include "control/ltccapture.h"
#include "control/mtccodec.h"

#include <algorithm>
#include <vector>

ZM_QML_TYPE(LtcReader);

namespace
{
const char *stateName(int state)
{
    return state == 2 ? "LOCK" : state == 1 ? "FREEWHEEL" : "NO TC";
}
constexpr long long kPacketFrames = 1024;
} // namespace

LtcReader::LtcReader(QObject *parent) : QObject(parent)
{
    m_status.setInterval(kStatusIntervalMs);
    connect(&m_status, &QTimer::timeout, this, &LtcReader::statusTick);
    m_status.start();
}

LtcReader::~LtcReader()
{
    m_stopRequested.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

QString LtcReader::tc() const
{
    return timecodeText(m_packed.load());
}

QString LtcReader::deviceName() const
{
    std::lock_guard lock(m_nameMutex);
    return m_deviceName;
}

void LtcReader::setGain(double gain)
{
    m_gain.store(std::clamp(gain, 0.0, 4.0));
    emit changed();
}

void LtcReader::setChannel(int channel)
{
    m_channel.store(std::clamp(channel, 0, 31));
    emit changed();
}

QVariantList LtcReader::devices() const
{
    auto capture = makeLtcCapture();
    return capture ? capture->devices() : QVariantList();
}

void LtcReader::start(const QString &id)
{
    stop();
    m_state.store(0);
    m_decoder.reset();
    emit changed();
    m_stopRequested.store(false);
    m_thread = std::thread([this, id] { captureThread(id); });
}

void LtcReader::stop()
{
    m_stopRequested.store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_state.store(0);
    emit changed();
}

void LtcReader::setSampleRate(int rate)
{
    m_decoder.reset(rate);
}

void LtcReader::resetLtcDecoder()
{
    m_decoder.reset();
}

void LtcReader::feedLtcSample(float x)
{
    if (m_decoder.feed(x, float(m_gain.load(std::memory_order_relaxed))))
        publishAccepted();
    else if (m_decoder.fps() != m_fps.load(std::memory_order_relaxed))
        m_fps.store(m_decoder.fps());
}

void LtcReader::publishAccepted()
{
    m_fps.store(m_decoder.fps());
    m_seconds.store(m_decoder.seconds());
    m_packed.store(m_decoder.packed());
}

void LtcReader::feedLtcBuffer(const float *interleaved, long long frames, int channels)
{
    if (channels < 1)
        channels = 1;
    const int wanted = m_channel.load();
    if (wanted != m_decodedChannel) {
        m_decodedChannel = wanted;
        m_decoder.reset();
    }
    const int ch = std::min(wanted, channels - 1);
    const float gain = float(m_gain.load());
    for (long long i = 0; i < frames; ++i) {
        const float x = interleaved ? interleaved[i * channels + ch] : 0.0f;
        if (m_decoder.feed(x, gain))
            publishAccepted();
        else if (m_decoder.fps() != m_fps.load(std::memory_order_relaxed))
            m_fps.store(m_decoder.fps());
    }
    afterPacket();
}

void LtcReader::afterPacket()
{
    const int state = m_decoder.state();
    m_state.store(state);
    m_level.store(m_decoder.envelope());
    const long long n = m_decoder.samples();
    if (n - m_statsFrom < m_decoder.sampleRate())
        return;
    m_statsFrom = n;
    if (state != m_loggedState) {
        const LtcDecoder::Stats &s = m_decoder.stats();
        qInfo("[ltc] %s peak=%.3f edges/s=%lld bitPeriod=%.1f fps=%d acc=%lld rej=%lld tc=%s",
              stateName(state), double(s.peak), s.transitions, m_decoder.bitPeriod(), m_fps.load(),
              s.accepted, s.rejected, qUtf8Printable(tc()));
    }
    m_loggedState = state;
    m_decoder.clearStats();
}

void LtcReader::captureThread(QString id)
{
    auto capture = makeLtcCapture();
    LtcCaptureFormat format;
    QString name;
    bool missing = false;
    QString error;
    if (!capture) {
        qWarning("[ltc] no audio capture is connected to the LTC reader in this build");
        qWarning("[ltc] capture init FAILED");
        m_running.store(false);
        m_state.store(0);
        return;
    }
    if (!capture->open(id, &format, &name, &missing, &error)) {
        if (missing && !id.isEmpty()) {
            {
                std::lock_guard lock(m_nameMutex);
                m_deviceName = QStringLiteral("(selected input not available)");
            }
            qWarning("[ltc] the selected LTC input is not available - NOT falling back to the "
                     "system default");
        }
        qWarning("[ltc] capture init FAILED");
        m_running.store(false);
        m_state.store(0);
        return;
    }
    {
        std::lock_guard lock(m_nameMutex);
        m_deviceName = name;
    }
    const int channels = format.channels > 0 ? format.channels : 1;
    m_channels.store(channels);
    m_decoder.reset(format.sampleRate);
    m_decodedChannel = m_channel.load();
    m_statsFrom = m_decoder.samples();
    m_running.store(true);
    m_state.store(0);
    qInfo("[ltc] capture RUNNING %s rate %d ch %d float 32 bit", qUtf8Printable(name),
          format.sampleRate, channels);
    std::vector<float> buffer(size_t(kPacketFrames * channels));
    while (!m_stopRequested.load()) {
        const long long got = capture->read(buffer.data(), kPacketFrames, 2);
        if (got < 0)
            break;
        if (got == 0)
            continue;
        feedLtcBuffer(buffer.data(), got, channels);
    }
    capture->close();
    m_running.store(false);
    m_state.store(0);
    qInfo("[ltc] capture STOPPED");
}

void LtcReader::statusTick()
{
    if (m_running.load()) {
        emit changed();
        m_emittedState = m_state.load();
        m_emittedPacked = m_packed.load();
        return;
    }
    const int s = m_state.load();
    const uint32_t p = m_packed.load();
    if (s != m_emittedState || p != m_emittedPacked) {
        m_emittedState = s;
        m_emittedPacked = p;
        emit changed();
    }
}
