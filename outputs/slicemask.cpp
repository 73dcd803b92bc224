#include "outputs/slicemask.h"

#include <QPainter>
#include <QPolygonF>

QImage buildMaskImage(int maskType, const std::vector<float> &points)
{
    QImage image(maskImageSize, maskImageSize, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 255));
    if (maskType == 2) {
        painter.drawEllipse(QRectF(0, 0, maskImageSize, maskImageSize));
        return image;
    }
    QPolygonF polygon;
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        polygon.append(QPointF(points[i] * maskImageSize, points[i + 1] * maskImageSize));
    if (polygon.size() < 3) {
        painter.end();
        image.fill(QColor(255, 255, 255, 255));
        return image;
    }
    painter.drawPolygon(polygon, Qt::OddEvenFill);
    return image;
}
