#include "qml/lifecyclelogic.h"

#include "qml/jsconvert.h"
#include "qml/stepclock.h"
#include "services/rowmodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(LifecycleLogic);

namespace
{

constexpr int setupTab = 5;
constexpr int showTab = 0;
constexpr int multiServerSection = 4;
constexpr int nodeRole = 3;

QString msText(double ms)
{
    return JsConvert::numberText(JsConvert::round(ms));
}

QString saveFailedText(const QString &dir)
{
    return QStringLiteral("Could not save the project to:\n") + dir +
           QStringLiteral("\n\nThe show is NOT closed and your work is still here. Check the drive "
                          "(disconnected, full or read-only), then save again.");
}

} // namespace

LifecycleLogic::LifecycleLogic(QObject *parent)
    : QObject(parent),
      m_initStepTimer(new StepTimer(initStepMs, StepTimer::Shot::Repeating, this)),
      m_warmTabsStepTimer(new StepTimer(warmTabMs, StepTimer::Shot::Repeating, this)),
      m_revealStepTimer(new StepTimer(revealMs, StepTimer::Shot::Single, this)),
      m_nodeOutFrontStepTimer(new StepTimer(nodeOutFrontMs, StepTimer::Shot::Single, this)),
      m_quit([] {
          if (QCoreApplication *app = QCoreApplication::instance())
              QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
      })
{
    // The settings come before everything that reads them, the first show before the services
    // start, and the factory layout is taken once every page exists and before the saved one.
    m_steps = {
        {QStringLiteral("ensureGlobalDirs"),
         [] { return QList<StepCall>{{QStringLiteral("win.project.ensureGlobalDirs"), {}}}; }},
        {QStringLiteral("loadConfig"),
         [] { return QList<StepCall>{{QStringLiteral("win.config.loadConfig"), {}}}; }},
        {QStringLiteral("newProject"),
         [] { return QList<StepCall>{{QStringLiteral("win.project.newProject"), {}}}; }},
        {QStringLiteral("audioStart"),
         [] { return QList<StepCall>{{QStringLiteral("AudioEngine.start"), {}}}; }},
        {QStringLiteral("midiStart"),
         [] {
             return QList<StepCall>{{QStringLiteral("MidiRouter.start"), {}},
                                    {QStringLiteral("win.ledosc.midiLedsDirty"), {}},
                                    {QStringLiteral("win.showctl.applyMsc"), {}},
                                    {QStringLiteral("win.tcs.applyMtcOut"), {}}};
         }},
        {QStringLiteral("applyDeckDeint"),
         [] { return QList<StepCall>{{QStringLiteral("win.matrix.applyDeckDeint"), {}}}; }},
        {QStringLiteral("refreshLiveAll"),
         [] { return QList<StepCall>{{QStringLiteral("win.matrix.refreshLiveAll"), {}}}; }},
        {QStringLiteral("aiSetup"),
         [] {
             return QList<StepCall>{{QStringLiteral("win.ai.aiSetup"), {}},
                                    {QStringLiteral("win.ai.mcpSetup"), {}}};
         }},
        {QStringLiteral("layout"),
         [this] {
             QList<StepCall> calls{{QStringLiteral("win.config.captureDefaultLayout"), {}}};
             if (ownerGet(QStringLiteral("win.config.restoreUiOnStartup")).toBool())
                 calls.append({QStringLiteral("win.config.loadWorkspace"), {}});
             return calls;
         }},
    };
    connect(m_initStepTimer, &StepTimer::triggered, this, &LifecycleLogic::initTick);
    connect(m_warmTabsStepTimer, &StepTimer::triggered, this, &LifecycleLogic::warmTick);
    connect(m_revealStepTimer, &StepTimer::triggered, this, &LifecycleLogic::reveal);
    connect(m_nodeOutFrontStepTimer, &StepTimer::triggered, this, &LifecycleLogic::nodeOutFront);
}

LifecycleLogic::~LifecycleLogic() = default;

QStringList LifecycleLogic::initSteps() const
{
    QStringList names;
    for (const Step &step : m_steps)
        names.append(step.name);
    return names;
}

void LifecycleLogic::setService(const QString &name, QObject *service)
{
    m_services.insert(name, service);
}

void LifecycleLogic::useClock(StepClock *clock)
{
    m_clock = clock;
    for (StepTimer *timer : {m_initStepTimer, m_warmTabsStepTimer, m_revealStepTimer,
                             m_nodeOutFrontStepTimer})
        timer->useClock(clock);
}

double LifecycleLogic::nowMs() const
{
    return m_clock ? m_clock->nowMs() : double(QDateTime::currentMSecsSinceEpoch());
}

QObject *LifecycleLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

QObject *LifecycleLogic::ownerOf(const QString &path, QString *last) const
{
    const QStringList parts = path.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return nullptr;
    QObject *object = nullptr;
    if (parts.first() == QLatin1String("win"))
        object = m_win;
    else if (parts.first() == QLatin1String("cue"))
        object = m_cue;
    else
        object = service(parts.first());
    for (qsizetype i = 1; object && i + 1 < parts.size(); ++i)
        object = QmlCall::object(object, parts.at(i).toUtf8().constData());
    *last = parts.last();
    return object;
}

QVariant LifecycleLogic::ownerGet(const QString &path) const
{
    QString property;
    QObject *owner = ownerOf(path, &property);
    return QmlCall::get(owner, property.toUtf8().constData());
}

bool LifecycleLogic::ownerSet(const QString &path, const QVariant &value)
{
    QString property;
    QObject *owner = ownerOf(path, &property);
    return QmlCall::set(owner, property.toUtf8().constData(), value);
}

QmlCall::Outcome LifecycleLogic::callOwner(const QString &path, const QVariantList &args)
{
    QString function;
    QObject *owner = ownerOf(path, &function);
    if (!owner)
        return {};
    return QmlCall::invoke(owner, function.toUtf8().constData(), args);
}

void LifecycleLogic::initTick()
{
    if (m_initI >= m_steps.size()) {
        m_initStepTimer->stop();
        startWarmup();
        return;
    }
    runStep(m_initI);
    ++m_initI;
    emit initIChanged();
    m_splashProgress = double(m_initI) / double(m_steps.size());
    emit splashProgressChanged();
    callOwner(QStringLiteral("SplashCtl.setProgress"), {m_splashProgress});
}

void LifecycleLogic::runStep(int index)
{
    // A failing step is reported and skipped, so a bad settings file cannot keep the window
    // from appearing. A call whose owner is not there is no failure.
    try {
        for (const StepCall &call : m_steps.at(index).calls()) {
            const QmlCall::Outcome done = callOwner(call.path, call.args);
            if (!done.error.isEmpty()) {
                qWarning("[init] step %d err: %s", index, qUtf8Printable(done.error));
                return;
            }
        }
    } catch (const std::exception &error) {
        qWarning("[init] step %d err: %s", index, error.what());
    }
}

void LifecycleLogic::startWarmup()
{
    callOwner(QStringLiteral("win.outputs.refreshSdiOutDevs"));
    finishStartup();
}

bool LifecycleLogic::startsAsReceiver()
{
    return callOwner(QStringLiteral("win.net.startupAsReceiver")).value.toBool();
}

void LifecycleLogic::finishStartup()
{
    const bool asReceiver = startsAsReceiver();
    // A receiver never opens the welcome screen.
    const bool launcher =
        ownerGet(QStringLiteral("win.config.showLauncherOnStartup")).toBool() && !asReceiver;
    ownerSet(QStringLiteral("win.config.launcherOpen"), launcher);
    if (asReceiver) {
        ownerSet(QStringLiteral("win.setupCat"), multiServerSection);
        callOwner(QStringLiteral("win.net.netReopenLastReceived"));
    }
    m_startupDone = true;
    emit startupDoneChanged();
    callOwner(QStringLiteral("win.config.applyWinGeom"), {true});
    callOwner(QStringLiteral("win.project.purgeLegacyRecovery"));
    m_warmI = 0;
    emit warmIChanged();
    m_warmTabsStepTimer->restart();
}

void LifecycleLogic::warmTick()
{
    if (m_warmI < m_warmTabs.size()) {
        // Each heavy page builds and lays itself out once while the window is still cloaked.
        ownerSet(QStringLiteral("win.currentTab"), m_warmTabs.at(m_warmI));
        ++m_warmI;
        emit warmIChanged();
        return;
    }
    m_warmTabsStepTimer->stop();
    ownerSet(QStringLiteral("win.currentTab"), startsAsReceiver() ? setupTab : showTab);
    m_revealStepTimer->restart();
}

void LifecycleLogic::reveal()
{
    callOwner(QStringLiteral("SplashCtl.done"));
    const bool node = ownerGet(QStringLiteral("win.net.netEnabled")).toBool() &&
                      ownerGet(QStringLiteral("win.net.netRole")).toInt() == nodeRole;
    if (node && startsAsReceiver())
        m_nodeOutFrontStepTimer->restart();
}

void LifecycleLogic::nodeOutFront()
{
    // A render node shows its outputs rather than its interface, unless the operator lifted it.
    if (ownerGet(QStringLiteral("win.net.netUiOnTop")).toBool())
        return;
    callOwner(QStringLiteral("OutputPresenter.activateOutputsOnMonitorOf"),
              {QVariant::fromValue(m_win.data())});
}

void LifecycleLogic::hushAirAndSound()
{
    callOwner(QStringLiteral("AudioEngine.hushOutput"), {true});
    callOwner(QStringLiteral("OutputPresenter.closeAll"));
}

void LifecycleLogic::quitNow()
{
    ownerSet(QStringLiteral("win.gateQuitAttempted"), true);
    if (ownerGet(QStringLiteral("win.gateInhibitQuit")).toBool())
        return;
    ownerSet(QStringLiteral("win.closeConfirmed"), true);
    hushAirAndSound();
    callOwner(QStringLiteral("win.project.sessionMarkerClear"),
              {ownerGet(QStringLiteral("win.projectDir"))});
    callOwner(QStringLiteral("win.ledosc.midiLedsOff"));
    if (ownerGet(QStringLiteral("win.config.restoreUiOnStartup")).toBool())
        callOwner(QStringLiteral("win.config.saveWorkspace"));
    if (auto *displays = qobject_cast<RowModel *>(m_outDisplays.data())) {
        for (int i = 0; i < displays->count(); ++i)
            displays->setProperty(i, QStringLiteral("open"), false);
    } else if (m_outDisplays) {
        const int count = QmlCall::get(m_outDisplays, "count").toInt();
        for (int i = 0; i < count; ++i)
            QmlCall::invoke(m_outDisplays, "setProperty", {i, QStringLiteral("open"), false});
    }
    if (m_quit)
        m_quit();
}

void LifecycleLogic::saveThenQuit(bool noAsk)
{
    if (!noAsk && ownerGet(QStringLiteral("cue.cuelist.tlOrphanWork")).toBool() &&
        !callOwner(QStringLiteral("win.net.netMirrorOnly")).value.toBool()) {
        ownerSet(QStringLiteral("win.closeAskOpen"), false);
        ownerSet(QStringLiteral("win.project.tlAskThen"), QStringLiteral("quit"));
        ownerSet(QStringLiteral("win.project.tlAskOpen"), true);
        return;
    }
    const QString dir = ownerGet(QStringLiteral("win.projectDir")).toString();
    if (!dir.isEmpty()) {
        // Nothing is stopped or hushed before the show is safely on disk; a missing save
        // counts as a failed one.
        const QmlCall::Outcome saved =
            callOwner(QStringLiteral("win.project.saveProjectToDir"), {true});
        if (saved.found && saved.error.isEmpty() && saved.value.toBool()) {
            quitNow();
            return;
        }
        ownerSet(QStringLiteral("win.closeAskOpen"), false);
        callOwner(QStringLiteral("win.alertShow"), {saveFailedText(dir)});
        return;
    }
    ownerSet(QStringLiteral("win.closeAskOpen"), false);
    if (m_saveDialog)
        QmlCall::invoke(m_saveDialog, "open");
}

void LifecycleLogic::bmark(const QString &what)
{
    const double now = nowMs();
    if (m_bMark != 0)
        qInfo("[boot]   %s: %s ms", qUtf8Printable(what), qUtf8Printable(msText(now - m_bMark)));
    m_bMark = now;
    emit marksChanged();
}

double LifecycleLogic::tStart()
{
    m_tMark = nowMs();
    emit marksChanged();
    return m_tMark;
}

void LifecycleLogic::tLog(const QString &tag, const QString &what)
{
    qInfo("[%s] %s: %s ms", qUtf8Printable(tag), qUtf8Printable(what),
          qUtf8Printable(msText(nowMs() - m_tMark)));
    if (m_loadSplashOn) {
        ++m_loadSplashI;
        emit loadSplashChanged();
        // The bar never reaches its end before the show has settled.
        const double fraction = std::min(0.97, double(m_loadSplashI) / loadStages());
        const double before = nowMs();
        callOwner(QStringLiteral("SplashCtl.stage"), {fraction, m_loadSplashName});
        const double paintMs = nowMs() - before;
        if (ownerGet(QStringLiteral("win.config.diagLog")).toBool() && paintMs > 2)
            qInfo("[load]       ↑ splash paint: %s ms", qUtf8Printable(msText(paintMs)));
    }
    m_tMark = nowMs();
    emit marksChanged();
}

void LifecycleLogic::loadSplashDone()
{
    if (!m_loadSplashOn)
        return;
    m_loadSplashOn = false;
    emit loadSplashChanged();
    callOwner(QStringLiteral("SplashCtl.fadeOut"), {m_loadSplashName});
}

void LifecycleLogic::benchRowGet(int n)
{
    const auto rowOf = [](QObject *model) {
        return [model] { return QmlCall::invoke(model, "get", {0}).value; };
    };
    const auto timed = [n](const std::function<void()> &read, int *loops) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < n; ++i) {
            read();
            ++*loops;
        }
        return double(clock.nsecsElapsed()) / 1e6;
    };
    int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    const auto layerRow = rowOf(m_layersModel);
    const double t1 = timed([&] { layerRow(); }, &c1);
    const double t2 = timed([&] { QmlCall::get(m_layersModel, "count"); }, &c2);
    const double t3 = timed([&] { callOwner(QStringLiteral("cue.layerParams.layLocked"), {0}); }, &c3);
    const auto sliceRow = rowOf(m_outSlices);
    const double t4 = timed([&] { sliceRow(); }, &c4);
    const auto ms = [](double v) { return QString::number(v, 'f', 3); };
    qInfo("[rowbench] x%d: get(layer)=%s ms · count=%s ms · layLocked()=%s ms · get(slice)=%s ms  [%d%d%d%d]",
          n, qUtf8Printable(ms(t1)), qUtf8Printable(ms(t2)), qUtf8Printable(ms(t3)),
          qUtf8Printable(ms(t4)), c1, c2, c3, c4);
}
