#pragma once

#include "ml/lyricsword.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the lyrics runs share: the developer bench folder they measure against and its files.

// The argument after `option` unless there is none or it begins with "--"; else the default
// bench folder.
QString lyricsBenchFolder(const QStringList &args, const QString &option);

// The non-empty trimmed lines of a text file; none when it cannot be read.
QStringList lyricsBenchLines(const QString &path);

// The "words" of a JSON file as timed words ("t", "s", "e"); none when it cannot be read.
QList<LyricsWord> lyricsBenchWords(const QString &path);

// A word as the runs compare it: lower case, letters and digits only.
QString lyricsBenchKey(const QString &word);

// Recognised words against reference words in order: the share of matching words
// (2 x matches / both counts) and the share of matches whose starts lie within 0.1 s.
struct LyricsWordMatch {
    int matches = 0;
    int timed = 0;
    double match = 0.0;
    double time = 0.0;
};
LyricsWordMatch matchLyricWords(const QList<QString> &got, const QList<double> &gotStarts,
                                const QList<QString> &reference,
                                const QList<double> &referenceStarts, double emptyMatch);

// The bench's song that is named after its performer (its audio "audio/<name>.wav").
inline constexpr const char *lyricsBenchSong = "ua_performer_song";
