#pragma once

#include <QtGlobal>

#include <atomic>

// The clock of the compositor tick and the display refresh it locks to. Every time here is
// CLOCK_MONOTONIC in nanoseconds: the counter's frequency is 1e9.

qint64 monotonicNowNs();
// CPU time the calling thread has used (CLOCK_THREAD_CPUTIME_ID), in nanoseconds.
qint64 threadCpuNowNs();
// Sleeps until the absolute monotonic time (no-op when it has passed).
void sleepUntilNs(qint64 deadlineNs);

// The process-wide refresh reference that every output present thread writes after a present:
// one vertical-blank instant, the refresh period (averaged) and when it was written. Zero origin
// or period means no display is known. Read without a lock; the stamp guards freshness.
struct DisplayRefreshRef {
    std::atomic<qint64> originNs{0};
    std::atomic<qint64> periodNs{0};
    std::atomic<qint64> stampNs{0};
};
DisplayRefreshRef &displayRefreshRef();

// The entry outputs call after a successful present: the instant of the last vertical blank and
// the measured refresh period (ignored unless positive), stamped now.
void noteDisplayRefresh(qint64 vblankNs, qint64 periodNs);
// Forgets the display (origin, period and stamp back to 0).
void clearDisplayRefresh();

// How a phase-lock step corrects: in steady state a quarter of the error and at most 0.5 ms, so
// tick spacing never jumps; after a tick that overran (its successor started at once, at an
// arbitrary phase) the whole error in one step, or one period more where taking it back would
// put the deadline in the past.
enum class PhaseLockStep { Slew, Reacquire };

// One phase-lock step. Given the next deadline, the tick period, the refresh reference and the
// time now, answers the correction in whole microseconds to add to the deadline, or false when
// the reference does not apply (unknown, older than 5 s, or its period is not within 2 % of the
// tick period). `publishLeadUs` is how long after its deadline a tick publishes its frame at the
// soonest: the phase is that of the publish, so the frame itself lands 0.3 of a period after a
// refresh however long the render takes. `errorUs` receives the phase error before the
// correction.
bool phaseLockCorrectionUs(qint64 deadlineNs, qint64 tickPeriodUs, qint64 originNs,
                           qint64 refreshPeriodNs, qint64 stampNs, qint64 nowNs,
                           qint64 *correctionUs, double *errorUs = nullptr,
                           qint64 publishLeadUs = 0, PhaseLockStep step = PhaseLockStep::Slew);
