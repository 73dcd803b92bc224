#include "engine/renderthreadclock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

qint64 monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

qint64 threadCpuNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void sleepUntilNs(qint64 deadlineNs)
{
    timespec ts{};
    ts.tv_sec = time_t(deadlineNs / 1000000000LL);
    ts.tv_nsec = long(deadlineNs % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

DisplayRefreshRef &displayRefreshRef()
{
    static DisplayRefreshRef ref;
    return ref;
}

void noteDisplayRefresh(qint64 vblankNs, qint64 periodNs)
{
    DisplayRefreshRef &ref = displayRefreshRef();
    ref.originNs.store(vblankNs);
    if (periodNs > 0)
        ref.periodNs.store(periodNs);
    ref.stampNs.store(monotonicNowNs());
}

void clearDisplayRefresh()
{
    DisplayRefreshRef &ref = displayRefreshRef();
    ref.originNs.store(0);
    ref.periodNs.store(0);
    ref.stampNs.store(0);
}

bool phaseLockCorrectionUs(qint64 deadlineNs, qint64 tickPeriodUs, qint64 originNs,
                           qint64 refreshPeriodNs, qint64 stampNs, qint64 nowNs,
                           qint64 *correctionUs, double *errorUs, qint64 publishLeadUs,
                           PhaseLockStep step)
{
    constexpr double q = 1e9; // counter ticks per second
    const double r = double(refreshPeriodNs);
    const double t = double(tickPeriodUs) * q / 1e6;
    if (originNs <= 0 || refreshPeriodNs <= 0 || nowNs - stampNs >= qint64(5 * q) ||
        std::fabs(r - t) >= 0.02 * t)
        return false;
    const qint64 dUs = (deadlineNs - nowNs) / 1000 + publishLeadUs;
    const double x = q * double(dUs) / 1e6 + double(nowNs - originNs);
    double phase = std::fmod(x, r);
    if (phase < 0)
        phase += r;
    double e = phase - 0.3 * r;
    if (e > 0.5 * r)
        e -= r;
    else if (e < -0.5 * r)
        e += r;
    const double eUs = e * 1e6 / q;
    if (errorUs)
        *errorUs = eUs;
    if (step == PhaseLockStep::Slew) {
        *correctionUs = qint64(std::clamp(-0.25 * eUs, -500.0, 500.0));
        return true;
    }
    *correctionUs = qint64(-eUs);
    // Taken back into the past, the deadline would start the tick at once again, at whatever
    // phase the clock has then: the tick waits for the next locked instant instead.
    if (deadlineNs + *correctionUs * 1000 <= nowNs)
        *correctionUs += refreshPeriodNs / 1000;
    return true;
}
