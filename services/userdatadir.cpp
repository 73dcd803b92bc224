#include "services/userdatadir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

// Before the application object exists (or for a caller that never makes one) the process
// itself says where the program lies and what it was started with; an empty program folder
// would otherwise put the data folder at the file-system root.
QString programDirOfProcess()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .absolutePath();
}

QStringList argumentsOfProcess()
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    QFile file(QStringLiteral("/proc/self/cmdline"));
    QStringList arguments;
    if (!file.open(QIODevice::ReadOnly))
        return arguments;
    const QList<QByteArray> parts = file.readAll().split('\0');
    for (const QByteArray &part : parts)
        arguments.append(QString::fromLocal8Bit(part));
    return arguments;
}

bool canWriteIn(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return false;
    QFile probe(dir + QStringLiteral("/.wtest"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

} // namespace

QString decideUserDataDir(const QString &programDir, const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--aitooltest")) ||
        arguments.contains(QStringLiteral("--selftest"))) {
        const QString dir = programDir + QStringLiteral("/ZOMO-test");
        QDir().mkpath(dir);
        return dir;
    }

    const QString beside = programDir + QStringLiteral("/ZOMO");
    if (!programDir.isEmpty() && canWriteIn(beside))
        return beside;

    // $XDG_DATA_HOME when set to an absolute path, else ~/.local/share.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/ZOMO");
    QDir().mkpath(dir);
    return dir;
}

QString userDataDir()
{
    // Callers on any thread share one decision; the first one makes it.
    static const QString dir = decideUserDataDir(programDirOfProcess(), argumentsOfProcess());
    return dir;
}
