#include "bake/screensetup.h"

#include <QJsonDocument>
#include <QList>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

double SetupBox::area() const
{
    if (!valid)
        return 0;
    return std::max(0.0, maxY - minY) * std::max(0.0, maxX - minX);
}

SetupSlice readSetupSlice(const QJsonObject &o)
{
    SetupSlice slice;
    slice.name = o.value(QLatin1String("name")).toString();
    if (slice.name.trimmed().isEmpty())
        slice.name = QStringLiteral("SCREEN");
    slice.sid = o.value(QLatin1String("sid")).toString();
    slice.disp = qint32(o.value(QLatin1String("disp")).toInteger(0));

    const double sx = o.value(QLatin1String("sx")).toDouble(0);
    const double sy = o.value(QLatin1String("sy")).toDouble(0);
    const double sw = o.value(QLatin1String("sw")).toDouble(1920);
    const double sh = o.value(QLatin1String("sh")).toDouble(1080);

    QList<QPointF> points;
    bool polygon = false;
    if (o.value(QLatin1String("polyOn")).toBool(false)) {
        const QJsonArray flat =
            QJsonDocument::fromJson(o.value(QLatin1String("polyIn")).toString().toUtf8()).array();
        if (flat.size() >= 6) {
            for (qsizetype k = 0; 2 * k + 1 < flat.size(); ++k)
                points.append(
                    {sx + flat[2 * k].toDouble(0) * sw, sy + flat[2 * k + 1].toDouble(0) * sh});
            polygon = true;
        }
    }
    if (!polygon)
        points = {{sx, sy}, {sx + sw, sy}, {sx, sy + sh}, {sx + sw, sy + sh}};

    const double angle = o.value(QLatin1String("inRot")).toDouble(0);
    const double quarters = angle / 90;
    const bool turned = angle != 0 && std::abs(quarters - std::round(quarters)) > 0.001;
    if (turned) {
        const double cx = sx + sw * 0.5;
        const double cy = sy + sh * 0.5;
        const double theta = angle * std::numbers::pi / 180;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        for (QPointF &p : points) {
            const double dx = p.x() - cx;
            const double dy = p.y() - cy;
            p = {cx + dx * c - dy * s, cy + dx * s + dy * c};
        }
    }

    SetupBox &box = slice.box;
    box.minX = box.maxX = points.first().x();
    box.minY = box.maxY = points.first().y();
    for (const QPointF &p : points) {
        box.minX = std::min(box.minX, p.x());
        box.maxX = std::max(box.maxX, p.x());
        box.minY = std::min(box.minY, p.y());
        box.maxY = std::max(box.maxY, p.y());
    }
    box.valid = true;

    if (polygon)
        slice.note =
            turned ? QStringLiteral("is a tilted polygon") : QStringLiteral("is a polygon");
    else if (turned)
        slice.note = QStringLiteral("is turned by %1°")
                         .arg(QString::number(angle, 'g', QLocale::FloatingPointShortest));
    return slice;
}

QRectF setupSliceRect(const QJsonObject &slice)
{
    const SetupBox box = readSetupSlice(slice).box;
    if (!box.valid)
        return {};
    return QRectF(QPointF(box.minX, box.minY), QPointF(box.maxX, box.maxY));
}

bool displayShowsAction(const QJsonArray &displays, int index)
{
    if (index < 0 || index >= displays.size())
        return false;
    return displays[index].toObject().value(QLatin1String("contentSrc")).toString() ==
           QLatin1String("action");
}

void uniteBox(SetupBox &into, const SetupBox &add)
{
    if (!add.valid)
        return;
    if (!into.valid) {
        into = add;
        into.valid = true;
        return;
    }
    into.minX = std::min(into.minX, add.minX);
    into.minY = std::min(into.minY, add.minY);
    into.maxX = std::max(into.maxX, add.maxX);
    into.maxY = std::max(into.maxY, add.maxY);
}
