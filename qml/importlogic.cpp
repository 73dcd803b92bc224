#include "qml/importlogic.h"

#include "qml/markerlist.h"
#include "qml/qmlcall.h"
#include "qml/timecodelist.h"
#include "services/fileio.h"
#include "services/pathtools.h"

#include <cmath>

ZM_QML_TYPE(ImportLogic);

namespace
{

constexpr double defaultFps = 25;

QString twoDigits(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

ImportLogic::ImportLogic(QObject *parent)
    : QObject(parent), m_fileIo(new FileIO(this)), m_evImpData(QVariant::fromValue(nullptr))
{
}

double ImportLogic::projectFps() const
{
    bool ok = false;
    const double fps = QmlCall::get(m_win, "projectFps").toDouble(&ok);
    return ok && std::isfinite(fps) && fps > 0 ? fps : defaultFps;
}

QString ImportLogic::localPath(const QString &url) const
{
    QObject *outputs = QmlCall::object(m_win, "outputs");
    if (const auto mapped = QmlCall::call(outputs, "mapToLocal", {url}); mapped && mapped->isValid())
        return mapped->toString();
    return localPathOf(url);
}

QString ImportLogic::readText(const QString &path)
{
    return m_fileIo ? m_fileIo->read(path) : QString();
}

QString ImportLogic::tcText(double sec) const
{
    QObject *fmt = QmlCall::object(m_win, "fmt");
    if (const auto text = QmlCall::call(fmt, "tcHMSF", {sec}); text && text->isValid())
        return text->toString();
    // The formatter is part of every main window; this stands in only where it is missing.
    const double fps = projectFps();
    const qint64 frames = qint64(std::floor(std::max(0.0, sec) * fps + 1e-6));
    const qint64 perSec = std::max<qint64>(1, qint64(std::round(fps)));
    const qint64 whole = frames / perSec;
    return twoDigits(whole / 3600) + u':' + twoDigits(whole / 60 % 60) + u':' +
           twoDigits(whole % 60) + u':' + twoDigits(frames % perSec);
}

QString ImportLogic::cueNumPad(int i) const
{
    QObject *fmt = QmlCall::object(m_win, "fmt");
    if (const auto text = QmlCall::call(fmt, "cueNumPad", {i}); text && text->isValid())
        return text->toString();
    return twoDigits(i + 1);
}

void ImportLogic::setTcReport(const QString &text)
{
    m_tcImportReport = text;
    emit tcImportReportChanged();
}

void ImportLogic::setEvReport(const QString &text)
{
    m_evImpReport = text;
    emit evImpReportChanged();
}

void ImportLogic::showOverlay(QObject *dlg)
{
    if (!dlg)
        return;
    if (const auto opened = QmlCall::call(dlg, "open"); opened)
        return;
    QmlCall::set(dlg, "visible", true);
}

void ImportLogic::hideOverlay(QObject *dlg)
{
    if (!dlg)
        return;
    if (const auto closed = QmlCall::call(dlg, "close"); closed)
        return;
    QmlCall::set(dlg, "visible", false);
}

void ImportLogic::markEdited()
{
    QmlCall::call(QmlCall::object(m_win, "project"), "showEdited");
}

double ImportLogic::tcTextToSec(const QVariant &s) const
{
    if (QmlCall::isNone(s))
        return -1;
    return ::tcTextToSec(QmlCall::plain(s).toString(), projectFps());
}

QStringList ImportLogic::csvSplit(const QString &line, const QString &sep) const
{
    return ::csvSplit(line, sep.isEmpty() ? QChar(u',') : sep.at(0));
}

QVariantMap ImportLogic::parseMarkerText(const QVariant &raw) const
{
    const QString text = QmlCall::isNone(raw) ? QString() : QmlCall::plain(raw).toString();
    return ::parseMarkerText(text, projectFps()).toVariant();
}

QVariantList ImportLogic::tcImportParse(const QString &text) const
{
    return timecodeEntriesToVariant(::tcImportParse(text, projectFps()));
}

QString ImportLogic::tcImportNorm(const QString &s) const
{
    return ::tcImportNorm(s);
}

int ImportLogic::tcImportNo(const QString &s) const
{
    return ::tcImportNo(s);
}

QVariantList ImportLogic::tcImportMatch(const QVariant &entries, const QVariant &cueNames) const
{
    QStringList names;
    for (const QVariant &e : QmlCall::list(entries)) {
        const QVariant name = e.toMap().value(QStringLiteral("name"));
        names.append(QmlCall::isNone(name) ? QString() : name.toString());
    }
    QStringList cues;
    for (const QVariant &c : QmlCall::list(cueNames))
        cues.append(QmlCall::isNone(c) ? QString() : c.toString());
    return timecodeMatchesToVariant(::tcImportMatch(names, cues));
}

void ImportLogic::tcImportApply(const QString &path)
{
    const QString local = localPath(path);
    const QString text = readText(local);
    if (text.isEmpty()) {
        setTcReport(QStringLiteral("Could not read the file:\n") + local);
        showOverlay(m_tcImportDlg);
        return;
    }
    const QList<TimecodeEntry> entries = ::tcImportParse(text, projectFps());
    if (entries.isEmpty()) {
        setTcReport(QStringLiteral("No timecode lines found in the file.\nExpected «Track name "
                                   "00.10.00.00» on each line."));
        showOverlay(m_tcImportDlg);
        return;
    }
    const int rows = QmlCall::rowCount(m_layerCues);
    QStringList cueNames;
    for (int i = 0; i < rows; ++i)
        cueNames.append(QmlCall::row(m_layerCues, i).value(QStringLiteral("name")).toString());
    QStringList entryNames;
    for (const TimecodeEntry &e : entries)
        entryNames.append(e.name);

    int matched = 0;
    int missed = 0;
    QStringList lines;
    for (const TimecodeMatch &pair : ::tcImportMatch(entryNames, cueNames)) {
        const TimecodeEntry &entry = entries.at(pair.entry);
        if (pair.cue < 0) {
            ++missed;
            lines.append(QStringLiteral("✖  ") + entry.name + QStringLiteral("  ") +
                         tcText(entry.tc) + QStringLiteral("  — no such cue"));
            continue;
        }
        QmlCall::setField(m_layerCues, pair.cue, QStringLiteral("timecode"), entry.tc);
        ++matched;
        QString line = QStringLiteral("✔  ") + cueNumPad(pair.cue) + u' ' +
                       cueNames.at(pair.cue) + QStringLiteral("  ←  ") + tcText(entry.tc);
        if (pair.how != QLatin1String("name"))
            line += QStringLiteral("   (") + pair.how + u')';
        lines.append(line);
    }
    QString report = QStringLiteral("Timecodes set: ") + QString::number(matched) +
                     QStringLiteral(" of ") + QString::number(entries.size());
    if (missed > 0)
        report += QStringLiteral("   ·   not matched: ") + QString::number(missed);
    report += QStringLiteral("\n\n") + lines.join(u'\n');
    setTcReport(report);
    showOverlay(m_tcImportDlg);
    if (matched > 0)
        markEdited();
}

void ImportLogic::evImportOpen()
{
    showOverlay(m_evImportDialog);
}

void ImportLogic::evImportLoad(const QString &url)
{
    const QString local = localPath(url);
    const QString text = readText(local);
    m_evImpName = m_fileIo ? m_fileIo->baseName(local) : QString();
    emit evImpNameChanged();
    if (text.isEmpty()) {
        setEvReport(QStringLiteral("Could not read the file:\n") + local);
        showOverlay(m_evImpRepDlg);
        return;
    }
    const MarkerParse parsed = ::parseMarkerText(text, projectFps());
    m_evImpData = parsed.toVariant();
    emit evImpDataChanged();
    if (parsed.events.isEmpty()) {
        setEvReport(QStringLiteral(
            "No markers found in the file.\n\nSupported: Premiere marker export (CSV/TSV with a "
            "«Marker Name … In» header), Final Cut (FCPXML), a Resolve/Edius/Avid table with name "
            "and timecode columns, or plain text «00:01:23  NAME» on each line."));
        showOverlay(m_evImpRepDlg);
        return;
    }
    bool ok = false;
    int target = QmlCall::get(QmlCall::object(m_cue, "cuelist"), "curCue").toInt(&ok);
    if (!ok || target < 0) {
        target = QmlCall::get(QmlCall::object(m_cue, "onair"), "progLayerCue").toInt(&ok);
        if (!ok || target < 0)
            target = 0;
    }
    m_evImpCue = target;
    emit evImpCueChanged();
    m_evImpOffset = 0;
    emit evImpOffsetChanged();
    m_evImpCol = 0;
    emit evImpColChanged();
    showOverlay(m_evImpDlg);
}

void ImportLogic::evImportApply()
{
    if (QmlCall::isNone(m_evImpData) || m_evImpCue < 0 ||
        m_evImpCue >= QmlCall::rowCount(m_layerCues))
        return;
    // Events become markers through the timeline; without it nothing can be added.
    QObject *tline = QmlCall::object(m_cue, "tline");
    if (!tline)
        return;
    const MarkerParse data = MarkerParse::fromVariant(QmlCall::plain(m_evImpData));
    const QVariantMap row = QmlCall::row(m_layerCues, m_evImpCue);
    const double length = std::max(0.0, row.value(QStringLiteral("dur")).toDouble());
    const double offset = std::isfinite(m_evImpOffset) ? m_evImpOffset : 0;

    int added = 0;
    QStringList skipped;
    for (const MarkerEvent &e : data.events) {
        const double t = e.t + offset;
        if (e.name.isEmpty()) {
            skipped.append(QStringLiteral("—  ") + tcText(t) +
                           QStringLiteral("   no name — not an event"));
            continue;
        }
        if (t < 0) {
            skipped.append(QStringLiteral("✖  ") + e.name +
                           QStringLiteral("   negative time after the offset"));
            continue;
        }
        if (length > 0 && t > length) {
            skipped.append(QStringLiteral("✖  ") + e.name + QStringLiteral("  ") + tcText(t) +
                           QStringLiteral("   outside the cue (") + tcText(length) + u')');
            continue;
        }
        const QVariantMap marker{{QStringLiteral("t"), t},
                                 {QStringLiteral("name"), e.name},
                                 {QStringLiteral("note"), e.note},
                                 {QStringLiteral("col"), m_evImpCol},
                                 {QStringLiteral("dur"), e.hasDur ? e.dur : 0.0}};
        const auto result = QmlCall::call(tline, "mkAddInCue", {m_evImpCue, marker});
        bool ok = false;
        const double index = result ? result->toDouble(&ok) : -1;
        if (!ok || index < 0) {
            skipped.append(QStringLiteral("✖  ") + e.name + QStringLiteral("  ") + tcText(t) +
                           QStringLiteral("   an event already exists at this time"));
            continue;
        }
        ++added;
    }

    QString report = QStringLiteral("Cue ") + cueNumPad(m_evImpCue) + QStringLiteral(" «") +
                     row.value(QStringLiteral("name")).toString() + QStringLiteral("»");
    report += QStringLiteral("\nFile format: ") + data.format;
    report += QStringLiteral("\nEvents added: ") + QString::number(added) + QStringLiteral(" of ") +
              QString::number(data.events.size());
    if (!skipped.isEmpty())
        report += QStringLiteral("   ·   skipped: ") + QString::number(skipped.size());
    report += QStringLiteral("\n\n⚠ Frames are converted using the PROJECT fps (") +
              QString::number(projectFps()) +
              QStringLiteral("). If the sequence was at a different fps, the drift accumulates "
                             "towards the end of the number.");
    if (!data.skipped.isEmpty())
        report += QStringLiteral("\n\nLines not recognised: ") + QString::number(data.skipped.size());
    if (!skipped.isEmpty())
        report += QStringLiteral("\n\n") + skipped.join(u'\n');
    setEvReport(report);
    hideOverlay(m_evImpDlg);
    showOverlay(m_evImpRepDlg);
    if (added > 0)
        markEdited();
}
