#include "lighting/picturerows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PictureRows PictureRows::of(const QImage &picture, QImage &converted)
{
    const QImage *img = &picture;
    PictureRows rows;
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
            rows.red = 2;
            rows.blue = 0;
        } else {
            rows.red = 1;
            rows.green = 2;
            rows.blue = 3;
        }
        break;
    case QImage::Format_RGB888:
        rows.bytesPerPixel = 3;
        break;
    default:
        converted = picture.convertToFormat(QImage::Format_RGBA8888);
        img = &converted;
        break;
    }
    rows.bits = img->constBits();
    rows.stride = img->bytesPerLine();
    rows.width = img->width();
    rows.height = img->height();
    return rows;
}

void PictureRows::sumBox(const uchar *first, int width, int rows, quint64 sums[4]) const
{
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
    if (bytesPerPixel == 4) {
        // Bands of rows small enough for 32-bit sums.
        const int bandRows = int(std::max<qint64>(1, (kBox4MaxPixels - 1) / std::max(width, 1)));
        if (qint64(width) < kBox4MaxPixels) {
            for (int y = 0; y < rows; y += bandRows) {
                quint32 band[4];
                sumBox4(first + qsizetype(y) * stride, stride, width, std::min(bandRows, rows - y),
                        band);
                for (int k = 0; k < 4; ++k)
                    sums[k] += band[k];
            }
            return;
        }
    }
    for (int y = 0; y < rows; ++y) {
        const uchar *p = first + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x, p += bytesPerPixel) {
            sums[0] += p[0];
            sums[1] += p[1];
            sums[2] += p[2];
        }
    }
}

#if defined(__SSE2__)

void sumBox4(const uchar *first, qsizetype stride, int width, int rows, quint32 sums[4])
{
    // Four pixels a load, widened to 16-bit lanes: the two pixels of each half side by side, so
    // lane k and lane k + 4 both hold byte k. A lane takes at most 510 a step, so the 16-bit
    // lanes are emptied into 32-bit ones every 128 steps.
    const __m128i zero = _mm_setzero_si128();
    __m128i wide = zero;
    __m128i narrow = zero;
    int steps = 0;
    const auto empty = [&] {
        wide = _mm_add_epi32(wide, _mm_add_epi32(_mm_unpacklo_epi16(narrow, zero),
                                                 _mm_unpackhi_epi16(narrow, zero)));
        narrow = zero;
        steps = 0;
    };
    const int quads = width >> 2;
    const int tail = width & 3;
    for (int y = 0; y < rows; ++y, first += stride) {
        const uchar *p = first;
        int k = 0;
        while (k < quads) {
            if (steps == 128)
                empty();
            const int end = std::min(quads, k + (128 - steps));
            steps += end - k;
            for (; k < end; ++k, p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                narrow = _mm_add_epi16(
                    narrow, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
            }
        }
        if (tail) {
            if (steps == 128)
                empty();
            __m128i v;
            if (tail & 2) {
                v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
                if (tail & 1) {
                    int last;
                    std::memcpy(&last, p + 8, 4);
                    // The third pixel joins the first: both land in lanes 0..3.
                    v = _mm_unpacklo_epi64(v, _mm_cvtsi32_si128(last));
                }
            } else {
                int last;
                std::memcpy(&last, p, 4);
                v = _mm_cvtsi32_si128(last);
            }
            narrow = _mm_add_epi16(
                narrow, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
            ++steps;
        }
    }
    empty();
    alignas(16) quint32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), wide);
    for (int k = 0; k < 4; ++k)
        sums[k] = lanes[k];
}

#else

void sumBox4(const uchar *first, qsizetype stride, int width, int rows, quint32 sums[4])
{
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
    for (int y = 0; y < rows; ++y, first += stride) {
        const uchar *p = first;
        for (int x = 0; x < width; ++x, p += 4) {
            sums[0] += p[0];
            sums[1] += p[1];
            sums[2] += p[2];
            sums[3] += p[3];
        }
    }
}

#endif
