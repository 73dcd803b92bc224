#include "app/nodesnapprovider.h"

#include "net/nodesnaps.h"

QImage NodeSnapProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QImage image = latestNodeSnap(id.section(QLatin1Char('/'), 0, 0).toInt());
    if (size)
        *size = image.size();
    return image;
}
