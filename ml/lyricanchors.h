#pragma once

#include "ml/lyricsword.h"

#include <QList>
#include <QString>

// A pasted lyric word while it is being placed on the song.
struct PastedWord {
    QString text;       // as written
    QString normalized; // normalizeLyricWord of it
    int line = 0;
    double start = -1.0; // -1 until timed
    double end = -1.0;
    char how = 0; // 'a' anchor, 'f' forced, 'i' interpolated
};

// The pasted words of the text lines: every piece between white space whose normalised form is
// not empty, with its line index.
QList<PastedWord> pastedWords(const QStringList &lines);

// Ratcliff-Obershelp count of matching code points: the longest common block plus the counts of
// what lies left and right of it.
int matchingChars(const QString &a, const QString &b);

// 2 * matchingChars / (|a| + |b|) over code points; 1 when both are empty.
double lyricWordSimilarity(const QString &a, const QString &b);

// Pasted words that match recognised words (a weighted common subsequence of similar words)
// take their times and become anchors; then short anchors (4 code points or fewer) standing
// alone are dropped again. The recognised words are those with a non-empty normalised text.
void placeAnchors(QList<PastedWord> &pasted, const QList<LyricsWord> &recognised);

// The words [first, end) cut into `pieces` runs by text length: the boundaries, first and end
// included.
QList<int> spanBoundaries(const QList<PastedWord> &words, int first, int end, int pieces);

// Runs of untimed words spread evenly between their timed neighbours (the song's start and
// `songSeconds` at the ends), marked interpolated.
void interpolateUntimed(QList<PastedWord> &words, double songSeconds);
