#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>

class StepClock;
class StepTimer;

// Keeps the audio engine's decks in line with the show: every 33 ms while the sound output is
// ready, the two program decks get their layers' audio at their playheads (with the deck gain of
// a running cross-fade; the deck that mirrors the editor sounds as the editor's layers), the
// editor deck an empty list and the matrix deck its routed clips at their route clip times.
// GUI thread only.
class AudioDeckSync : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged)
    Q_PROPERTY(QObject *onair MEMBER m_onair NOTIFY ownersChanged)
    Q_PROPERTY(QObject *matrix MEMBER m_matrix NOTIFY ownersChanged)
    Q_PROPERTY(QObject *audio MEMBER m_audio NOTIFY ownersChanged)
    Q_PROPERTY(QObject *compositor MEMBER m_compositor NOTIFY ownersChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    static constexpr int kPeriodMs = 33;

    explicit AudioDeckSync(QObject *parent = nullptr);
    ~AudioDeckSync() override;

    bool running() const;
    void setRunning(bool on);
    void useClock(StepClock *clock);

    // One round of deck calls (the timer's tick).
    Q_INVOKABLE void syncNow();

signals:
    void ownersChanged();
    void runningChanged();

private:
    QPointer<QObject> m_cue;
    QPointer<QObject> m_onair;
    QPointer<QObject> m_matrix;
    QPointer<QObject> m_audio;
    QPointer<QObject> m_compositor;
    StepTimer *m_timer;
};
