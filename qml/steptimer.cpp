#include "qml/steptimer.h"

#include "qml/stepclock.h"

ZM_QML_TYPE(StepTimer);

StepTimer::StepTimer(int intervalMs, Shot shot, QObject *parent)
    : QObject(parent), m_intervalMs(intervalMs), m_shot(shot)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StepTimer::fire);
}

StepTimer::~StepTimer()
{
    if (m_clock)
        m_clock->cancel(this);
}

void StepTimer::setInterval(int ms)
{
    if (ms == m_intervalMs)
        return;
    m_intervalMs = ms;
    emit intervalChanged();
}

void StepTimer::useClock(StepClock *clock)
{
    const bool wasRunning = m_running;
    stop();
    m_clock = clock;
    if (wasRunning)
        start();
}

void StepTimer::start()
{
    if (m_running)
        return;
    arm();
    setRunning(true);
}

void StepTimer::stop()
{
    m_timer.stop();
    if (m_clock)
        m_clock->cancel(this);
    setRunning(false);
}

void StepTimer::restart()
{
    stop();
    start();
}

void StepTimer::arm()
{
    if (m_clock)
        m_clock->schedule(this, m_clock->nowMs() + m_intervalMs);
    else
        m_timer.start(m_intervalMs);
}

void StepTimer::fire()
{
    if (!m_running)
        return;
    // A repeating timer is due again one interval after this tick, whatever the handler does.
    if (m_shot == Shot::Repeating)
        arm();
    else
        setRunning(false);
    emit triggered();
}

void StepTimer::setRunning(bool on)
{
    if (m_running == on)
        return;
    m_running = on;
    emit runningChanged();
}
