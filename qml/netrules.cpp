#include "qml/netrules.h"

#include "qml/jsconvert.h"
#include "qml/qmlcall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace
{

constexpr int listCap = 32;
constexpr double goWindowMs = 1000;
constexpr double goSlackS = 0.25;

QVariantMap mapOf(const QVariant &v)
{
    return QmlCall::plain(v).toMap();
}

QVariantList listOf(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    return p.typeId() == QMetaType::QVariantList || p.typeId() == QMetaType::QStringList
               ? p.toList()
               : QVariantList();
}

bool isList(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    return p.typeId() == QMetaType::QVariantList || p.typeId() == QMetaType::QStringList;
}

QString files(int n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1String(n == 1 ? one : many);
}

} // namespace

bool NetRules::isNumber(const QVariant &v)
{
    const QVariant p = QmlCall::plain(v);
    switch (p.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return std::isfinite(p.toDouble());
    default:
        return false;
    }
}

double NetRules::num(const QVariant &v, double fallback)
{
    return isNumber(v) ? QmlCall::plain(v).toDouble() : fallback;
}

QString NetRules::text(const QVariant &v)
{
    if (QmlCall::isNone(v))
        return QString();
    const QVariant p = QmlCall::plain(v);
    if (isNumber(p))
        return JsConvert::numberText(p.toDouble());
    if (p.typeId() == QMetaType::Bool)
        return p.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return p.toString();
}

QString NetRules::fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

int NetRules::showHash(const QString &s)
{
    quint32 h = 2166136261u;
    for (const QChar c : s) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return int(h & 0x7FFFFFFFu);
}

NetRules::Stamp NetRules::stampAfterGo(double pos, double atMs, double goPos, double goAtMs,
                                       double speed)
{
    if (!(goAtMs > 0) || atMs > goAtMs + goWindowMs)
        return {pos, atMs};
    if (atMs < goAtMs)
        return {goPos, goAtMs};
    const double reach =
        goPos + std::max(0.0, atMs - goAtMs) / 1000 * std::max(0.0, speed) + goSlackS;
    if (pos > reach || pos < goPos - goSlackS)
        return {goPos, goAtMs};
    return {pos, atMs};
}

QString NetRules::nodeStartProblem(const QVariant &role, bool pinOk, const QVariant &folder)
{
    const int r = int(num(role, 0));
    if (!isNumber(role) || (r != Backup && r != Node))
        return QStringLiteral("Choose Backup or Node");
    if (!pinOk)
        return QStringLiteral("Enter the 8-character pairing code shown on the master");
    if (text(folder).isEmpty())
        return QStringLiteral("Choose a folder to receive the show");
    return QString();
}

bool NetRules::startupAsReceiverFor(bool enabled, int role, const QString &folder, bool pinOk)
{
    return enabled && (role == Backup || role == Node) && !folder.isEmpty() && pinOk;
}

QString NetRules::uiHotkeyDecision(int role, bool onTop, bool shown)
{
    if (role != Node)
        return QString();
    return onTop && shown ? QStringLiteral("under") : QStringLiteral("top");
}

bool NetRules::uiHotkeyWanted(bool enabled, int role)
{
    return enabled && role == Node;
}

QVariantList NetRules::nodeOutsFor(const QVariantList &displays)
{
    QVariantList out;
    for (const QVariant &v : displays) {
        const QVariantMap d = mapOf(v);
        const QString owner = text(d.value(QStringLiteral("nodeOwner")));
        if (owner.isEmpty())
            continue;
        out << QVariant(QVariantList{owner, text(d.value(QStringLiteral("name"))),
                                     QmlCall::truthy(d.value(QStringLiteral("open"))) ? 1 : 0});
        if (out.size() >= listCap)
            break;
    }
    return out;
}

std::optional<QVariantMap> NetRules::nodeOutDecision(int role, const QVariant &list,
                                                     const QString &me,
                                                     const QVariantList &displays,
                                                     const QVariantMap &prev)
{
    if (role != Node || !isList(list) || me.isEmpty())
        return std::nullopt;
    QVariantMap want;
    for (const QVariant &e : listOf(list)) {
        const QVariantList t = listOf(e);
        if (t.size() != 3 || text(t.at(0)) != me)
            continue;
        want.insert(text(t.at(1)), num(t.at(2), std::nan("")) == 1);
    }
    QVariantList set;
    for (int i = 0; i < displays.size(); ++i) {
        const QVariantMap d = mapOf(displays.at(i));
        if (text(d.value(QStringLiteral("nodeOwner"))) != me)
            continue;
        const QString name = text(d.value(QStringLiteral("name")));
        if (!want.contains(name))
            continue;
        const bool wish = want.value(name).toBool();
        if (prev.contains(name) && QmlCall::truthy(prev.value(name)) == wish)
            continue;
        if (QmlCall::truthy(d.value(QStringLiteral("open"))) == wish)
            continue;
        set << QVariant(QVariantList{i, wish});
    }
    return QVariantMap{{QStringLiteral("want"), want}, {QStringLiteral("set"), set}};
}

QVariantList NetRules::nodeForeignOpen(const QVariantList &rows, const QString &me)
{
    QVariantList out;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap d = mapOf(rows.at(i));
        if (QmlCall::truthy(d.value(QStringLiteral("open"))) &&
            text(d.value(QStringLiteral("nodeOwner"))) != me)
            out << i;
    }
    return out;
}

QVariantList NetRules::dispRowsKeepLive(const QVariantList &darr, const QVariantList &cur)
{
    QVariantList out;
    out.reserve(darr.size());
    for (int i = 0; i < darr.size(); ++i) {
        QVariantMap row = mapOf(darr.at(i));
        if (i < cur.size()) {
            const QVariantMap live = mapOf(cur.at(i));
            if (!live.isEmpty() && text(live.value(QStringLiteral("name"))) ==
                                       text(row.value(QStringLiteral("name")))) {
                for (auto it = live.cbegin(); it != live.cend(); ++it) {
                    if (it.key() != QLatin1String("name") && it.value().isValid())
                        row.insert(it.key(), it.value());
                }
            }
        }
        out << QVariant(row);
    }
    return out;
}

bool NetRules::masterHasClock(const QVariantMap &m)
{
    return !m.isEmpty() && QmlCall::plain(m.value(QStringLiteral("clkOk"))) == QVariant(true) &&
           num(m.value(QStringLiteral("st")), 0) > 0 && isNumber(m.value(QStringLiteral("clkOff")));
}

std::optional<double> NetRules::masterSpeed(const QVariantMap &m)
{
    const QVariant spd = m.value(QStringLiteral("spd"));
    if (!isNumber(spd))
        return std::nullopt;
    const double s = num(spd, -1);
    if (s < 0 || s > 4)
        return std::nullopt;
    return s;
}

double NetRules::masterAgeMs(const QVariantMap &m)
{
    double age = 0;
    if (isNumber(m.value(QStringLiteral("posAgeMs"))))
        age = num(m.value(QStringLiteral("posAgeMs")), 0);
    else if (isNumber(m.value(QStringLiteral("ageMs"))))
        age = num(m.value(QStringLiteral("ageMs")), 0);
    return std::clamp(age, 0.0, 1000.0);
}

double NetRules::masterPosNow(const QVariantMap &m, bool playing, double steadyNowMs)
{
    const double dpos = num(m.value(QStringLiteral("dpos")), 0);
    if (!playing)
        return dpos;
    const double speed = masterSpeed(m).value_or(1);
    if (masterHasClock(m))
        return dpos + (steadyNowMs + num(m.value(QStringLiteral("clkOff")), 0) -
                       num(m.value(QStringLiteral("st")), 0)) /
                          1000 * speed;
    return dpos + masterAgeMs(m) / 1000 * speed;
}

QString NetRules::mxState(const QVariantList &slices, const QVariantList &sources)
{
    QJsonArray routes;
    for (const QVariant &v : slices) {
        if (routes.size() >= listCap)
            break;
        const QVariantMap s = mapOf(v);
        const QString sid = text(s.value(QStringLiteral("sid")));
        if (sid.isEmpty())
            continue;
        const QString iid = text(s.value(QStringLiteral("routedIid")));
        const QString routed =
            !iid.isEmpty() ? iid
                           : (text(s.value(QStringLiteral("routedSrc"))) == QLatin1String("black")
                                  ? QStringLiteral("black")
                                  : QString());
        routes.append(QJsonArray{sid, routed});
    }
    QJsonArray opacities;
    for (const QVariant &v : sources) {
        if (opacities.size() >= listCap)
            break;
        const QVariantMap s = mapOf(v);
        const QVariant cop = s.value(QStringLiteral("cop"));
        opacities.append(QJsonArray{text(s.value(QStringLiteral("iid"))),
                                    cop.isValid() && !cop.isNull() ? num(cop, 0) : 1.0});
    }
    const QJsonObject o{{QStringLiteral("r"), routes}, {QStringLiteral("o"), opacities}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QVariantMap NetRules::syncAgg(const QVariantList &targets, const QVariantMap &status)
{
    int ready = 0, behind = 0, waiting = 0, unknown = 0, fail = 0, missing = 0;
    QString why, behindWhat;
    bool whySet = false, behindSet = false;
    for (const QVariant &v : targets) {
        const QVariantMap t = mapOf(v);
        const QString addr = text(t.value(QStringLiteral("addr")));
        if (!status.contains(addr)) {
            ++unknown;
            continue;
        }
        const QVariantMap st = mapOf(status.value(addr));
        if (!QmlCall::truthy(st.value(QStringLiteral("ok")))) {
            ++fail;
            if (!whySet) {
                why = text(st.value(QStringLiteral("msg")));
                if (why.isEmpty())
                    why = QStringLiteral("no answer");
                whySet = true;
            }
            continue;
        }
        if (int(num(t.value(QStringLiteral("flags")), 0)) & 16)
            ++missing;
        const int b = int(num(st.value(QStringLiteral("behind")), 0));
        if (b == 0) {
            ++ready;
        } else {
            behind += b;
            waiting += int(num(st.value(QStringLiteral("waiting")), 0));
            if (!behindSet) {
                behindWhat = text(st.value(QStringLiteral("msg")));
                behindSet = true;
            }
        }
    }
    return {{QStringLiteral("targets"), int(targets.size())},
            {QStringLiteral("ready"), ready},
            {QStringLiteral("behind"), behind},
            {QStringLiteral("waiting"), waiting},
            {QStringLiteral("unknown"), unknown},
            {QStringLiteral("fail"), fail},
            {QStringLiteral("missing"), missing},
            {QStringLiteral("why"), why},
            {QStringLiteral("behindWhat"), behindWhat}};
}

QString NetRules::syncStateText(bool queueRunning, double prog, const QVariantMap &agg)
{
    const auto n = [&](const char *k) { return agg.value(QLatin1String(k)).toInt(); };
    if (queueRunning)
        return QString::number(qint64(JsConvert::round(prog * 100))) + QStringLiteral("% SENDING");
    if (n("targets") == 0)
        return QStringLiteral("NO RECEIVER");
    const int behind = n("behind");
    if (behind > 0 && n("waiting") >= behind)
        return files(behind, " FILE WAITS FOR AIR", " FILES WAIT FOR AIR");
    if (behind > 0)
        return files(behind, " FILE BEHIND", " FILES BEHIND");
    if (n("missing") > 0)
        return QStringLiteral("BACKUP MISSING MEDIA");
    if (n("fail") > 0 && n("ready") == 0) {
        const QString why = agg.value(QStringLiteral("why")).toString();
        if (why.startsWith(QLatin1String("PAIRING: that machine runs an older")))
            return QStringLiteral("OLDER ZOMO ON BACKUP");
        if (why.startsWith(QLatin1String("PAIRING")))
            return QStringLiteral("CODE NOT PAIRED");
        if (why.startsWith(QLatin1String("no space")))
            return QStringLiteral("BACKUP DISK FULL");
        return QStringLiteral("CANNOT CHECK");
    }
    if (n("unknown") == n("targets"))
        return QStringLiteral("CHECKING…");
    if (n("unknown") > 0 || n("fail") > 0)
        return QString::number(n("ready")) + QLatin1Char('/') + QString::number(n("targets")) +
               QStringLiteral(" IN SYNC");
    return QStringLiteral("IN SYNC");
}

NetRules::Tone NetRules::syncStateTone(bool queueRunning, const QVariantMap &agg)
{
    const auto n = [&](const char *k) { return agg.value(QLatin1String(k)).toInt(); };
    if (queueRunning)
        return Tone::Sending;
    if (n("targets") == 0)
        return Tone::Dim;
    if (n("behind") > 0)
        return Tone::Amber;
    if (n("missing") > 0)
        return Tone::Error;
    if (n("fail") > 0)
        return Tone::Amber;
    if (n("unknown") > 0)
        return Tone::Muted;
    return Tone::Green;
}

QString NetRules::syncAgoText(double lastPushAtMs, double nowMs)
{
    if (!(lastPushAtMs > 0))
        return QString();
    const qint64 s = std::max<qint64>(0, qint64(JsConvert::round((nowMs - lastPushAtMs) / 1000)));
    if (s < 60)
        return QString::number(s) + QStringLiteral(" s ago");
    return QString::number(s / 60) + QStringLiteral(" min ago");
}

QString NetRules::syncSizeText(const QVariant &mb)
{
    const double v = num(mb, 0);
    if (v >= 1024)
        return fixed(v / 1024, 1) + QStringLiteral(" GB");
    if (v >= 10)
        return QString::number(qint64(JsConvert::round(v))) + QStringLiteral(" MB");
    return fixed(v, 1) + QStringLiteral(" MB");
}

QString NetRules::syncVolumeLines(const QVariantList &records)
{
    int behind = 0, total = 0, used = 0;
    double mb = 0, mbShow = 0;
    for (const QVariant &v : records) {
        const QVariantMap r = mapOf(v);
        if (!QmlCall::truthy(r.value(QStringLiteral("ok"))) ||
            num(r.value(QStringLiteral("behind")), -1) < 0)
            continue;
        ++used;
        behind += int(num(r.value(QStringLiteral("behind")), 0));
        mb += num(r.value(QStringLiteral("mb")), 0);
        total = std::max(total, int(num(r.value(QStringLiteral("total")), 0)));
        mbShow = std::max(mbShow, num(r.value(QStringLiteral("mbShow")), 0));
    }
    if (used == 0)
        return QString();
    QString out = behind > 0 ? QStringLiteral("To send: ") + files(behind, " file", " files") +
                                   QStringLiteral("  ·  ") + syncSizeText(mb)
                             : QStringLiteral("To send: nothing - the receivers have every file");
    if (total > 0)
        out += QStringLiteral("\nShow: ") + files(total, " file", " files") +
               QStringLiteral("  ·  ") + syncSizeText(mbShow);
    return out;
}

QString NetRules::syncReport(const QVariantList &records, const QVariantMap &agg, bool docDirty,
                             const QString &agoText)
{
    const auto n = [&](const char *k) { return agg.value(QLatin1String(k)).toInt(); };
    const QString volume = syncVolumeLines(records);
    QStringList parts;
    parts << (docDirty ? QStringLiteral("● unsaved changes") : QStringLiteral("Main saved"));
    if (n("targets") == 0) {
        parts << QStringLiteral("no receiver on the network");
    } else {
        parts << (agoText.isEmpty() ? QStringLiteral("Never synced from here")
                                    : QStringLiteral("Synced ") + agoText);
        QString ready = QString::number(n("ready")) + QLatin1Char('/') +
                        QString::number(n("targets")) + QStringLiteral(" ready");
        if (n("behind") > 0)
            ready += QStringLiteral("  ·  ") + QString::number(n("behind")) +
                     QStringLiteral(" files behind");
        parts << ready;
        const QString what = agg.value(QStringLiteral("behindWhat")).toString();
        if (n("behind") > 0 && !what.isEmpty())
            parts << QStringLiteral("behind: ") + what;
        if (n("fail") > 0)
            parts << QStringLiteral("could not check: ") +
                         agg.value(QStringLiteral("why")).toString();
    }
    return (volume.isEmpty() ? QString() : volume + QStringLiteral("\n\n")) +
           parts.join(QStringLiteral("  ·  "));
}

QString NetRules::syncTargetWord(const QVariantList &targets)
{
    int backups = 0, nodes = 0;
    for (const QVariant &v : targets) {
        const int role = int(num(mapOf(v).value(QStringLiteral("role")), 0));
        if (role == Node)
            ++nodes;
        else if (role == Backup)
            ++backups;
    }
    if (targets.size() == 1) {
        const QVariantMap t = mapOf(targets.first());
        return (nodes == 1 ? QStringLiteral("NODE ") : QStringLiteral("BACKUP ")) +
               text(t.value(QStringLiteral("name")));
    }
    if (backups > 0 && nodes > 0)
        return QStringLiteral("BACKUP + ") + QString::number(nodes) + QStringLiteral(" NODES");
    if (nodes > 0)
        return QString::number(nodes) + QStringLiteral(" NODES");
    return backups > 1 ? QString::number(backups) + QStringLiteral(" BACKUPS")
                       : QStringLiteral("BACKUP");
}

QString NetRules::pinMasked(const QString &pretty, bool reveal)
{
    if (reveal)
        return pretty;
    QString out = pretty;
    for (QChar &c : out) {
        if (c.isLetterOrNumber())
            c = QChar(0x2022);
    }
    return out;
}
