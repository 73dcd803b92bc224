#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures of media files decoded on the spot: one frame, scaled or at its own size. Each call
// opens its own file, decoder and converter and keeps nothing, so any thread may call at any
// time. Times are show seconds; a conformed file is looked up at show time * its factor.
namespace Thumbnails
{

// The frame at `seconds` (the key frame at or before it; the start of the file at 0.05 s or
// less) as exactly width x height RGBA8888; null when nothing can be decoded. A clip whose first
// picture is fully transparent and which lasts more than 0.2 s gives its middle instead.
QImage decodeThumbnail(const QString &path, double seconds, int width, int height);

// The last frame at or before `seconds` at the frame's own size (the first frame for earlier
// times, the last one past the end); null on failure.
QImage decodeFrameImage(const QString &path, double seconds);

} // namespace Thumbnails

// Largest size a picture is decoded at: above 16384 on a side the larger side becomes 16384,
// the other follows in proportion (even, at least 2). True when the size was changed.
bool clampDecodeSize(int width, int height, int *outWidth, int *outHeight);

// One HAP frame held in memory decodes into GPU blocks.
bool hapFrameDecodes(const QByteArray &bytes, int width, int height);

// The "thumb" picture of an image id: a percent-encoded path or "file:" URL, optionally preceded
// by "@t<seconds>/". Sized as asked (160 x 90 when not asked); a dark placeholder when the file
// gives no picture.
QImage thumbnailImage(const QString &id, QSize *size, const QSize &requestedSize);
