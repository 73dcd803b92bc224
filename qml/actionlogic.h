#pragma once

#include "core/qmltypes.h"
#include "qml/actionrules.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class StepClock;
class StepTimer;

// The crew action screen's content: builds the status map (what is on air, how long it has run
// and has left, what comes next, the actions due, the message to the crew) from the on-air
// state and the cue rows, keeps every action output current twice a second, and serves the same
// data to the show page's action list and the ACTION tab's preview. The neighbours are reached
// by name through the main window and the cue editor item. GUI thread only.
class ActionLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged REQUIRED)

    Q_PROPERTY(QString actionMsg READ actionMsg WRITE setActionMsg NOTIFY actionMsgChanged)
    Q_PROPERTY(double actionMsgAt READ actionMsgAt WRITE setActionMsgAt NOTIFY actionMsgAtChanged)
    Q_PROPERTY(double actionHoldFrom READ actionHoldFrom WRITE setActionHoldFrom NOTIFY
                   actionHoldFromChanged)
    Q_PROPERTY(bool actionPvAsOnScreen READ actionPvAsOnScreen WRITE setActionPvAsOnScreen NOTIFY
                   actionPvAsOnScreenChanged)
    Q_PROPERTY(double actionHotSec READ actionHotSec CONSTANT)
    Q_PROPERTY(double actionNearSec READ actionNearSec CONSTANT)
    Q_PROPERTY(bool actionTicking READ actionTicking NOTIFY actionTickingChanged)
    Q_PROPERTY(bool hasActionOut READ hasActionOut NOTIFY hasActionOutChanged)

public:
    explicit ActionLogic(QObject *parent = nullptr);
    ~ActionLogic() override;

    QString actionMsg() const { return m_actionMsg; }
    void setActionMsg(const QString &text);
    double actionMsgAt() const { return m_actionMsgAt; }
    void setActionMsgAt(double ms);
    double actionHoldFrom() const { return m_actionHoldFrom; }
    void setActionHoldFrom(double ms);
    bool actionPvAsOnScreen() const { return m_pvAsOnScreen; }
    void setActionPvAsOnScreen(bool on);
    static double actionHotSec();
    static double actionNearSec();
    bool actionTicking() const { return m_ticking; }
    bool hasActionOut() const { return m_hasActionOut; }

    // The output presenter; found as the engine's OutputPresenter singleton unless one is given.
    void setOutputPresenter(QObject *presenter) { m_presenter = presenter; }
    // The wall clock in ms since the epoch (tests give a fake one).
    void setWallClock(std::function<double()> clock) { m_wallClock = std::move(clock); }
    // The refresh timer then runs on the clock instead of the event loop.
    void useClock(StepClock *clock);
    bool refreshRunning() const;

    Q_INVOKABLE static QString actionHMS(const QVariant &sec);
    Q_INVOKABLE QString actionShowPos(const QVariant &pc) const;
    Q_INVOKABLE QString actionShowLeft(const QVariant &pc, const QVariant &ph, const QVariant &ln) const;
    Q_INVOKABLE void actionMsgShow(const QVariant &text = {}, const QVariant &minutes = {});
    Q_INVOKABLE void actionMsgClear();
    Q_INVOKABLE QString actionMsgLeft() const;
    Q_INVOKABLE double actionHoldSec(const QVariant &pc, const QVariant &ph, const QVariant &ln,
                                     const QVariant &playing);
    Q_INVOKABLE int actionNextCue(const QVariant &pc) const;
    Q_INVOKABLE QVariantList actionEvents(const QVariant &maxN);
    Q_INVOKABLE QVariantMap actionPayload();
    Q_INVOKABLE QVariantMap actionViewOf(const QVariant &d, const QVariant &nd) const;
    Q_INVOKABLE void pushOneActionCfg(const QVariant &i, const QVariant &d, const QVariant &nd);
    Q_INVOKABLE QVariantMap actionPreviewPayload();
    Q_INVOKABLE void pushActionConfig();

signals:
    void ownersChanged();
    void actionMsgChanged();
    void actionMsgAtChanged();
    void actionHoldFromChanged();
    void actionPvAsOnScreenChanged();
    void actionTickingChanged();
    void hasActionOutChanged();

private slots:
    void rewire();
    void reevaluate();

private:
    struct Air {
        int pc = -1;
        double ph = 0;
        double ln = 0;
        bool playing = false;
    };
    Air readAir() const;
    QObject *onair() const;
    QObject *outputs() const;
    QList<ActionRules::CueRow> cueRows() const;
    int cueCount() const;
    QVariantMap cueRow(int i) const;
    QString cueLabel(int i) const;
    double nowMs() const;
    double wallMs() const;
    void watch(QObject *obj, const char *property, const char *slot);
    bool computeTicking() const;
    bool computeHasActionOut() const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_presenter;
    std::function<double()> m_wallClock;

    QString m_actionMsg;
    double m_actionMsgAt = 0;
    double m_actionHoldFrom = 0;
    bool m_pvAsOnScreen = false;
    bool m_ticking = false;
    bool m_hasActionOut = false;

    StepTimer *m_refresh;
    QList<QMetaObject::Connection> m_watches;
};
