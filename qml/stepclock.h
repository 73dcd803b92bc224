#pragma once

#include <QHash>
#include <QObject>

class StepTimer;

// A clock that moves only when told to, for the step timers of the interface logic: tests
// advance it and the timers due on the way fire in time order, without waiting.
class StepClock : public QObject
{
    Q_OBJECT
public:
    explicit StepClock(double startMs = 0, QObject *parent = nullptr);

    double nowMs() const { return m_nowMs; }
    // Moves the clock forward by ms, firing every timer that falls due on the way.
    void advance(double ms);
    bool anyScheduled() const { return !m_due.isEmpty(); }

private:
    friend class StepTimer;
    void schedule(StepTimer *timer, double dueMs);
    void cancel(StepTimer *timer);

    double m_nowMs;
    QHash<StepTimer *, double> m_due;
    quint64 m_order = 0;
    QHash<StepTimer *, quint64> m_scheduledAt;
};
