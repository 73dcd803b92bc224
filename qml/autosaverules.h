#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Names and times of the timed copies of a show: the time stamp in their names, which copies
// to keep, the newest one, and how its time reads in the recovery question.
class AutoSaveRules
{
public:
    // Local time as "yyyyMMdd_HHmmss"; stamps sort by time as texts.
    static QString tsStamp(const QDateTime &local);
    // "HH:mm" of a stamp of at least 13 characters, else "?".
    static QString stampTime(const QString &stamp);
    // The local time a stamp of at least 15 characters names, in whole minutes since the
    // epoch (rounded); 0 otherwise.
    static qint64 stampMinutes(const QString &stamp);
    // "autosave_" + stamp + ".zomo".
    static QString fileNameFor(const QString &stamp);
    // The stamp of an autosave's file name.
    static QString stampOf(const QString &fileName);
    // The autosaves among a folder's ".zomo" file names, oldest first.
    static QStringList autosaves(const QStringList &names);
    // The oldest autosaves beyond the larger of 1 and keep.
    static QStringList toPrune(const QStringList &names, int keep);
    // "less than a minute", "1 minute", "n minutes".
    static QString agoText(qint64 minutes);
    // Minutes between two autosaves: at least 1.
    static int intervalMinutes(int autoSaveMin);
};
