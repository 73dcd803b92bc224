#include "control/audioltccapture.h"

#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
// The Part's reader waits 2 ms between looks; a server has no blocking read here.
constexpr auto pollInterval = std::chrono::milliseconds(1);

int32_t readInt24(const unsigned char *p)
{
    int32_t v = int32_t(p[0]) | (int32_t(p[1]) << 8) | (int32_t(p[2]) << 16);
    if (v & 0x800000)
        v |= ~0xffffff;
    return v;
}
} // namespace

AudioLtcCapture::AudioLtcCapture(AudioBackendFactory backend) : m_makeBackend(backend) {}

AudioLtcCapture::~AudioLtcCapture()
{
    close();
}

QVariantList AudioLtcCapture::devices()
{
    QVariantList list;
    std::unique_ptr<AudioBackend> backend = m_makeBackend ? m_makeBackend() : nullptr;
    std::string error;
    if (!backend || !backend->connect(&error))
        return list;
    for (const AudioEndpoint &e : backend->endpoints(AudioFlow::Capture)) {
        const QString name = QString::fromStdString(e.name);
        list.append(
            QVariantMap{{QStringLiteral("name"), name.isEmpty() ? QStringLiteral("(input)") : name},
                        {QStringLiteral("id"), QString::fromStdString(e.id)}});
    }
    return list;
}

bool AudioLtcCapture::open(const QString &id, LtcCaptureFormat *format, QString *deviceName,
                           bool *missing, QString *error)
{
    close();
    *missing = false;
    const auto fail = [this, error](const QString &why) {
        *error = why;
        m_client.reset();
        m_backend.reset();
        return false;
    };
    m_backend = m_makeBackend ? m_makeBackend() : nullptr;
    std::string serverError;
    if (!m_backend)
        return fail(QStringLiteral("no sound server in this build"));
    if (!m_backend->connect(&serverError))
        return fail(QStringLiteral("sound server: %1").arg(QString::fromStdString(serverError)));
    std::string endpoint = id.toStdString();
    if (endpoint.empty()) {
        endpoint = m_backend->defaultEndpoint(AudioFlow::Capture);
        if (endpoint.empty())
            return fail(QStringLiteral("the sound server has no capture input"));
    } else if (!m_backend->hasEndpoint(AudioFlow::Capture, endpoint)) {
        // Never the default in its place: the show would chase whatever that input hears.
        *missing = true;
        return fail(QStringLiteral("input %1 is not present").arg(id));
    }
    m_client = m_backend->activate(AudioFlow::Capture, endpoint);
    if (!m_client)
        return fail(QStringLiteral("the input cannot be opened"));
    AudioStreamFormat mix;
    if (!m_client->mixFormat(&mix) || mix.sampleRate <= 0)
        return fail(QStringLiteral("the input has no format"));
    if (mix.channels <= 0)
        mix.channels = 1;
    if (!m_client->initialize(mix, kBufferMs) || !m_client->openService() || !m_client->start())
        return fail(QStringLiteral("the input did not start"));
    m_format = mix;
    format->sampleRate = mix.sampleRate;
    format->channels = mix.channels;
    const QString name = QString::fromStdString(m_client->friendlyName());
    *deviceName = name.isEmpty() ? QString::fromStdString(endpoint) : name;
    return true;
}

void AudioLtcCapture::appendPacket(const void *data, int frames, bool silent)
{
    const size_t count = size_t(frames) * size_t(m_format.channels);
    const size_t at = m_pending.size();
    m_pending.resize(at + count, 0.0f);
    if (silent || !data)
        return;
    float *out = m_pending.data() + at;
    if (m_format.isFloat) {
        std::memcpy(out, data, count * sizeof(float));
        return;
    }
    const auto *bytes = static_cast<const unsigned char *>(data);
    switch (m_format.bitsPerSample) {
    case 16:
        for (size_t i = 0; i < count; ++i) {
            int16_t v;
            std::memcpy(&v, bytes + i * 2, 2);
            out[i] = float(v) / 32768.0f;
        }
        break;
    case 24:
        for (size_t i = 0; i < count; ++i)
            out[i] = float(readInt24(bytes + i * 3)) / 8388608.0f;
        break;
    case 32:
        for (size_t i = 0; i < count; ++i) {
            int32_t v;
            std::memcpy(&v, bytes + i * 4, 4);
            out[i] = float(double(v) / 2147483648.0);
        }
        break;
    default:
        break; // other widths read as silence
    }
}

bool AudioLtcCapture::drainPackets()
{
    for (;;) {
        int frames = 0;
        if (!m_client->nextPacketFrames(&frames))
            return false;
        if (frames == 0)
            return true;
        const void *data = nullptr;
        bool silent = false;
        if (!m_client->readPacket(&data, &frames, &silent))
            return false;
        if (frames > 0)
            appendPacket(data, frames, silent);
        m_client->releasePacket(frames);
        if (frames == 0)
            return true;
    }
}

long long AudioLtcCapture::read(float *interleaved, long long maxFrames, int timeoutMs)
{
    if (!m_client)
        return -1;
    const int ch = m_format.channels;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_pendingAt >= m_pending.size()) {
        m_pending.clear();
        m_pendingAt = 0;
        if (!drainPackets())
            return -1;
        if (!m_pending.empty())
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(pollInterval);
    }
    const long long waiting = (long long)(m_pending.size() - m_pendingAt) / ch;
    const long long n = std::min(waiting, maxFrames);
    std::copy_n(m_pending.begin() + std::ptrdiff_t(m_pendingAt), size_t(n * ch), interleaved);
    m_pendingAt += size_t(n * ch);
    return n;
}

void AudioLtcCapture::close()
{
    if (m_client)
        m_client->stop();
    m_client.reset();
    m_backend.reset();
    m_pending.clear();
    m_pendingAt = 0;
}
