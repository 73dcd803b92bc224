#pragma once

#include <QImage>

// The bytes of a picture as they lie, so that the mapped staging rows are read without a copy,
// and where red, green and blue sit in each pixel.
struct PictureRows {
    const uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    int red = 0;
    int green = 1;
    int blue = 2;

    // Reads the picture in place when its bytes hold red, green and blue at fixed offsets; any
    // other format is converted into `converted` first, which must outlive the rows.
    static PictureRows of(const QImage &picture, QImage &converted);

    const uchar *at(int x, int y) const
    {
        return bits + qsizetype(y) * stride + qsizetype(x) * bytesPerPixel;
    }

    // Sums of every byte of the pixels of the box (`width` pixels of `rows` rows from `first`),
    // byte k of a pixel in sums[k]; only sums[0..2] for 3-byte pixels. Any size of box.
    void sumBox(const uchar *first, int width, int rows, quint64 sums[4]) const;
};

// Sums of the four bytes of RGBA-sized pixels over a box of `width` by `rows` pixels from `first`,
// byte k in sums[k]. The box holds fewer than 2^24 pixels, so no sum overflows.
void sumBox4(const uchar *first, qsizetype stride, int width, int rows, quint32 sums[4]);

// Boxes below this many pixels fit sumBox4's 32-bit sums.
inline constexpr qint64 kBox4MaxPixels = qint64(1) << 24;
