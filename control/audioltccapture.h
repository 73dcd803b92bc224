#pragma once

#include "control/ltccapture.h"
#include "platform/audio/audiobackend.h"

#include <memory>
#include <vector>

// LTC capture from a capture endpoint of the sound server: an endpoint's id is its source name,
// its name the source's description, and no id means the server's default source. Samples come
// as 32-bit float at the source's own rate and channel count.
class AudioLtcCapture final : public LtcCapture
{
public:
    explicit AudioLtcCapture(AudioBackendFactory backend);
    ~AudioLtcCapture() override;

    QVariantList devices() override;
    bool open(const QString &id, LtcCaptureFormat *format, QString *deviceName, bool *missing,
              QString *error) override;
    long long read(float *interleaved, long long maxFrames, int timeoutMs) override;
    void close() override;

    // The shortest buffer the server gives without dropping samples on a loaded machine.
    static constexpr int kBufferMs = 30;

private:
    // Moves the waiting packets into the pending samples; false when the stream has ended.
    bool drainPackets();
    void appendPacket(const void *data, int frames, bool silent);

    AudioBackendFactory m_makeBackend;
    std::unique_ptr<AudioBackend> m_backend;
    std::unique_ptr<AudioClient> m_client;
    AudioStreamFormat m_format;
    // Samples taken from the server and not yet handed out: a packet cannot be taken in part.
    std::vector<float> m_pending;
    size_t m_pendingAt = 0;
};
