#include "qml/fxprobelogic.h"

#include "qml/qmlcall.h"
#include "qml/steptimer.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRegularExpression>

ZM_QML_TYPE(FxProbeLogic);

namespace
{
QString yesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

FxProbeLogic::FxProbeLogic(QObject *parent)
    : QObject(parent), m_phaseTimer(new StepTimer(kPhaseMs, StepTimer::Shot::Repeating, this)),
      m_statTimer(new StepTimer(kStatMs, StepTimer::Shot::Single, this))
{
    connect(m_phaseTimer, &StepTimer::triggered, this, &FxProbeLogic::phase);
    connect(m_statTimer, &StepTimer::triggered, this, &FxProbeLogic::stat);
}

FxProbeLogic::~FxProbeLogic() = default;

void FxProbeLogic::setService(const QString &name, QObject *service)
{
    m_services.insert(name, service);
}

void FxProbeLogic::useClock(StepClock *clock)
{
    m_phaseTimer->useClock(clock);
    m_statTimer->useClock(clock);
}

QObject *FxProbeLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

QObject *FxProbeLogic::winPart(const char *name) const
{
    return QmlCall::object(m_win, name);
}

QObject *FxProbeLogic::cuePart(const char *name) const
{
    return QmlCall::object(m_cue, name);
}

bool FxProbeLogic::editMode() const
{
    return QmlCall::truthy(QmlCall::get(m_cue, "editMode"));
}

bool FxProbeLogic::hasLiveAir() const
{
    return QmlCall::truthy(QmlCall::get(m_cue, "hasLiveAir"));
}

int FxProbeLogic::cameraCue(const QString &id, const QString &name, bool withFx)
{
    QObject *cuelist = cuePart("cuelist");
    QmlCall::call(cuelist, "newEmptyCue", {true});
    QmlCall::call(cuePart("tline"), "dropToLayer", {0, 0.0, id, name});
    if (withFx) {
        QObject *effects = cuePart("effects");
        QmlCall::call(effects, "fxAddToLayer", {0, QStringLiteral("particles")});
        QmlCall::call(effects, "fxAddToLayer", {0, QStringLiteral("fire")});
    }
    QmlCall::call(cuelist, "saveLayerCue");
    return QmlCall::rowCount(winPart("layerCues")) - 1;
}

void FxProbeLogic::fxLeakProbeStart(const QString &modeIn)
{
    const QVariantList devices = QmlCall::list(
        QmlCall::call(service(QStringLiteral("CaptureDevices")), "list").value_or(QVariantList()));
    QVariantMap camera;
    for (const QVariant &d : devices)
        if (d.toMap()
                .value(QStringLiteral("name"))
                .toString()
                .contains(QLatin1String("USB CAMERA"))) {
            camera = d.toMap();
            break;
        }
    if (camera.isEmpty() && !devices.isEmpty())
        camera = devices.first().toMap();
    const QString camName = camera.value(QStringLiteral("name")).toString();
    const QString camId = camera.value(QStringLiteral("id")).toString();
    qInfo().noquote() << QStringLiteral("[fxprobe] start mode=") + modeIn +
                             QStringLiteral(" camera=") +
                             (camera.isEmpty() ? QStringLiteral("NONE")
                                               : camName + QLatin1Char(' ') + camId);
    if (camera.isEmpty())
        return;

    int width = 1920, height = 1080;
    static const QRegularExpression size(QStringLiteral("@(\\d+)x(\\d+)"));
    const auto m = size.match(modeIn);
    if (m.hasMatch()) {
        width = m.captured(1).toInt();
        height = m.captured(2).toInt();
    }
    const QString mode = modeIn.section(QLatin1Char('@'), 0, 0);
    const bool xf = mode.contains(QLatin1String("xf"));
    const bool noFx = mode.contains(QLatin1String("nofx"));
    qInfo().noquote() << QStringLiteral("[fxprobe] composition %1x%2 transition=%3")
                             .arg(width)
                             .arg(height)
                             .arg(xf ? QStringLiteral("crossfade 1s") : QStringLiteral("cut"));

    QmlCall::call(winPart("project"), "newProject", {25, width, height});
    QmlCall::set(m_win, "currentTab", 1);
    m_cueA = cameraCue(camId, camName, !noFx);
    m_cueB = cameraCue(camId, camName, false);
    if (xf) {
        QObject *cuelist = cuePart("cuelist");
        for (int row : {m_cueA, m_cueB}) {
            QmlCall::call(cuelist, "setCueField", {row, QStringLiteral("transition"), 1});
            QmlCall::call(cuelist, "setCueField", {row, QStringLiteral("transDur"), 1.0});
        }
    }
    QmlCall::set(m_win, "currentTab", 0);
    qInfo().noquote() << QStringLiteral("[fxprobe] cues: A=%1 (%2) B=%3 (no fx), editMode=%4")
                             .arg(m_cueA)
                             .arg(mode)
                             .arg(m_cueB)
                             .arg(yesNo(editMode()));

    m_names = {QStringLiteral("idle-before-go"), QStringLiteral("A-on-air"),
               QStringLiteral("B-on-air"), QStringLiteral("stop-all"), QStringLiteral("end")};
    m_step = 0;
    emit stepsChanged();
    m_phaseTimer->stop();
    m_statTimer->stop();
    // The timer fires once at its start as well.
    m_phaseTimer->start();
    phase();
}

void FxProbeLogic::phase()
{
    if (m_step >= m_names.size()) {
        m_phaseTimer->stop();
        return;
    }
    const QString name = m_names[m_step];
    QObject *onair = cuePart("onair");
    if (name == QLatin1String("A-on-air"))
        QmlCall::call(onair, "goManual", {m_cueA});
    else if (name == QLatin1String("B-on-air"))
        QmlCall::call(onair, "goManual", {m_cueB});
    else if (name == QLatin1String("stop-all"))
        QmlCall::call(winPart("showctl"), "stopAllShow");
    ++m_step;
    emit stepsChanged();
    qInfo().noquote() << QStringLiteral("[fxprobe] PHASE ") + name + QStringLiteral(" at ") +
                             QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                             QStringLiteral(" hasLiveAir=") + yesNo(hasLiveAir()) +
                             QStringLiteral(" editMode=") + yesNo(editMode());
    m_statTimer->restart();
}

void FxProbeLogic::stat()
{
    QObject *engine = service(QStringLiteral("CompositorEngine"));
    QObject *onair = cuePart("onair");
    const int fps = QmlCall::call(engine, "measuredFps").value_or(0).toInt();
    const int lo = QmlCall::call(engine, "layersMinFps").value_or(0).toInt();
    const int hi = QmlCall::call(engine, "layersMaxFps").value_or(0).toInt();
    qInfo().noquote() << QStringLiteral("[fxprobe]   stat: renderFps=%1 layersFps=%2..%3 "
                                        "progLayerCue=%4 live=%5 deck0L=%6 deck1L=%7 "
                                        "editorLayers=%8")
                             .arg(fps)
                             .arg(lo)
                             .arg(hi)
                             .arg(QmlCall::get(onair, "progLayerCue").toInt())
                             .arg(QmlCall::get(onair, "live").toInt())
                             .arg(QmlCall::list(QmlCall::get(onair, "deck0L")).size())
                             .arg(QmlCall::list(QmlCall::get(onair, "deck1L")).size())
                             .arg(QmlCall::rowCount(
                                 QmlCall::object(cuePart("tline"), "layersModel")));
}
