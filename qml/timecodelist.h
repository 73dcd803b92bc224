#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Timecode lists ("Track name 00.10.00.00" per line) and their matching to cue names. Pure
// functions over text and the project frame rate.

struct TimecodeEntry {
    QString name; // trimmed, never empty
    double tc = 0;
    int line = 0; // 1-based
};

struct TimecodeMatch {
    int entry = 0;
    int cue = -1;
    QString how; // "name", "partial", "number" or "none"
};

QList<TimecodeEntry> tcImportParse(const QString &text, double fps);
// A name as compared: quotes unified, dash and slash runs and white space as one space,
// trimmed, lower case.
QString tcImportNorm(const QString &name);
// The leading number of one to three digits, or -1.
int tcImportNo(const QString &name);
// One pair per entry in entry order; each cue goes to the first entry that finds it.
QList<TimecodeMatch> tcImportMatch(const QStringList &entryNames, const QStringList &cueNames);

QVariantList timecodeEntriesToVariant(const QList<TimecodeEntry> &entries);
QVariantList timecodeMatchesToVariant(const QList<TimecodeMatch> &pairs);
