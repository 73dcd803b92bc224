#include "platform/audio/fakeaudiobackend.h"

#include <algorithm>
#include <chrono>

namespace
{

class FakeClient final : public AudioClient
{
public:
    FakeClient(AudioFlow flow, std::string name) : m_flow(flow), m_name(std::move(name)) {}

    bool mixFormat(AudioStreamFormat *format) override
    {
        if (failsAt("mixFormat"))
            return false;
        std::lock_guard lock(server().mutex);
        *format = m_flow == AudioFlow::Render ? server().script.renderFormat
                                              : server().script.captureFormat;
        m_format = *format;
        return true;
    }
    bool initialize(const AudioStreamFormat &, int) override { return !failsAt("initialize"); }
    int bufferFrames() override
    {
        if (failsAt("bufferFrames"))
            return -1;
        std::lock_guard lock(server().mutex);
        m_bufferFrames = server().script.bufferFrames;
        return m_bufferFrames;
    }
    bool openService() override { return !failsAt("openService"); }
    bool start() override { return !failsAt("start"); }
    void stop() override {}
    std::string friendlyName() override
    {
        std::lock_guard lock(server().mutex);
        return server().script.friendlyName;
    }

    bool queuedFrames(int *frames) override
    {
        if (server().unplugged.load())
            return false;
        *frames = 0;
        if (server().paced.load()) {
            const long long now = nowNs();
            startPlaying(now);
            const long long played = (now - m_playStartNs) / 1000 * m_format.sampleRate / 1000000;
            if (m_writtenFrames > 0 && played > m_writtenFrames && !m_dry)
                server().underruns.fetch_add(1);
            m_dry = m_writtenFrames > 0 && played > m_writtenFrames;
            *frames = int(std::clamp<long long>(m_writtenFrames - played, 0, 1 << 30));
        }
        return true;
    }
    void *acquireBuffer(int frames) override
    {
        if (server().unplugged.load() || frames <= 0)
            return nullptr;
        m_buffer.assign(size_t(frames) * size_t(m_format.blockAlign()), 0);
        return m_buffer.data();
    }
    bool releaseBuffer(int frames, bool silent) override
    {
        FakeAudioServer &s = server();
        // The device plays from the first buffer it gets (the engine's priming).
        if (s.paced.load())
            startPlaying(nowNs());
        s.periods.fetch_add(1);
        s.releasedFrames.fetch_add(frames);
        m_writtenFrames += frames;
        if (silent) {
            s.silentReleases.fetch_add(1);
            return true;
        }
        if (!m_format.isFloat)
            return true;
        std::lock_guard lock(s.mutex);
        const auto *samples = reinterpret_cast<const float *>(m_buffer.data());
        const size_t count = size_t(frames) * size_t(m_format.channels);
        const size_t room = s.maxWritten > s.written.size() ? s.maxWritten - s.written.size() : 0;
        s.written.insert(s.written.end(), samples, samples + std::min(count, room));
        return true;
    }
    int underruns() override { return server().underruns.load(); }

    bool nextPacketFrames(int *frames) override
    {
        if (server().unplugged.load())
            return false;
        std::lock_guard lock(server().mutex);
        *frames = server().script.bufferFrames;
        return true;
    }
    bool readPacket(const void **data, int *frames, bool *silent) override
    {
        if (server().unplugged.load())
            return false;
        std::lock_guard lock(server().mutex);
        const auto &signal = server().captureSignal;
        const int ch = m_format.channels;
        const int n = server().script.bufferFrames;
        m_capture.assign(size_t(n) * size_t(ch), 0.0f);
        if (!signal.empty()) {
            for (size_t i = 0; i < m_capture.size(); ++i)
                m_capture[i] = signal[(m_capturePos + i) % signal.size()];
            m_capturePos = (m_capturePos + m_capture.size()) % signal.size();
        }
        *data = m_capture.data();
        *frames = n;
        *silent = false;
        return true;
    }
    void releasePacket(int) override {}

private:
    static FakeAudioServer &server() { return fakeAudioServer(); }
    static long long nowNs()
    {
        long long (*const clock)() = server().clock.load();
        return clock ? clock()
                     : std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    }
    void startPlaying(long long now)
    {
        if (!m_playing) {
            m_playing = true;
            m_playStartNs = now;
        }
    }
    bool failsAt(const char *step)
    {
        std::lock_guard lock(server().mutex);
        return (m_flow == AudioFlow::Render ? server().script.failRender
                                            : server().script.failCapture) == step;
    }

    AudioFlow m_flow;
    std::string m_name;
    AudioStreamFormat m_format;
    int m_bufferFrames = 0;
    std::vector<unsigned char> m_buffer;
    std::vector<float> m_capture;
    size_t m_capturePos = 0;
    long long m_writtenFrames = 0;
    long long m_playStartNs = 0;
    bool m_playing = false;
    bool m_dry = false;
};

class FakeBackend final : public AudioBackend
{
public:
    bool connect(std::string *error) override
    {
        FakeAudioServer &s = fakeAudioServer();
        s.connects.fetch_add(1);
        std::lock_guard lock(s.mutex);
        if (!s.script.serverUp)
            *error = s.script.serverError;
        return s.script.serverUp;
    }
    std::vector<AudioEndpoint> endpoints(AudioFlow flow) override
    {
        std::lock_guard lock(fakeAudioServer().mutex);
        return flow == AudioFlow::Render ? fakeAudioServer().script.render
                                         : fakeAudioServer().script.capture;
    }
    std::string defaultEndpoint(AudioFlow flow) override
    {
        for (const AudioEndpoint &e : endpoints(flow)) {
            if (e.isDefault)
                return e.id;
        }
        return {};
    }
    bool hasEndpoint(AudioFlow flow, const std::string &id) override
    {
        const auto list = endpoints(flow);
        return std::any_of(list.begin(), list.end(),
                           [&](const AudioEndpoint &e) { return e.id == id; });
    }
    std::unique_ptr<AudioClient> activate(AudioFlow flow, const std::string &id) override
    {
        {
            std::lock_guard lock(fakeAudioServer().mutex);
            const auto &fail = flow == AudioFlow::Render ? fakeAudioServer().script.failRender
                                                         : fakeAudioServer().script.failCapture;
            if (fail == "activate")
                return nullptr;
        }
        if (!hasEndpoint(flow, id))
            return nullptr;
        return std::make_unique<FakeClient>(flow, id);
    }
};

} // namespace

FakeAudioServer &fakeAudioServer()
{
    static FakeAudioServer server;
    return server;
}

std::unique_ptr<AudioBackend> makeFakeAudioBackend()
{
    return std::make_unique<FakeBackend>();
}
