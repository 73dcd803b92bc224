#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Run logs: one numbered log per run in the shared log folder, and the message handler that
// appends every message of the process to this run's log.

// The log folder ("LOG" beside the executable, or the per-user fallback); created when missing.
QString prepareLogFolder();
// Same, with the executable's folder given (tests use a folder of their own).
QString prepareLogFolderIn(const QString &exeDir);

// Creates this run's empty log exclusively; empty when none could be created.
QString openSessionLog(const QString &folder, const QDateTime &startTime);
QStringList listSessionLogs(const QString &folder);
int sessionLogNumber(const QString &fileName);
QString previousSessionLog(const QString &folder, const QString &thisLogPath);
int pruneSessionLogs(const QString &folder, int keep, const QString &thisLogPath);

// One line of the run log for a message (without the line break).
QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                      const QTime &time);
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

QString sessionLogPath();
void setSessionLogPath(const QString &path);
