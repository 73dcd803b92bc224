#include "media/capturesample.h"

#include "media/iframesource.h"

#include <cstring>

namespace {

constexpr uint32_t fourcc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

constexpr uint32_t kRgb24 = 0xE436EB7D;
constexpr uint32_t kRgb32 = 0xE436EB7E;
constexpr uint32_t kArgb32 = 0x773C9AC0;

int64_t rowStride(const CaptureGeometry &g)
{
    if (g.stride > 0)
        return g.stride;
    if (g.kind != 0)
        return int64_t(g.width) * 2;
    return (int64_t(g.width) * g.bitsPerPixel + 31) / 32 * 4;
}

} // namespace

int captureSubtypeKind(uint32_t subtype)
{
    switch (subtype) {
    case fourcc("UYVY"):
    case fourcc("UYNV"):
    case fourcc("HDYC"):
    case fourcc("2vuy"):
        return 1;
    case fourcc("YUY2"):
    case fourcc("YUNV"):
    case fourcc("YUYV"):
        return 2;
    default:
        return 0;
    }
}

bool isReadableCaptureSubtype(uint32_t subtype)
{
    return captureSubtypeKind(subtype) != 0 || subtype == kRgb24 || subtype == kRgb32 || subtype == kArgb32;
}

QString captureSubtypeText(uint32_t subtype)
{
    QString text;
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const int c = int((subtype >> (8 * i)) & 0xff);
        printable = printable && c >= 32 && c <= 126;
        text += QChar(c);
    }
    text = printable ? text.trimmed() : QStringLiteral("GUID");
    return text + QStringLiteral(" (0x%1)").arg(subtype, 8, 16, QLatin1Char('0'));
}

int64_t captureSampleBytes(const CaptureGeometry &g)
{
    if (g.width <= 0 || g.height <= 0)
        return 0;
    return rowStride(g) * g.height;
}

CaptureSampleResult convertCaptureSample(const CaptureGeometry &g, const uint8_t *data, size_t length,
                                         LiveFrame &frame)
{
    if (!data || g.width <= 0 || g.height <= 0 || g.width > 65536 || g.height > 65536)
        return CaptureSampleResult::Unusable;
    const int64_t stride = rowStride(g);
    const int64_t needed = stride * g.height;
    const int w = g.width;
    const int h = g.height;
    if (g.kind == 1 || g.kind == 2) {
        if (stride < int64_t(w) * 2)
            return CaptureSampleResult::Unusable;
        if (int64_t(length) < needed)
            return CaptureSampleResult::Short;
        // Rows keep the frame store's UYVY length; an odd width ends in a half pair, which
        // repeats its own luma with neutral colour instead of reading past the row.
        const int rowBytes = sourceRowBytes(Uyvy, w);
        frame.width = w;
        frame.height = h;
        frame.format = Uyvy;
        frame.rowBytes = rowBytes;
        frame.pixels.resize(qsizetype(rowBytes) * h);
        auto *out = reinterpret_cast<uint8_t *>(frame.pixels.data());
        const int64_t used = int64_t(w) * 2;
        for (int y = 0; y < h; ++y) {
            const uint8_t *in = data + stride * y;
            uint8_t *o = out + int64_t(rowBytes) * y;
            if (g.kind == 1) {
                std::memcpy(o, in, size_t(used));
            } else {
                int64_t x = 0;
                for (; x + 4 <= used; x += 4) {
                    o[x] = in[x + 1];
                    o[x + 1] = in[x];
                    o[x + 2] = in[x + 3];
                    o[x + 3] = in[x + 2];
                }
                if (x + 2 <= used) {
                    o[x] = in[x + 1];
                    o[x + 1] = in[x];
                }
            }
            if (w % 2) {
                o[used] = 128;
                o[used + 1] = o[used - 1];
            }
        }
        return CaptureSampleResult::Stored;
    }
    // RGB: B/8 bytes per pixel, blue first; fewer than three bytes per pixel cannot be read.
    const int bytesPerPixel = g.bitsPerPixel / 8;
    if (bytesPerPixel < 3 || stride < int64_t(w) * bytesPerPixel)
        return CaptureSampleResult::Unusable;
    if (int64_t(length) < needed)
        return CaptureSampleResult::Short;
    frame.width = w;
    frame.height = h;
    frame.format = Rgba8;
    frame.rowBytes = w * 4;
    frame.pixels.resize(qsizetype(w) * 4 * h);
    auto *out = reinterpret_cast<uint8_t *>(frame.pixels.data());
    for (int y = 0; y < h; ++y) {
        const uint8_t *in = data + stride * (g.topDown ? y : h - 1 - y);
        uint8_t *o = out + int64_t(w) * 4 * y;
        for (int x = 0; x < w; ++x, in += bytesPerPixel, o += 4) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            o[3] = 255;
        }
    }
    return CaptureSampleResult::Stored;
}
