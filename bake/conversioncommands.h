#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The encoder argument lists of the converter's jobs and the texts around them. Pure functions
// of their arguments: the converter fills them from its settings and its job.

// The converter's path form (not the conform table's normaliseMediaPath, which also folds case):
// a leading "file:///" before a drive letter ("file:///D:/"), else "file://", removed (so
// "file:///tmp/a" becomes "/tmp/a"); nothing else changes, no percent decoding.
QString normaliseConverterPath(const QString &path);

// What the converter's settings put into a conversion's argument list.
struct ConvertSettings {
    int mbps = 20;
    int maxLongSide = 0;
    int maxShortSide = 0;
    int fixedWidth = 0;
    int fixedHeight = 0;
    bool h264Hardware = false;
};

// The picture a frame feed writes to the encoder's standard input.
struct FeedShape {
    int width = 0;
    int height = 0;
    QString rate; // "num/den"
};

// "" below a side of 1; else a scale filter (with a trailing comma) that fits the long side
// into longSide and the short side into shortSide, never enlarging, both sides even.
QString scaleIntoBox(int longSide, int shortSide);

// "_hap", "_hapalpha", "_hapq"; "_hap" for "h264" and any other text.
QString convertSuffix(const QString &fmt);
// "mp4" for "h264", else "mov".
QString convertExtension(const QString &fmt);

// The output `convert` writes: the source's folder, its complete base name, the suffix, ".mov".
QString convertOutputPath(const QString &normalisedSrc, const QString &fmt);
// The temporary sibling of an output: its folder, its complete base name, ".<startMs>.part.<ext>".
QString convertTempPath(const QString &outPath, const QString &fmt, qint64 startMs);

// The whole argument list of one conversion; `feed` set when frames come through the pipe.
QStringList convertArguments(const QString &src, const QString &fmt, int deint,
                             const QStringList &inputOpts, const std::optional<FeedShape> &feed,
                             const ConvertSettings &settings, const QString &tempPath);

// One piece of a split as `splitTo` reads it from a plan map's piece.
struct SplitPieceCut {
    QString file;
    int x = 0, y = 0, w = 0, h = 0;
    int cropW = 0, cropH = 0, scaleW = 0, scaleH = 0;
    int padX = 0, padY = 0;
};
SplitPieceCut splitPieceFromMap(const QVariantMap &piece);
// Sizes that the encoder can write as given: see the checks of a split.
bool splitPieceAcceptable(const SplitPieceCut &piece);
// "crop=...:exact=1" then scale and pad where the piece needs them.
QString splitPieceFilter(const SplitPieceCut &piece);
// The arguments that write one piece to `tempPath` (H.264 or HAP).
QStringList splitPieceArguments(const SplitPieceCut &piece, const QString &fmt,
                                const ConvertSettings &settings, const QString &tempPath);

// Seconds of an "out_time=HH:MM:SS.micro" progress line; none for any other line or "N/A".
std::optional<double> progressLineSeconds(const QString &trimmedLine);

// Why the encoder failed, in words the media bin shows: YCgCo, a full disk, else the last line
// the encoder said (200 characters at most), else that it said nothing.
QString explainEncoderFailure(const QString &text, int exitCode);

// The end of the encoder's error output kept for the log: longer than 1200 characters becomes
// "…" and the last 1200.
QString encoderErrorTail(const QString &text);
