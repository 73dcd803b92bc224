#include "diagnostics/bodytrackfixture.h"

#include "diagnostics/selftestharness.h"
#include "diagnostics/visionrunsupport.h"
#include "engine/decklayerblock.h"

#include <QFile>

#include <cmath>
#include <limits>

namespace
{

constexpr double kPi = 3.141592653589793;

bool isAccessory(const uchar *p)
{
    return p[0] < 40 && p[1] > 215 && p[2] > 215;
}

bool isBlue(const uchar *p)
{
    return p[0] < 40 && p[1] < 40 && p[2] > 215;
}

QStringList fieldsOf(const QString &line)
{
    return line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

bool readFaceReference(const QString &stillPath, FaceTestReference *out)
{
    *out = FaceTestReference();
    QFile file(stillPath + QStringLiteral(".face.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.value(0).trimmed() != QLatin1String("found 1"))
        return true;
    const QStringList head = fieldsOf(lines.value(1));
    if (head.size() != 17)
        return false;
    for (int k = 0; k < 16; ++k)
        out->matrix[size_t(k)] = head[k + 1].toFloat(); // a field that is not a number reads as 0
    for (int j = 0; j < 478; ++j) {
        const QStringList f = fieldsOf(lines.value(j + 2));
        if (f.size() != 3)
            return false;
        out->landmarks[size_t(j)] = {f[0].toFloat(), f[1].toFloat(), f[2].toFloat()};
    }
    out->found = true;
    return true;
}

bool loadFaceReference(const QString &stillPath, FaceReference *out)
{
    FaceTestReference ref;
    if (!readFaceReference(stillPath, &ref) || !ref.found)
        return false;
    out->matrix = ref.matrix;
    out->landmarks.clear();
    for (const auto &l : ref.landmarks)
        out->landmarks.append(l);
    return true;
}

void eulerFromMatrix(const float m[16], float *yaw, float *pitch, float *roll)
{
    const float s = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    if (!(s > 0)) {
        *yaw = *pitch = *roll = 0;
        return;
    }
    *yaw = std::atan2(-m[8] / s, std::hypot(m[0] / s, m[4] / s)) * 57.29578f;
    *pitch = std::atan2(m[9] / s, m[10] / s) * 57.29578f;
    *roll = std::atan2(m[4] / s, m[0] / s) * 57.29578f;
}

AccessoryMeasure measureAccessory(const QByteArray &frame)
{
    AccessoryMeasure m;
    if (frame.size() < qsizetype(kTrackFrameWidth) * kTrackFrameHeight * 4)
        return m;
    const uchar *px = reinterpret_cast<const uchar *>(frame.constData());
    double sx = 0, sy = 0;
    for (int y = 0; y < kTrackFrameHeight; ++y) {
        for (int x = 0; x < kTrackFrameWidth; ++x) {
            if (isAccessory(px + (size_t(y) * kTrackFrameWidth + size_t(x)) * 4)) {
                ++m.count;
                sx += x;
                sy += y;
            }
        }
    }
    if (m.count == 0)
        return m;
    m.centreX = sx / double(m.count);
    m.centreY = sy / double(m.count);
    double sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < kTrackFrameHeight; ++y) {
        for (int x = 0; x < kTrackFrameWidth; ++x) {
            if (!isAccessory(px + (size_t(y) * kTrackFrameWidth + size_t(x)) * 4))
                continue;
            const double dx = x - m.centreX, dy = y - m.centreY;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
    }
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    m.angle = angle * 180.0 / kPi;
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (int y = 0; y < kTrackFrameHeight; ++y) {
        for (int x = 0; x < kTrackFrameWidth; ++x) {
            if (!isAccessory(px + (size_t(y) * kTrackFrameWidth + size_t(x)) * 4))
                continue;
            const double along =
                (x - m.centreX) * std::cos(angle) + (y - m.centreY) * std::sin(angle);
            lo = std::min(lo, along);
            hi = std::max(hi, along);
        }
    }
    m.extent = hi - lo;
    return m;
}

std::array<double, 2> twoToneDirection(const QByteArray &frame, qint64 *blue, qint64 *cyan)
{
    *blue = 0;
    *cyan = 0;
    if (frame.size() < qsizetype(kTrackFrameWidth) * kTrackFrameHeight * 4)
        return {0, 0};
    const uchar *px = reinterpret_cast<const uchar *>(frame.constData());
    double bx = 0, by = 0, cx = 0, cy = 0;
    for (int y = 0; y < kTrackFrameHeight; ++y) {
        for (int x = 0; x < kTrackFrameWidth; ++x) {
            const uchar *p = px + (size_t(y) * kTrackFrameWidth + size_t(x)) * 4;
            if (isBlue(p)) {
                ++*blue;
                bx += x;
                by += y;
            } else if (isAccessory(p)) {
                ++*cyan;
                cx += x;
                cy += y;
            }
        }
    }
    if (*blue == 0 || *cyan == 0)
        return {0, 0};
    return {cx / double(*cyan) - bx / double(*blue), cy / double(*cyan) - by / double(*blue)};
}

bool bakeTrackedFrames(const QStringList &sources, int flags, QList<QByteArray> *frames,
                       QString *error, double bodyPoint, const QString &accessory)
{
    QList<QList<BakeLayer>> queued;
    for (const QString &source : sources) {
        BakeLayer scene;
        scene.packed = defaultPackedLayers();
        scene.packed[SlotLoop] = 0;
        scene.source = source.toUtf8();
        QList<BakeLayer> layers{scene};
        if (!accessory.isEmpty()) {
            BakeLayer top;
            top.packed = defaultPackedLayers();
            top.packed[SlotPx] = 100;
            top.packed[SlotPy] = 100;
            top.packed[SlotSx] = 10;
            top.packed[SlotSy] = 10;
            top.packed[SlotAx] = 50;
            top.packed[SlotAy] = 50;
            top.packed[SlotFxIndex] = 0;
            top.packed[SlotLoop] = 0;
            top.source = accessory.toUtf8();
            const QVariantMap op{
                {QStringLiteral("t"), 66},
                {QStringLiteral("a1"), 2.0},
                {QStringLiteral("a2"), bodyPoint},
                {QStringLiteral("a3"), double(flags)},
                {QStringLiteral("cols"), QVariantList{100.0, 0.0, 0.0, 0.0, 720.0}}};
            top.fx = {QVariantMap{{QStringLiteral("fxops"), QVariantList{op}}}};
            layers.append(top);
        }
        queued.append(layers);
    }
    std::map<int, QByteArray> captured;
    if (!bakeInMemory(queued, kTrackFrameWidth, kTrackFrameHeight, &captured, error))
        return false;
    frames->clear();
    for (int i = 0; i < int(sources.size()); ++i)
        frames->append(captured[i]);
    return true;
}
