#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QTimer>

// The keyboard way in and out of show mode (Shift+Space): a press while unlocked locks at once;
// while locked, the first press arms and only a second press within the arm window unlocks, so
// one stray key never ends the show lock. The window holds the lock itself and asks `press`
// what a key press does.
class UnlockArm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)
    Q_PROPERTY(int windowMs READ windowMs WRITE setWindowMs NOTIFY windowMsChanged)

public:
    enum Step { Lock, Arm, Unlock };
    Q_ENUM(Step)

    explicit UnlockArm(QObject *parent = nullptr);

    bool armed() const { return m_armed; }
    int windowMs() const { return m_timer.interval(); }
    void setWindowMs(int ms);

    // What one press does with the lock in state `locked`; arms or disarms as a side effect.
    Q_INVOKABLE UnlockArm::Step press(bool locked);
    // Forgets a pending first press (the lock changed by another way).
    Q_INVOKABLE void clear();

signals:
    void armedChanged();
    void windowMsChanged();

private:
    void setArmed(bool armed);

    QTimer m_timer;
    bool m_armed = false;
};
