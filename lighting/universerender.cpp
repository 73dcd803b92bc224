#include "lighting/universerender.h"

#include "lighting/pixelpatch.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace
{

// The picture's bytes as they lie, so the mapped staging rows are read without a copy.
struct PixelReader {
    const uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    int red = 0;
    int green = 1;
    int blue = 2;

    const uchar *at(int x, int y) const { return bits + y * stride + qsizetype(x) * bytesPerPixel; }

    SampledColor pixel(int x, int y) const
    {
        const uchar *p = at(x, y);
        return {double(p[red]), double(p[green]), double(p[blue])};
    }

    SampledColor average(double cx, double cy, double hx, double hy) const
    {
        int x0 = int(std::floor(cx - hx));
        int x1 = std::max(int(std::ceil(cx + hx)) - 1, x0);
        int y0 = int(std::floor(cy - hy));
        int y1 = std::max(int(std::ceil(cy + hy)) - 1, y0);
        x0 = std::clamp(x0, 0, width - 1);
        x1 = std::clamp(x1, 0, width - 1);
        y0 = std::clamp(y0, 0, height - 1);
        y1 = std::clamp(y1, 0, height - 1);
        if (x1 < x0 || y1 < y0)
            return {};
        quint64 r = 0;
        quint64 g = 0;
        quint64 b = 0;
        for (int y = y0; y <= y1; ++y) {
            const uchar *p = at(x0, y);
            // A row holds at most 2^24 pixels, so 32-bit sums cannot overflow.
            quint32 rr = 0;
            quint32 gg = 0;
            quint32 bb = 0;
            if (bytesPerPixel == 4 && red == 0 && green == 1 && blue == 2) {
                // Fixed offsets let the compiler widen the loop: the mapped output pictures are
                // all in this order.
                for (int x = x0; x <= x1; ++x, p += 4) {
                    rr += p[0];
                    gg += p[1];
                    bb += p[2];
                }
            } else if (bytesPerPixel == 4) {
                for (int x = x0; x <= x1; ++x, p += 4) {
                    rr += p[red];
                    gg += p[green];
                    bb += p[blue];
                }
            } else {
                for (int x = x0; x <= x1; ++x, p += bytesPerPixel) {
                    rr += p[red];
                    gg += p[green];
                    bb += p[blue];
                }
            }
            r += rr;
            g += gg;
            b += bb;
        }
        const double n = double(x1 - x0 + 1) * double(y1 - y0 + 1);
        return {double(r) / n, double(g) / n, double(b) / n};
    }
};

// Reads the picture in place when its bytes hold red, green and blue at fixed offsets;
// any other format is converted into `converted` first.
PixelReader readerFor(const QImage &picture, QImage &converted)
{
    const QImage *img = &picture;
    PixelReader rd;
    switch (picture.format()) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB words.
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            rd.red = 2;
            rd.blue = 0;
        } else {
            rd.red = 1;
            rd.green = 2;
            rd.blue = 3;
        }
        break;
    case QImage::Format_RGB888:
        rd.bytesPerPixel = 3;
        break;
    default:
        converted = picture.convertToFormat(QImage::Format_RGBA8888);
        img = &converted;
        break;
    }
    rd.bits = img->constBits();
    rd.stride = img->bytesPerLine();
    rd.width = img->width();
    rd.height = img->height();
    return rd;
}

// The 8-bit result of the response curve without a power per value: the curve rises, so the
// byte is the number of steps whose threshold the value reaches. A value within a hair of a
// threshold takes the exact path, so the result is always round(applyGamma(v)).
class GammaBytes
{
public:
    GammaBytes() = default;
    explicit GammaBytes(double gamma) : m_gamma(gamma)
    {
        m_identity = gamma <= 0.0 || qFuzzyCompare(gamma, 1.0);
        if (m_identity)
            return;
        // m_threshold[k]: the smallest value whose byte is k + 1.
        for (int k = 0; k < 255; ++k)
            m_threshold[k] = 255.0 * std::pow((k + 0.5) / 255.0, 1.0 / gamma);
        // The byte at the start of every quarter step, so a lookup walks at most a few steps.
        int byte = 0;
        for (int q = 0; q < kBuckets; ++q) {
            const double v = q / double(kPerUnit);
            while (byte < 255 && v >= m_threshold[byte])
                ++byte;
            m_start[q] = quint8(byte);
        }
    }

    double gamma() const { return m_gamma; }

    int operator()(double v) const
    {
        if (m_identity || v <= 0.0 || v >= 255.0)
            return int(std::clamp(std::round(std::clamp(v, 0.0, 255.0)), 0.0, 255.0));
        int byte = m_start[int(v * kPerUnit)];
        while (byte < 255 && v >= m_threshold[byte])
            ++byte;
        const bool nearAbove = byte < 255 && m_threshold[byte] - v < 1e-9;
        const bool nearBelow = byte > 0 && v - m_threshold[byte - 1] < 1e-9;
        if (nearAbove || nearBelow)
            return int(std::clamp(std::round(255.0 * std::pow(v / 255.0, m_gamma)), 0.0, 255.0));
        return byte;
    }

private:
    static constexpr int kPerUnit = 4;
    static constexpr int kBuckets = 255 * kPerUnit + 1;
    double m_gamma = 1.0;
    bool m_identity = true;
    double m_threshold[255] = {};
    quint8 m_start[kBuckets] = {};
};

// The curves of one call, made once per gamma value (patches use few).
class GammaCurves
{
public:
    const GammaBytes &forGamma(double gamma)
    {
        for (int k = 0; k < m_count; ++k) {
            if (m_curves[k].gamma() == gamma)
                return m_curves[k];
        }
        const int slot = m_count < kSlots ? m_count++ : (m_next++ % kSlots);
        m_curves[slot] = GammaBytes(gamma);
        return m_curves[slot];
    }

private:
    static constexpr int kSlots = 8;
    GammaBytes m_curves[kSlots];
    int m_count = 0;
    int m_next = 0;
};

int roundClamped(double v, int top)
{
    return int(std::clamp(std::round(v), 0.0, double(top)));
}

// The channel values of one cell in slot order; the count written, or -1 for a colour order
// outside the table (its slots stay untouched).
int slotValues(int colorCode, double r, double g, double b, double out[4])
{
    switch (colorCode) {
    case 0: out[0] = r; out[1] = g; out[2] = b; return 3;
    case 1: out[0] = r; out[1] = b; out[2] = g; return 3;
    case 2: out[0] = g; out[1] = r; out[2] = b; return 3;
    case 3: out[0] = g; out[1] = b; out[2] = r; return 3;
    case 4: out[0] = b; out[1] = r; out[2] = g; return 3;
    case 5: out[0] = b; out[1] = g; out[2] = r; return 3;
    case 6: out[0] = r; out[1] = g; out[2] = b; out[3] = std::min({r, g, b}); return 4;
    case 7: out[0] = (30.0 * r + 59.0 * g + 11.0 * b) / 100.0; return 1;
    default: return -1;
    }
}

} // namespace

double applyGamma(double value, double gamma)
{
    const double v = std::clamp(value, 0.0, 255.0);
    if (gamma <= 0.0 || qFuzzyCompare(gamma, 1.0))
        return v;
    return 255.0 * std::pow(v / 255.0, gamma);
}

int gammaByte(int value, double gamma)
{
    return roundClamped(applyGamma(double(value), gamma), 255);
}

SampledColor sampleArea(const QImage &picture, double cx, double cy, double hx, double hy)
{
    if (picture.isNull())
        return {};
    QImage converted;
    return readerFor(picture, converted).average(cx, cy, hx, hy);
}

DmxUniverseFrame renderUniverses(const PixelPatch &patch, const QImage &picture, int outIndex)
{
    DmxUniverseFrame frame;
    const PixelBounds bounds = patch.boundsFor(outIndex);
    if (!bounds.any || picture.isNull())
        return frame;
    QImage converted;
    const PixelReader rd = readerFor(picture, converted);
    const int w = rd.width;
    const int h = rd.height;

    double sx = bounds.rect.width() > 0 ? w / bounds.rect.width() : 1.0;
    double sy = bounds.rect.height() > 0 ? h / bounds.rect.height() : 1.0;
    if (sx <= 0)
        sx = 1.0;
    if (sy <= 0)
        sy = 1.0;
    const double left = bounds.rect.left();
    const double top = bounds.rect.top();
    GammaCurves curves;

    for (const PixelFixture &f : patch.fixtures) {
        if (outIndex >= 0 && f.out != outIndex)
            continue;
        const PixelProfile *prof = patch.profileById(f.profileId);
        if (!prof)
            continue;
        if (f.universe < 0 || f.universe >= patch.maxUniverses)
            continue;
        const int s = prof->channelsPerCell();
        const int n = patch.cellCount(f);
        if (f.startChannel < 1 || qint64(n) * s + f.startChannel - 1 > kUniverseSize)
            continue;
        auto block = frame.find(f.universe);
        if (block == frame.end())
            block = frame.insert(f.universe, QByteArray(kUniverseSize, '\0'));
        if (f.disabled)
            continue;
        uchar *out = reinterpret_cast<uchar *>(block->data());

        const bool anamorphic = prof->filter == int(PixelFilter::Anamorphic);
        const bool single = prof->filter == int(PixelFilter::None);
        const double hx = prof->filterX * 0.5 * sx;
        const double hy = (anamorphic ? prof->filterY : prof->filterX) * 0.5 * sy;
        const bool wide = prof->bits == 16;
        // The common case (8 bits, every slot a plain colour value) goes through the curve's
        // thresholds; 16 bits and Mono need the curve's real values.
        const bool byCurve = !wide && prof->color >= 0 && prof->color <= 6;
        const GammaBytes &curve = curves.forGamma(byCurve ? prof->gamma : 1.0);

        for (int t = 0; t < n; ++t) {
            const QPointF pos = PixelPatch::cellPositionIn(*prof, f, n, t);
            const double px = (pos.x() - left + 0.5) * sx;
            const double py = (pos.y() - top + 0.5) * sy;
            const int column = int(std::floor(px));
            const int row = int(std::floor(py));
            SampledColor c;
            if (column >= 0 && row >= 0 && column < w && row < h)
                c = single ? rd.pixel(column, row) : rd.average(px, py, hx, hy);
            uchar *slot = out + (t * s + f.startChannel - 1);
            if (byCurve) {
                double values[4];
                const int count = slotValues(prof->color, curve(c.r), curve(c.g), curve(c.b), values);
                for (int k = 0; k < count; ++k)
                    slot[k] = uchar(values[k]);
                continue;
            }
            const double r = applyGamma(c.r, prof->gamma);
            const double g = applyGamma(c.g, prof->gamma);
            const double b = applyGamma(c.b, prof->gamma);
            double values[4];
            const int count = slotValues(prof->color, r, g, b, values);
            for (int k = 0; k < count; ++k) {
                if (wide) {
                    const int q = roundClamped(values[k] * 257.0, 65535);
                    slot[2 * k] = uchar(q >> 8);
                    slot[2 * k + 1] = uchar(q & 0xFF);
                } else {
                    slot[k] = uchar(roundClamped(values[k], 255));
                }
            }
        }
    }
    return frame;
}
