#include "platform/audio/audiobackend.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace
{

// Server answers come within milliseconds; a server that hangs must not hang the caller.
constexpr auto answerTimeout = std::chrono::seconds(3);

// One server connection on its own threaded main loop, shared by the backend and its streams.
struct PulseConnection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;

    ~PulseConnection()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    struct Lock {
        pa_threaded_mainloop *loop;
        explicit Lock(pa_threaded_mainloop *l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
    };

    // Polls `done` with the lock held between looks, up to the answer timeout.
    bool waitFor(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pa_threaded_mainloop_unlock(loop);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            pa_threaded_mainloop_lock(loop);
        }
        return true;
    }

    bool contextReady() const { return pa_context_get_state(context) == PA_CONTEXT_READY; }

    // Runs an operation to its end; false when it fails or never ends.
    bool finish(pa_operation *op)
    {
        if (!op)
            return false;
        const bool done =
            waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }
};

struct DeviceInfo {
    std::string name;
    std::string description;
    int rate = 0;
    int channels = 0;
};

struct DeviceList {
    std::vector<DeviceInfo> devices;
};

void onSink(pa_context *, const pa_sink_info *info, int eol, void *user)
{
    if (eol || !info)
        return;
    static_cast<DeviceList *>(user)->devices.push_back(
        {info->name ? info->name : "", info->description ? info->description : "",
         int(info->sample_spec.rate), int(info->sample_spec.channels)});
}

void onSource(pa_context *, const pa_source_info *info, int eol, void *user)
{
    if (eol || !info)
        return;
    static_cast<DeviceList *>(user)->devices.push_back(
        {info->name ? info->name : "", info->description ? info->description : "",
         int(info->sample_spec.rate), int(info->sample_spec.channels)});
}

void onServer(pa_context *, const pa_server_info *info, void *user)
{
    auto *out = static_cast<std::pair<std::string, std::string> *>(user);
    if (info) {
        out->first = info->default_sink_name ? info->default_sink_name : "";
        out->second = info->default_source_name ? info->default_source_name : "";
    }
}

std::vector<DeviceInfo> listDevices(PulseConnection &c, AudioFlow flow)
{
    DeviceList list;
    PulseConnection::Lock lock(c.loop);
    if (!c.contextReady())
        return {};
    pa_operation *op = flow == AudioFlow::Render
                           ? pa_context_get_sink_info_list(c.context, &onSink, &list)
                           : pa_context_get_source_info_list(c.context, &onSource, &list);
    if (!c.finish(op))
        return {};
    return list.devices;
}

class PulseClient final : public AudioClient
{
public:
    PulseClient(std::shared_ptr<PulseConnection> c, AudioFlow flow, DeviceInfo device)
        : m_c(std::move(c)), m_flow(flow), m_device(std::move(device))
    {
    }

    ~PulseClient() override
    {
        PulseConnection::Lock lock(m_c->loop);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }

    bool mixFormat(AudioStreamFormat *format) override
    {
        if (m_device.rate <= 0 || m_device.channels <= 0)
            return false;
        format->sampleRate = m_device.rate;
        format->channels = m_device.channels;
        format->isFloat = true;
        format->bitsPerSample = 32;
        return true;
    }

    bool initialize(const AudioStreamFormat &format, int bufferMs) override
    {
        PulseConnection::Lock lock(m_c->loop);
        if (!m_c->contextReady() || m_stream)
            return false;
        m_frameBytes = format.channels * int(sizeof(float));
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(format.sampleRate),
                            uint8_t(format.channels)};
        pa_channel_map map;
        if (!pa_channel_map_init_auto(&map, unsigned(format.channels), PA_CHANNEL_MAP_DEFAULT))
            pa_channel_map_init_extend(&map, unsigned(format.channels), PA_CHANNEL_MAP_DEFAULT);
        m_stream = pa_stream_new(
            m_c->context, m_flow == AudioFlow::Render ? "ZOMO output" : "ZOMO input", &spec, &map);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream *, void *l) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0);
            },
            m_c->loop);
        if (m_flow == AudioFlow::Render)
            pa_stream_set_underflow_callback(
                m_stream,
                [](pa_stream *, void *self) {
                    static_cast<PulseClient *>(self)->m_underruns.fetch_add(1);
                },
                this);
        const uint32_t bytes = uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &spec));
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = m_flow == AudioFlow::Render ? bytes : uint32_t(-1);
        // No prebuffering on output: a stream that runs dry would otherwise stop until a whole
        // buffer is queued again and play everything after that late (20-60 ms per dry spell
        // measured); without it the server's clock runs on and later sound lands near its time.
        // The stream starts corked and start() uncorks it, as a stream without prebuffering
        // needs.
        attr.prebuf = m_flow == AudioFlow::Render ? 0 : uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = m_flow == AudioFlow::Capture ? bytes : uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                             PA_STREAM_DONT_MOVE);
        const int rc =
            m_flow == AudioFlow::Render
                ? pa_stream_connect_playback(m_stream, m_device.name.c_str(), &attr, flags, nullptr,
                                             nullptr)
                : pa_stream_connect_record(m_stream, m_device.name.c_str(), &attr, flags);
        if (rc < 0)
            return false;
        if (!m_c->waitFor([this] {
                const auto s = pa_stream_get_state(m_stream);
                return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
            }))
            return false;
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return false;
        if (const pa_buffer_attr *got = pa_stream_get_buffer_attr(m_stream))
            m_bufferFrames = int((m_flow == AudioFlow::Render ? got->tlength : got->fragsize) /
                                 uint32_t(m_frameBytes));
        m_buffer.assign(size_t(std::max(m_bufferFrames, 1)) * size_t(format.channels), 0.0f);
        return true;
    }

    int bufferFrames() override { return m_bufferFrames > 0 ? m_bufferFrames : -1; }
    bool openService() override { return m_stream != nullptr; }

    bool start() override { return cork(false); }
    void stop() override { cork(true); }

    std::string friendlyName() override { return m_device.description; }

    bool queuedFrames(int *frames) override
    {
        PulseConnection::Lock lock(m_c->loop);
        if (!streamReady())
            return false;
        const size_t writable = pa_stream_writable_size(m_stream);
        if (writable == size_t(-1))
            return false;
        *frames = std::max(0, m_bufferFrames - int(writable / size_t(m_frameBytes)));
        return true;
    }

    void *acquireBuffer(int frames) override
    {
        if (frames <= 0)
            return nullptr;
        {
            PulseConnection::Lock lock(m_c->loop);
            if (!streamReady())
                return nullptr;
        }
        const size_t need = size_t(frames) * size_t(m_frameBytes) / sizeof(float);
        if (m_buffer.size() < need)
            m_buffer.resize(need);
        return m_buffer.data();
    }

    bool releaseBuffer(int frames, bool silent) override
    {
        const size_t bytes = size_t(frames) * size_t(m_frameBytes);
        if (silent)
            std::memset(m_buffer.data(), 0, std::min(bytes, m_buffer.size() * sizeof(float)));
        PulseConnection::Lock lock(m_c->loop);
        if (!streamReady())
            return false;
        return pa_stream_write(m_stream, m_buffer.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    }

    int underruns() override { return m_underruns.load(); }

    bool nextPacketFrames(int *frames) override
    {
        PulseConnection::Lock lock(m_c->loop);
        if (!streamReady())
            return false;
        const size_t readable = pa_stream_readable_size(m_stream);
        if (readable == size_t(-1))
            return false;
        *frames = int(readable / size_t(m_frameBytes));
        return true;
    }

    bool readPacket(const void **data, int *frames, bool *silent) override
    {
        PulseConnection::Lock lock(m_c->loop);
        if (!streamReady())
            return false;
        const void *bytes = nullptr;
        size_t size = 0;
        if (pa_stream_peek(m_stream, &bytes, &size) < 0)
            return false;
        m_peeked = size > 0;
        *data = bytes;
        *frames = int(size / size_t(m_frameBytes));
        *silent = !bytes; // a hole in the recording
        return true;
    }

    void releasePacket(int) override
    {
        PulseConnection::Lock lock(m_c->loop);
        if (m_peeked && streamReady())
            pa_stream_drop(m_stream);
        m_peeked = false;
    }

private:
    bool streamReady() const
    {
        return m_stream && m_c->contextReady() && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    bool cork(bool on)
    {
        PulseConnection::Lock lock(m_c->loop);
        if (!streamReady())
            return false;
        return m_c->finish(pa_stream_cork(m_stream, on ? 1 : 0, nullptr, nullptr));
    }

    std::shared_ptr<PulseConnection> m_c;
    AudioFlow m_flow;
    DeviceInfo m_device;
    pa_stream *m_stream = nullptr;
    int m_frameBytes = 8;
    int m_bufferFrames = 0;
    std::vector<float> m_buffer;
    bool m_peeked = false;
    std::atomic<int> m_underruns{0};
};

class PulseBackend final : public AudioBackend
{
public:
    bool connect(std::string *error) override
    {
        auto c = std::make_shared<PulseConnection>();
        c->loop = pa_threaded_mainloop_new();
        if (!c->loop) {
            *error = "no main loop";
            return false;
        }
        c->context = pa_context_new(pa_threaded_mainloop_get_api(c->loop), "ZOMO");
        if (!c->context) {
            *error = "no context";
            return false;
        }
        pa_context_set_state_callback(
            c->context,
            [](pa_context *, void *l) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0);
            },
            c->loop);
        // The server named by PULSE_SERVER or the user's own; never one started for us.
        if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            *error = pa_strerror(pa_context_errno(c->context));
            return false;
        }
        if (pa_threaded_mainloop_start(c->loop) < 0) {
            *error = "main loop did not start";
            return false;
        }
        PulseConnection::Lock lock(c->loop);
        const bool answered = c->waitFor([&c] {
            const auto s = pa_context_get_state(c->context);
            return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
        });
        if (!answered || !c->contextReady()) {
            *error = answered ? pa_strerror(pa_context_errno(c->context)) : "Timeout";
            return false;
        }
        m_c = std::move(c);
        return true;
    }

    std::vector<AudioEndpoint> endpoints(AudioFlow flow) override
    {
        std::vector<AudioEndpoint> list;
        if (!m_c)
            return list;
        const std::string fallback = defaultEndpoint(flow);
        for (const DeviceInfo &d : listDevices(*m_c, flow))
            list.push_back({d.name, d.description, d.name == fallback});
        return list;
    }

    std::string defaultEndpoint(AudioFlow flow) override
    {
        if (!m_c)
            return {};
        std::pair<std::string, std::string> names;
        {
            PulseConnection::Lock lock(m_c->loop);
            if (!m_c->contextReady() ||
                !m_c->finish(pa_context_get_server_info(m_c->context, &onServer, &names)))
                return {};
        }
        const std::string &name = flow == AudioFlow::Render ? names.first : names.second;
        // A server whose default vanished answers a stale name; only a listed device counts.
        for (const DeviceInfo &d : listDevices(*m_c, flow)) {
            if (d.name == name)
                return name;
        }
        const auto all = listDevices(*m_c, flow);
        return all.empty() ? std::string() : all.front().name;
    }

    bool hasEndpoint(AudioFlow flow, const std::string &id) override
    {
        if (!m_c || id.empty())
            return false;
        for (const DeviceInfo &d : listDevices(*m_c, flow)) {
            if (d.name == id)
                return true;
        }
        return false;
    }

    std::unique_ptr<AudioClient> activate(AudioFlow flow, const std::string &id) override
    {
        if (!m_c)
            return nullptr;
        for (DeviceInfo &d : listDevices(*m_c, flow)) {
            if (d.name == id)
                return std::make_unique<PulseClient>(m_c, flow, std::move(d));
        }
        return nullptr;
    }

private:
    std::shared_ptr<PulseConnection> m_c;
};

} // namespace

std::unique_ptr<AudioBackend> makePulseAudioBackend()
{
    return std::make_unique<PulseBackend>();
}
