#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class StepClock;

// A timer of the interface logic's step sequences, reachable from the documents (start, stop,
// restart, running) like a Timer item. It runs on the event loop, or on a StepClock in tests.
class StepTimer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool repeat READ repeat CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    enum class Shot { Single, Repeating };

    explicit StepTimer(QObject *parent = nullptr) : StepTimer(0, Shot::Single, parent) {}
    StepTimer(int intervalMs, Shot shot, QObject *parent = nullptr);
    ~StepTimer() override;

    int interval() const { return m_intervalMs; }
    void setInterval(int ms);
    bool repeat() const { return m_shot == Shot::Repeating; }
    bool running() const { return m_running; }

    // Timers of this object then run on the clock instead of the event loop.
    void useClock(StepClock *clock);
    // Short intervals that pace the show (transition steps, deck clocks) want millisecond
    // accuracy instead of the event loop's coarse default.
    void setPrecise(bool on) { m_timer.setTimerType(on ? Qt::PreciseTimer : Qt::CoarseTimer); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void restart();

signals:
    void triggered();
    void intervalChanged();
    void runningChanged();

private:
    friend class StepClock;
    void fire();
    void setRunning(bool on);
    void arm();

    int m_intervalMs;
    Shot m_shot;
    bool m_running = false;
    QTimer m_timer;
    QPointer<StepClock> m_clock;
};
