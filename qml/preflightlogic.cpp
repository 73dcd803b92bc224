#include "qml/preflightlogic.h"

#include "qml/jsconvert.h"
#include "qml/preflightrules.h"
#include "qml/qmlcall.h"
#include "qml/steptimer.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(PreflightLogic);

namespace
{

constexpr int tickMs = 10;

QVariantMap rowMap(int level, const QString &text, const QString &icon)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("text"), text}, {QStringLiteral("level"), level}};
}

bool truthy(const QVariant &v)
{
    return QmlCall::truthy(v);
}

QString str(const QVariant &v)
{
    return QmlCall::isNone(v) ? QString() : QmlCall::plain(v).toString();
}

double num(const QVariant &v, double fallback = 0)
{
    if (QmlCall::isNone(v))
        return fallback;
    const double d = JsConvert::number(QJsonValue::fromVariant(QmlCall::plain(v)));
    return std::isnan(d) ? fallback : d;
}

QJsonObject parsedObject(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString plural(int n, const QString &one, const QString &many)
{
    return n > 1 ? QString::number(n) + QLatin1Char(' ') + many : one;
}

} // namespace

PreflightLogic::PreflightLogic(QObject *parent)
    : QObject(parent), m_tick(new StepTimer(tickMs, StepTimer::Shot::Repeating, this))
{
    connect(m_tick, &StepTimer::triggered, this, &PreflightLogic::step);
}

void PreflightLogic::setService(const QString &name, QObject *svc)
{
    m_services.insert(name, svc);
}

void PreflightLogic::useClock(StepClock *clock)
{
    m_tick->useClock(clock);
}

QObject *PreflightLogic::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

QObject *PreflightLogic::winPart(const char *name) const
{
    return QmlCall::object(m_win, name);
}

QVariant PreflightLogic::ask(QObject *owner, const char *fn, const QVariantList &args) const
{
    return QmlCall::plain(QmlCall::call(owner, fn, args).value_or(QVariant()));
}

void PreflightLogic::setOpen(bool on)
{
    if (on == m_open)
        return;
    m_open = on;
    emit openChanged();
}

bool PreflightLogic::close()
{
    if (m_running)
        return false;
    setOpen(false);
    return true;
}

void PreflightLogic::setRunning(bool on)
{
    if (on == m_running)
        return;
    m_running = on;
    emit runningChanged();
}

int PreflightLogic::screens() const
{
    if (m_screenCount)
        return *m_screenCount;
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
               ? int(QGuiApplication::screens().size())
               : 0;
}

QString PreflightLogic::cueLabel(int i) const
{
    const QVariant label = ask(winPart("fmt"), "cueLabel", {i});
    return label.isValid() ? label.toString() : QString::number(i + 1);
}

QString PreflightLogic::tcText(double sec) const
{
    const QVariant text = ask(winPart("fmt"), "tcHMSF", {sec});
    return text.isValid() ? text.toString() : JsConvert::numberText(sec);
}

void PreflightLogic::clearRows()
{
    m_rows.clear();
    m_nOk = m_nWarn = m_nErr = m_nMissing = 0;
    emit rowsChanged();
    emit countsChanged();
}

void PreflightLogic::addRow(int level, const QString &text, const QString &icon, bool counted)
{
    m_rows.append(rowMap(level, text, icon.isEmpty() ? PreflightRules::levelIcon(level) : icon));
    if (counted) {
        if (level >= 2)
            ++m_nErr;
        else if (level == 1)
            ++m_nWarn;
        else
            ++m_nOk;
        emit countsChanged();
    }
    emit rowsChanged();
}

void PreflightLogic::start()
{
    m_tick->stop();
    clearRows();
    buildQueue();
    checkCues();
    checkProject();
    checkCollected();
    checkFonts();
    checkScreenGroups();
    checkNetwork();
    checkTimecodeInput();
    checkAudio();
    checkDevices();
    checkDupNames();
    checkSkipped();
    checkLiveInputs();
    checkGpu();
    checkTimecodeMarks();

    m_done = 0;
    emit doneChanged();
    setRunning(true);
    setOpen(true);
    m_tick->start();
}

void PreflightLogic::step()
{
    if (m_done >= m_queue.size()) {
        m_tick->stop();
        setRunning(false);
        finishSummary();
        return;
    }
    const QVariantMap item = m_queue.at(m_done).toMap();
    if (item.value(QStringLiteral("kind")).toString() == QLatin1String("output"))
        checkOutput(item.value(QStringLiteral("idx")).toInt());
    else
        checkMedia(item);
    ++m_done;
    emit doneChanged();
    if (m_done >= m_queue.size()) {
        m_tick->stop();
        setRunning(false);
        finishSummary();
    }
}

void PreflightLogic::finishSummary()
{
    const PreflightRules::Row s = PreflightRules::summary(m_nOk, m_nWarn, m_nErr);
    m_rows.prepend(rowMap(s.level, s.text, s.icon));
    emit rowsChanged();
    m_lastLevel = s.level;
    m_lastSummary = s.text;
    const QVariant when = ask(winPart("config"), "nowStr");
    m_lastWhen = when.isValid() ? when.toString()
                                : QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy  HH:mm"));
    emit lastChanged();
}

void PreflightLogic::buildQueue()
{
    QList<PreflightRules::CueUse> cues;
    const int n = QmlCall::rowCount(m_layerCues);
    for (int i = 0; i < n; ++i) {
        const QVariantMap row = QmlCall::row(m_layerCues, i);
        cues.append({cueLabel(i) + QLatin1Char(' ') + str(row.value(QStringLiteral("name"))),
                     str(row.value(QStringLiteral("snap")))});
    }
    m_queue.clear();
    for (const PreflightRules::Media &m : PreflightRules::mediaQueue(cues))
        m_queue.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("media")},
                                   {QStringLiteral("path"), m.path},
                                   {QStringLiteral("used"), m.used},
                                   {QStringLiteral("rev"), m.rev}});
    const int displays = QmlCall::rowCount(m_outDisplays);
    for (int i = 0; i < displays; ++i)
        m_queue.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("output")},
                                   {QStringLiteral("idx"), i}});
    emit queueChanged();
}

void PreflightLogic::checkMedia(const QVariant &itemV)
{
    const QVariantMap item = QmlCall::plain(itemV).toMap();
    PreflightRules::Media m;
    m.path = str(item.value(QStringLiteral("path")));
    m.used = QmlCall::plain(item.value(QStringLiteral("used"))).toStringList();
    m.rev = truthy(item.value(QStringLiteral("rev")));
    bool exists = false;
    QString description;
    if (!PreflightRules::isUrl(m.path)) {
        exists = truthy(ask(service(QStringLiteral("FileIO")), "exists", {m.path}));
        if (exists)
            description = str(ask(service(QStringLiteral("MediaProbe")), "probeInfo", {m.path}));
    }
    const PreflightRules::Row r =
        PreflightRules::mediaRow(m, exists, description, num(QmlCall::get(m_win, "projectFps"), 25));
    if (!PreflightRules::isUrl(m.path) && !exists) {
        ++m_nMissing;
        emit countsChanged();
    }
    addRow(r.level, r.text, r.icon);
}

void PreflightLogic::checkOutput(int i)
{
    if (i < 0 || i >= QmlCall::rowCount(m_outDisplays))
        return;
    const QVariantMap d = QmlCall::row(m_outDisplays, i);
    QObject *outputs = winPart("outputs");
    const QString name = str(d.value(QStringLiteral("name")));
    const QString quoted = QStringLiteral("“") + name + QStringLiteral("”");
    const QVariant mine = ask(outputs, "outIsMine", {i});
    if (mine.isValid() && !truthy(mine)) {
        const QString owner = str(d.value(QStringLiteral("nodeOwner")));
        addRow(0, QStringLiteral("Output ") + quoted + QStringLiteral(": runs on ") +
                      (owner.isEmpty() ? QStringLiteral("another machine") : owner) +
                      QStringLiteral(" — its device is checked on that machine"),
               QStringLiteral("↗"), false);
        return;
    }
    QString dev = str(ask(outputs, "outEffDev", {i}));
    if (dev.isEmpty())
        dev = str(d.value(QStringLiteral("dev")));
    if (dev.isEmpty())
        dev = QStringLiteral("mon");
    const QVariant monV = ask(outputs, "outEffMon", {i});
    const int mon = int(num(monV.isValid() ? monV : d.value(QStringLiteral("mon")), -1));
    const QString size = QString::number(int(num(d.value(QStringLiteral("w"))))) + QStringLiteral("×") +
                         QString::number(int(num(d.value(QStringLiteral("h")))));
    if (dev == QLatin1String("mon") && mon >= screens()) {
        addRow(2, QStringLiteral("Output ") + quoted + QStringLiteral(": monitor #") + QString::number(mon + 1) +
                      QStringLiteral(" NOT connected"));
        return;
    }
    if (!truthy(d.value(QStringLiteral("open")))) {
        addRow(1, QStringLiteral("Output ") + quoted + QStringLiteral(" not open (SETUP → Open)"));
        return;
    }
    if (dev == QLatin1String("sdi") || dev == QLatin1String("aja")) {
        const bool sdi = dev == QLatin1String("sdi");
        QObject *card = service(sdi ? QStringLiteral("DeckLinkOut") : QStringLiteral("AjaOut"));
        const QString problem =
            parsedObject(str(QmlCall::get(card, "problems"))).value(QString::number(i)).toString();
        const QString kind = sdi ? QStringLiteral("SDI ") : QStringLiteral("AJA ");
        if (!problem.isEmpty())
            addRow(2, kind + quoted + QStringLiteral(": ") + problem);
        else
            addRow(0, kind + quoted + QStringLiteral(": card is sending ") + size + QStringLiteral(" — OK"));
        return;
    }
    if (dev == QLatin1String("pixelmap")) {
        // The pixel-map engine's summary for this output; without the engine there are no fixtures.
        const QVariantMap pm = ask(service(QStringLiteral("Pixelmap")), "summaryFor", {i}).toMap();
        const int fixtures = int(num(pm.value(QStringLiteral("fixtures"))));
        if (fixtures <= 0) {
            addRow(1, QStringLiteral("PIXELMAP ") + quoted +
                          QStringLiteral(": no fixtures assigned to THIS output — it would stay dark  →  SETUP ▸ Pixelmapping (column OUT)"));
            return;
        }
        const QString base = QStringLiteral("PIXELMAP ") + quoted + QStringLiteral(": canvas ") +
                             QString::number(int(num(pm.value(QStringLiteral("w"))))) + QStringLiteral("×") +
                             QString::number(int(num(pm.value(QStringLiteral("h"))))) + QStringLiteral(" from ") +
                             QString::number(fixtures) + QStringLiteral(" fixtures, ") +
                             QString::number(int(num(pm.value(QStringLiteral("universes"))))) + QStringLiteral(" of ") +
                             QString::number(int(num(pm.value(QStringLiteral("maxUniverses"))))) +
                             QStringLiteral(" universes");
        QObject *pixOut = service(QStringLiteral("PixelOut"));
        const QString dest = str(QmlCall::get(pixOut, "target")).trimmed();
        const int dropped = int(num(QmlCall::get(pixOut, "framesDropped")));
        if (!truthy(QmlCall::get(pixOut, "sending")))
            addRow(1, base + QStringLiteral(" — SEND ART-NET IS OFF, so the fixtures stay dark  →  SETUP ▸ Pixelmapping ▸ Transmission"));
        else if (dest.isEmpty())
            addRow(2, base + QStringLiteral(" — transmission is on but has no destination address  →  SETUP ▸ Pixelmapping ▸ Transmission"));
        else
            addRow(0, base + QStringLiteral(" — sending to ") + dest +
                          (dropped > 0 ? QStringLiteral("  (⚠ %1 frames dropped so far)").arg(dropped) : QString()) +
                          QStringLiteral(" — OK"));
        return;
    }
    if (dev == QLatin1String("ndi") || dev == QLatin1String("spout")) {
        addRow(0, dev.toUpper() + QLatin1Char(' ') + quoted + QStringLiteral(": sending ") + size + QStringLiteral(" — OK"));
        return;
    }
    if (dev == QLatin1String("virtual")) {
        addRow(0, QStringLiteral("VIRTUAL ") + quoted + QStringLiteral(": renders ") + size +
                      QStringLiteral(", lights no device — OK"));
        return;
    }
    const double hz = num(d.value(QStringLiteral("hz")));
    const double rate = JsConvert::round(num(QmlCall::get(m_win, "projectFps"), 25));
    if (hz > 0 && rate > 0 && !PreflightRules::hzIsCleanMultiple(hz, rate)) {
        addRow(1, QStringLiteral("Output ") + quoted + QStringLiteral(": ") + JsConvert::numberText(hz) +
                      QStringLiteral(" Hz not a multiple of ") + JsConvert::numberText(rate) +
                      QStringLiteral(" fps (possible judder)"));
        return;
    }
    addRow(0, QStringLiteral("Output ") + quoted + QStringLiteral(": monitor #") + QString::number(mon + 1) +
                  (hz > 0 ? QStringLiteral(" @ ") + JsConvert::numberText(hz) + QStringLiteral(" Hz") : QString()) +
                  QStringLiteral(" — OK"));
}

void PreflightLogic::checkCues()
{
    if (QmlCall::rowCount(m_layerCues) == 0)
        addRow(1, QStringLiteral("The show has no saved cues"));
}

void PreflightLogic::checkProject()
{
    QObject *project = winPart("project");
    QmlCall::call(project, "recomputeDirty");
    const QString dir = str(QmlCall::get(m_win, "projectDir"));
    if (dir.isEmpty())
        addRow(2, QStringLiteral("Project not saved to disk yet (Save As…)"));
    else if (truthy(QmlCall::get(project, "docDirty")))
        addRow(1, QStringLiteral("Unsaved changes: ") + str(QmlCall::get(project, "dirtyWhat")) +
                      QStringLiteral("  →  Ctrl+S"));
    else
        addRow(0, QStringLiteral("Project saved — ") + str(QmlCall::get(m_win, "projectName")) +
                      QStringLiteral(".zomo"));
}

void PreflightLogic::checkCollected()
{
    QString dir = str(QmlCall::get(m_win, "projectDir"));
    if (dir.isEmpty())
        return;
    dir = dir.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    int outside = 0;
    const int n = QmlCall::rowCount(m_mediaModel);
    for (int i = 0; i < n; ++i) {
        QString path = str(QmlCall::row(m_mediaModel, i).value(QStringLiteral("path")));
        if (path.isEmpty() || PreflightRules::isUrl(path))
            continue;
        path = path.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower();
        if (!path.startsWith(dir))
            ++outside;
    }
    if (outside > 0)
        addRow(1, QString::number(outside) + QStringLiteral(" media file(s) live OUTSIDE the project folder  →  Collect Files"));
    else
        addRow(0, QStringLiteral("All media collected into the project folder"));
}

void PreflightLogic::checkFonts()
{
    const QVariantList missing = ask(m_win, "fontsMissingInShow").toList();
    if (missing.isEmpty()) {
        addRow(0, QStringLiteral("All title fonts are installed on this machine"));
        return;
    }
    for (const QVariant &v : missing) {
        const QVariantMap f = v.toMap();
        const QStringList where = f.value(QStringLiteral("where")).toStringList();
        addRow(1, QStringLiteral("Font “") + str(f.value(QStringLiteral("font"))) + QStringLiteral("” is NOT installed — ") +
                      QString::number(where.size()) + QStringLiteral(" place(s): ") +
                      where.mid(0, 3).join(QStringLiteral(", ")) + (where.size() > 3 ? QStringLiteral("…") : QString()) +
                      QStringLiteral("  →  drawn with “") + str(f.value(QStringLiteral("substitute"))) +
                      QStringLiteral("” instead"));
    }
}

void PreflightLogic::checkScreenGroups()
{
    for (const QVariant &v : ask(winPart("outputs"), "screenGroupMissing").toList()) {
        const QVariantMap g = v.toMap();
        const int lost = int(num(g.value(QStringLiteral("lost"))));
        const int of = int(num(g.value(QStringLiteral("of"))));
        const bool all = lost >= of;
        addRow(all ? 2 : 1, QStringLiteral("Screen group “") + str(g.value(QStringLiteral("name"))) +
                                QStringLiteral("” lost ") + QString::number(lost) + QStringLiteral(" of ") +
                                QString::number(of) + QStringLiteral(" screen(s) — ") +
                                (all ? QStringLiteral("TO SCREEN on it does nothing")
                                     : QStringLiteral("it now covers only the screens that remain")));
    }
}

void PreflightLogic::checkNetwork()
{
    QObject *net = winPart("net");
    if (!truthy(QmlCall::get(net, "netEnabled"))) {
        addRow(0, QStringLiteral("Standalone (no Main/Backup) — nothing to sync"));
        return;
    }
    QObject *netSync = service(QStringLiteral("NetSync"));
    QObject *transfer = service(QStringLiteral("SyncTransfer"));
    const int role = int(num(QmlCall::get(net, "netRole")));
    if (truthy(QmlCall::get(netSync, "splitBrain")))
        addRow(2, QStringLiteral("SPLIT BRAIN: two masters on the network — resolve before the show"));
    else if (role == 2 || role == 3)
        truthy(QmlCall::get(netSync, "masterOnline"))
            ? addRow(0, QStringLiteral("Master is online — this machine follows it"))
            : addRow(2, QStringLiteral("MASTER NOT VISIBLE on the network"));
    else
        addRow(0, QStringLiteral("This machine is the master"));

    const bool paired = truthy(QmlCall::get(transfer, "pinOk"));
    if (paired)
        addRow(0, QStringLiteral("Pairing code is set — the show network and file sync are paired"));
    else
        addRow(1, QStringLiteral("NO PAIRING CODE — the show network is silent; pair Main/Backup before the show"));
    const QString problem = str(QmlCall::get(netSync, "pairProblem"));
    if (paired && !problem.isEmpty())
        addRow(2, QStringLiteral("SHOW NETWORK: ") + problem.section(QLatin1Char('\n'), 0, 0));

    int backups = 0, nodes = 0;
    const QVariantList peers = ask(net, "netPeers").toList();
    for (const QVariant &p : peers) {
        const int r = int(num(p.toMap().value(QStringLiteral("role"))));
        backups += r == 2;
        nodes += r == 3;
    }
    QStringList parts;
    if (backups)
        parts << plural(backups, QStringLiteral("BACKUP"), QStringLiteral("BACKUPS"));
    if (nodes)
        parts << plural(nodes, QStringLiteral("NODE"), QStringLiteral("NODES"));
    const QString label = parts.isEmpty() ? QStringLiteral("SYNC") : parts.join(QStringLiteral(" + "));
    const QVariantMap agg = ask(net, "syncAgg").toMap();
    const int receivers = int(num(agg.value(QStringLiteral("targets"))));
    const int ready = int(num(agg.value(QStringLiteral("ready"))));
    const int behind = int(num(agg.value(QStringLiteral("behind"))));
    const int unknown = int(num(agg.value(QStringLiteral("unknown"))));
    if (role == 1 && receivers == 0)
        addRow(1, QStringLiteral("No backup/node is receiving on the network — the show exists on this machine only"));
    else if (behind > 0)
        addRow(2, label + QStringLiteral(" IS ") + QString::number(behind) +
                      QStringLiteral(" FILE(S) BEHIND — it would play a different show  →  SAVE & SYNC"));
    else if (unknown > 0)
        addRow(1, QStringLiteral("%1/%2 receivers confirmed in sync — %3 did not answer yet").arg(ready).arg(receivers).arg(unknown));
    else
        addRow(0, label + QStringLiteral(" IN SYNC — %1/%2 receivers hold the same show").arg(ready).arg(receivers));

    if (role == 1) {
        QVariantList displays;
        const int n = QmlCall::rowCount(m_outDisplays);
        for (int i = 0; i < n; ++i)
            displays << QmlCall::row(m_outDisplays, i);
        for (const QVariant &w : ask(winPart("outputs"), "nodeOutWarnings", {displays, peers}).toList())
            addRow(2, QStringLiteral("NODE OUTPUT DARK: ") + str(w));
    }
}

void PreflightLogic::checkTimecodeInput()
{
    QObject *tcs = winPart("tcs");
    if (!truthy(QmlCall::get(tcs, "tcPrefExt")))
        return;
    const bool mtc = int(num(QmlCall::get(tcs, "tcSource"), 1)) == 2;
    QObject *reader = service(mtc ? QStringLiteral("MtcReader") : QStringLiteral("LtcReader"));
    if (!truthy(QmlCall::get(reader, "running")))
        addRow(2, QStringLiteral("TIMECODE input is OFF, but the show is set to chase it"));
    else if (int(num(QmlCall::get(reader, "state"))) != 2)
        addRow(1, QStringLiteral("TIMECODE input running, but NO SIGNAL locked yet"));
    else
        addRow(0, QStringLiteral("TIMECODE locked — ") + tcText(num(QmlCall::get(reader, "seconds"))));
}

void PreflightLogic::checkAudio()
{
    QObject *audio = service(QStringLiteral("AudioEngine"));
    if (truthy(QmlCall::get(audio, "ready"))) {
        const QString name = str(QmlCall::get(audio, "outputDevice"));
        addRow(0, QStringLiteral("Audio output ready — ") + (name.isEmpty() ? QStringLiteral("default") : name));
    } else {
        addRow(1, QStringLiteral("Audio output NOT ready — check the device in SETUP"));
    }
}

void PreflightLogic::checkDevices()
{
    QObject *outputs = winPart("outputs");
    QmlCall::call(outputs, "refreshSdiOutDevs");
    const int sdiCount = int(QmlCall::list(QmlCall::get(outputs, "sdiOutDevs")).size());
    const int nScreens = screens();
    QStringList noDisplay, noSdi, closedNoDevice, pixNoFixtures;
    const bool pixEmpty =
        num(ask(service(QStringLiteral("Pixelmap")), "summary").toMap().value(QStringLiteral("fixtures"))) <= 0;
    const int n = QmlCall::rowCount(m_outDisplays);
    for (int i = 0; i < n; ++i) {
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        const QVariant mine = ask(outputs, "outIsMine", {i});
        if (mine.isValid() && !truthy(mine))
            continue;
        QString dev = str(ask(outputs, "outEffDev", {i}));
        if (dev.isEmpty())
            dev = str(d.value(QStringLiteral("dev")));
        if (dev.isEmpty())
            dev = QStringLiteral("mon");
        const QString name = str(d.value(QStringLiteral("name")));
        const bool open = truthy(d.value(QStringLiteral("open")));
        if (dev == QLatin1String("mon")) {
            const QVariant monV = ask(outputs, "outEffMon", {i});
            const int mon = int(num(monV.isValid() ? monV : d.value(QStringLiteral("mon")), -1));
            if (mon < 0 || mon >= nScreens)
                (open ? noDisplay : closedNoDevice) << name;
        } else if (dev == QLatin1String("sdi")) {
            const QVariant idxV = ask(outputs, "outEffDevIdx", {i});
            const int idx = int(num(idxV.isValid() ? idxV : d.value(QStringLiteral("devIdx"))));
            if (idx < 0 || idx >= sdiCount)
                (open ? noSdi : closedNoDevice) << name;
        } else if (dev == QLatin1String("pixelmap") && pixEmpty) {
            pixNoFixtures << name;
        }
    }
    const QString sep = QStringLiteral(", ");
    if (!noDisplay.isEmpty())
        addRow(2, QStringLiteral("NO DISPLAY on this machine for ") + noDisplay.join(sep) +
                      QStringLiteral(" — these outputs render virtually and light nothing  →  OUTPUTS, pick the device here"));
    if (!noSdi.isEmpty())
        addRow(2, QStringLiteral("SDI CONNECTOR MISSING on this machine for ") + noSdi.join(sep) +
                      QStringLiteral(" — no such card/connector here  →  OUTPUTS"));
    if (!closedNoDevice.isEmpty())
        addRow(1, QStringLiteral("CLOSED outputs with no device on this machine: ") + closedNoDevice.join(sep) +
                      QStringLiteral(" — they would light nothing if opened (or on take-over)  →  OUTPUTS"));
    if (!pixNoFixtures.isEmpty())
        addRow(1, QStringLiteral("PIXELMAP OUTPUT WITH NO FIXTURES: ") + pixNoFixtures.join(sep) +
                      QStringLiteral(" — its canvas is empty, so it would light nothing  →  SETUP ▸ Pixelmapping"));
    if (noDisplay.isEmpty() && noSdi.isEmpty() && closedNoDevice.isEmpty())
        addRow(0, QStringLiteral("Every output of this show has a real device on this machine"));
}

void PreflightLogic::checkDupNames()
{
    const QStringList dup = ask(winPart("outputs"), "outDupNames").toStringList();
    if (!dup.isEmpty())
        addRow(1, QStringLiteral("TWO OUTPUTS SHARE A NAME: ") + dup.join(QStringLiteral(", ")) +
                      QStringLiteral(" — they also share this machine's device binding and this machine's VIRTUAL fallback  →  rename one in OUTPUTS"));
}

void PreflightLogic::checkSkipped()
{
    QStringList labels;
    const int n = QmlCall::rowCount(m_layerCues);
    for (int i = 0; i < n; ++i) {
        const QVariantMap row = QmlCall::row(m_layerCues, i);
        if (row.contains(QStringLiteral("en")) && !truthy(row.value(QStringLiteral("en"))))
            labels << cueLabel(i);
    }
    if (labels.isEmpty())
        return;
    addRow(1, QString::number(labels.size()) + QStringLiteral(" CUE(S) ARE SKIPPED and will not play: #") +
                  labels.mid(0, 12).join(QStringLiteral(", #")) +
                  (labels.size() > 12 ? QStringLiteral(" …") : QString()) +
                  QStringLiteral("  →  CUE LIST, right-click → Skip in the show"));
}

void PreflightLogic::checkLiveInputs()
{
    QObject *sources = winPart("sources");
    QmlCall::call(sources, "refreshLiveDevices");
    const QVariantList live = ask(sources, "showLiveSrcs").toList();
    if (live.isEmpty())
        return;
    QSet<QString> devices;
    for (const QVariant &d : QmlCall::list(QmlCall::get(sources, "liveDevices")))
        devices.insert(str(QmlCall::plain(d).toMap().value(QStringLiteral("id"))));
    QStringList missing;
    for (const QVariant &v : live) {
        const QVariantMap s = v.toMap();
        const QString src = str(s.value(QStringLiteral("src")));
        const QVariant eff = ask(sources, "srcEffIdOf", {src});
        if (!devices.contains(eff.isValid() ? str(eff) : src)) {
            const QString name = str(s.value(QStringLiteral("name")));
            missing << (name.isEmpty() ? src : name);
        }
    }
    if (!missing.isEmpty())
        addRow(2, QStringLiteral("LIVE INPUT NOT FOUND on this machine: ") + missing.join(QStringLiteral(", ")) +
                      QStringLiteral(" — these sources stay black  →  SETUP → Multi-server → LIVE INPUTS on this machine"));
    else
        addRow(0, QStringLiteral("Every live input of this show resolves to a real device on this machine"));
}

void PreflightLogic::checkGpu()
{
    QObject *stats = service(QStringLiteral("SystemStats"));
    const QString reportText = str(ask(stats, "gpuReport"));
    const QJsonObject report = parsedObject(reportText);
    const QJsonArray adapters = report.value(QStringLiteral("adapters")).toArray();
    QJsonObject ours;
    bool haveOurs = false;
    for (const QJsonValue &a : adapters) {
        if (a.toObject().value(QStringLiteral("ours")).toBool()) {
            ours = a.toObject();
            haveOurs = true;
        }
    }
    const double vram = haveOurs ? JsConvert::number(ours.value(QStringLiteral("vramMB"))) : 0;
    if (!(vram > 0)) {
        addRow(2, QStringLiteral("VRAM: this adapter reports 0 MB of video memory — the percentage below it means nothing"));
    } else {
        const int pct = int(num(QmlCall::get(stats, "gpu")));
        if (pct > 95)
            addRow(2, QStringLiteral("VRAM %1% — over budget, textures will spill to system RAM").arg(pct));
        else if (pct > 80)
            addRow(1, QStringLiteral("VRAM %1% — tight, watch it during the show").arg(pct));
        else
            addRow(0, QStringLiteral("VRAM %1% — headroom is fine").arg(pct));
    }
    const QJsonArray findings = report.value(QStringLiteral("findings")).toArray();
    if (adapters.isEmpty()) {
        addRow(1, QStringLiteral("GPU: could not read the adapter list — the log line [gpu] is missing too"));
    } else if (!findings.isEmpty()) {
        for (const QJsonValue &f : findings)
            addRow(2, QStringLiteral("GPU: ") + f.toString());
    } else {
        QString what = QStringLiteral("?");
        if (haveOurs) {
            what = ours.value(QStringLiteral("name")).toString() + QStringLiteral("  ·  ") +
                   JsConvert::numberText(vram) + QStringLiteral(" MB");
            const QString driver = ours.value(QStringLiteral("driver")).toString();
            if (!driver.isEmpty())
                what += QStringLiteral("  ·  driver ") + driver;
        }
        addRow(0, QStringLiteral("GPU: ") + what + QStringLiteral("  ·  every screen is on this card"));
    }
}

void PreflightLogic::checkTimecodeMarks()
{
    QObject *cuelist = QmlCall::object(m_cue, "cuelist");
    QHash<QString, int> firstOnMark;
    QList<int> offTabs;
    const int n = QmlCall::rowCount(m_layerCues);
    for (int i = 0; i < n; ++i) {
        const QVariantMap row = QmlCall::row(m_layerCues, i);
        if (row.contains(QStringLiteral("en")) && !truthy(row.value(QStringLiteral("en"))))
            continue;
        const double mark = num(row.value(QStringLiteral("timecode")));
        if (!(mark > 0))
            continue;
        const QString tab = str(row.value(QStringLiteral("tab")));
        if (truthy(ask(cuelist, "cueTidTcOn", {tab}))) {
            const QString key = QString::number(mark, 'f', 3);
            const auto first = firstOnMark.constFind(key);
            if (first == firstOnMark.constEnd()) {
                firstOnMark.insert(key, i);
                continue;
            }
            addRow(2, QStringLiteral("TIMECODE DUPLICATE: cue ") + cueLabel(*first) + QStringLiteral(" and cue ") +
                          cueLabel(i) + QStringLiteral(" share the same mark ") + tcText(mark) +
                          QStringLiteral(" — the follow target is ambiguous"));
        } else {
            const QVariant numV = ask(cuelist, "cueTabNumOf", {i});
            const int tabNum = numV.isValid() ? int(num(numV, 1)) : 1;
            if (!offTabs.contains(tabNum))
                offTabs << tabNum;
        }
    }
    if (offTabs.isEmpty())
        return;
    std::sort(offTabs.begin(), offTabs.end());
    const bool manyTabs = QmlCall::list(QmlCall::get(cuelist, "cueTabs")).size() > 1;
    QStringList nums;
    for (int t : offTabs)
        nums << QString::number(t);
    addRow(1, QStringLiteral("TIMECODE OFF for ") +
                  (manyTabs ? QStringLiteral("tab ") + nums.join(QStringLiteral(", tab ")) : QStringLiteral("the cue list")) +
                  QStringLiteral(": its cues have timecodes but will NOT follow timecode  →  press TC in the CUE LIST header when the timecodes are final"));
}

QString PreflightLogic::gateReport()
{
    start();
    m_tick->stop();
    setRunning(false);
    const bool wasOpen = m_open;
    setOpen(false);
    int media = 0;
    for (const QVariant &q : std::as_const(m_queue))
        media += q.toMap().value(QStringLiteral("kind")).toString() == QLatin1String("media");
    QJsonArray texts;
    for (const QVariant &r : std::as_const(m_rows)) {
        const QVariantMap m = r.toMap();
        texts.append(QJsonObject{{QStringLiteral("level"), m.value(QStringLiteral("level")).toInt()},
                                 {QStringLiteral("text"), m.value(QStringLiteral("text")).toString()}});
    }
    const QJsonObject out{{QStringLiteral("open"), wasOpen},
                          {QStringLiteral("queued"), int(m_queue.size())},
                          {QStringLiteral("media"), media},
                          {QStringLiteral("rows"), int(m_rows.size())},
                          {QStringLiteral("texts"), texts}};
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

QVariantList PreflightLogic::gateCheckOutput(int i)
{
    clearRows();
    checkOutput(i);
    return m_rows;
}
