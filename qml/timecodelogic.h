#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

class StepClock;
class StepTimer;

// The show clock and what it follows (win.tcs): the five timecode modes derived from the chase
// flags, the chase memory the on-air logic keeps here, the chosen LTC and MTC inputs and the MTC
// output with its once-a-second drift correction. The readers and the MIDI router are reached by
// name and may be missing. GUI thread only.
class TimecodeLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged)

    Q_PROPERTY(double showClock MEMBER m_showClock NOTIFY showClockChanged)
    Q_PROPERTY(double clockWall MEMBER m_clockWall NOTIFY clockWallChanged)
    Q_PROPERTY(bool clockRun MEMBER m_clockRun NOTIFY clockRunChanged)
    Q_PROPERTY(bool chase READ chase WRITE setChase NOTIFY chaseChanged)
    Q_PROPERTY(bool tcChase READ tcChase WRITE setTcChase NOTIFY tcChaseChanged)
    Q_PROPERTY(int tcSource MEMBER m_tcSource NOTIFY tcSourceChanged)
    Q_PROPERTY(bool tcLocal READ tcLocal WRITE setTcLocal NOTIFY tcLocalChanged)
    Q_PROPERTY(double tcShowKeep MEMBER m_tcShowKeep NOTIFY tcShowKeepChanged)
    Q_PROPERTY(int chaseLastTarget MEMBER m_chaseLastTarget NOTIFY chaseLastTargetChanged)
    Q_PROPERTY(bool chaseLastInWin MEMBER m_chaseLastInWin NOTIFY chaseLastInWinChanged)
    Q_PROPERTY(bool chasePrevAdv MEMBER m_chasePrevAdv NOTIFY chasePrevAdvChanged)
    Q_PROPERTY(int tcStopMode MEMBER m_tcStopMode NOTIFY tcStopModeChanged)
    Q_PROPERTY(bool tcPrefExt MEMBER m_tcPrefExt NOTIFY tcPrefExtChanged)
    Q_PROPERTY(QString ltcDevId MEMBER m_ltcDevId NOTIFY ltcDevIdChanged)
    Q_PROPERTY(QString ltcDevName MEMBER m_ltcDevName NOTIFY ltcDevNameChanged)
    Q_PROPERTY(double ltcGain MEMBER m_ltcGain NOTIFY ltcGainChanged)
    Q_PROPERTY(int ltcChan MEMBER m_ltcChan NOTIFY ltcChanChanged)
    Q_PROPERTY(QVariantList ltcDevList MEMBER m_ltcDevList NOTIFY ltcDevListChanged)
    Q_PROPERTY(int mtcDevId MEMBER m_mtcDevId NOTIFY mtcDevIdChanged)
    Q_PROPERTY(QString mtcDevName MEMBER m_mtcDevName NOTIFY mtcDevNameChanged)
    Q_PROPERTY(QVariantList mtcDevList MEMBER m_mtcDevList NOTIFY mtcDevListChanged)
    Q_PROPERTY(bool mtcOutOn READ mtcOutOn WRITE setMtcOutOn NOTIFY mtcOutOnChanged)
    Q_PROPERTY(QString mtcOutDev MEMBER m_mtcOutDev NOTIFY mtcOutDevChanged)
    Q_PROPERTY(int mtcOutFps MEMBER m_mtcOutFps NOTIFY mtcOutFpsChanged)

public:
    explicit TimecodeLogic(QObject *parent = nullptr);

    bool chase() const { return m_chase; }
    void setChase(bool on);
    bool tcChase() const { return m_tcChase; }
    void setTcChase(bool on);
    bool tcLocal() const { return m_tcLocal; }
    void setTcLocal(bool on);
    bool mtcOutOn() const { return m_mtcOutOn; }
    void setMtcOutOn(bool on);

    void setService(const QString &name, QObject *service);
    void useClock(StepClock *clock);
    // The computer's time of day in seconds; tests set their own.
    void setLocalClock(std::function<double()> secondsOfDay) { m_localClock = std::move(secondsOfDay); }

    Q_INVOKABLE int tcExtState() const;
    // The same answer under the name the main window's clock timer asks for.
    Q_INVOKABLE int tcState() const { return tcExtState(); }
    Q_INVOKABLE double tcExtSeconds() const;
    Q_INVOKABLE bool tcAdvancing() const;
    Q_INVOKABLE double tcLocalSeconds() const;
    Q_INVOKABLE int tcMode() const;
    Q_INVOKABLE void tcSetMode(const QVariant &m);
    Q_INVOKABLE void tcCycle();
    Q_INVOKABLE void tcToggle();
    Q_INVOKABLE QString tcModeName(const QVariant &m) const;
    Q_INVOKABLE QVariant tcModeColor(const QVariant &m) const;
    Q_INVOKABLE QVariant tcModeBg(const QVariant &m) const;
    Q_INVOKABLE void setMtcOut(bool on);
    Q_INVOKABLE void applyMtcOut();

    // One chase step decided on this object's memory and stop mode, which it then updates. cues:
    // one map per cue row {en, tcOn, timecode, dur, onEnd, nextOn, nextCue}; air: {onAir,
    // transitioning, livePlays, livePh}. Answers {act: "none" | "pause" | "go" | "relocate",
    // target, pos} for the on-air logic to carry out.
    Q_INVOKABLE QVariantMap chaseDecide(const QVariantList &cues, const QVariantMap &air, double clock,
                                        bool advancing);

    // One drift check of the MTC generator against the show clock (the 1 s timer's step).
    Q_INVOKABLE void mtcDriftCheck();

signals:
    void ownersChanged();
    void showClockChanged();
    void clockWallChanged();
    void clockRunChanged();
    void chaseChanged();
    void tcChaseChanged();
    void tcSourceChanged();
    void tcLocalChanged();
    void tcShowKeepChanged();
    void chaseLastTargetChanged();
    void chaseLastInWinChanged();
    void chasePrevAdvChanged();
    void tcStopModeChanged();
    void tcPrefExtChanged();
    void ltcDevIdChanged();
    void ltcDevNameChanged();
    void ltcGainChanged();
    void ltcChanChanged();
    void ltcDevListChanged();
    void mtcDevIdChanged();
    void mtcDevNameChanged();
    void mtcDevListChanged();
    void mtcOutOnChanged();
    void mtcOutDevChanged();
    void mtcOutFpsChanged();

private:
    QObject *service(const QString &name) const;
    QObject *winPart(const char *name) const;
    QObject *reader() const;
    void forgetTarget();
    void touched();
    void setShowClock(double v);
    void setClockWall(double v);
    QVariant themed(const char *uiName, const char *literal) const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QHash<QString, QPointer<QObject>> m_services;
    std::function<double()> m_localClock;
    StepTimer *m_driftTimer;

    double m_showClock = 0;
    double m_clockWall = 0;
    bool m_clockRun = false;
    bool m_chase = false;
    bool m_tcChase = false;
    int m_tcSource = 1;
    bool m_tcLocal = false;
    double m_tcShowKeep = 0;
    int m_chaseLastTarget = -2;
    bool m_chaseLastInWin = false;
    bool m_chasePrevAdv = false;
    int m_tcStopMode = 1;
    bool m_tcPrefExt = false;
    QString m_ltcDevId;
    QString m_ltcDevName;
    double m_ltcGain = 1.0;
    int m_ltcChan = 0;
    QVariantList m_ltcDevList;
    int m_mtcDevId = -1;
    QString m_mtcDevName;
    QVariantList m_mtcDevList;
    bool m_mtcOutOn = false;
    QString m_mtcOutDev;
    int m_mtcOutFps = 25;
};
