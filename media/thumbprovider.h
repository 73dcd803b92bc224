#pragma once

#include "media/thumbnails.h"

#include <QQuickImageProvider>

// "image://thumb/<path>" and "image://thumb/@t<seconds>/<path>": a picture of a media file at
// the item's size. The QML engine owns it and calls it on its image-loading threads. Defined
// here in full, since the media library itself does not link Qt Quick.
class ThumbProvider : public QQuickImageProvider
{
public:
    ThumbProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        return thumbnailImage(id, size, requestedSize);
    }
};
