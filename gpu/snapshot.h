#pragma once

#include <QByteArray>
#include <QString>

// A still picture of the latest frame of a shared-texture slot ("out|<index>" for an output):
// opens the slot on a device of its own, reads the frame back, shrinks it to maxWidth (when above
// 0 and the frame is wider; never enlarged) and encodes it as JPEG at `quality` or as PNG, without
// alpha. Blocks the calling thread for the readback; keeps nothing between calls.
//
// Returns an empty text on success (`out` then holds the image and the sizes are set), else the
// reason. `maxAgeMs` >= 0 refuses a slot whose last publish is older than that; -1 accepts a
// frame of any age. `out` is cleared only when encoding starts; the sizes are written only on
// the way to a successful encode.
QString snapshotTexture(const QString &slotName, int maxWidth, bool jpeg, int quality,
                        QByteArray *out, int *outWidth, int *outHeight, qint64 maxAgeMs);
