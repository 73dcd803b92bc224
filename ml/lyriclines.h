#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A word inside a display line: its place in the line text (UTF-16 units), its time in the
// song and its style (empty when none).
struct ZmLyWord {
    qint32 pos = 0;
    qint32 len = 0;
    double s = 0.0;
    double e = 0.0;
    QJsonObject st;
};

// One display line of a words text. nPlaced, nHeard and nInterp count only when the text
// carries the operator's line numbers.
struct ZmLyLine {
    double s = 0.0;
    double e = 0.0;
    QString text;
    qint32 nPlaced = 0;
    qint32 nHeard = 0;
    qint32 nInterp = 0;
    QList<ZmLyWord> words;

    // Pasted text in which the model heard no word, or with an interpolated time.
    bool weak() const { return nPlaced > 0 && (nHeard == 0 || nInterp > 0); }
};

// Parsed lines are immutable and shared: a holder keeps its list after the cache drops it.
using ZmLyLines = std::shared_ptr<const QList<ZmLyLine>>;

// A word entry of a words text that takes a place in word lists and styling: an array of at
// least 3 elements whose text keeps something after normalising.
bool isLyricWordEntry(const QJsonArray &entry);

// The display lines of a words text (a JSON array of [text, start, end, confidence, line,
// origin, style] entries), served from a small process-wide cache. GUI thread only. Unreadable
// text gives no lines.
ZmLyLines parseLyricLines(const QString &wordsJson);

// The lines for the lyrics editor: {"text", "s", "e", "weak"} per line.
QJsonArray lyricsLines(const QString &wordsJson);

// {"t", "st"} per valid word, in order.
QJsonArray lyricsWordList(const QString &wordsJson);

// The words text with the i-th style written into the i-th valid word (an empty or missing
// style removes the word's style), as compact JSON.
QString lyricsSetStyles(const QString &wordsJson, const QJsonArray &styles);

// One style per new token: the styles of old tokens that survive an edit unchanged (longest
// common subsequence), empty maps for inserted or corrected words.
QJsonArray lyricsCarryStyles(const QStringList &oldTok, const QJsonArray &oldSt,
                             const QStringList &newTok);
