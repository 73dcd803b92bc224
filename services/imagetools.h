#pragma once

#include <QImage>
#include <QString>

// Small pictures and picture files for the interface: data URIs, the size rule of resized
// copies, resized copies, video thumbnails, stills from video files and live inputs, and the
// one rule by which every picture file of the interface services is written. Paths are local
// paths. File-making functions return the empty text on success and otherwise one short
// lower-case sentence naming the bare file name; only successful writes are logged.

// Writes through "<target>.part", which then replaces the target by a write-through move (refused
// while the target is share-locked by a player). `format` is "PNG", "JPG" or "BMP"; `quality` -1
// is the format's default. On failure the old target stays as it was and no ".part" remains.
bool writeImageFile(const QImage &image, const QString &target, const char *format,
                    int quality = -1);

// "data:" + MIME type + ";base64," + the file's bytes as they are ("image/png" for ".png",
// "image/webp" for ".webp", "image/jpeg" for anything else); empty for a missing or empty file.
QString imageFileDataUri(const QString &path);

// The "WxH" size of a w x h picture fitted into a box given by its long and short side (so a
// portrait picture fits a landscape box turned), never enlarged, sides made even when
// shrunk. Empty when w or h is below 1; unchanged when a box side is below 1.
QString fitInBoxText(int w, int h, int longSide, int shortSide);

// A copy of `src` fitted by fitInBoxText into the box, as PNG, JPEG (quality 95) or BMP by
// the suffix of `out`. "kept" (writing nothing) when the source already fits.
QString resizeImageCopy(const QString &src, const QString &out, int longSide, int shortSide);

// False for black, white and flat frames: the mean luma of every second pixel of every second
// row must lie strictly between 24 and 236 and its standard deviation be above 16.
bool isInformativeFrame(const QImage &image);

// A w x h JPEG thumbnail (quality 85) as a data URI: the first informative frame at 10 %, 25 %
// and 50 % into the span from `startSec`, else the last one decoded; empty when none decodes.
QString videoThumbnailDataUri(const QString &path, double startSec, double lenSec, int w, int h);

// The frame at `sec` at full size into `outPng`. A file already at `outPng` is the same still
// (its name records the frame) and is left alone.
QString saveVideoStill(const QString &path, double sec, const QString &outPng);

// The current picture of a live input ("capture://...", "ndi://...", ...) into `outPng`,
// replacing a file already there; waits up to 1.5 s for the input to have a picture.
QString saveLiveStill(const QString &src, const QString &outPng);

// The family the font system really uses when the application's default font asks for
// `family`; empty for an empty name or without a GUI application object.
QString substituteFontFamily(const QString &family);
