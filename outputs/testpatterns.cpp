#include "outputs/testpatterns.h"

#include <QDateTime>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

QImage loadTestCardImage(const QString &path, int width, int height)
{
    if (path.isEmpty() || width <= 0 || height <= 0)
        return {};
    QImageReader reader(path);
    QImage source = reader.read();
    if (source.isNull()) {
        qWarning("[output] test card image not readable: %s", qUtf8Printable(path));
        return {};
    }
    if (source.size() == QSize(width, height))
        return source.convertToFormat(QImage::Format_RGBA8888);
    QImage out(width, height, QImage::Format_RGBA8888);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSize fitted = source.size().scaled(width, height, Qt::KeepAspectRatio);
    const QImage scaled = source.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.drawImage((width - scaled.width()) / 2, (height - scaled.height()) / 2, scaled);
    return out;
}

QImage buildGridOverlay(int width, int height, double step)
{
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    if (!(step >= 2))
        return image;
    const int w = image.width(), h = image.height();
    QPainter p(&image);
    const QColor colour(138, 138, 138, 88);
    for (double x = 0; x <= w + 0.5; x += step)
        p.fillRect(QRectF(x, 0, 1, h), colour);
    for (double y = 0; y <= h + 0.5; y += step)
        p.fillRect(QRectF(0, y, w, 1), colour);
    return image;
}

double sweepPhase(double t, double period)
{
    if (!(period > 0) || !std::isfinite(t))
        return 0;
    double phase = std::fmod(t, period) / period;
    if (phase < 0)
        phase += 1;
    return phase < 1 ? phase : 0;
}

double sweepPhaseNow(double period)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const double secondsOfDay = double(ms % 86400000) / 1000.0;
    return sweepPhase(secondsOfDay, period);
}
