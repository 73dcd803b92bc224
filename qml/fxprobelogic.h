#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class StepClock;
class StepTimer;

// The effect load probe of the main window: a new show with two camera cues (A with generated
// effects, B the camera alone) put on air in turn, with the engine's rates written into the run
// log every phase. Started from outside the interface only. GUI thread only.
class FxProbeLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged)
    Q_PROPERTY(QStringList fxProbeSteps READ fxProbeSteps NOTIFY stepsChanged)
    Q_PROPERTY(int fxProbeStep MEMBER m_step NOTIFY stepsChanged)

public:
    static constexpr int kPhaseMs = 20000;
    static constexpr int kStatMs = 10000;

    explicit FxProbeLogic(QObject *parent = nullptr);
    ~FxProbeLogic() override;

    QStringList fxProbeSteps() const { return m_names; }
    // A native service by name ("CaptureDevices", "CompositorEngine"); tests hand in stand-ins.
    void setService(const QString &name, QObject *service);
    void useClock(StepClock *clock);
    int cueA() const { return m_cueA; }
    int cueB() const { return m_cueB; }

    Q_INVOKABLE void fxLeakProbeStart(const QString &mode);

signals:
    void ownersChanged();
    void stepsChanged();

private:
    QObject *service(const QString &name) const;
    QObject *winPart(const char *name) const;
    QObject *cuePart(const char *name) const;
    int cameraCue(const QString &id, const QString &name, bool withFx);
    void phase();
    void stat();
    bool editMode() const;
    bool hasLiveAir() const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QHash<QString, QPointer<QObject>> m_services;
    QStringList m_names;
    int m_step = 0;
    int m_cueA = -1;
    int m_cueB = -1;
    StepTimer *m_phaseTimer;
    StepTimer *m_statTimer;
};
