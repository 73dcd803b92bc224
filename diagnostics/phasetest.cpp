#include "core/processswitches.h"
#include "diagnostics/selftest.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/effectopcode.h"
#include "engine/renderthreadclock.h"
#include "gpu/compshare.h"

#include <QVariantMap>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace
{

// The counter of this platform: CLOCK_MONOTONIC in nanoseconds.
constexpr qint64 counterFrequency = 1000000000LL;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The counter values at which "prog" was published during the span. The poller runs above
// the render thread and the rasteriser threads it starts, where the account allows, so the
// drawing of a frame does not delay the stamp of the one before.
QList<qint64> publishTimes(int spanMs)
{
    const id_t self = id_t(syscall(SYS_gettid));
    const int niceBefore = getpriority(PRIO_PROCESS, self);
    setpriority(PRIO_PROCESS, self, -20);
    QList<qint64> stamps;
    CompShare &share = CompShare::instance();
    quint64 seen = share.publishCount("prog");
    const qint64 end = monotonicNowNs() + qint64(spanMs) * counterFrequency / 1000;
    while (monotonicNowNs() < end) {
        const quint64 count = share.publishCount("prog");
        if (count != seen) {
            seen = count;
            stamps.append(monotonicNowNs());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    setpriority(PRIO_PROCESS, self, niceBefore);
    return stamps;
}

// A display that refreshes at `origin` + k x `period`, reported every 50 ms as a present
// thread would.
void fakeRefreshThread(const std::atomic<bool> &running, qint64 origin, qint64 period)
{
    DisplayRefreshRef &ref = displayRefreshRef();
    while (running.load()) {
        ref.originNs.store(origin);
        ref.periodNs.store(period);
        ref.stampNs.store(monotonicNowNs());
        sleepMs(50);
    }
}

qint64 positiveMod(qint64 v, qint64 m)
{
    return (m + v % m) % m;
}

} // namespace

// The compositor moves its frames away from the refresh that a display reports.
int zmRunPhaseTest()
{
    CompositorEngine engine;
    engine.start(50, 320, 180);
    engine.setMix(1, 0, false, 0, 0, 0.08);

    DeckSlot slot;
    slot.px = 160;
    slot.py = 90;
    slot.clipStart = 0;
    slot.clipLen = 600;
    slot.fxIndex = 0;
    QList<double> packed;
    slot.appendTo(packed);
    const QVariantMap noise{{"t", int(EffectOpCode::GNoise)},
                            {"a1", 0.05},
                            {"a2", 1.0},
                            {"a3", 1.0},
                            {"cols", QVariantList{1, 1, 1, 0.5, 0, 0, 0, 0, 2, 7, 0, 0}}};
    const QVariantList fx{QVariantMap{{"fxops", QVariantList{noise}}, {"texts", QVariantList{}}}};
    engine.setDeck("progA", packed, {QStringLiteral("solid://#FFFFFF")}, fx, 0, true, 600, true, 1,
                   0);

    const qint64 w = counterFrequency / 50;
    CompShare &share = CompShare::instance();
    const quint64 first = share.publishCount("prog");
    for (int waited = 0; waited < 20000 && share.publishCount("prog") < first + 20; waited += 50)
        sleepMs(50);

    sleepMs(500);
    const QList<qint64> s1 = publishTimes(1000);
    if (s1.size() < 30) {
        engine.stop();
        qInfo("[selftest] PHASETEST: the engine published %d frames in 1 s -> RED (could not run)",
              int(s1.size()));
        return 1;
    }
    const qint64 v = s1.first();
    double sumSin = 0, sumCos = 0;
    for (qint64 p : s1) {
        const double angle = double(positiveMod(p - v, w)) * 2 * std::numbers::pi / double(w);
        sumSin += std::sin(angle);
        sumCos += std::cos(angle);
    }
    double a = std::atan2(sumSin, sumCos);
    if (a < 0)
        a += 2 * std::numbers::pi;
    const qint64 origin = v + qint64(a / (2 * std::numbers::pi) * double(w));

    std::atomic<bool> running{true};
    std::thread display([&running, origin, w] { fakeRefreshThread(running, origin, w); });
    sleepMs(3000);
    const QList<qint64> s2 = publishTimes(2000);
    running.store(false);
    display.join();
    clearDisplayRefresh();
    engine.stop();

    double mean = 0;
    double worst = s2.isEmpty() ? 1.0 : 0.5;
    for (qint64 q : s2) {
        const double k = double(positiveMod(q - origin, w)) / double(w);
        const double d = std::min(k, 1 - k);
        mean += d;
        worst = std::min(worst, d);
    }
    mean = s2.isEmpty() ? 0.0 : mean / double(s2.size());
    const bool green = s2.size() > 79 && mean >= 0.25 && worst >= 0.12;
    qInfo("[selftest] PHASETEST: %d publishes in 2 s · distance to the display refresh: mean "
          "%.2f, worst %.2f of a period%s -> %s",
          int(s2.size()), mean, worst,
          envSwitchOn("ZOMO_NO_PHASE_LOCK") ? " (ZOMO_NO_PHASE_LOCK=1: free-running control)" : "",
          green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunPhaseTest);
