#include "core/crashreport.h"

#include "core/runlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void reportPreviousCrash(const QString &logFolder, const QString &thisLogPath)
{
    QString previous = previousSessionLog(logFolder, thisLogPath);
    if (previous.isEmpty())
        previous = logFolder + QStringLiteral("/zomo.log");
    const QFileInfo previousInfo(previous);
    const QDateTime previousTime =
        previousInfo.exists() ? previousInfo.lastModified() : QDateTime();

    const QFileInfoList notes = QDir(logFolder).entryInfoList(
        {QStringLiteral("zomo-crash-*.txt")}, QDir::Files, QDir::Time);
    if (!notes.isEmpty() && previousTime.isValid() &&
        notes.first().lastModified() >= previousTime.addSecs(-5)) {
        QFile note(notes.first().absoluteFilePath());
        if (note.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromLatin1(note.readAll()).simplified();
            qWarning("[crash] the previous run CRASHED - %s: %s",
                     qUtf8Printable(notes.first().fileName()), qUtf8Printable(text));
        }
    }
    qInfo("[crash] crash dump armed -> %s/zomo-crash-*.dmp", qUtf8Printable(logFolder));
}
