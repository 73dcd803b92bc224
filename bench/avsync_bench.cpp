// A/V sync of deck audio against the picture. A clip with a white flash and a click on every whole
// second plays on deck "progA" of the compositor while the audio engine follows the deck through
// syncDeck every 33 ms, as the interface will. The flash is timed at its "prog" publish (a reader
// on a device of its own polls the registry and reads each new frame back); the click at the
// monitor of a private sound server's null sink, placed at the time it plays by the signed latency
// the server reports for the recording. Offsets are click minus flash: negative is sound early.
// Goals: at most 45 ms early and 125 ms late with lip-sync 0, lip-sync moves the click by its ms
// within 2 ms, and the offsets spread under 10 ms over 20 s.
// The engine runs 3 s before the deck starts, as it does from the interface's start-up; a deck
// that starts in the stream's first second, while the sound server may still be taking up the new
// stream, is measured apart and printed on its own line. Every dry spell of the output stream
// moves the sound after it; the underruns are counted per stretch.
#include "bake/bakeencoder.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "gpu/compshare.h"
#include "media/audioengine.h"
#include "media/audiotrack.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "tests/media/pulsedaemon.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int compW = 160;
constexpr int compH = 90;
constexpr int clipSeconds = 45;
constexpr int rate = 48000;
constexpr int lipSyncMs = 100;
// Seconds of the run: settling, 20 s measured at lip-sync 0, the switch, then the lip-sync run.
constexpr double firstFrom = 2.5, firstTo = 22.5, secondFrom = 25.5, secondTo = 36.5;
constexpr double lipSyncAt = 23.5, runEnd = 37.5;
// The engine's run before the deck starts, and the short run of a deck starting at once.
constexpr int warmUpMs = 3000;
constexpr double earlyRunEnd = 9.5;

double msOf(Clock::time_point t, Clock::time_point origin)
{
    return std::chrono::duration<double, std::milli>(t - origin).count();
}

bool makeClip(const QString &path)
{
    QProcess p;
    p.start(BakeEncoder::encoderProgramPath(),
            {"-hide_banner",
             "-loglevel",
             "error",
             "-f",
             "lavfi",
             "-i",
             QStringLiteral("color=c=black:s=%1x%2:r=25:d=%3,drawbox=x=0:y=0:w=%1:h=%2:"
                            "color=white:t=fill:enable='eq(mod(n,25),0)*gte(n,25)'")
                 .arg(compW)
                 .arg(compH)
                 .arg(clipSeconds),
             "-f",
             "lavfi",
             "-i",
             QStringLiteral("aevalsrc=exprs='0.9*lt(mod(n,48000),96)*gte(n,48000)':s=48000:d=%1")
                 .arg(clipSeconds),
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             "-g",
             "25",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "pcm_s16le",
             "-ac",
             "2",
             "-y",
             path});
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Times of the frames of "prog" that turn bright after a dark one, in ms from the origin.
class FlashWatch
{
public:
    void run(Clock::time_point origin, const std::atomic<bool> &stop)
    {
        GfxDevicePtr device;
        if (GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device) != GfxOk)
            return;
        GfxContext *context = device->immediateContext();
        quint64 seen = CompShare::instance().publishCount("prog");
        bool bright = false;
        QByteArray pixels;
        while (!stop.load()) {
            const quint64 count = CompShare::instance().publishCount("prog");
            if (count == seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(250));
                continue;
            }
            const Clock::time_point at = Clock::now();
            seen = count;
            int w = 0, h = 0;
            const GfxTextureViewPtr view =
                CompShare::instance().openShared("prog", device, context, &w, &h);
            if (!view || !gfxSucceeded(context->readSubresource(view->texture(), 0, &pixels)))
                continue;
            long long sum = 0;
            for (qsizetype i = 0; i + 3 < pixels.size(); i += 4)
                sum += uchar(pixels[i]);
            const bool now = pixels.size() >= 4 && sum / (pixels.size() / 4) > 128;
            if (now && !bright) {
                std::lock_guard lock(m_mutex);
                m_flashes.push_back(msOf(at, origin));
            }
            bright = now;
            ++m_frames;
        }
        CompShare::instance().releaseConsumer(device);
    }
    std::vector<double> flashes()
    {
        std::lock_guard lock(m_mutex);
        return m_flashes;
    }
    long long frames() const { return m_frames.load(); }

private:
    std::mutex m_mutex;
    std::vector<double> m_flashes;
    std::atomic<long long> m_frames{0};
};

// The null sink's monitor through the asynchronous API, so that the server's timing keeps its
// sign. A null sink renders ahead of its own clock and its monitor reports minus that lead as its
// latency: the samples reach the monitor before they "play". The simple API reports such a
// latency as 0, which put every click early by the sink's lead (about 5 ms here).
class MonitorStream
{
public:
    ~MonitorStream()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    bool open(const char *device, int fragmentFrames)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0)
            return false;
        pa_threaded_mainloop_lock(m_loop);
        const bool ok = connect(device, fragmentFrames);
        pa_threaded_mainloop_unlock(m_loop);
        return ok;
    }

    // Waits for recorded frames and appends the left channel; `latencyMs` gets how long before
    // now the next unread sample played (negative: it has not played yet), NaN when the server's
    // timing is not known yet.
    bool read(std::vector<float> *left, double *latencyMs)
    {
        pa_threaded_mainloop_lock(m_loop);
        bool ok = true;
        while (ok && pa_stream_readable_size(m_stream) == 0)
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                ok = false;
            else
                pa_threaded_mainloop_wait(m_loop);
        const void *data = nullptr;
        size_t bytes = 0;
        if (ok && pa_stream_peek(m_stream, &data, &bytes) < 0)
            ok = false;
        if (ok && bytes > 0) {
            const size_t frames = bytes / (2 * sizeof(float));
            for (size_t i = 0; i < frames; ++i)
                left->push_back(data ? static_cast<const float *>(data)[2 * i] : 0.0f);
            pa_stream_drop(m_stream);
        }
        pa_usec_t usec = 0;
        int negative = 0;
        *latencyMs = ok && pa_stream_get_latency(m_stream, &usec, &negative) == 0
                         ? (negative ? -1.0 : 1.0) * double(usec) / 1000.0
                         : std::nan("");
        pa_threaded_mainloop_unlock(m_loop);
        return ok;
    }

private:
    static void signal(void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }

    bool connect(const char *device, int fragmentFrames)
    {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "zomo-avsync");
        if (!m_context)
            return false;
        pa_context_set_state_callback(
            m_context, [](pa_context *, void *l) { signal(l); }, m_loop);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(m_context);
            if (s == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(s))
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
        m_stream = pa_stream_new(m_context, "monitor", &spec, nullptr);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(
            m_stream, [](pa_stream *, void *l) { signal(l); }, m_loop);
        pa_stream_set_read_callback(
            m_stream, [](pa_stream *, size_t, void *l) { signal(l); }, m_loop);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(fragmentFrames) * 2 * sizeof(float);
        const auto flags = pa_stream_flags_t(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(m_stream, device, &attr, flags) < 0)
            return false;
        for (;;) {
            const pa_stream_state_t s = pa_stream_get_state(m_stream);
            if (s == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(s))
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
};

// The null sink's monitor, recorded in 5 ms fragments. Each read tells when the next sample to
// read played (its return time less the signed latency the server reports); the median over all
// reads places sample 0 on the steady clock.
class MonitorRecording
{
public:
    bool run(Clock::time_point origin, const std::atomic<bool> &stop)
    {
        MonitorStream in;
        if (!in.open("zmtest_out.monitor", rate / 200))
            return false;
        while (!stop.load()) {
            double latency = 0;
            if (!in.read(&m_left, &latency))
                return false;
            const Clock::time_point at = Clock::now();
            if (!std::isnan(latency)) {
                m_latencies.push_back(latency);
                m_zeroAt.push_back(msOf(at, origin) - latency -
                                   1000.0 * double(m_left.size()) / rate);
            }
        }
        return true;
    }
    // ms from the origin at which each click (a rise above half scale after 0.3 s of quiet) was
    // captured.
    std::vector<double> clicks() const
    {
        std::vector<double> at;
        const double zero = median(m_zeroAt);
        long quiet = rate;
        for (size_t i = 0; i < m_left.size(); ++i) {
            if (std::fabs(m_left[i]) > 0.5f) {
                if (quiet >= rate * 3 / 10)
                    at.push_back(zero + 1000.0 * double(i) / rate);
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return at;
    }
    double medianLatencyMs() const { return median(m_latencies); }

    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

private:
    std::vector<float> m_left;
    std::vector<double> m_zeroAt;
    std::vector<double> m_latencies;
};

struct Offsets {
    std::vector<double> ms;
    int unmatched = 0;
    double mean() const
    {
        double s = 0;
        for (double v : ms)
            s += v;
        return ms.empty() ? 0 : s / double(ms.size());
    }
    double lo() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double hi() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Click minus flash for the flashes published inside [fromMs, toMs).
Offsets offsetsBetween(const std::vector<double> &flashes, const std::vector<double> &clicks,
                       double fromMs, double toMs)
{
    Offsets o;
    for (double f : flashes) {
        if (f < fromMs || f >= toMs)
            continue;
        double best = 1e9;
        for (double c : clicks) {
            if (std::fabs(c - f) < std::fabs(best))
                best = c - f;
        }
        if (std::fabs(best) < 450)
            o.ms.push_back(best);
        else
            ++o.unmatched;
    }
    return o;
}

} // namespace

// How the deck's "playing" reaches syncDeck: from the setDeck call on, as the deck's transport
// says, or only once the compositor's deck clock has moved.
enum class PlayingFrom { SetDeck, DeckClock };

// Underruns of the output stream counted at times (ms from the origin, the stream's start).
struct UnderrunLog {
    std::vector<std::pair<double, int>> at;
    // The count last read before a time (0 at the stream's start).
    int countBefore(double ms) const
    {
        int count = 0;
        for (const auto &[when, n] : at) {
            if (when < ms)
                count = n;
        }
        return count;
    }
    int between(double fromMs, double toMs) const
    {
        return countBefore(toMs) - countBefore(fromMs);
    }
};

const char *verdict(bool met)
{
    return met ? "within" : "OVER";
}

// One run with fresh engines; false when a part could not run. `warmMs` is how long the engine
// runs before the deck starts; a short run (the deck starting in the stream's first second) prints
// one line. Otherwise it prints its figures against the goals.
bool measure(const QString &clip, PlayingFrom playingFrom, int warmMs, bool *allMet)
{
    const bool early = warmMs < 1000;
    AudioEngine audio;
    audio.start();
    if (!audio.ready()) {
        std::printf("avsync: the audio engine did not start: %s\n", qPrintable(audio.status()));
        return false;
    }
    const Clock::time_point origin = Clock::now();
    std::atomic<bool> stop{false};
    FlashWatch flashes;
    MonitorRecording monitor;
    std::thread watch([&] { flashes.run(origin, stop); });
    bool recorded = true;
    std::thread record([&] { recorded = monitor.run(origin, stop); });
    UnderrunLog underruns;
    while (msOf(Clock::now(), origin) < warmMs) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    underruns.at.emplace_back(msOf(Clock::now(), origin), audio.outputUnderruns());

    CompositorEngine engine;
    engine.start(50, compW, compH);
    engine.setMix(1, 0, false);
    DeckSlot slot;
    slot.px = 0;
    slot.py = 0;
    slot.loop = false;
    DeckLayerBlock block;
    block.appendSlot(slot, clip);
    const QVariantList layers{QVariantMap{{QStringLiteral("asrc"), clip},
                                          {QStringLiteral("vol"), 1.0},
                                          {QStringLiteral("loop"), false}}};
    engine.setDeck(QStringLiteral("progA"), block.packed, block.srcs, {}, 0, true, clipSeconds,
                   false, 1, 0);
    const Clock::time_point started = Clock::now();
    Clock::time_point next = started;
    bool switched = false;
    long long syncs = 0;
    std::vector<double> callMs;
    // Deck position less steady-clock time (ms), sampled at every call: the latest tick's value
    // is the highest, which places the deck's clock on the steady clock.
    std::vector<double> deckLead;
    // The same from the deck's first move, with the call's time: (ms from the origin, lead).
    std::vector<std::pair<double, double>> deckTrail;
    bool deckMoved = false;
    // The first call that saw the deck's clock move: its time after setDeck and the position.
    double firstMoveMs = -1, firstMovePos = 0;
    // When the track opened after setDeck, and the sound it held when the deck first moved.
    double openedMs = -1;
    size_t queuedAtMove = 0;
    const double endSec = early ? earlyRunEnd : runEnd;
    while (msOf(Clock::now(), started) < endSec * 1000) {
        if (!early && !switched && msOf(Clock::now(), started) >= lipSyncAt * 1000) {
            audio.setLipSyncMs(lipSyncMs);
            switched = true;
        }
        const Clock::time_point t = Clock::now();
        const double pos = engine.deckPos(QStringLiteral("progA"));
        if (!deckMoved && pos > 0) {
            firstMoveMs = msOf(t, started);
            firstMovePos = pos;
        }
        deckMoved = deckMoved || pos > 0;
        if (pos > 0.5)
            deckLead.push_back(pos * 1000 - msOf(t, origin));
        if (pos > 0)
            deckTrail.emplace_back(msOf(t, origin), pos * 1000 - msOf(t, origin));
        const bool playing = playingFrom == PlayingFrom::SetDeck || deckMoved;
        audio.syncDeck(QStringLiteral("progA"), layers, std::max(0.0, pos), playing, true);
        callMs.push_back(msOf(Clock::now(), t));
        underruns.at.emplace_back(msOf(t, origin), audio.outputUnderruns());
        if (AudioTrack *track = audio.deckTrack(QStringLiteral("progA"), clip)) {
            const size_t queued = track->queuedSamples();
            if (openedMs < 0 && track->isOpen())
                openedMs = msOf(t, started);
            if (msOf(t, started) == firstMoveMs)
                queuedAtMove = queued;
        }
        ++syncs;
        QCoreApplication::processEvents();
        next += std::chrono::milliseconds(33);
        std::this_thread::sleep_until(next);
    }
    stop.store(true);
    watch.join();
    record.join();
    engine.stop();
    if (!recorded) {
        std::printf("avsync: the null sink's monitor could not be recorded\n");
        return false;
    }

    const double base = msOf(started, origin);
    const std::vector<double> flash = flashes.flashes();
    const std::vector<double> click = monitor.clicks();
    if (early) {
        const Offsets all = offsetsBetween(flash, click, base, base + endSec * 1000);
        std::printf("a deck starting %.1f s after its output stream (the null sink's start-up, "
                    "apart from the goals): offsets by second",
                    base / 1000);
        for (double v : all.ms)
            std::printf(" %+.0f", v);
        std::printf(" ms (%d unmatched), underruns %d\n", all.unmatched,
                    underruns.between(base, base + endSec * 1000));
        return true;
    }
    const Offsets first =
        offsetsBetween(flash, click, base + firstFrom * 1000, base + firstTo * 1000);
    const Offsets second =
        offsetsBetween(flash, click, base + secondFrom * 1000, base + secondTo * 1000);
    std::sort(callMs.begin(), callMs.end());
    std::printf("playing %s, the engine running %.1f s before the deck starts: syncDeck every 33 "
                "ms (%lld calls, median %.3f ms each)\n",
                playingFrom == PlayingFrom::SetDeck
                    ? "from the setDeck call"
                    : "once the deck's clock moves (the interface's way, the headline)",
                base / 1000, syncs, callMs.empty() ? 0.0 : callMs[callMs.size() / 2]);
    std::printf("  \"prog\" frames read %lld, flashes %zu, clicks %zu; capture latency (median, "
                "signed) %.1f ms; output buffer %d frames at %d Hz\n",
                flashes.frames(), flash.size(), click.size(), monitor.medianLatencyMs(),
                audio.outputBufferFrames(), audio.outputSampleRate());
    std::printf("  underruns of the output stream: %d before the measured stretches, %d in the "
                "20 s at lip-sync 0, %d at lip-sync %d ms\n",
                underruns.between(0, base + firstFrom * 1000),
                underruns.between(base + firstFrom * 1000, base + firstTo * 1000),
                underruns.between(base + secondFrom * 1000, base + secondTo * 1000), lipSyncMs);
    if (!deckLead.empty()) {
        // Where picture and sound stand against the deck's own clock, to tell which side is off.
        const double lead = *std::max_element(deckLead.begin(), deckLead.end());
        std::vector<double> picture, sound;
        for (double f : flash) {
            const double deckMs = f + lead;
            if (f >= base + firstFrom * 1000 && f < base + firstTo * 1000)
                picture.push_back(deckMs - 1000 * std::round(deckMs / 1000));
        }
        for (double c : click) {
            const double deckMs = c + lead;
            if (c >= base + firstFrom * 1000 && c < base + firstTo * 1000)
                sound.push_back(deckMs - 1000 * std::round(deckMs / 1000));
        }
        std::printf("  the deck's clock started %.1f ms after its setDeck; the first call that saw "
                    "it move came %.1f ms after setDeck and read %.1f ms\n",
                    -lead - base, firstMoveMs, firstMovePos * 1000);
        std::printf(
            "  the track opened by %.1f ms after setDeck and held %.1f ms of sound when the "
            "deck first moved\n",
            openedMs, 1000.0 * double(queuedAtMove) / (2.0 * rate));
        std::printf(
            "  against the deck's clock (lip-sync 0, medians): the flash publishes %+.1f ms "
            "from its frame's deck time, the click reaches the monitor %+.1f ms from it\n",
            MonitorRecording::median(picture), MonitorRecording::median(sound));
    }
    if (!deckTrail.empty()) {
        // The sound runs on the sound server's clock and is not pulled back for slow drift, so
        // every ms the deck's clock loses against the steady clock after "playing" moves the
        // picture that much later against the sound. The highest lead within 0.3 s is the
        // latest tick's, which takes out the tick's steps.
        const auto leadNear = [&](double fromMs) {
            double best = -1e18;
            for (const auto &[at, lead] : deckTrail)
                if (at >= fromMs && at < fromMs + 300)
                    best = std::max(best, lead);
            return best;
        };
        const double atMove = leadNear(deckTrail.front().first);
        const double atFrom = leadNear(base + firstFrom * 1000 - 300);
        const double atTo = leadNear(base + firstTo * 1000 - 300);
        std::printf("  the deck's clock lost %.1f ms against the steady clock from its first move "
                    "to the measured 20 s, and %.1f ms within them\n",
                    atMove - atFrom, atFrom - atTo);
    }
    // Flashes and clicks come every second, so a pair is only known modulo 1 s: a click more
    // than 550 ms late pairs with the next flash and reads as early.
    std::printf("  offsets (lip-sync 0; nearest click within 450 ms, so modulo 1 s):");
    for (double v : first.ms)
        std::printf(" %+.0f", v);
    std::printf("\n");
    if (first.ms.empty() || second.ms.empty()) {
        std::printf("  too few flashes matched a click (%d and %d unmatched): no figures\n",
                    first.unmatched, second.unmatched);
        *allMet = false;
        return false;
    }
    const double earlyMs = std::max(0.0, -first.lo());
    const double lateMs = std::max(0.0, first.hi());
    std::printf("  lip-sync 0: %zu pairs (%d unmatched), offset mean %+.1f ms, range %+.1f .. "
                "%+.1f ms\n",
                first.ms.size(), first.unmatched, first.mean(), first.lo(), first.hi());
    std::printf("    at most %.1f ms early (goal <= 45: %s), at most %.1f ms late (goal <= 125: "
                "%s)\n",
                earlyMs, verdict(earlyMs <= 45), lateMs, verdict(lateMs <= 125));
    const double spread = first.hi() - first.lo();
    std::printf("    spread over 20 s %.1f ms (goal < 10: %s)\n", spread, verdict(spread < 10));
    const double move = second.mean() - first.mean();
    std::printf("  lip-sync %d ms: %zu pairs (%d unmatched), offset mean %+.1f ms, range %+.1f .. "
                "%+.1f ms\n",
                lipSyncMs, second.ms.size(), second.unmatched, second.mean(), second.lo(),
                second.hi());
    std::printf("    the click moved %.1f ms for %d ms set, error %.1f ms (goal within 2: %s)\n",
                move, lipSyncMs, move - lipSyncMs, verdict(std::fabs(move - lipSyncMs) <= 2));
    const bool met = earlyMs <= 45 && lateMs <= 125 && spread < 10 &&
                     std::fabs(move - lipSyncMs) <= 2 && first.unmatched == 0 &&
                     second.unmatched == 0;
    std::printf("  every goal %s\n", met ? "met" : "NOT met");
    *allMet = *allMet && met;
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PulseDaemon daemon;
    if (!daemon.ok()) {
        std::printf("avsync: no private pulseaudio daemon could be started\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString clip = QDir(dir.path()).filePath(QStringLiteral("flashclick.mov"));
    if (!makeClip(clip)) {
        std::printf("avsync: the flash-and-click clip could not be made with %s\n",
                    qPrintable(BakeEncoder::encoderProgramPath()));
        return 1;
    }
    std::printf("A/V sync: a flash at its \"prog\" publish against its click at the null sink's "
                "monitor; offsets are click minus flash\n");
    bool allMet = true;
    // The interface's way first: it calls with "playing" as the deck plays. The goals are its.
    const bool contract = measure(clip, PlayingFrom::DeckClock, warmUpMs, &allMet);
    bool unused = true;
    const bool setDeck = measure(clip, PlayingFrom::SetDeck, warmUpMs, &unused);
    const bool earlyRan = measure(clip, PlayingFrom::DeckClock, 0, &unused);
    std::printf("A/V sync goals, playing once the deck's clock moves: %s\n",
                allMet ? "all met" : "NOT all met");
    return contract && setDeck && earlyRan ? 0 : 1;
}
