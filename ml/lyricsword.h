#pragma once

#include <QList>
#include <QString>

// One timed word exchanged with the lyrics engine: recognised in a song, or pasted and placed
// on it.
struct LyricsWord {
    QString text;
    double start = 0.0;      // seconds from the start of the audio, rounded to 0.01
    double end = 0.0;        // never less than start + 0.02
    double confidence = 0.0; // recognised: e^(mean token log-probability); pasted: 1 or 0.5
    double activity = -1.0;  // share of vocal-active frames in its first 1.5 s; -1 unmeasured
    QString source;          // recognised: "mix" or "stem"; pasted: empty
    int line = -1;           // pasted: index of its text line
    char how = 0;            // 0 recognised; 'a' anchor, 'f' forced, 'i' interpolated
};

// The settings of one recognition; the defaults are those the lyrics engine passes.
struct RecognitionOptions {
    QString language; // empty: detect it
    QList<double> retryShifts{2.5, 5.0, 10.0};
    double stemOverMixDb = -18.0;
    double belowPeakDb = 30.0;
    double shortPieceSeconds = 15.0;
    double tailSeconds = 5.0;
    double stemMargin = 0.2;
};

struct RecognitionStats {
    double seconds = 0.0;
    double encoderSeconds = 0.0;
    double decoderSeconds = 0.0;
    double dtwSeconds = 0.0;
    double melSeconds = 0.0;
    double skippedSeconds = 0.0;
    int windows = 0;
    int fallbacks = 0;
    int rejected = 0;
    int retries = 0;
    int retriesKept = 0;
    int droppedWords = 0;
    int shortPieces = 0;
    int shortPiecesKept = 0;
    int tailCuts = 0;
    QString language;
};

struct AlignStats {
    int pasted = 0;
    int anchors = 0;
    int forced = 0;
    int interpolated = 0;
    double seconds = 0.0;
};
