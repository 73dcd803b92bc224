#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class StepClock;
class StepTimer;

// The show's OSC vocabulary and the controller LEDs (win.ledosc): OSC messages under "/zomo/"
// fire GO, BACK, STOP, TAKE, PAUSE, BLACKOUT, master and speed; the show state goes out as OSC
// while OSC out is on; every bound note key gets its LED colour through the MIDI router (or the
// phone). LEDs and the state push share one 60 ms coalescing refresh. GUI thread only.
class LedOscLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged)
    Q_PROPERTY(int oscPort MEMBER m_oscPort NOTIFY oscPortChanged)
    Q_PROPERTY(bool oscOutOn READ oscOutOn WRITE setOscOutOn NOTIFY oscOutOnChanged)
    Q_PROPERTY(bool oscInByShow MEMBER m_oscInByShow NOTIFY oscInByShowChanged)
    Q_PROPERTY(QVariantMap oscLastSent MEMBER m_oscLastSent NOTIFY oscLastSentChanged)
    Q_PROPERTY(QVariantMap midiHeld MEMBER m_midiHeld NOTIFY midiHeldChanged)
    Q_PROPERTY(QVariantMap midiLedLit MEMBER m_midiLedLit NOTIFY midiLedLitChanged)
    Q_PROPERTY(QStringList midiLedLastOff MEMBER m_midiLedLastOff NOTIFY midiLedLitChanged)

public:
    explicit LedOscLogic(QObject *parent = nullptr);
    ~LedOscLogic() override;

    bool oscOutOn() const { return m_oscOutOn; }
    void setOscOutOn(bool on);
    // A native service by name; tests hand in stand-ins here.
    void setService(const QString &name, QObject *service);
    void useClock(StepClock *clock);

    Q_INVOKABLE void oscDispatch(const QString &address, const QVariantList &args);
    Q_INVOKABLE QVariantList oscStateOf() const;
    Q_INVOKABLE void oscPushState(bool force);
    Q_INVOKABLE void midiLedsDirty();
    Q_INVOKABLE QString midiLedKind(const QString &device, int note) const;
    Q_INVOKABLE QStringList midiLedStates(const QString &act) const;
    Q_INVOKABLE QString midiLedStateLabel(const QString &act, const QString &state) const;
    Q_INVOKABLE QString midiLedState(const QString &act, const QVariant &arg) const;
    Q_INVOKABLE QString midiLedStateKey(const QString &key) const;
    Q_INVOKABLE QVariantMap midiLedDefault(const QString &act, const QString &state) const;
    Q_INVOKABLE QVariantMap midiLedNative(const QString &kind, const QVariantMap &look) const;
    Q_INVOKABLE QVariantMap midiLedSpec(const QString &key, const QString &kind, const QString &act,
                                        const QString &state) const;
    Q_INVOKABLE QVariantMap midiLedEncode(const QString &kind, const QVariantMap &spec,
                                          int ch) const;
    Q_INVOKABLE QVariant midiLedMsg(const QString &key) const;
    Q_INVOKABLE QString midiLedHex(const QString &kind, const QVariant &c) const;
    Q_INVOKABLE void midiSetLed(const QString &key, const QString &state, const QVariant &spec);
    Q_INVOKABLE void midiRefreshLeds();
    Q_INVOKABLE bool midiLedOffKey(const QString &key);
    Q_INVOKABLE void midiLedsOff();

signals:
    void ownersChanged();
    void oscPortChanged();
    void oscOutOnChanged();
    void oscInByShowChanged();
    void oscLastSentChanged();
    void midiHeldChanged();
    void midiLedLitChanged();

private:
    QObject *service(const QString &name) const;
    QObject *winPart(const char *name) const;
    QObject *cuePart(const char *name) const;
    QVariantMap map() const;
    void goIndex(int idx);
    void setBlackout(bool on);

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QHash<QString, QPointer<QObject>> m_services;
    int m_oscPort = 53000;
    bool m_oscOutOn = false;
    bool m_oscInByShow = false;
    QVariantMap m_oscLastSent;
    QVariantMap m_midiHeld;
    QVariantMap m_midiLedLit;
    QStringList m_midiLedLastOff;
    StepTimer *m_refresh;
};
