#pragma once

#include <QImage>
#include <QString>

// Single pictures out of media files through FFmpeg: the size of a file's best video stream,
// a thumbnail at a time, and the exact frame at a time. Still pictures (PNG, JPEG, ...) are
// read the same way as one-frame videos. Each call opens its own file, decoder and converter
// and keeps nothing afterwards, so any thread may call them at the same time. Paths are local
// paths; failures give an empty text or a null picture and log nothing.

// "%1x%2" of the best video stream; empty when the file does not open or has no video stream.
QString probeMediaSize(const QString &path);

// The frame at `seconds` (the key frame at or before it; the first frame at 0.05 s or less)
// scaled to exactly width x height, RGBA8888 with its transparency. A clip that starts fully
// transparent and lasts more than 0.2 s gives its middle instead.
QImage decodeThumbnail(const QString &path, double seconds, int width, int height);

// The last frame shown at or before `seconds` (the first frame for earlier times, the last one
// past the end) at the file's own size, RGBA8888.
QImage decodeFrameImage(const QString &path, double seconds);
