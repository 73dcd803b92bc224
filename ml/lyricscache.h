#pragma once

#include "ml/lyricsword.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The lyrics results and their per-show cache: the documents a lyrics job hands to the interface,
// and the cache files that keep recognitions of a song.

// Names the model and its revision, then the recognition method. Written into every recognition
// result and part of the cache key, so results of another model or method are never served.
inline constexpr const char *lyricsRecogniserTag =
    "whisper-large-v3-turbo_timestamped@b3f77bf9|v4D";

// "auto" (exactly) and an empty language both mean: detect it.
QString lyricsLanguageKey(const QString &language);

// The cache file's base name for a song, its stem and a language key.
QString lyricsCacheKey(const QString &audioHash, const QString &stemHash,
                       const QString &languageKey);

// A cached recognition: an object whose "words" is an array and whose "algo" is this recogniser.
// False for anything else.
bool readLyricsCacheDocument(const QByteArray &bytes, QJsonObject &document);

// The words of a recognition document ("t", "s", "e", "c"; missing numbers read as 0).
QList<LyricsWord> lyricsCacheWords(const QJsonObject &document);

// The recognition result document.
struct RecognitionDocumentFields {
    QString language;
    double seconds = 0.0;
    QString sourceName;
    QString sourceHash;
    QString stemName;
};
QJsonObject lyricsRecognitionDocument(const QList<LyricsWord> &words,
                                      const RecognitionDocumentFields &fields);

// The alignment result document.
QJsonObject lyricsAlignmentDocument(const QList<LyricsWord> &words, const AlignStats &stats,
                                    const QString &language, double seconds,
                                    const QString &sourceName);
