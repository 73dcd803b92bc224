// A/V sync of deck audio against the picture. A clip with a white flash and a click on every whole
// second plays on deck "progA" of the compositor while the audio engine follows the deck through
// syncDeck every 33 ms, as the interface will. The flash is timed at its "prog" publish (a reader
// on a device of its own polls the registry and reads each new frame back); the click at the
// monitor of a private sound server's null sink, less the capture latency the server reports for
// the recording. Offsets are click minus flash: negative is sound early.
// Goals: at most 45 ms early and 125 ms late with lip-sync 0, lip-sync moves the click by its ms
// within 2 ms, and the offsets spread under 10 ms over 20 s.
#include "bake/bakeencoder.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "gpu/compshare.h"
#include "media/audioengine.h"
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

// The null sink's monitor, recorded in 5 ms reads. Each read tells when the next sample to read
// was captured (its return time less the latency the server reports); the median over all reads
// places sample 0 on the steady clock.
class MonitorRecording
{
public:
    bool run(Clock::time_point origin, const std::atomic<bool> &stop)
    {
        PulseSimple in("zmtest_out.monitor", true);
        if (!in.ok())
            return false;
        constexpr int chunk = rate / 200;
        while (!stop.load()) {
            const std::vector<float> v = in.read(chunk);
            if (v.empty())
                return false;
            const Clock::time_point at = Clock::now();
            const double latency = in.latencyMs();
            for (size_t i = 0; i < v.size(); i += 2)
                m_left.push_back(v[i]);
            if (latency >= 0) {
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

// One run with fresh engines; false when a part could not run. Prints its figures.
bool measure(const QString &clip, PlayingFrom playingFrom)
{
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
    bool deckMoved = false;
    while (msOf(Clock::now(), started) < runEnd * 1000) {
        if (!switched && msOf(Clock::now(), started) >= lipSyncAt * 1000) {
            audio.setLipSyncMs(lipSyncMs);
            switched = true;
        }
        const Clock::time_point t = Clock::now();
        const double pos = engine.deckPos(QStringLiteral("progA"));
        deckMoved = deckMoved || pos > 0;
        if (pos > 0.5)
            deckLead.push_back(pos * 1000 - msOf(t, origin));
        const bool playing = playingFrom == PlayingFrom::SetDeck || deckMoved;
        audio.syncDeck(QStringLiteral("progA"), layers, std::max(0.0, pos), playing, true);
        callMs.push_back(msOf(Clock::now(), t));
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
    const Offsets first =
        offsetsBetween(flash, click, base + firstFrom * 1000, base + firstTo * 1000);
    const Offsets second =
        offsetsBetween(flash, click, base + secondFrom * 1000, base + secondTo * 1000);
    std::sort(callMs.begin(), callMs.end());
    std::printf("playing %s: syncDeck every 33 ms (%lld calls, median %.3f ms each)\n",
                playingFrom == PlayingFrom::SetDeck ? "from the setDeck call"
                                                    : "once the deck's clock moves",
                syncs, callMs.empty() ? 0.0 : callMs[callMs.size() / 2]);
    std::printf("  \"prog\" frames read %lld, flashes %zu, clicks %zu; capture latency (median) "
                "%.1f ms; output buffer %d frames at %d Hz\n",
                flashes.frames(), flash.size(), click.size(), monitor.medianLatencyMs(),
                audio.outputBufferFrames(), audio.outputSampleRate());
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
        std::printf("  the deck's clock started %.1f ms after its setDeck\n", -lead - base);
        std::printf(
            "  against the deck's clock (lip-sync 0, medians): the flash publishes %+.1f ms "
            "from its frame's deck time, the click reaches the monitor %+.1f ms from it\n",
            MonitorRecording::median(picture), MonitorRecording::median(sound));
    }
    if (first.ms.empty() || second.ms.empty()) {
        std::printf("  too few flashes matched a click (%d and %d unmatched): no figures\n",
                    first.unmatched, second.unmatched);
        return false;
    }
    const double early = std::max(0.0, -first.lo());
    const double late = std::max(0.0, first.hi());
    std::printf("  lip-sync 0: %zu pairs (%d unmatched), offset mean %+.1f ms, range %+.1f .. "
                "%+.1f ms\n",
                first.ms.size(), first.unmatched, first.mean(), first.lo(), first.hi());
    std::printf("    at most %.1f ms early (goal <= 45: %s), at most %.1f ms late (goal <= 125: "
                "%s)\n",
                early, early <= 45 ? "within" : "OVER", late, late <= 125 ? "within" : "OVER");
    const double spread = first.hi() - first.lo();
    std::printf("    spread over 20 s %.1f ms (goal < 10: %s)\n", spread,
                spread < 10 ? "within" : "OVER");
    const double move = second.mean() - first.mean();
    std::printf("  lip-sync %d ms: %zu pairs (%d unmatched), offset mean %+.1f ms, range %+.1f .. "
                "%+.1f ms\n",
                lipSyncMs, second.ms.size(), second.unmatched, second.mean(), second.lo(),
                second.hi());
    std::printf("    the click moved %.1f ms for %d ms set, error %.1f ms (goal within 2: %s)\n",
                move, lipSyncMs, move - lipSyncMs,
                std::fabs(move - lipSyncMs) <= 2 ? "within" : "OVER");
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
    const bool both = measure(clip, PlayingFrom::SetDeck) && measure(clip, PlayingFrom::DeckClock);
    return both ? 0 : 1;
}
