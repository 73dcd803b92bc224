#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class StepClock;
class StepTimer;

// The operator's global controls of the running show (win.showctl): video master and the limits
// of both masters, show speed, blackout, the two-stage STOP ALL with its hold on live inputs and
// matrix routes, the show's I/O switches and the MIDI Show Control dispatch. Effects reach the
// engines through a few native calls and the on-air logic, all by name, so an owner or service
// that is not there leaves that step out. GUI thread only.
class ShowControlLogic : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cue READ cue WRITE setCue NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outDisplays READ outDisplays WRITE setOutDisplays NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outSlices READ outSlices WRITE setOutSlices NOTIFY ownersChanged)
    Q_PROPERTY(QObject *tcsLogic MEMBER m_tcsLogic NOTIFY ownersChanged)

    Q_PROPERTY(double videoMaster READ videoMaster WRITE setVideoMasterLevel NOTIFY videoMasterChanged)
    Q_PROPERTY(double vidLimLo MEMBER m_vidLimLo NOTIFY vidLimLoChanged)
    Q_PROPERTY(double vidLimHi MEMBER m_vidLimHi NOTIFY vidLimHiChanged)
    Q_PROPERTY(double audLimLo MEMBER m_audLimLo NOTIFY audLimLoChanged)
    Q_PROPERTY(double audLimHi MEMBER m_audLimHi NOTIFY audLimHiChanged)
    Q_PROPERTY(double showSpeed READ showSpeed WRITE setShowSpeed NOTIFY showSpeedChanged)
    Q_PROPERTY(bool blackout MEMBER m_blackout NOTIFY blackoutChanged)
    Q_PROPERTY(double preBlackoutMaster MEMBER m_preBlackoutMaster NOTIFY preBlackoutMasterChanged)
    Q_PROPERTY(bool stopAllHold READ stopAllHold WRITE setStopAllHold NOTIFY stopAllHoldChanged)
    Q_PROPERTY(bool mxLiveRoutes READ mxLiveRoutes NOTIFY mxLiveRoutesChanged)
    Q_PROPERTY(bool engineAwake READ engineAwake NOTIFY engineAwakeChanged)
    Q_PROPERTY(bool mscOn READ mscOn WRITE setMscOn NOTIFY mscOnChanged)
    Q_PROPERTY(int mscId MEMBER m_mscId NOTIFY mscIdChanged)

public:
    explicit ShowControlLogic(QObject *parent = nullptr);
    ~ShowControlLogic() override;

    QObject *win() const { return m_win; }
    void setWin(QObject *w);
    QObject *cue() const { return m_cue; }
    void setCue(QObject *c);
    QObject *outDisplays() const { return m_outDisplays; }
    void setOutDisplays(QObject *m);
    QObject *outSlices() const { return m_outSlices; }
    void setOutSlices(QObject *m);

    double videoMaster() const { return m_videoMaster; }
    void setVideoMasterLevel(double v);
    double showSpeed() const { return m_showSpeed; }
    void setShowSpeed(double s);
    bool stopAllHold() const { return m_stopAllHold; }
    void setStopAllHold(bool on);
    bool mxLiveRoutes() const { return m_mxLiveRoutes; }
    bool engineAwake() const { return m_engineAwake; }
    bool mscOn() const { return m_mscOn; }
    void setMscOn(bool on);

    // A native service by name; tests hand in stand-ins here.
    void setService(const QString &name, QObject *service);
    void useClock(StepClock *clock);

    void classBegin() override {}
    void componentComplete() override;

    Q_INVOKABLE double limClamp(const QVariant &v, const QVariant &lo, const QVariant &hi) const;
    Q_INVOKABLE void setVideoMaster(const QVariant &v);
    Q_INVOKABLE void setAudioMaster(const QVariant &v);
    Q_INVOKABLE double masterFromTravel(const QString &which, const QVariant &f) const;
    Q_INVOKABLE double masterToTravel(const QString &which, const QVariant &v) const;
    Q_INVOKABLE void setMasterLimits(const QString &which, const QVariant &lo, const QVariant &hi);
    Q_INVOKABLE void resetMasterLimits(const QString &which);
    Q_INVOKABLE void applyMasterLimFromProject(const QVariant &p);
    Q_INVOKABLE double speedFromFader(const QVariant &v) const;
    Q_INVOKABLE double faderFromSpeed(const QVariant &s) const;
    Q_INVOKABLE double speedFromFaderSnap(const QVariant &v) const;
    Q_INVOKABLE double xfadeStep(const QVariant &x, const QVariant &dt, const QVariant &dur,
                                 const QVariant &sp) const;
    Q_INVOKABLE void toggleBlackout();
    Q_INVOKABLE void stopAllShow();
    Q_INVOKABLE void stopAllShowNow();
    Q_INVOKABLE void stopAllRelease(const QString &why);

    // The show's "io" object. Scripts get the keys in their saved order (the show document
    // compares the object as text); native callers get a map and must write that order.
    Q_INVOKABLE QVariant ioStateObject() const;
    static QStringList ioKeys();
    Q_INVOKABLE void applyIoState(const QVariant &io);
    Q_INVOKABLE void applyIoFromProject(const QVariant &p);
    Q_INVOKABLE void ioTouched();
    Q_INVOKABLE void applyMsc();
    Q_INVOKABLE void mscDispatch(int cmd, int cueNo, bool cueBad);
    Q_INVOKABLE void startMtc(const QVariant &idx = QVariant());
    Q_INVOKABLE void stopMtc();

    // Re-reads the matrix and output routes (also on their change signals).
    Q_INVOKABLE void refreshLiveRoutes();

signals:
    void ownersChanged();
    void videoMasterChanged();
    void vidLimLoChanged();
    void vidLimHiChanged();
    void audLimLoChanged();
    void audLimHiChanged();
    void showSpeedChanged();
    void blackoutChanged();
    void preBlackoutMasterChanged();
    void stopAllHoldChanged();
    void mxLiveRoutesChanged();
    void engineAwakeChanged();
    void mscOnChanged();
    void mscIdChanged();
    void transportFlash(const QString &act);

private:
    Q_SLOT void followParts();
    QObject *service(const QString &name) const;
    QObject *winPart(const char *name) const;
    QObject *cuePart(const char *name) const;
    QObject *tcs() const;
    void logShow(const QString &what, const QString &detail = QString());
    void logLimits();
    void watch(QObject *source, const char *property, QList<QMetaObject::Connection> &into);
    void rewire();
    void connectRouter();
    void stopAir();

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_outSlices;
    QObject *m_tcsLogic = nullptr;
    QHash<QString, QPointer<QObject>> m_services;
    QList<QMetaObject::Connection> m_ownerWatch;
    QList<QMetaObject::Connection> m_partWatch;
    QMetaObject::Connection m_routerLink;

    double m_videoMaster = 1.0;
    double m_vidLimLo = 0, m_vidLimHi = 1;
    double m_audLimLo = 0, m_audLimHi = 1;
    double m_showSpeed = 1.0;
    bool m_blackout = false;
    double m_preBlackoutMaster = 1.0;
    bool m_stopAllHold = false;
    bool m_mxLiveRoutes = false;
    bool m_engineAwake = false;
    bool m_mscOn = false;
    int m_mscId = 1;
    bool m_ioPending = false;
    StepTimer *m_limLogTimer;
};
