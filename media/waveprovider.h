#pragma once

#include "media/wavecache.h"

#include <QQuickImageProvider>

// "image://wave/<start>/<span>/<RRGGBB>/<rev>/<path>": a tile of a cached waveform. The QML
// engine owns it and calls it on its image-loading threads. Defined here in full, since the
// media library itself does not link Qt Quick.
class WaveProvider : public QQuickImageProvider
{
public:
    WaveProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        return waveTileImage(id, size, requestedSize);
    }
};
