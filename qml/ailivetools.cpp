#include "qml/ailivetools.h"

#include "qml/ailogic.h"
#include "qml/aitoolargs.h"
#include "qml/jsconvert.h"
#include "qml/qmlcall.h"

#include <algorithm>

namespace
{

using A = AiToolArgs;
using AiToolResult::error;

QJsonValue json(const QVariant &v)
{
    return QJsonValue::fromVariant(QmlCall::plain(v));
}

QJsonObject goCue(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *cues = ai.layerCuesModel();
    const auto cue = A::index(a, QStringLiteral("cue"), QmlCall::rowCount(cues));
    if (!cue)
        return error(QStringLiteral("no cue ") + A::shown(a, QStringLiteral("cue")) +
                     QStringLiteral(" (call list_cues)"));
    QObject *onair = ai.cueLogic("onair");
    if (!QmlCall::call(onair, "goManual", {*cue}))
        return AiToolResult::unavailable(QStringLiteral("the on-air logic"));
    const int onAirCue = QmlCall::get(onair, "progLayerCue").toInt();
    QJsonObject out{
        {QStringLiteral("ok"), onAirCue == *cue},
        {QStringLiteral("onAirCue"), onAirCue},
        {QStringLiteral("name"), json(QmlCall::row(cues, *cue).value(QStringLiteral("name")))}};
    if (onAirCue != *cue)
        out.insert(QStringLiteral("note"),
                   QStringLiteral("not taken — TIMECODE chase owns the transport "
                                  "(turn it off to drive manually)"));
    return out;
}

QJsonObject blackout(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *showctl = ai.winLogic("showctl");
    if (!aiHasFunction(showctl, "toggleBlackout"))
        return AiToolResult::unavailable(QStringLiteral("the show control logic"));
    const bool now = QmlCall::get(showctl, "blackout").toBool();
    const bool toggle = !A::has(a, QStringLiteral("on")) ||
                        (A::isTrue(a, QStringLiteral("on")) && !now) ||
                        (A::isFalse(a, QStringLiteral("on")) && now);
    if (toggle)
        QmlCall::call(showctl, "toggleBlackout");
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("blackout"), QmlCall::get(showctl, "blackout").toBool()}};
}

const QStringList &modeNames()
{
    static const QStringList names{QStringLiteral("off"), QStringLiteral("show"),
                                   QStringLiteral("ltc"), QStringLiteral("mtc"),
                                   QStringLiteral("local")};
    return names;
}

QJsonObject setTimecode(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const QString source = A::text(a, QStringLiteral("source")).toLower();
    const int mode = source.isEmpty() ? -1 : int(modeNames().indexOf(source));
    if (!source.isEmpty() && mode < 0)
        return error(QStringLiteral("source must be off | show | ltc | mtc | local"));
    const bool pauseGiven = A::has(a, QStringLiteral("rehearsal_pause"));
    if (mode < 0 && !pauseGiven)
        return error(QStringLiteral("give source and/or rehearsal_pause"));
    QObject *tcs = ai.winLogic("tcs");
    if (!aiHasFunction(tcs, "tcSetMode"))
        return AiToolResult::unavailable(QStringLiteral("the timecode logic"));
    if (mode >= 0)
        QmlCall::call(tcs, "tcSetMode", {mode});
    if (pauseGiven) {
        QmlCall::set(tcs, "tcStopMode", A::isTrue(a, QStringLiteral("rehearsal_pause")) ? 0 : 1);
        QmlCall::call(ai.winLogic("config"), "saveConfig");
    }
    const int now = std::clamp(QmlCall::call(tcs, "tcMode").value_or(0).toInt(), 0, 4);
    QObject *ltc = ai.service(QStringLiteral("LtcReader"));
    QJsonObject out{
        {QStringLiteral("ok"), true},
        {QStringLiteral("mode"), modeNames().at(now)},
        {QStringLiteral("rehearsalPause"), QmlCall::get(tcs, "tcStopMode").toInt() == 0}};
    if (ltc) {
        out.insert(QStringLiteral("ltcRunning"), QmlCall::get(ltc, "running").toBool());
        out.insert(QStringLiteral("ltcState"), json(QmlCall::get(ltc, "state")));
        out.insert(QStringLiteral("ltcTc"), json(QmlCall::get(ltc, "tc")));
    }
    return out;
}

QString canvasText(AiLogic &ai)
{
    return QStringLiteral("%1x%2")
        .arg(QmlCall::get(ai.win(), "compW").toInt())
        .arg(QmlCall::get(ai.win(), "compH").toInt());
}

QJsonObject setCanvas(AiLogic &ai, const QJsonObject &a, const QString &)
{
    QObject *win = ai.win();
    if (!aiHasFunction(win, "setCompSize"))
        return AiToolResult::unavailable(QStringLiteral("the main window"));
    const auto w = A::number(a, QStringLiteral("w"));
    const auto h = A::number(a, QStringLiteral("h"));
    if (w && h)
        QmlCall::call(win, "setCompSize",
                      {std::max(16.0, JsConvert::round(*w)), std::max(16.0, JsConvert::round(*h))});
    if (const auto fps = A::number(a, QStringLiteral("fps")); fps && *fps > 0) {
        const double rate = std::clamp(*fps, 1.0, 120.0);
        if (!QmlCall::call(win, "setProjectFps", {rate}))
            QmlCall::set(win, "projectFps", rate);
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("canvas"), canvasText(ai)},
            {QStringLiteral("fps"), json(QmlCall::get(win, "projectFps"))}};
}

QJsonObject snapshotOutput(AiLogic &ai, const QJsonObject &a, const QString &)
{
    const auto given = A::number(a, QStringLiteral("index"));
    if (!given)
        return error(QStringLiteral("give index: the output, from 0 (call list_screens)"));
    const int index = int(JsConvert::round(*given));
    if (!QmlCall::get(ai.win(), "snapshotOn").toBool())
        return error(
            QStringLiteral("output snapshots are switched off by the operator (SETUP > AI / MCP)"));
    QObject *displays = ai.outDisplaysModel();
    if (index >= 0 && index < QmlCall::rowCount(displays)) {
        const QVariantMap row = QmlCall::row(displays, index);
        if (!row.value(QStringLiteral("open")).toBool())
            return error(
                QStringLiteral("output %1 ('").arg(index) +
                row.value(QStringLiteral("name")).toString() +
                QStringLiteral("') is closed - open it (open_output) to see what it shows"));
    }
    const auto maxWidth = A::number(a, QStringLiteral("maxWidth"));
    const bool png = A::text(a, QStringLiteral("format")).toLower() == QLatin1String("png");
    const auto snap =
        QmlCall::call(ai.service(QStringLiteral("CompositorEngine")), "snapshotOutput",
                      {index, maxWidth ? int(JsConvert::round(*maxWidth)) : 640, !png, 78});
    if (!snap)
        return AiToolResult::unavailable(QStringLiteral("the compositor"));
    const QVariantMap m = QmlCall::plain(*snap).toMap();
    if (m.contains(QStringLiteral("error")))
        return error(m.value(QStringLiteral("error")).toString());
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("index"), index},
            {QStringLiteral("w"), json(m.value(QStringLiteral("w")))},
            {QStringLiteral("h"), json(m.value(QStringLiteral("h")))},
            {QStringLiteral("bytes"), json(m.value(QStringLiteral("bytes")))},
            {QStringLiteral("image"), json(m.value(QStringLiteral("dataUri")))}};
}

} // namespace

void AiLiveTools::addTo(AiToolTable &table)
{
    table.insert(QStringLiteral("go_cue"), &goCue);
    table.insert(QStringLiteral("blackout"), &blackout);
    table.insert(QStringLiteral("set_timecode"), &setTimecode);
    table.insert(QStringLiteral("set_canvas"), &setCanvas);
    table.insert(QStringLiteral("snapshot_output"), &snapshotOutput);
}
