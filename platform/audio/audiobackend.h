#pragma once

#include <memory>
#include <string>
#include <vector>

// The sound server as the audio engine sees it: endpoints listed by flow, an activated client
// per stream, and the calls of one render or capture period. The engine drives these in a fixed
// order and names the step that failed; a backend only answers.

enum class AudioFlow { Render, Capture };

struct AudioEndpoint {
    std::string id;   // stable device id (the server's sink or source name)
    std::string name; // friendly name, empty when the device has none
    bool isDefault = false;
};

struct AudioStreamFormat {
    int sampleRate = 48000;
    int channels = 2;
    bool isFloat = true; // 32-bit float samples interleaved by channel
    int bitsPerSample = 32;
    int blockAlign() const { return channels * bitsPerSample / 8; }
};

// One activated stream on one endpoint.
class AudioClient
{
public:
    virtual ~AudioClient() = default;

    virtual bool mixFormat(AudioStreamFormat *format) = 0;
    virtual bool initialize(const AudioStreamFormat &format, int bufferMs) = 0;
    virtual int bufferFrames() = 0; // negative when unknown
    // The render or capture service of the initialised stream.
    virtual bool openService() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual std::string friendlyName() = 0;

    // Render: frames queued and not yet played; a buffer of `frames` to fill, then released with
    // the frames written (silent: the device plays zeros whatever the buffer holds).
    virtual bool queuedFrames(int *frames) = 0;
    virtual void *acquireBuffer(int frames) = 0;
    virtual bool releaseBuffer(int frames, bool silent) = 0;
    // Times the render stream ran dry since it started.
    virtual int underruns() = 0;

    // Capture: the next packet's frame count (0: none yet), the packet itself, its release.
    virtual bool nextPacketFrames(int *frames) = 0;
    virtual bool readPacket(const void **data, int *frames, bool *silent) = 0;
    virtual void releasePacket(int frames) = 0;
};

// The connection to the sound server ("device enumerator").
class AudioBackend
{
public:
    virtual ~AudioBackend() = default;

    // Reaches the server; false with the server's own error text when it cannot.
    virtual bool connect(std::string *error) = 0;
    virtual std::vector<AudioEndpoint> endpoints(AudioFlow flow) = 0;
    virtual std::string defaultEndpoint(AudioFlow flow) = 0;
    virtual bool hasEndpoint(AudioFlow flow, const std::string &id) = 0;
    // Null when no client can be activated on the endpoint.
    virtual std::unique_ptr<AudioClient> activate(AudioFlow flow, const std::string &id) = 0;
};

using AudioBackendFactory = std::unique_ptr<AudioBackend> (*)();

// The sound server of this platform (PulseAudio's protocol; PipeWire's server answers it too).
std::unique_ptr<AudioBackend> makePulseAudioBackend();
