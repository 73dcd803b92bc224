// GO to picture: the time from the on-air logic's GO of a cue to the first "prog" frame that
// shows it, through the real compositor at 1920x1080 and 60 fps, as a show runs it: the engine
// pump (a 17 ms GUI timer) hands the deck state to the compositor, the render thread picks it up
// on its next tick, composes, mixes and publishes "prog". A consumer thread on its own device
// polls "prog" (a small region, as a sliced output would) and stamps the first frame in the new
// cue's colour. Cues are one full-frame layer each, solid colours in turn, cut in.
//
// Goal: at most two frame periods (33.3 ms). Baseline ("none of our code"): the same device and
// size with a raw loop that renders one full-frame quad per 16.7 ms period into a shared texture
// and a consumer that polls it; the GO there is a colour change between two periods. Its latency
// is what the frame clock and the rasteriser alone cost, half a period of waiting for the next
// tick plus the frame's render and the consumer's copy.
#include "bench/onairbaseline.h"
#include "engine/compositorengine.h"
#include "gpu/compshare.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "qml/enginepump.h"
#include "qml/onairlogic.h"
#include "qml/pumpinputs.h"
#include "services/rowmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 60;
constexpr double periodMs = 1000.0 / fps;
constexpr int gos = 40;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Figures {
    double median = -1;
    double p95 = -1;
    int samples = 0;
    int missed = 0;
};

Figures figuresOf(std::vector<double> v, int missed)
{
    Figures f;
    f.missed = missed;
    f.samples = int(v.size());
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    f.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    f.p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    return f;
}

const unsigned char colours[3][3] = {{0xe0, 0x20, 0x20}, {0x20, 0xe0, 0x20}, {0x20, 0x20, 0xe0}};

QString solidUrl(int c)
{
    return QStringLiteral("solid://#%1%2%3")
        .arg(colours[c][0], 2, 16, QLatin1Char('0'))
        .arg(colours[c][1], 2, 16, QLatin1Char('0'))
        .arg(colours[c][2], 2, 16, QLatin1Char('0'));
}

// Polls a shared slot on its own device and stamps when its centre shows the wanted colour.
class SlotWatcher
{
public:
    explicit SlotWatcher(QByteArray slot) : m_slot(std::move(slot))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~SlotWatcher()
    {
        m_stop = true;
        m_thread.join();
    }
    // `adopted` tells when the compositor took the GO's command; it is polled with the slot.
    void want(int colour, Clock::time_point from, std::function<bool()> adopted)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_from = from;
        m_adopted = std::move(adopted);
        m_seenMs = -1;
        m_adoptedMs = -1;
        m_want.store(colour);
    }
    double adoptedMs() const { return m_adoptedMs.load(); }
    // ms from `from` to the first frame in the colour; -1 while not seen.
    double seenMs() const { return m_seenMs.load(); }

private:
    void run()
    {
        GfxDevicePtr device;
        if (GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device) != GfxOk)
            return;
        while (!m_stop) {
            const int want = m_want.load();
            if (want >= 0) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_adoptedMs.load() < 0 && m_adopted && m_adopted())
                        m_adoptedMs.store(msSince(m_from, Clock::now()));
                }
                CompShareRegion region{width / 2 - 2,  height / 2 - 2, width / 2 + 2,
                                       height / 2 + 2, width,          height};
                int w = 0, h = 0;
                const GfxTextureViewPtr view = CompShare::instance().openShared(
                    m_slot, device, device->immediateContext(), &w, &h, false, &region);
                QByteArray px;
                if (view &&
                    !gfxFailed(
                        device->immediateContext()->readSubresource(view->texture(), 0, &px)) &&
                    px.size() >= 4) {
                    const auto *p = reinterpret_cast<const unsigned char *>(px.constData());
                    bool match = true;
                    for (int i = 0; i < 3; ++i)
                        match = match && std::abs(int(p[i]) - int(colours[want][i])) <= 6;
                    if (match) {
                        m_seenMs.store(msSince(m_from, Clock::now()));
                        m_want.store(-1);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        CompShare::instance().releaseConsumer(device);
    }

    QByteArray m_slot;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_want{-1};
    std::atomic<double> m_seenMs{-1};
    std::atomic<double> m_adoptedMs{-1};
    std::mutex m_mutex;
    std::function<bool()> m_adopted;
    Clock::time_point m_from;
};

PumpInputs pumpInputsOf(const OnAirLogic &air);

// The window's members that the on-air logic and the pump read, and its pump.
class BenchWin : public QObject
{
    Q_OBJECT
public:
    BenchWin(EnginePump &pump, const OnAirLogic &air) : m_pump(pump), m_air(air)
    {
        setProperty("engineThread", true);
        setProperty("fpsMs", int(periodMs + 0.5));
        setProperty("fpsDt", 1.0 / fps);
    }
    Q_INVOKABLE void pumpOnce() { m_pump.tick(pumpInputsOf(m_air)); }

private:
    EnginePump &m_pump;
    const OnAirLogic &m_air;
};

PumpInputs pumpInputsOf(const OnAirLogic &air)
{
    PumpInputs in;
    in.active = true;
    in.videoMaster = 1.0;
    in.mirrorDeck = -1;
    const auto deck = [&](int d) {
        PumpInputs::Deck k;
        k.ph = d == 0 ? air.deck0Ph() : air.deck1Ph();
        k.play = d == 0 ? air.deck0Play() : air.deck1Play();
        k.len = d == 0 ? air.deck0Len() : air.deck1Len();
        k.onEnd = d == 0 ? air.deck0OnEnd() : air.deck1OnEnd();
        k.epoch = d == 0 ? air.deck0Epoch() : air.deck1Epoch();
        return k;
    };
    in.decks[0] = deck(0);
    in.decks[1] = deck(1);
    in.transitioning = air.transitioning();
    in.transKind = air.transKind();
    in.incoming = air.incoming();
    in.live = air.live();
    in.xfade = air.xfade();
    in.transSoft = air.transSoft();
    return in;
}

Figures measureOurs(int *engineFps, Figures *adopted)
{
    CompositorEngine engine;
    engine.start(fps, width, height);
    EnginePump pump;
    pump.setEngine(&engine);
    pump.setProjectFps(fps);
    pump.setCompSize(width, height);

    OnAirLogic air;
    BenchWin win(pump, air);
    QObject cue;
    cue.setProperty("editMode", true); // the editor stays out of the way: no program binding
    cue.setProperty("airMuted", false);
    RowModel cues;
    cues.setSchema({{"name", ""},
                    {"tab", ""},
                    {"en", true},
                    {"dur", 600},
                    {"onEnd", 1},
                    {"nextCue", -1},
                    {"transition", 0},
                    {"transDur", 0},
                    {"snap", "[]"}});
    for (int c = 0; c < 3; ++c) {
        const QVariantMap layer{{"src", solidUrl(c)}, {"vis", true}, {"px", 0},  {"py", 0},
                                {"sx", 100},          {"sy", 100},   {"op", 100}};
        cues.append(
            {{"name", QStringLiteral("C%1").arg(c)},
             {"snap", QString::fromUtf8(QJsonDocument(QJsonArray{QJsonValue::fromVariant(layer)})
                                            .toJson(QJsonDocument::Compact))}});
    }
    air.setEngine(&engine);
    air.setWin(&win);
    air.setCue(&cue);
    air.setLayerCues(&cues);

    QTimer pumpTimer;
    pumpTimer.setTimerType(Qt::PreciseTimer);
    pumpTimer.setInterval(int(periodMs + 0.5));
    QObject::connect(&pumpTimer, &QTimer::timeout, &win, &BenchWin::pumpOnce);
    pumpTimer.start();

    SlotWatcher watcher("prog");
    std::vector<double> times;
    std::vector<double> adoptedTimes;
    int missed = 0;
    int n = -3; // three warm-up GOs open the sources
    QTimer goTimer;
    goTimer.setSingleShot(true);
    QElapsedTimer sinceGo;
    std::function<void()> next;
    next = [&] {
        if (n >= 0) {
            const double seen = watcher.seenMs();
            if (seen >= 0) {
                times.push_back(seen);
                adoptedTimes.push_back(watcher.adoptedMs());
            } else
                ++missed;
        }
        if (++n >= gos) {
            QCoreApplication::quit();
            return;
        }
        const int cueIdx = (n + 3) % 3;
        const Clock::time_point at = Clock::now();
        air.goCueLive(cueIdx);
        const QString key = air.live() == 0 ? QStringLiteral("progA") : QStringLiteral("progB");
        const int epoch = air.live() == 0 ? air.deck0Epoch() : air.deck1Epoch();
        watcher.want(cueIdx, at, [&engine, key, epoch] { return engine.deckEpoch(key) == epoch; });
        // The next GO lands at a random phase of the pump and of the render thread.
        goTimer.start(300 + int(QRandomGenerator::global()->bounded(int(periodMs))));
    };
    QObject::connect(&goTimer, &QTimer::timeout, next);
    QTimer::singleShot(500, next);
    QCoreApplication::exec();
    *engineFps = engine.measuredFps();
    *adopted = figuresOf(adoptedTimes, 0);
    engine.stop();
    return figuresOf(times, missed);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int engineFps = 0;
    Figures adopted;
    const Figures ours = measureOurs(&engineFps, &adopted);
    int baseMissed = 0;
    std::vector<double> baseTimes = measureGoBaseline(gos, &baseMissed);
    const Figures base = figuresOf(std::move(baseTimes), baseMissed);
    const double goal = 2 * periodMs;
    std::printf("GO to the first \"prog\" frame of the new cue, 1920x1080 at %d fps, %d GOs "
                "(cut, one full-frame layer)\n",
                fps, gos);
    std::printf("  on-air logic + pump + compositor: median %.1f ms, p95 %.1f ms (%d seen, %d "
                "missed; engine at %d fps)\n",
                ours.median, ours.p95, ours.samples, ours.missed, engineFps);
    std::printf("    of which GO to the compositor's adoption of the new deck command: median "
                "%.1f ms, p95 %.1f ms\n",
                adopted.median, adopted.p95);
    std::printf("  goal: at most %.1f ms (2 frame periods): median %.2fx, p95 %.2fx of the goal\n",
                goal, ours.median / goal, ours.p95 / goal);
    std::printf("  baseline, raw render loop on the same device: median %.1f ms, p95 %.1f ms "
                "(%d seen, %d missed)\n",
                base.median, base.p95, base.samples, base.missed);
    if (base.median > 0)
        std::printf("  ours against the baseline: median %.2fx, p95 %.2fx\n",
                    ours.median / base.median, ours.p95 / base.p95);
    return 0;
}

#include "onair_bench.moc"
