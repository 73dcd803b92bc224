#include "qml/ledosclogic.h"

#include "qml/jsconvert.h"
#include "qml/qmlcall.h"
#include "qml/steptimer.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
int intOr(const QVariant &v, int fallback)
{
    if (!v.isValid() || QmlCall::isNone(v))
        return fallback;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? int(d) : fallback;
}

// The first OSC argument as a number: a bool gives 1 or 0, anything else is read as decimal.
std::optional<double> firstNumber(const QVariantList &args)
{
    if (args.isEmpty())
        return std::nullopt;
    const QVariant v = QmlCall::plain(args.first());
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d =
        v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

QVariant rounded3(double v)
{
    const double r = std::round(v * 1000) / 1000;
    if (r == std::floor(r) && std::abs(r) < 2e9)
        return int(r);
    return r;
}

const QStringList &toggleActs()
{
    static const QStringList acts{
        QStringLiteral("blackout"),  QStringLiteral("pause"),       QStringLiteral("outputs"),
        QStringLiteral("layer.vis"), QStringLiteral("layer.solo"),  QStringLiteral("layer.mute"),
        QStringLiteral("fx.on"),     QStringLiteral("editor.play"), QStringLiteral("master.mute")};
    return acts;
}

const QStringList &faderActs()
{
    static const QStringList acts{QStringLiteral("master.video"), QStringLiteral("master.speed"),
                                  QStringLiteral("master.audio"), QStringLiteral("cue.slot"),
                                  QStringLiteral("layer.opsel"),  QStringLiteral("layer.volsel"),
                                  QStringLiteral("layer.tf"),     QStringLiteral("slice.op"),
                                  QStringLiteral("slice.cc"),     QStringLiteral("fx.param"),
                                  QStringLiteral("mx.op")};
    return acts;
}
} // namespace

ZM_QML_TYPE(LedOscLogic);

LedOscLogic::LedOscLogic(QObject *parent)
    : QObject(parent), m_refresh(new StepTimer(60, StepTimer::Shot::Single, this))
{
    connect(m_refresh, &StepTimer::triggered, this, [this] {
        midiRefreshLeds();
        oscPushState(false);
    });
}

LedOscLogic::~LedOscLogic() = default;

void LedOscLogic::setService(const QString &name, QObject *service)
{
    m_services.insert(name, service);
}

void LedOscLogic::useClock(StepClock *clock)
{
    m_refresh->useClock(clock);
}

QObject *LedOscLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

QObject *LedOscLogic::winPart(const char *name) const
{
    return QmlCall::object(m_win, name);
}

QObject *LedOscLogic::cuePart(const char *name) const
{
    return QmlCall::object(m_cue, name);
}

QVariantMap LedOscLogic::map() const
{
    return QmlCall::plain(QmlCall::get(m_win, "midiMap")).toMap();
}

void LedOscLogic::setOscOutOn(bool on)
{
    if (m_oscOutOn == on)
        return;
    m_oscOutOn = on;
    m_oscLastSent.clear();
    emit oscLastSentChanged();
    emit oscOutOnChanged();
    if (on)
        oscPushState(true);
    QmlCall::call(winPart("showctl"), "ioTouched");
}

void LedOscLogic::goIndex(int idx)
{
    if (idx >= 0)
        QmlCall::call(cuePart("onair"), "goManual", {idx});
}

void LedOscLogic::setBlackout(bool on)
{
    QObject *showctl = winPart("showctl");
    if (QmlCall::truthy(QmlCall::get(showctl, "blackout")) != on)
        QmlCall::call(showctl, "toggleBlackout");
}

void LedOscLogic::oscDispatch(const QString &addressIn, const QVariantList &argsIn)
{
    const QString address = addressIn.toLower();
    const QVariantList args = QmlCall::list(argsIn);
    QObject *onair = cuePart("onair");
    QObject *showctl = winPart("showctl");
    const std::optional<double> n = firstNumber(args);
    if (address == QLatin1String("/zomo/go") || address == QLatin1String("/zomo/back")) {
        const int on = intOr(QmlCall::get(onair, "progLayerCue"), -1);
        const char *step = address == QLatin1String("/zomo/go") ? "cueNextOn" : "cuePrevOn";
        goIndex(intOr(QmlCall::call(onair, step, {on}).value_or(-1), -1));
    } else if (address == QLatin1String("/zomo/gocue")) {
        QObject *list = cuePart("cuelist");
        static const QRegularExpression addr(QStringLiteral("^\\s*(\\d+)\\s*-\\s*(\\d+)\\s*$"));
        const QVariant a0 = args.isEmpty() ? QVariant() : QmlCall::plain(args.first());
        QString what;
        int idx = -1;
        if (a0.typeId() == QMetaType::QString) {
            const auto m = addr.match(a0.toString());
            if (m.hasMatch()) {
                what = a0.toString();
                idx = intOr(QmlCall::call(list, "cueByAddr",
                                          {m.captured(1).toDouble(), m.captured(2).toDouble()})
                                .value_or(-1),
                            -1);
            } else if (n) {
                idx = intOr(QmlCall::call(list, "cueByNum", {*n}).value_or(-1), -1);
            }
        } else if (args.size() >= 2 && n && firstNumber(args.mid(1))) {
            const double t = *n, c = *firstNumber(args.mid(1));
            what = QString::number(qint64(t)) + QLatin1Char(' ') + QString::number(qint64(c));
            idx = intOr(QmlCall::call(list, "cueByAddr", {t, c}).value_or(-1), -1);
        } else if (n) {
            idx = intOr(QmlCall::call(list, "cueByNum", {*n}).value_or(-1), -1);
        }
        if (idx < 0) {
            if (!what.isEmpty())
                qInfo().noquote() << QStringLiteral("[osc] /zomo/gocue ") + what +
                                         QStringLiteral(" - no cue carries that address; nothing "
                                                        "fired");
            return;
        }
        goIndex(idx);
    } else if (address == QLatin1String("/zomo/stop")) {
        if (onair) {
            QmlCall::call(onair, "stopDeck", {0});
            QmlCall::call(onair, "stopDeck", {1});
            QmlCall::set(onair, "deck0Ph", 0.0);
            QmlCall::set(onair, "deck1Ph", 0.0);
            QmlCall::call(onair, "bumpDeckEpoch", {0});
            QmlCall::call(onair, "bumpDeckEpoch", {1});
            QmlCall::set(onair, "progLayerCue", -1);
            QmlCall::bump(onair, "airGen");
        }
        QObject *tcs = winPart("tcs");
        QmlCall::set(tcs, "showClock", 0.0);
        QmlCall::set(tcs, "clockRun", false);
        QmlCall::bump(onair, "progRev");
    } else if (address == QLatin1String("/zomo/take")) {
        QmlCall::call(onair, "takeToProgram");
    } else if (address == QLatin1String("/zomo/pause")) {
        QmlCall::call(onair, "toggleDeckPause");
        QmlCall::bump(onair, "progRev");
    } else if (address == QLatin1String("/zomo/blackout")) {
        if (!args.isEmpty() && !n)
            return;
        if (n)
            setBlackout(*n > 0.5);
        else
            QmlCall::call(showctl, "toggleBlackout");
    } else if (address == QLatin1String("/zomo/master")) {
        if (n)
            QmlCall::call(showctl, "setVideoMaster", {std::clamp(*n, 0.0, 1.0)});
    } else if (address == QLatin1String("/zomo/speed")) {
        if (n)
            QmlCall::set(showctl, "showSpeed", std::clamp(*n, 0.0, 4.0));
    } else if (address == QLatin1String("/zomo/status")) {
        oscPushState(true);
    }
}

QVariantList LedOscLogic::oscStateOf() const
{
    QObject *onair = cuePart("onair");
    QObject *list = cuePart("cuelist");
    QObject *showctl = winPart("showctl");
    const int on = intOr(QmlCall::get(onair, "progLayerCue"), -1);
    int cueNo = 0, tab = 0;
    QString addr, name;
    if (on >= 0) {
        tab = intOr(QmlCall::call(list, "cueTabNumOf", {on}).value_or(1), 1);
        addr = QmlCall::call(list, "cueAddr", {on}).value_or(QVariant()).toString();
        if (tab == 1)
            cueNo = addr.section(QLatin1Char('-'), 1).trimmed().toInt();
        name = QmlCall::row(winPart("layerCues"), on).value(QStringLiteral("name")).toString();
    }
    const bool playing =
        onair && QmlCall::truthy(QmlCall::call(onair, "airDeckPlaying").value_or(false));
    const auto pair = [](const char *a, const QVariant &v) {
        return QVariant(QVariantList{QString::fromLatin1(a), v});
    };
    return {pair("/zomo/cue", cueNo),
            pair("/zomo/cue/tab", tab),
            pair("/zomo/cue/addr", addr),
            pair("/zomo/cue/name", name),
            pair("/zomo/playing", playing ? 1 : 0),
            pair("/zomo/blackout", QmlCall::truthy(QmlCall::get(showctl, "blackout")) ? 1 : 0),
            pair("/zomo/master", rounded3(QmlCall::get(showctl, "videoMaster").toDouble())),
            pair("/zomo/speed", rounded3(QmlCall::get(showctl, "showSpeed").toDouble()))};
}

void LedOscLogic::oscPushState(bool force)
{
    if (!m_oscOutOn)
        return;
    QObject *osc = service(QStringLiteral("OscServer"));
    bool changed = false;
    for (const QVariant &entry : oscStateOf()) {
        const QVariantList pair = entry.toList();
        const QString address = pair.value(0).toString();
        const QVariant value = pair.value(1);
        if (!force && m_oscLastSent.contains(address) && m_oscLastSent.value(address) == value)
            continue;
        QmlCall::call(osc, "sendMsg", {address, QVariantList{value}});
        m_oscLastSent.insert(address, value);
        changed = true;
    }
    if (changed)
        emit oscLastSentChanged();
}

void LedOscLogic::midiLedsDirty()
{
    m_refresh->restart();
}

QString LedOscLogic::midiLedKind(const QString &device, int note) const
{
    if (device == QLatin1String("PHONE"))
        return QStringLiteral("rgb");
    if (device.contains(QLatin1String("APC40 mkII"), Qt::CaseInsensitive)) {
        if ((note >= 0x00 && note <= 0x27) || (note >= 0x52 && note <= 0x56))
            return QStringLiteral("rgb");
        if (note == 0x34)
            return QStringLiteral("mono2");
        if ((note >= 0x30 && note <= 0x33) || (note >= 0x3A && note <= 0x42) || note == 0x50 ||
            (note >= 0x57 && note <= 0x5B) || note == 0x5D || note == 0x66)
            return QStringLiteral("mono");
        return QStringLiteral("none");
    }
    if (device.contains(QLatin1String("APC MINI"), Qt::CaseInsensitive) &&
        !device.contains(QLatin1String("mk2"), Qt::CaseInsensitive)) {
        if (note >= 0 && note <= 63)
            return QStringLiteral("tri");
        if ((note >= 64 && note <= 71) || (note >= 82 && note <= 89))
            return QStringLiteral("mono2");
        return QStringLiteral("none");
    }
    return QStringLiteral("raw");
}

QStringList LedOscLogic::midiLedStates(const QString &act) const
{
    if (faderActs().contains(act))
        return {QStringLiteral("idle")};
    static const QStringList withEmpty{"cue",      "salvo",     "tab",          "mx.arm",
                                       "mx.slice", "layer.sel", "layer.toslice"};
    static const QStringList withAir{"cue", "tab", "mx.arm", "mx.slice", "layer.sel"};
    QStringList out;
    if (withEmpty.contains(act))
        out << QStringLiteral("empty");
    out << QStringLiteral("idle");
    if (act == QLatin1String("cue"))
        out << QStringLiteral("next");
    if (withAir.contains(act) || toggleActs().contains(act))
        out << QStringLiteral("air");
    out << QStringLiteral("press");
    return out;
}

QString LedOscLogic::midiLedStateLabel(const QString &act, const QString &state) const
{
    if (state == QLatin1String("air")) {
        if (act == QLatin1String("cue"))
            return QStringLiteral("LIVE");
        if (act == QLatin1String("tab"))
            return QStringLiteral("CURRENT");
        if (act == QLatin1String("mx.arm"))
            return QStringLiteral("ARMED");
        if (act == QLatin1String("mx.slice"))
            return QStringLiteral("ROUTED");
        if (act == QLatin1String("layer.sel"))
            return QStringLiteral("SELECTED");
        return QStringLiteral("ON");
    }
    if (state == QLatin1String("empty"))
        return QStringLiteral("EMPTY");
    if (state == QLatin1String("idle"))
        return QStringLiteral("IDLE");
    if (state == QLatin1String("next"))
        return QStringLiteral("NEXT");
    if (state == QLatin1String("press"))
        return QStringLiteral("PRESSED");
    return state;
}

QString LedOscLogic::midiLedState(const QString &act, const QVariant &argIn) const
{
    const QVariant arg = QmlCall::plain(argIn);
    const int n = intOr(arg, -1);
    if (act == QLatin1String("cue")) {
        QObject *list = cuePart("cuelist");
        QObject *onair = cuePart("onair");
        int idx = intOr(QmlCall::call(list, "cueById", {arg}).value_or(-1), -1);
        if (idx < 0 && n > 0)
            idx = intOr(QmlCall::call(list, "cueByNum", {n}).value_or(-1), -1);
        if (idx < 0)
            return QStringLiteral("empty");
        const int on = intOr(QmlCall::get(onair, "progLayerCue"), -1);
        if (idx == on)
            return QStringLiteral("air");
        if (on >= 0 && intOr(QmlCall::call(onair, "cueNextOn", {on}).value_or(-1), -1) == idx)
            return QStringLiteral("next");
        return QStringLiteral("idle");
    }
    if (act == QLatin1String("tab")) {
        const int tabs = int(QmlCall::list(QmlCall::get(m_win, "tabs")).size());
        if (n < 0 || n >= tabs)
            return QStringLiteral("empty");
        return intOr(QmlCall::get(m_win, "currentTab"), -1) == n ? QStringLiteral("air")
                                                                 : QStringLiteral("idle");
    }
    if (act == QLatin1String("layer.sel")) {
        QObject *tl = cuePart("tline");
        if (n < 0 || n >= QmlCall::rowCount(QmlCall::object(tl, "layersModel")))
            return QStringLiteral("empty");
        return intOr(QmlCall::get(tl, "selectedLayer"), -1) == n ? QStringLiteral("air")
                                                                 : QStringLiteral("idle");
    }
    if (act == QLatin1String("layer.toslice")) {
        QObject *slices = QmlCall::object(winPart("outputs"), "outSlices");
        return n >= 0 && n < QmlCall::rowCount(slices) ? QStringLiteral("idle")
                                                       : QStringLiteral("empty");
    }
    if (act == QLatin1String("mx.arm") || act == QLatin1String("mx.slice") ||
        act == QLatin1String("salvo")) {
        const QVariant st =
            QmlCall::call(winPart("matrix"), "midiLedStateOf", {act, arg}).value_or(QVariant());
        return st.isValid() && !st.toString().isEmpty() ? st.toString() : QStringLiteral("empty");
    }
    if (toggleActs().contains(act)) {
        const bool on = QmlCall::truthy(
            QmlCall::call(winPart("midi"), "midiActOn", {act, arg}).value_or(false));
        return on ? QStringLiteral("air") : QStringLiteral("idle");
    }
    return QStringLiteral("idle");
}

QString LedOscLogic::midiLedStateKey(const QString &key) const
{
    const QVariantMap rec = map().value(key).toMap();
    if (rec.isEmpty())
        return {};
    const QString act = rec.value(QStringLiteral("act")).toString();
    const QStringList states = midiLedStates(act);
    if (m_midiHeld.contains(key) && states.contains(QStringLiteral("press")))
        return QStringLiteral("press");
    const QString st = midiLedState(act, rec.value(QStringLiteral("arg"), 0));
    return states.contains(st) ? st : QStringLiteral("idle");
}

QVariantMap LedOscLogic::midiLedDefault(const QString &act, const QString &state) const
{
    QString base = QStringLiteral("green");
    if (act == QLatin1String("blackout") || act == QLatin1String("stopall"))
        base = QStringLiteral("red");
    else if (act == QLatin1String("mx.arm") || act == QLatin1String("mx.slice") ||
             act == QLatin1String("salvo") || act == QLatin1String("mx.allprog"))
        base = QStringLiteral("yellow");
    const auto look = [](const QString &c, const char *fx) {
        return QVariantMap{{QStringLiteral("c"), c}, {QStringLiteral("fx"), QLatin1String(fx)}};
    };
    if (state == QLatin1String("empty"))
        return look(QStringLiteral("off"), "solid");
    if (state == QLatin1String("press"))
        return look(QStringLiteral("white"), "solid");
    if (state == QLatin1String("next"))
        return look(QStringLiteral("yellow"), "solid");
    if (state == QLatin1String("air"))
        return act == QLatin1String("tab") ? look(QStringLiteral("yellow"), "solid")
                                           : look(base, "blink");
    return look(base, "solid");
}

QVariantMap LedOscLogic::midiLedNative(const QString &kind, const QVariantMap &look) const
{
    const QString c = look.value(QStringLiteral("c")).toString();
    const QString fx = look.value(QStringLiteral("fx"), QStringLiteral("solid")).toString();
    int n = 0;
    if (kind == QLatin1String("rgb")) {
        static const QHash<QString, int> t{
            {"off", 0}, {"green", 21}, {"red", 5}, {"yellow", 13}, {"white", 3}};
        n = t.value(c);
    } else if (kind == QLatin1String("tri")) {
        static const QHash<QString, int> t{
            {"off", 0}, {"green", 1}, {"red", 3}, {"yellow", 5}, {"white", 5}};
        n = t.value(c);
    } else if (kind == QLatin1String("mono") || kind == QLatin1String("mono2")) {
        n = c == QLatin1String("off") ? 0 : 1;
    } else {
        static const QHash<QString, int> t{
            {"off", 0}, {"green", 1}, {"red", 3}, {"yellow", 5}, {"white", 5}};
        n = t.value(c);
        if (n > 0 && fx == QLatin1String("blink"))
            ++n;
        return {{QStringLiteral("c"), n},
                {QStringLiteral("fx"), QStringLiteral("solid")},
                {QStringLiteral("sp"), QStringLiteral("med")}};
    }
    return {{QStringLiteral("c"), n},
            {QStringLiteral("fx"), fx},
            {QStringLiteral("sp"), QStringLiteral("med")}};
}

QVariantMap LedOscLogic::midiLedSpec(const QString &key, const QString &kind, const QString &act,
                                     const QString &state) const
{
    const QVariantMap own =
        map().value(key).toMap().value(QStringLiteral("led")).toMap().value(state).toMap();
    if (!own.isEmpty())
        return own;
    return midiLedNative(kind, midiLedDefault(act, state));
}

QVariantMap LedOscLogic::midiLedEncode(const QString &kind, const QVariantMap &spec, int ch) const
{
    const int c = std::clamp(intOr(spec.value(QStringLiteral("c")), 0), 0, 127);
    const QString fx = spec.value(QStringLiteral("fx"), QStringLiteral("solid")).toString();
    const QString sp = spec.value(QStringLiteral("sp"), QStringLiteral("med")).toString();
    const bool blink = fx == QLatin1String("blink");
    const auto msg = [](int channel, int vel) {
        return QVariantMap{{QStringLiteral("ch"), channel}, {QStringLiteral("vel"), vel}};
    };
    if (kind == QLatin1String("rgb")) {
        if (c == 0)
            return msg(0, 0);
        const int speed = sp == QLatin1String("fast") ? 0 : sp == QLatin1String("slow") ? 2 : 1;
        const int channel = fx == QLatin1String("pulse") ? 8 + speed : blink ? 13 + speed : 0;
        return msg(channel, c);
    }
    if (kind == QLatin1String("tri")) {
        const int level = c >= 5 ? 5 : c >= 3 ? 3 : c >= 1 ? 1 : 0;
        return msg(ch, level == 0 ? 0 : blink ? level + 1 : level);
    }
    if (kind == QLatin1String("mono") || kind == QLatin1String("mono2"))
        return msg(ch, c == 0 ? 0 : blink && kind == QLatin1String("mono2") ? 2 : 1);
    return msg(ch, c);
}

QVariant LedOscLogic::midiLedMsg(const QString &key) const
{
    const QVariantMap rec = map().value(key).toMap();
    const QStringList p = key.split(QLatin1Char('|'));
    if (rec.isEmpty() || p.size() < 4 || p[1].toInt() != 0)
        return {};
    const QString kind = midiLedKind(p[0], p[3].toInt());
    if (kind == QLatin1String("none"))
        return {};
    const QString st = midiLedStateKey(key);
    const QVariantMap spec =
        midiLedSpec(key, kind, rec.value(QStringLiteral("act")).toString(), st);
    QVariantMap out = midiLedEncode(kind, spec, p[2].toInt());
    out.insert(QStringLiteral("st"), st);
    out.insert(QStringLiteral("fx"), spec.value(QStringLiteral("fx"), QStringLiteral("solid")));
    return out;
}

QString LedOscLogic::midiLedHex(const QString &kind, const QVariant &cIn) const
{
    const int c = std::clamp(intOr(cIn, 0), 0, 127);
    if (kind == QLatin1String("rgb")) {
        const QVariantList palette =
            QmlCall::list(QmlCall::get(service(QStringLiteral("Ui")), "akaiPalette"));
        return c < palette.size() ? palette[c].toString() : QStringLiteral("#000000");
    }
    if (kind == QLatin1String("tri"))
        return c >= 5   ? QStringLiteral("#ffd000")
               : c >= 3 ? QStringLiteral("#ff2a2a")
               : c >= 1 ? QStringLiteral("#1fe05a")
                        : QStringLiteral("#000000");
    if (kind == QLatin1String("mono") || kind == QLatin1String("mono2"))
        return c > 0 ? QStringLiteral("#e8e8e8") : QStringLiteral("#000000");
    return c > 0 ? QStringLiteral("#8a9bb0") : QStringLiteral("#000000");
}

void LedOscLogic::midiSetLed(const QString &key, const QString &state, const QVariant &specIn)
{
    QVariantMap m = map();
    if (!m.contains(key))
        return;
    QVariantMap rec = m.value(key).toMap();
    if (!midiLedStates(rec.value(QStringLiteral("act")).toString()).contains(state))
        return;
    QVariantMap led = rec.value(QStringLiteral("led")).toMap();
    const QVariant spec = QmlCall::plain(specIn);
    if (QmlCall::isNone(spec)) {
        led.remove(state);
    } else {
        const QVariantMap s = spec.toMap();
        QString fx = s.value(QStringLiteral("fx")).toString();
        if (fx != QLatin1String("pulse") && fx != QLatin1String("blink"))
            fx = QStringLiteral("solid");
        QString sp = s.value(QStringLiteral("sp")).toString();
        if (sp != QLatin1String("slow") && sp != QLatin1String("fast"))
            sp = QStringLiteral("med");
        const int c =
            std::clamp(int(JsConvert::round(intOr(s.value(QStringLiteral("c")), 0))), 0, 127);
        led.insert(state, QVariantMap{{QStringLiteral("c"), c},
                                      {QStringLiteral("fx"), fx},
                                      {QStringLiteral("sp"), sp}});
    }
    if (led.isEmpty())
        rec.remove(QStringLiteral("led"));
    else
        rec.insert(QStringLiteral("led"), led);
    m.insert(key, rec);
    QmlCall::set(m_win, "midiMap", m);
    QObject *midi = winPart("midi");
    QmlCall::bump(midi, "midiRev");
    QmlCall::call(winPart("config"), "saveConfig");
}

void LedOscLogic::midiRefreshLeds()
{
    const QVariantMap m = map();
    QVariantMap lit;
    QObject *router = service(QStringLiteral("MidiRouter"));
    QObject *remote = service(QStringLiteral("RemoteServer"));
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        const QVariant msgV = midiLedMsg(it.key());
        if (!msgV.isValid())
            continue;
        const QVariantMap msg = msgV.toMap();
        lit.insert(it.key(), true);
        const QStringList p = it.key().split(QLatin1Char('|'));
        const int vel = msg.value(QStringLiteral("vel")).toInt();
        if (p[0] == QLatin1String("PHONE")) {
            const QVariantMap led{{QStringLiteral("t"), QStringLiteral("led")},
                                  {QStringLiteral("id"), p[3].toInt()},
                                  {QStringLiteral("c"),
                                   vel == 0 ? QString() : midiLedHex(QStringLiteral("rgb"), vel)},
                                  {QStringLiteral("fx"), msg.value(QStringLiteral("fx"))}};
            QmlCall::call(remote, "sendMsg", {QmlCall::json(QVariant(led))});
        } else {
            QmlCall::call(router, "sendNote",
                          {p[0], msg.value(QStringLiteral("ch")).toInt(), p[3].toInt(), vel});
        }
    }
    QStringList off;
    for (auto it = m_midiLedLit.cbegin(); it != m_midiLedLit.cend(); ++it)
        if (!lit.contains(it.key()) && midiLedOffKey(it.key()))
            off << it.key();
    if (!off.isEmpty()) {
        m_midiLedLastOff = off;
        qInfo().noquote() << QStringLiteral("[midi] LED off - no longer bound: ") +
                                 off.join(QStringLiteral(", "));
    }
    m_midiLedLit = lit;
    emit midiLedLitChanged();
}

bool LedOscLogic::midiLedOffKey(const QString &key)
{
    const QStringList p = key.split(QLatin1Char('|'));
    if (p.size() < 4)
        return false;
    if (p[0] == QLatin1String("PHONE")) {
        QObject *remote = service(QStringLiteral("RemoteServer"));
        return QmlCall::call(remote, "sendLed", {p[3].toInt(), QString()}).has_value();
    }
    if (p[1].toInt() != 0 || midiLedKind(p[0], p[3].toInt()) == QLatin1String("none"))
        return false;
    return QmlCall::call(service(QStringLiteral("MidiRouter")), "sendNote",
                         {p[0], p[2].toInt(), p[3].toInt(), 0})
        .has_value();
}

void LedOscLogic::midiLedsOff()
{
    const QVariantMap m = map();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        midiLedOffKey(it.key());
    m_midiLedLit.clear();
    emit midiLedLitChanged();
}
