#include "qml/unlockarm.h"

ZM_QML_TYPE(UnlockArm);

UnlockArm::UnlockArm(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(2000);
    connect(&m_timer, &QTimer::timeout, this, [this] { setArmed(false); });
}

void UnlockArm::setWindowMs(int ms)
{
    if (ms == m_timer.interval())
        return;
    m_timer.setInterval(ms);
    emit windowMsChanged();
}

UnlockArm::Step UnlockArm::press(bool locked)
{
    if (!locked) {
        clear();
        return Lock;
    }
    if (m_armed) {
        clear();
        return Unlock;
    }
    setArmed(true);
    m_timer.start();
    return Arm;
}

void UnlockArm::clear()
{
    m_timer.stop();
    setArmed(false);
}

void UnlockArm::setArmed(bool armed)
{
    if (m_armed == armed)
        return;
    m_armed = armed;
    emit armedChanged();
}
