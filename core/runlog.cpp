#include "core/runlog.h"

#include "platform/base/uniquefd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

QString g_sessionLogPath;

std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

QString executableDir()
{
    // Read before the application object exists, so ask the kernel rather than Qt.
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QDir::currentPath();
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}

const QRegularExpression &runLogPattern()
{
    static const QRegularExpression re(QStringLiteral("^zomo-(\\d{1,9})_[^/\\\\]*\\.log$"));
    return re;
}

struct LogEntry {
    int number;
    QString name;
};

QList<LogEntry> runLogEntries(const QString &folder)
{
    QList<LogEntry> entries;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("zomo-*.log")}, QDir::Files, QDir::Unsorted);
    for (const QString &n : names) {
        const int num = sessionLogNumber(n);
        if (num >= 0)
            entries.append({num, n});
    }
    std::sort(entries.begin(), entries.end(), [](const LogEntry &a, const LogEntry &b) {
        if (a.number != b.number)
            return a.number < b.number;
        return a.name < b.name;
    });
    return entries;
}

const char *levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "CRIT";
    case QtFatalMsg:
        return "FATAL";
    }
    return "INFO";
}

} // namespace

QString prepareLogFolderIn(const QString &exeDir)
{
    const QString primary = QDir::cleanPath(exeDir + QStringLiteral("/LOG"));
    QDir().mkpath(primary);
    QFile probe(primary + QStringLiteral("/.w"));
    if (probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        probe.close();
        probe.remove();
        return primary;
    }
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString fallback = QDir::cleanPath(base + QStringLiteral("/ZOMO/LOG"));
    QDir().mkpath(fallback);
    return fallback;
}

QString prepareLogFolder()
{
    return prepareLogFolderIn(executableDir());
}

int sessionLogNumber(const QString &fileName)
{
    const QRegularExpressionMatch m = runLogPattern().match(fileName);
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok, 10);
    return ok ? n : -1;
}

QStringList listSessionLogs(const QString &folder)
{
    QStringList out;
    for (const LogEntry &e : runLogEntries(folder))
        out.append(folder + QLatin1Char('/') + e.name);
    return out;
}

QString openSessionLog(const QString &folder, const QDateTime &startTime)
{
    const QList<LogEntry> entries = runLogEntries(folder);
    qint64 number = entries.isEmpty() ? 1 : qint64(entries.last().number) + 1;
    const QString stamp = startTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QDir dir(folder);
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        const QString prefix =
            QStringLiteral("zomo-%1_").arg(number, 4, 10, QLatin1Char('0'));
        if (!dir.entryList({prefix + QStringLiteral("*.log")}, QDir::Files).isEmpty())
            continue;
        const QString path = folder + QLatin1Char('/') + prefix + stamp + QStringLiteral(".log");
        const QByteArray native = QFile::encodeName(path);
        const UniqueFd fd(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.isValid())
            return path;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

QString previousSessionLog(const QString &folder, const QString &thisLogPath)
{
    const int n = sessionLogNumber(QFileInfo(thisLogPath).fileName());
    QString last;
    for (const LogEntry &e : runLogEntries(folder)) {
        if (n == -1 || e.number < n)
            last = folder + QLatin1Char('/') + e.name;
    }
    return last;
}

int pruneSessionLogs(const QString &folder, int keep, const QString &thisLogPath)
{
    const QList<LogEntry> entries = runLogEntries(folder);
    const QString thisName = QFileInfo(thisLogPath).fileName();
    int removed = 0;
    for (qsizetype i = 0; i < entries.size() - keep; ++i) {
        if (entries[i].name == thisName)
            continue;
        if (QFile::remove(folder + QLatin1Char('/') + entries[i].name))
            ++removed;
    }
    return removed;
}

QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                      const QTime &time)
{
    QString line = time.toString(QStringLiteral("HH:mm:ss"));
    line += QStringLiteral(" [") + QLatin1String(levelWord(type)) + QStringLiteral("] ");
    line += message;
    if (context.file && *context.file && context.line != 0)
        line += QStringLiteral("  (%1:%2)").arg(QString::fromUtf8(context.file)).arg(context.line);
    return line;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::lock_guard<std::mutex> lock(logMutex());
    QFile f(g_sessionLogPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    const QString line = formatLogLine(type, context, message, QTime::currentTime());
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    f.write(bytes);
    f.close();
}

QString sessionLogPath()
{
    return g_sessionLogPath;
}

void setSessionLogPath(const QString &path)
{
    g_sessionLogPath = path;
}
