#include "qml/stepclock.h"

#include "qml/steptimer.h"

#include <algorithm>

StepClock::StepClock(double startMs, QObject *parent) : QObject(parent), m_nowMs(startMs) {}

void StepClock::advance(double ms)
{
    const double target = m_nowMs + ms;
    for (;;) {
        // The earliest due timer; of equal times, the one scheduled first.
        StepTimer *next = nullptr;
        double nextDue = 0;
        for (auto it = m_due.begin(); it != m_due.end(); ++it) {
            if (it.value() > target)
                continue;
            if (!next || it.value() < nextDue ||
                (it.value() == nextDue && m_scheduledAt.value(it.key()) < m_scheduledAt.value(next))) {
                next = it.key();
                nextDue = it.value();
            }
        }
        if (!next)
            break;
        m_nowMs = std::max(m_nowMs, nextDue);
        m_due.remove(next);
        m_scheduledAt.remove(next);
        next->fire();
    }
    m_nowMs = target;
}

void StepClock::schedule(StepTimer *timer, double dueMs)
{
    m_due.insert(timer, dueMs);
    m_scheduledAt.insert(timer, ++m_order);
}

void StepClock::cancel(StepTimer *timer)
{
    m_due.remove(timer);
    m_scheduledAt.remove(timer);
}
