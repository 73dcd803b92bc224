#include "qml/midilogic.h"

#include "qml/jsconvert.h"
#include "qml/onairrules.h"
#include "qml/qmlcall.h"
#include "qml/stepclock.h"
#include "qml/steptimer.h"

#include <QCollator>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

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

QString argText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("0");
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return JsConvert::numberText(v.toDouble());
    return v.toString();
}

double num(const QString &t)
{
    bool ok = false;
    const double n = t.trimmed().toDouble(&ok);
    return ok ? n : std::nan("");
}

const QStringList &routeActs()
{
    static const QStringList acts{QStringLiteral("salvo")};
    return acts;
}

const QStringList &tabNames()
{
    static const QStringList names{QStringLiteral("SHOW"),         QStringLiteral("CUE EDITOR"),
                                   QStringLiteral("MATRIX"),       QStringLiteral("OUTPUTS"),
                                   QStringLiteral("AI ASSISTANT"), QStringLiteral("SETUP"),
                                   QStringLiteral("ACTION")};
    return names;
}
} // namespace

ZM_QML_TYPE(MidiLogic);

MidiLogic::MidiLogic(QObject *parent)
    : QObject(parent), m_repTimer(new StepTimer(10, StepTimer::Shot::Repeating, this))
{
    m_repTimer->setPrecise(true);
    connect(m_repTimer, &StepTimer::triggered, this, &MidiLogic::repeatTick);
}

MidiLogic::~MidiLogic() = default;

void MidiLogic::useClock(StepClock *clock)
{
    m_clock = clock;
    m_repTimer->useClock(clock);
}

const QStringList &MidiLogic::toggleActs()
{
    static const QStringList acts{
        QStringLiteral("blackout"),  QStringLiteral("pause"),       QStringLiteral("outputs"),
        QStringLiteral("layer.vis"), QStringLiteral("layer.solo"),  QStringLiteral("layer.mute"),
        QStringLiteral("fx.on"),     QStringLiteral("editor.play"), QStringLiteral("master.mute")};
    return acts;
}

const QStringList &MidiLogic::faderActs()
{
    static const QStringList acts{QStringLiteral("master.video"), QStringLiteral("master.speed"),
                                  QStringLiteral("master.audio"), QStringLiteral("cue.slot"),
                                  QStringLiteral("layer.opsel"),  QStringLiteral("layer.volsel"),
                                  QStringLiteral("layer.tf"),     QStringLiteral("slice.op"),
                                  QStringLiteral("slice.cc"),     QStringLiteral("fx.param"),
                                  QStringLiteral("mx.op")};
    return acts;
}

const QStringList &MidiLogic::liveActs()
{
    static const QStringList acts{QStringLiteral("layer.opsel"),   QStringLiteral("layer.volsel"),
                                  QStringLiteral("layer.tf"),      QStringLiteral("fx.param"),
                                  QStringLiteral("layer.vis"),     QStringLiteral("layer.solo"),
                                  QStringLiteral("layer.mute"),    QStringLiteral("layer.toslice"),
                                  QStringLiteral("layer.togroup"), QStringLiteral("fx.on")};
    return acts;
}

QObject *MidiLogic::winPart(const char *name) const
{
    return QmlCall::object(m_win, name);
}

QObject *MidiLogic::cuePart(const char *name) const
{
    return QmlCall::object(m_cue, name);
}

QVariantMap MidiLogic::map() const
{
    return QmlCall::plain(QmlCall::get(m_win, "midiMap")).toMap();
}

void MidiLogic::storeMap(const QVariantMap &m)
{
    QmlCall::set(m_win, "midiMap", m);
    ++m_rev;
    emit midiRevChanged();
    QmlCall::call(winPart("config"), "saveConfig");
}

double MidiLogic::nowMs() const
{
    return m_clock ? m_clock->nowMs() : double(QDateTime::currentMSecsSinceEpoch());
}

QString MidiLogic::midiKey(const QString &dev, int type, int ch, int num) const
{
    return dev + QLatin1Char('|') + QString::number(type) + QLatin1Char('|') + QString::number(ch) +
           QLatin1Char('|') + QString::number(num);
}

QString MidiLogic::midiKeyLabel(const QString &key) const
{
    if (key.isEmpty())
        return QStringLiteral("—");
    const QStringList p = key.split(QLatin1Char('|'));
    if (p.size() < 4)
        return key;
    const QString &dev = p[0];
    const int type = p[1].toInt();
    if (type == 3)
        return QStringLiteral("DMX ch ") + p[3] + QStringLiteral(" · U ") + p[2] +
               QStringLiteral(" · ") + dev;
    if (dev == QLatin1String("PHONE"))
        return (type == 0 ? QStringLiteral("Button ") : QStringLiteral("Fader ")) + p[3] +
               QStringLiteral(" · PHONE");
    const QString kind = type == 0   ? QStringLiteral("Note")
                         : type == 1 ? QStringLiteral("CC")
                                     : QStringLiteral("PC");
    return kind + QLatin1Char(' ') + p[3] + QStringLiteral(" · ch ") +
           QString::number(p[2].toInt() + 1) + QStringLiteral(" · ") + dev;
}

bool MidiLogic::midiArgEq(const QVariant &a, const QVariant &b) const
{
    return argText(QmlCall::plain(a)) == argText(QmlCall::plain(b));
}

QString MidiLogic::midiBindingFor(const QString &act, const QVariant &arg) const
{
    const QVariantMap m = map();
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        const QVariantMap rec = it.value().toMap();
        if (rec.value(QStringLiteral("act")).toString() == act &&
            midiArgEq(rec.value(QStringLiteral("arg")), arg))
            return it.key();
    }
    return {};
}

QVariantList MidiLogic::midiBindingList(const QVariant &) const
{
    const QVariantMap m = map();
    QVariantList rows;
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        const QVariantMap rec = it.value().toMap();
        const QString act = rec.value(QStringLiteral("act")).toString();
        const QVariant arg = rec.value(QStringLiteral("arg"), 0);
        QVariantMap row;
        row.insert(QStringLiteral("key"), it.key());
        row.insert(QStringLiteral("keyLabel"), midiKeyLabel(it.key()));
        row.insert(QStringLiteral("act"), act);
        row.insert(QStringLiteral("arg"), arg);
        row.insert(QStringLiteral("label"), midiActLabel(act, arg));
        row.insert(QStringLiteral("mode"),
                   rec.value(QStringLiteral("mode"), QStringLiteral("normal")));
        row.insert(QStringLiteral("ms"), rec.value(QStringLiteral("ms"), 500));
        row.insert(QStringLiteral("n"), rec.value(QStringLiteral("n"), 4));
        row.insert(QStringLiteral("lvl"), rec.value(QStringLiteral("lvl"), -1));
        row.insert(QStringLiteral("latch"), QmlCall::truthy(rec.value(QStringLiteral("latch"))));
        row.insert(QStringLiteral("modes"), midiModesFor(act));
        row.insert(QStringLiteral("button"), midiIsButtonAct(act));
        rows.append(row);
    }
    QCollator collator;
    std::stable_sort(rows.begin(), rows.end(), [&](const QVariant &a, const QVariant &b) {
        return collator.compare(a.toMap().value(QStringLiteral("label")).toString(),
                                b.toMap().value(QStringLiteral("label")).toString()) < 0;
    });
    return rows;
}

QVariantList MidiLogic::midiBindingsOf(const QString &act, const QVariant &arg,
                                       const QVariant &) const
{
    if (act.isEmpty())
        return {};
    QVariantList out;
    for (const QVariant &row : midiBindingList()) {
        const QVariantMap r = row.toMap();
        if (r.value(QStringLiteral("act")).toString() == act &&
            midiArgEq(r.value(QStringLiteral("arg")), arg))
            out.append(row);
    }
    return out;
}

QVariantList MidiLogic::midiSelBindings() const
{
    return midiBindingsOf(m_selAct, m_selArg);
}

QString MidiLogic::midiActLabel(const QString &act, const QVariant &argIn) const
{
    const QVariant arg = QmlCall::plain(argIn);
    const QString a = argText(arg);
    const QStringList parts = a.split(QLatin1Char('|'));
    const int n = intOr(arg, 0);
    static const QHash<QString, QString> fixed{
        {QStringLiteral("go"), QStringLiteral("GO")},
        {QStringLiteral("back"), QStringLiteral("BACK")},
        {QStringLiteral("pause"), QStringLiteral("PAUSE")},
        {QStringLiteral("take"), QStringLiteral("TAKE")},
        {QStringLiteral("stopall"), QStringLiteral("STOP ALL")},
        {QStringLiteral("blackout"), QStringLiteral("BLACKOUT")},
        {QStringLiteral("outputs"), QStringLiteral("Outputs ON/OFF")},
        {QStringLiteral("editor.play"), QStringLiteral("CUE EDITOR · Play / Pause")},
        {QStringLiteral("master.mute"), QStringLiteral("master.mute")},
        {QStringLiteral("cue.slot"),
         QStringLiteral("Cue select (GDTF fixture channel: value n = cue n of the export)")},
        {QStringLiteral("mx.arm"), QStringLiteral("Matrix · arm source")},
        {QStringLiteral("mx.allprog"), QStringLiteral("Matrix · all to PROGRAM")},
        {QStringLiteral("master.video"), QStringLiteral("Master VIDEO")},
        {QStringLiteral("master.audio"), QStringLiteral("Master AUDIO")},
        {QStringLiteral("master.speed"), QStringLiteral("Master SPEED (0-400 %, centre = 100 %)")},
        {QStringLiteral("layer.opsel"), QStringLiteral("Selected layer · Opacity")},
        {QStringLiteral("layer.volsel"), QStringLiteral("Selected layer · Volume")},
        {QStringLiteral("layer.vis"), QStringLiteral("Selected layer · Visible (toggle)")},
        {QStringLiteral("layer.solo"), QStringLiteral("Selected layer · Solo (toggle)")},
        {QStringLiteral("layer.mute"), QStringLiteral("Selected layer · Audio mute (toggle)")}};
    if (fixed.contains(act))
        return fixed.value(act);
    if (act == QLatin1String("tab"))
        return QStringLiteral("Tab: ") + tabNames().value(n, a);
    if (act == QLatin1String("cue")) {
        QObject *list = cuePart("cuelist");
        int idx = intOr(QmlCall::call(list, "cueById", {arg}).value_or(-1), -1);
        if (idx < 0 && n > 0) {
            idx = intOr(QmlCall::call(list, "cueByNum", {n}).value_or(-1), -1);
            if (idx >= 0)
                return QStringLiteral("Cue ") + QString::number(n) +
                       QStringLiteral(" (by position)");
        }
        if (idx < 0)
            return QStringLiteral("Cue (not in this show)");
        const QString label =
            QmlCall::call(winPart("fmt"), "cueLabel", {idx}).value_or(QVariant()).toString();
        const QString name = QmlCall::row(QmlCall::object(m_win, "layerCues"), idx)
                                 .value(QStringLiteral("name"))
                                 .toString();
        return QStringLiteral("Cue ") + label + QStringLiteral(" — ") + name;
    }
    if (act == QLatin1String("mx.slice"))
        return QStringLiteral("Matrix · route to screen ") + QString::number(n + 1);
    if (act == QLatin1String("salvo"))
        return QStringLiteral("Preset ") + QString::number(n + 1);
    if (act == QLatin1String("mx.op"))
        return QStringLiteral("MATRIX · source · Fader");
    if (act == QLatin1String("layer.tf")) {
        static const QHash<QString, QString> names{
            {QStringLiteral("px"), QStringLiteral("Position X")},
            {QStringLiteral("py"), QStringLiteral("Position Y")},
            {QStringLiteral("sx"), QStringLiteral("Scale X")},
            {QStringLiteral("sy"), QStringLiteral("Scale Y")},
            {QStringLiteral("rot"), QStringLiteral("Rotation")},
            {QStringLiteral("ax"), QStringLiteral("Anchor X")},
            {QStringLiteral("ay"), QStringLiteral("Anchor Y")}};
        return QStringLiteral("Selected layer · ") + names.value(parts[0], parts[0]);
    }
    if (act == QLatin1String("layer.sel"))
        return QStringLiteral("Select layer ") + QString::number(n + 1);
    if (act == QLatin1String("layer.toslice"))
        return QStringLiteral("Selected layer → screen ") + QString::number(n + 1);
    if (act == QLatin1String("layer.togroup"))
        return QStringLiteral("Selected layer → screen group ") + QString::number(n + 1);
    if (act == QLatin1String("fx.on") && parts.size() >= 2)
        return QStringLiteral("Effect on/off · layer ") + QString::number(parts[0].toInt() + 1) +
               QStringLiteral(" · fx ") + QString::number(parts[1].toInt() + 1);
    if (act == QLatin1String("fx.param") && parts.size() >= 3)
        return QStringLiteral("Effect param · layer ") + QString::number(parts[0].toInt() + 1) +
               QStringLiteral(" · fx ") + QString::number(parts[1].toInt() + 1) +
               QStringLiteral(" · ") + parts[2];
    if (act == QLatin1String("slice.op"))
        return QStringLiteral("Screen ") + QString::number(n + 1) + QStringLiteral(" · Opacity");
    if (act == QLatin1String("slice.cc") && parts.size() >= 2)
        return QStringLiteral("Screen ") + QString::number(parts[0].toInt() + 1) +
               QStringLiteral(" · ") + parts[1];
    if (a.isEmpty() || a == QLatin1String("0"))
        return act;
    return act + QStringLiteral(" (") + a + QLatin1Char(')');
}

bool MidiLogic::midiIsButtonAct(const QString &act) const
{
    return !faderActs().contains(act);
}

QStringList MidiLogic::midiModesFor(const QString &act) const
{
    const QString n = QStringLiteral("normal"), f = QStringLiteral("flash"),
                  s = QStringLiteral("strobe"), i = QStringLiteral("invert"),
                  w = QStringLiteral("swop"), iv = QStringLiteral("interval"),
                  c = QStringLiteral("count"), inf = QStringLiteral("infinite");
    if (routeActs().contains(act))
        return {n, f, s, i, iv, c, inf};
    if (faderActs().contains(act))
        return {n};
    if (act == QLatin1String("layer.vis"))
        return {n, f, s, i, w};
    if (toggleActs().contains(act))
        return {n, f, s, i};
    return {n, iv, c, inf};
}

int MidiLogic::selectedLayer() const
{
    return intOr(QmlCall::get(cuePart("tline"), "selectedLayer"), -1);
}

QVariantMap MidiLogic::layerRow(int li) const
{
    QObject *model = QmlCall::object(cuePart("tline"), "layersModel");
    if (li < 0 || li >= QmlCall::rowCount(model))
        return {};
    return QmlCall::row(model, li);
}

void MidiLogic::setLayerField(int li, const QString &field, const QVariant &v)
{
    QObject *tl = cuePart("tline");
    QObject *model = QmlCall::object(tl, "layersModel");
    if (li < 0 || li >= QmlCall::rowCount(model))
        return;
    QmlCall::setField(model, li, field, v);
    QmlCall::bump(tl, "layRev");
}

void MidiLogic::setScreenField(int si, const QString &field, double v)
{
    QObject *outputs = winPart("outputs");
    QObject *slices = QmlCall::object(outputs, "outSlices");
    if (!slices)
        slices = winPart("outSlices");
    if (si < 0 || si >= QmlCall::rowCount(slices))
        return;
    QmlCall::setField(slices, si, field, v);
    QmlCall::bump(outputs, "outRev");
}

bool MidiLogic::midiActOn(const QString &act, const QVariant &arg) const
{
    if (act == QLatin1String("blackout"))
        return QmlCall::truthy(QmlCall::get(winPart("showctl"), "blackout"));
    if (act == QLatin1String("pause")) {
        QObject *onair = cuePart("onair");
        return onair && !QmlCall::truthy(QmlCall::call(onair, "airDeckPlaying").value_or(true));
    }
    if (act == QLatin1String("outputs"))
        return QmlCall::truthy(QmlCall::call(winPart("outputs"), "anyOutputOpen").value_or(false));
    if (act == QLatin1String("editor.play"))
        return QmlCall::truthy(QmlCall::call(cuePart("onair"), "viewPlaying").value_or(false));
    if (act == QLatin1String("master.mute"))
        return QmlCall::truthy(QmlCall::get(m_win, "audioMuted"));
    const QVariantMap layer = layerRow(selectedLayer());
    if (act == QLatin1String("layer.vis"))
        return !layer.isEmpty() && (QmlCall::isNone(layer.value(QStringLiteral("vis"))) ||
                                    QmlCall::truthy(layer.value(QStringLiteral("vis"))));
    if (act == QLatin1String("layer.solo"))
        return QmlCall::truthy(layer.value(QStringLiteral("lsolo")));
    if (act == QLatin1String("layer.mute"))
        return !layer.isEmpty() && !QmlCall::isNone(layer.value(QStringLiteral("audioOn"))) &&
               !QmlCall::truthy(layer.value(QStringLiteral("audioOn")));
    if (act == QLatin1String("fx.on")) {
        const QStringList p = argText(QmlCall::plain(arg)).split(QLatin1Char('|'));
        if (p.size() != 2)
            return false;
        const QVariantList fx = QmlCall::list(layerRow(p[0].toInt()).value(QStringLiteral("fx")));
        const int f = p[1].toInt();
        if (f < 0 || f >= fx.size())
            return false;
        const QVariant on = fx[f].toMap().value(QStringLiteral("on"));
        return QmlCall::isNone(on) || QmlCall::truthy(on);
    }
    return false;
}

void MidiLogic::midiActSet(const QString &act, const QVariant &arg, bool on)
{
    if (midiActOn(act, arg) != on)
        midiFire(act, arg);
}

void MidiLogic::midiLearnArm(const QString &act, const QVariant &arg)
{
    m_learnAct = act;
    m_learnArg = arg.isValid() && !arg.isNull() ? QmlCall::plain(arg) : QVariant(0);
    emit midiLearnActChanged();
}

void MidiLogic::midiSpotTapped(const QString &act, const QVariant &arg)
{
    m_selAct = act;
    m_selArg = arg.isValid() && !arg.isNull() ? QmlCall::plain(arg) : QVariant(0);
    emit midiSelChanged();
    if (m_learnAct == act && midiArgEq(m_learnArg, arg)) {
        m_learnAct.clear();
        emit midiLearnActChanged();
    } else {
        midiLearnArm(act, arg);
    }
}

void MidiLogic::midiSetMode(const QString &key, const QString &mode)
{
    QVariantMap m = map();
    if (!m.contains(key))
        return;
    QVariantMap rec = m.value(key).toMap();
    if (!midiModesFor(rec.value(QStringLiteral("act")).toString()).contains(mode))
        return;
    rec.insert(QStringLiteral("mode"), mode);
    m.insert(key, rec);
    repeatStop(key);
    QmlCall::call(winPart("matrix"), "midiRouteEnd", {key});
    storeMap(m);
}

void MidiLogic::midiSetModeParam(const QString &key, const QString &field, const QVariant &vIn)
{
    QVariantMap m = map();
    if (!m.contains(key))
        return;
    const QVariant v = QmlCall::plain(vIn);
    bool ok = false;
    const double d = v.toDouble(&ok);
    const bool isNum = ok && std::isfinite(d) && v.typeId() != QMetaType::Bool;
    QVariant stored;
    if (field == QLatin1String("ms"))
        stored = !isNum || std::round(d) == 0 ? 500 : std::clamp(int(std::round(d)), 20, 60000);
    else if (field == QLatin1String("n"))
        stored = !isNum || std::round(d) == 0 ? 1 : std::clamp(int(std::round(d)), 1, 999);
    else if (field == QLatin1String("lvl"))
        stored = !isNum || d < 0 ? -1 : std::min(100, int(std::round(d)));
    else if (field == QLatin1String("latch"))
        stored = QmlCall::truthy(v);
    else
        return;
    QVariantMap rec = m.value(key).toMap();
    rec.insert(field, stored);
    m.insert(key, rec);
    storeMap(m);
}

void MidiLogic::midiClearKey(const QString &key)
{
    QVariantMap m = map();
    if (!m.remove(key))
        return;
    repeatStop(key);
    storeMap(m);
}

QVariantMap MidiLogic::midiMigrateModes(const QVariant &mapIn) const
{
    QVariantMap m = QmlCall::plain(mapIn).toMap();
    for (auto it = m.begin(); it != m.end(); ++it) {
        QVariantMap rec = it.value().toMap();
        const QString act = rec.value(QStringLiteral("act")).toString();
        QString mode = rec.value(QStringLiteral("mode")).toString();
        if (mode.isEmpty())
            continue;
        if (mode == QLatin1String("interval") && toggleActs().contains(act))
            mode = QStringLiteral("strobe");
        if (!midiModesFor(act).contains(mode))
            mode = QStringLiteral("normal");
        rec.insert(QStringLiteral("mode"), mode);
        it.value() = rec;
    }
    return m;
}

void MidiLogic::midiMigrateCueArgs()
{
    QVariantMap m = map();
    QObject *list = cuePart("cuelist");
    QObject *cues = winPart("layerCues");
    bool changed = false;
    for (auto it = m.begin(); it != m.end(); ++it) {
        QVariantMap rec = it.value().toMap();
        if (rec.value(QStringLiteral("act")).toString() != QLatin1String("cue"))
            continue;
        const QVariant arg = rec.value(QStringLiteral("arg"));
        if (intOr(QmlCall::call(list, "cueById", {arg}).value_or(-1), -1) >= 0)
            continue;
        const int n = intOr(arg, 0);
        if (n <= 0)
            continue;
        const int rows = QmlCall::rowCount(cues);
        for (int i = 0; i < rows; ++i) {
            const QVariantMap row = QmlCall::row(cues, i);
            if (intOr(row.value(QStringLiteral("num")), -1) != n)
                continue;
            rec.insert(QStringLiteral("arg"), row.value(QStringLiteral("id")));
            it.value() = rec;
            const QString label =
                QmlCall::call(winPart("fmt"), "cueLabel", {i}).value_or(QVariant()).toString();
            qInfo().noquote() << QStringLiteral("[midi] cue binding ") + it.key() +
                                     QStringLiteral(": number ") + QString::number(n) +
                                     QStringLiteral(" -> id of cue ") + label + QLatin1Char(' ') +
                                     row.value(QStringLiteral("name")).toString();
            changed = true;
            break;
        }
    }
    if (changed)
        storeMap(m);
}

void MidiLogic::handleMidiEvent(const QString &dev, int type, int ch, int num, int val)
{
    const QString key = midiKey(dev, type, ch, num);
    m_lastEvt = midiKeyLabel(key) + QStringLiteral("  =") + QString::number(val);
    emit midiLastEvtChanged();
    const QVariantMap m = map();
    const bool bound = m.contains(key);
    if (type == 0) {
        QObject *ledosc = winPart("ledosc");
        QVariantMap held = QmlCall::plain(QmlCall::get(ledosc, "midiHeld")).toMap();
        if (val > 0)
            held.insert(key, true);
        else
            held.remove(key);
        QmlCall::set(ledosc, "midiHeld", held);
        if (bound)
            QmlCall::call(ledosc, "midiLedsDirty");
    }
    if (!m_learnAct.isEmpty()) {
        if (type == 0 && val == 0)
            return;
        QVariantMap next = m;
        const QVariantMap old = m.value(key).toMap();
        for (auto it = next.begin(); it != next.end();) {
            const QVariantMap rec = it.value().toMap();
            const bool sameDev = it.key().section(QLatin1Char('|'), 0, 0) == dev;
            if (sameDev && rec.value(QStringLiteral("act")).toString() == m_learnAct &&
                midiArgEq(rec.value(QStringLiteral("arg")), m_learnArg))
                it = next.erase(it);
            else
                ++it;
        }
        QVariantMap rec{{QStringLiteral("act"), m_learnAct}, {QStringLiteral("arg"), m_learnArg}};
        if (old.value(QStringLiteral("act")).toString() == m_learnAct) {
            for (const char *f : {"mode", "ms", "n", "led"}) {
                const QString field = QLatin1String(f);
                if (old.contains(field) && !QmlCall::isNone(old.value(field)))
                    rec.insert(field, old.value(field));
            }
        }
        next.insert(key, rec);
        m_learnAct.clear();
        emit midiLearnActChanged();
        storeMap(next);
        qInfo().noquote() << QStringLiteral("[midi] learn: ") + key;
        return;
    }
    if (!bound)
        return;
    const QVariantMap rec = m.value(key).toMap();
    const QString act = rec.value(QStringLiteral("act")).toString();
    QVariant arg = rec.value(QStringLiteral("arg"));
    if (!arg.isValid() || arg.isNull())
        arg = 0;
    if (faderActs().contains(act) && act != QLatin1String("cue.slot")) {
        // Only the newest value of each fader in one event turn is applied.
        auto it = std::find_if(m_pending.begin(), m_pending.end(),
                               [&](const Pending &p) { return p.key == key; });
        if (it != m_pending.end())
            *it = Pending{key, act, arg, type, val};
        else
            m_pending.append(Pending{key, act, arg, type, val});
        if (!m_pendQueued) {
            m_pendQueued = true;
            QMetaObject::invokeMethod(this, &MidiLogic::flush, Qt::QueuedConnection);
        }
        return;
    }
    runMidiAction(act, arg, type, val, key);
}

void MidiLogic::flush()
{
    const QList<Pending> pending = std::exchange(m_pending, {});
    m_pendQueued = false;
    for (const Pending &p : pending)
        runMidiAction(p.act, p.arg, p.type, p.val, p.key);
}

void MidiLogic::runMidiAction(const QString &act, const QVariant &arg, int type, int val,
                              const QString &key)
{
    // In EDIT the console drives the air, not the sandbox being edited.
    if (liveActs().contains(act) && QmlCall::truthy(QmlCall::get(m_cue, "editMode"))) {
        if (QObject *onair = cuePart("onair")) {
            QmlCall::call(onair, "airConsoleAct", {act, QmlCall::plain(arg), type, double(val)});
            return;
        }
    }
    runCore(act, QmlCall::plain(arg), type, val, key);
}

QString MidiLogic::recMode(const QVariantMap &rec, const QString &act) const
{
    const QString mode = rec.value(QStringLiteral("mode")).toString();
    return midiModesFor(act).contains(mode) ? mode : QStringLiteral("normal");
}

void MidiLogic::applyFader(const QString &act, const QVariant &arg, int type, int val,
                           const QString &key)
{
    const double f = double(val) / OnAirRules::consoleFullScale(type);
    QObject *showctl = winPart("showctl");
    const QStringList parts = argText(arg).split(QLatin1Char('|'));
    if (act == QLatin1String("master.video")) {
        const QVariant v =
            QmlCall::call(showctl, "masterFromTravel", {QStringLiteral("video"), f}).value_or(f);
        QmlCall::call(showctl, "setVideoMaster", {v});
    } else if (act == QLatin1String("master.audio")) {
        const QVariant v =
            QmlCall::call(showctl, "masterFromTravel", {QStringLiteral("audio"), f}).value_or(f);
        QmlCall::call(showctl, "setAudioMaster", {v});
        QmlCall::set(m_win, "audioMuted", false);
    } else if (act == QLatin1String("master.speed")) {
        const QVariant s = QmlCall::call(showctl, "speedFromFaderSnap", {f}).value_or(QVariant());
        if (s.isValid())
            QmlCall::set(showctl, "showSpeed", s);
    } else if (act == QLatin1String("cue.slot")) {
        const int n = int(std::lround(double(val)));
        const int last = int(m_lastVal.value(key, 0));
        m_lastVal.insert(key, n);
        if (n <= 0 || n == last)
            return;
        const QStringList cueSlots =
            QmlCall::plain(QmlCall::get(m_win, "dmxCueSlots")).toStringList();
        const QString id = cueSlots.value(n - 1);
        const int idx =
            id.isEmpty()
                ? -1
                : intOr(QmlCall::call(cuePart("cuelist"), "cueById", {id}).value_or(-1), -1);
        if (idx < 0) {
            qInfo().noquote() << QStringLiteral("[gdtf] cue select %1 - no cue in slot %1 (export "
                                                "the GDTF again after changing the cue list)")
                                     .arg(n);
            return;
        }
        goIndex(idx);
    } else if (act == QLatin1String("layer.opsel")) {
        setLayerField(selectedLayer(), QStringLiteral("op"), JsConvert::round(f * 100));
    } else if (act == QLatin1String("layer.volsel")) {
        if (selectedLayer() >= 0)
            QmlCall::call(cuePart("cuelist"), "setLayerAudio",
                          {QStringLiteral("volume"), std::clamp(f * 1.5, 0.0, 1.5)});
    } else if (act == QLatin1String("layer.tf")) {
        if (parts.size() != 3)
            return;
        const double v = num(parts[1]) + f * (num(parts[2]) - num(parts[1]));
        if (!std::isfinite(v))
            return;
        const QString field = parts[0] == QLatin1String("ax")   ? QStringLiteral("anchorX")
                              : parts[0] == QLatin1String("ay") ? QStringLiteral("anchorY")
                                                                : parts[0];
        if (!QmlCall::call(cuePart("tline"), "layTfSet", {field, v}))
            setLayerField(selectedLayer(), field, v);
    } else if (act == QLatin1String("slice.op")) {
        setScreenField(intOr(arg, -1), QStringLiteral("op"), f);
    } else if (act == QLatin1String("slice.cc")) {
        if (parts.size() != 4)
            return;
        const double v = num(parts[2]) + f * (num(parts[3]) - num(parts[2]));
        if (std::isfinite(v))
            setScreenField(parts[0].toInt(), parts[1], v);
    } else if (act == QLatin1String("fx.param")) {
        if (parts.size() != 5)
            return;
        const double v = num(parts[3]) + f * (num(parts[4]) - num(parts[3]));
        if (std::isfinite(v))
            QmlCall::call(cuePart("effects"), "fxParamApply",
                          {parts[0].toInt(), parts[1].toInt(), parts[2], v});
    } else if (act == QLatin1String("mx.op")) {
        QmlCall::call(winPart("matrix"), "setMxClip", {arg, QStringLiteral("cop"), f});
    }
}

void MidiLogic::runCore(const QString &act, const QVariant &arg, int type, int val,
                        const QString &key)
{
    if (faderActs().contains(act)) {
        applyFader(act, arg, type, val, key);
        return;
    }
    bool press = false;
    bool release = false;
    if (type == 0) {
        press = val > 0;
        release = val == 0;
    } else if (type == 2) {
        press = true;
    } else {
        const double mid = type == 3 ? 128 : 64;
        const double last = m_lastVal.value(key, 0);
        press = last < mid && val >= mid;
        release = last >= mid && val < mid;
        m_lastVal.insert(key, val);
    }
    const QVariantMap rec = map().value(key).toMap();
    const QString mode = recMode(rec, act);
    if (routeActs().contains(act) && mode != QLatin1String("normal")) {
        QmlCall::call(winPart("matrix"), "midiRouteButton",
                      {key, act, arg, mode, rec, press, release});
        return;
    }
    const bool held = mode == QLatin1String("flash") || mode == QLatin1String("strobe") ||
                      mode == QLatin1String("invert") || mode == QLatin1String("swop");
    if (held) {
        const bool latch = QmlCall::truthy(rec.value(QStringLiteral("latch")));
        if (release) {
            if (mode == QLatin1String("strobe")) {
                repeatStop(key);
                return;
            }
            auto it = m_holds.find(key);
            if (it == m_holds.end())
                return;
            if (mode == QLatin1String("flash") && latch && !it->releaseArmed) {
                it->releaseArmed = true;
                return;
            }
            holdRestore(key);
        } else if (press) {
            auto it = m_holds.find(key);
            if (mode == QLatin1String("flash") && latch && it != m_holds.end() &&
                it->releaseArmed) {
                holdRestore(key);
                return;
            }
            if (mode == QLatin1String("strobe")) {
                const bool was = midiActOn(act, arg);
                midiFire(act, arg);
                Repeat r;
                r.act = act;
                r.arg = arg;
                r.ms = std::max(20, intOr(rec.value(QStringLiteral("ms")), 500));
                r.hasRestore = true;
                r.restore = was;
                repeatStart(key, r);
                return;
            }
            holdBegin(key, act, arg, mode, rec);
        }
        return;
    }
    if (release) {
        if (mode == QLatin1String("interval"))
            repeatStop(key);
        return;
    }
    if (!press)
        return;
    if (mode == QLatin1String("infinite") && m_reps.contains(key)) {
        m_repNow = nowMs();
        repeatStop(key);
        return;
    }
    midiFire(act, arg);
    Repeat r;
    r.act = act;
    r.arg = arg;
    r.ms = std::max(20, intOr(rec.value(QStringLiteral("ms")), 500));
    if (mode == QLatin1String("count")) {
        const int n = std::max(1, intOr(rec.value(QStringLiteral("n")), 4));
        if (n > 1) {
            r.left = n - 1;
            repeatStart(key, r);
        }
    } else if (mode == QLatin1String("interval") || mode == QLatin1String("infinite")) {
        repeatStart(key, r);
    }
}

void MidiLogic::holdBegin(const QString &key, const QString &act, const QVariant &arg,
                          const QString &mode, const QVariantMap &rec)
{
    Hold h;
    h.act = act;
    h.arg = arg;
    h.mode = mode;
    h.on = midiActOn(act, arg);
    const int li = selectedLayer();
    if (mode == QLatin1String("flash")) {
        const int lvl = intOr(rec.value(QStringLiteral("lvl")), -1);
        if (act == QLatin1String("layer.vis") && li >= 0 && lvl >= 0 && !layerRow(li).isEmpty()) {
            h.layer = li;
            h.opacity = layerRow(li).value(QStringLiteral("op"));
            setLayerField(li, QStringLiteral("op"), lvl);
        }
        m_holds.insert(key, h);
        midiActSet(act, arg, true);
    } else if (mode == QLatin1String("invert")) {
        m_holds.insert(key, h);
        midiActSet(act, arg, false);
    } else if (mode == QLatin1String("swop")) {
        QObject *model = QmlCall::object(cuePart("tline"), "layersModel");
        const int rows = QmlCall::rowCount(model);
        if (li < 0 || li >= rows)
            return;
        for (int i = 0; i < rows; ++i)
            h.visible.append(QmlCall::row(model, i).value(QStringLiteral("vis"), true));
        h.hasVisible = true;
        m_holds.insert(key, h);
        for (int i = 0; i < rows; ++i)
            QmlCall::setField(model, i, QStringLiteral("vis"), i == li);
        QmlCall::bump(cuePart("tline"), "layRev");
    }
}

void MidiLogic::holdRestore(const QString &key)
{
    const Hold h = m_holds.take(key);
    if (h.hasVisible) {
        QObject *model = QmlCall::object(cuePart("tline"), "layersModel");
        const int rows = std::min<int>(QmlCall::rowCount(model), int(h.visible.size()));
        for (int i = 0; i < rows; ++i)
            QmlCall::setField(model, i, QStringLiteral("vis"), h.visible[i]);
        QmlCall::bump(cuePart("tline"), "layRev");
        return;
    }
    if (h.layer >= 0 && !layerRow(h.layer).isEmpty())
        setLayerField(h.layer, QStringLiteral("op"), h.opacity);
    midiActSet(h.act, h.arg, h.on);
}

void MidiLogic::repeatStart(const QString &key, const Repeat &rIn)
{
    Repeat r = rIn;
    r.next = nowMs() + r.ms;
    m_reps.insert(key, r);
    m_repNow = nowMs();
    if (!m_repTimer->running())
        m_repTimer->start();
    emit midiRepCountChanged();
}

void MidiLogic::repeatStop(const QString &key)
{
    auto it = m_reps.find(key);
    if (it == m_reps.end())
        return;
    const Repeat r = *it;
    m_reps.erase(it);
    if (m_reps.isEmpty())
        m_repTimer->stop();
    emit midiRepCountChanged();
    if (r.hasRestore)
        midiActSet(r.act, r.arg, r.restore);
}

void MidiLogic::midiRepeatStopAll()
{
    const QStringList keys = m_reps.keys();
    for (const QString &key : keys)
        repeatStop(key);
}

void MidiLogic::repeatTick()
{
    const double now = nowMs();
    const QStringList keys = m_reps.keys();
    for (const QString &key : keys) {
        auto it = m_reps.find(key);
        if (it == m_reps.end() || it->next > now)
            continue;
        const QString act = it->act;
        const QVariant arg = it->arg;
        it->next = it->next + it->ms > now ? it->next + it->ms : now + it->ms;
        if (it->left > 0)
            --it->left;
        const bool done = it->left == 0;
        if (done)
            m_reps.erase(it);
        midiFire(act, arg);
    }
    if (m_reps.isEmpty())
        m_repTimer->stop();
    emit midiRepCountChanged();
}

void MidiLogic::midiFire(const QString &act, const QVariant &arg)
{
    fireCore(act, QmlCall::plain(arg));
}

void MidiLogic::goIndex(int idx)
{
    if (idx >= 0)
        QmlCall::call(cuePart("onair"), "goManual", {idx});
}

void MidiLogic::fireCore(const QString &act, const QVariant &arg)
{
    ++m_fireCount;
    emit midiFireCountChanged();
    QObject *onair = cuePart("onair");
    QObject *showctl = winPart("showctl");
    const int n = intOr(arg, -1);
    const QStringList parts = argText(arg).split(QLatin1Char('|'));
    if (act == QLatin1String("go") || act == QLatin1String("back")) {
        const int on = intOr(QmlCall::get(onair, "progLayerCue"), -1);
        const char *step = act == QLatin1String("go") ? "cueNextOn" : "cuePrevOn";
        goIndex(intOr(QmlCall::call(onair, step, {on}).value_or(-1), -1));
    } else if (act == QLatin1String("pause")) {
        QmlCall::call(onair, "toggleDeckPause");
    } else if (act == QLatin1String("take")) {
        QmlCall::call(onair, "takeToProgram");
    } else if (act == QLatin1String("stopall")) {
        QmlCall::call(showctl, "stopAllShow");
    } else if (act == QLatin1String("blackout")) {
        QmlCall::call(showctl, "toggleBlackout");
    } else if (act == QLatin1String("outputs")) {
        QmlCall::call(winPart("outputs"), "toggleAllOutputs");
    } else if (act == QLatin1String("editor.play")) {
        const bool playing = QmlCall::truthy(QmlCall::call(onair, "viewPlaying").value_or(false));
        QmlCall::call(onair, "setViewPlaying", {!playing});
    } else if (act == QLatin1String("master.mute")) {
        QmlCall::call(m_win, "toggleAudioMute");
    } else if (act == QLatin1String("tab")) {
        const int tabs = int(QmlCall::list(QmlCall::get(m_win, "tabs")).size());
        if (!QmlCall::truthy(QmlCall::get(m_win, "showLocked")) && n >= 0 && n < tabs)
            QmlCall::set(m_win, "currentTab", n);
    } else if (act == QLatin1String("cue")) {
        QObject *list = cuePart("cuelist");
        int idx = intOr(QmlCall::call(list, "cueById", {arg}).value_or(-1), -1);
        if (idx < 0 && n > 0)
            idx = intOr(QmlCall::call(list, "cueByNum", {n}).value_or(-1), -1);
        goIndex(idx);
    } else if (act == QLatin1String("mx.arm")) {
        QmlCall::call(winPart("matrix"), "matrixArm", {arg});
    } else if (act == QLatin1String("mx.slice")) {
        QmlCall::call(winPart("matrix"), "matrixRoute", {n});
    } else if (act == QLatin1String("mx.allprog")) {
        QmlCall::call(winPart("matrix"), "matrixAllProgram");
    } else if (act == QLatin1String("salvo")) {
        QmlCall::call(winPart("matrix"), "salvoToggle", {n});
    } else if (act == QLatin1String("layer.sel")) {
        QObject *tl = cuePart("tline");
        if (n >= 0 && n < QmlCall::rowCount(QmlCall::object(tl, "layersModel")))
            QmlCall::call(tl, "selectLayer", {n});
    } else if (act == QLatin1String("layer.toslice")) {
        QmlCall::call(cuePart("tline"), "presetToSlice", {n});
    } else if (act == QLatin1String("layer.togroup")) {
        QmlCall::call(cuePart("tline"), "presetToGroup", {n});
    } else if (act == QLatin1String("layer.vis")) {
        const int li = selectedLayer();
        if (!layerRow(li).isEmpty())
            setLayerField(li, QStringLiteral("vis"), !midiActOn(act, arg));
    } else if (act == QLatin1String("layer.solo")) {
        if (selectedLayer() >= 0)
            QmlCall::call(cuePart("cuelist"), "setLayerAudio",
                          {QStringLiteral("lsolo"), !midiActOn(act, arg)});
    } else if (act == QLatin1String("layer.mute")) {
        if (selectedLayer() >= 0)
            QmlCall::call(cuePart("cuelist"), "setLayerAudio",
                          {QStringLiteral("audioOn"), midiActOn(act, arg)});
    } else if (act == QLatin1String("fx.on")) {
        if (parts.size() == 2)
            QmlCall::call(cuePart("effects"), "fxToggleOn", {parts[0].toInt(), parts[1].toInt()});
    }
}
