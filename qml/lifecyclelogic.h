#pragma once

#include "core/qmltypes.h"
#include "qml/qmlcall.h"
#include "qml/steptimer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>

class StepClock;

// Brings the interface up behind the splash in timed steps (win.lifecycle): nine start steps
// 90 ms apart, the heavy tabs shown once 130 ms apart while the window is still cloaked, the
// reveal 320 ms later. It also carries the quit path, the splash of a show opening and the
// timing probes of the run log. Steps and calls whose owner is not there are skipped.
class LifecycleLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY handedChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY handedChanged)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY handedChanged)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY handedChanged)
    Q_PROPERTY(QObject *outSlices MEMBER m_outSlices NOTIFY handedChanged)
    Q_PROPERTY(QObject *saveDialog MEMBER m_saveDialog NOTIFY handedChanged)

    Q_PROPERTY(double splashProgress MEMBER m_splashProgress NOTIFY splashProgressChanged)
    Q_PROPERTY(bool _wsMax MEMBER m_wsMax NOTIFY wsGeometryChanged)
    Q_PROPERTY(QVariant _wsX MEMBER m_wsX NOTIFY wsGeometryChanged)
    Q_PROPERTY(QVariant _wsY MEMBER m_wsY NOTIFY wsGeometryChanged)
    Q_PROPERTY(QVariant _wsW MEMBER m_wsW NOTIFY wsGeometryChanged)
    Q_PROPERTY(QVariant _wsH MEMBER m_wsH NOTIFY wsGeometryChanged)
    Q_PROPERTY(bool startupDone MEMBER m_startupDone NOTIFY startupDoneChanged)
    Q_PROPERTY(QStringList _initSteps READ initSteps CONSTANT)
    Q_PROPERTY(int _initI MEMBER m_initI NOTIFY initIChanged)
    Q_PROPERTY(StepTimer *initStepTimer READ initStepTimer CONSTANT)
    Q_PROPERTY(QVariantList _warmTabs MEMBER m_warmTabs NOTIFY warmTabsChanged)
    Q_PROPERTY(int _warmI MEMBER m_warmI NOTIFY warmIChanged)
    Q_PROPERTY(StepTimer *warmTabsStepTimer READ warmTabsStepTimer CONSTANT)
    Q_PROPERTY(StepTimer *revealStepTimer READ revealStepTimer CONSTANT)
    Q_PROPERTY(StepTimer *nodeOutFrontStepTimer READ nodeOutFrontStepTimer CONSTANT)
    Q_PROPERTY(double _bMark MEMBER m_bMark NOTIFY marksChanged)
    Q_PROPERTY(double _tMark MEMBER m_tMark NOTIFY marksChanged)
    Q_PROPERTY(bool loadSplashOn MEMBER m_loadSplashOn NOTIFY loadSplashChanged)
    Q_PROPERTY(int loadSplashI MEMBER m_loadSplashI NOTIFY loadSplashChanged)
    Q_PROPERTY(QString loadSplashName MEMBER m_loadSplashName NOTIFY loadSplashChanged)
    Q_PROPERTY(int loadStages READ loadStages CONSTANT)

public:
    static constexpr int initStepMs = 90;
    static constexpr int warmTabMs = 130;
    static constexpr int revealMs = 320;
    static constexpr int nodeOutFrontMs = 1200;

    explicit LifecycleLogic(QObject *parent = nullptr);
    ~LifecycleLogic() override;

    QStringList initSteps() const;
    StepTimer *initStepTimer() const { return m_initStepTimer; }
    StepTimer *warmTabsStepTimer() const { return m_warmTabsStepTimer; }
    StepTimer *revealStepTimer() const { return m_revealStepTimer; }
    StepTimer *nodeOutFrontStepTimer() const { return m_nodeOutFrontStepTimer; }
    int loadStages() const { return 20; }

    // Tests: services by name, a clock for the step timers and marks, and what quitting does.
    void setService(const QString &name, QObject *service);
    void useClock(StepClock *clock);
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

    Q_INVOKABLE void hushAirAndSound();
    Q_INVOKABLE void quitNow();
    Q_INVOKABLE void saveThenQuit(bool noAsk = false);
    Q_INVOKABLE void startWarmup();
    Q_INVOKABLE void finishStartup();
    Q_INVOKABLE void bmark(const QString &what);
    Q_INVOKABLE double tStart();
    Q_INVOKABLE void tLog(const QString &tag, const QString &what);
    Q_INVOKABLE void loadSplashDone();
    Q_INVOKABLE void benchRowGet(int n);

signals:
    void handedChanged();
    void splashProgressChanged();
    void wsGeometryChanged();
    void startupDoneChanged();
    void initIChanged();
    void warmTabsChanged();
    void warmIChanged();
    void marksChanged();
    void loadSplashChanged();

private:
    struct StepCall {
        QString path;
        QVariantList args;
    };
    struct Step {
        QString name;
        std::function<QList<StepCall>()> calls;
    };

    QObject *service(const QString &name) const;
    QObject *ownerOf(const QString &path, QString *last) const;
    QVariant ownerGet(const QString &path) const;
    bool ownerSet(const QString &path, const QVariant &value);
    QmlCall::Outcome callOwner(const QString &path, const QVariantList &args = {});

    void initTick();
    void runStep(int index);
    void warmTick();
    void reveal();
    void nodeOutFront();
    bool startsAsReceiver();
    double nowMs() const;

    QPointer<QObject> m_win, m_cue, m_layersModel, m_outDisplays, m_outSlices, m_saveDialog;

    double m_splashProgress = 0;
    bool m_wsMax = false;
    QVariant m_wsX, m_wsY, m_wsW, m_wsH;
    bool m_startupDone = false;
    int m_initI = 0;
    QVariantList m_warmTabs{1, 3, 2};
    int m_warmI = 0;
    double m_bMark = 0;
    double m_tMark = 0;
    bool m_loadSplashOn = false;
    int m_loadSplashI = 0;
    QString m_loadSplashName;

    QList<Step> m_steps;
    StepTimer *m_initStepTimer;
    StepTimer *m_warmTabsStepTimer;
    StepTimer *m_revealStepTimer;
    StepTimer *m_nodeOutFrontStepTimer;
    QPointer<StepClock> m_clock;
    QHash<QString, QPointer<QObject>> m_services;
    std::function<void()> m_quit;
};
