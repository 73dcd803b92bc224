#include "diagnostics/goldensourcecard.h"

namespace
{

constexpr int cardW = 1280;
constexpr int cardH = 720;

constexpr uchar bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                              {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {16, 16, 16}};

} // namespace

QImage GoldenSourceCard::card(int variant)
{
    QImage image(cardW, cardH, QImage::Format_RGBA8888);
    const bool ramp = variant == 1;
    for (int i = 0; i < cardH; ++i) {
        uchar *row = image.scanLine(i);
        for (int j = 0; j < cardW; ++j) {
            uchar *p = row + j * 4;
            const uchar across = uchar(j * 255 / (cardW - 1));
            if (i < 180) {
                const uchar *bar = bars[j / 160];
                p[0] = bar[0];
                p[1] = bar[1];
                p[2] = bar[2];
            } else {
                p[0] = across;
                p[1] = uchar(i * 255 / (cardH - 1));
                p[2] = uchar((i ^ j) & 0xff);
            }
            p[3] = ramp ? across : 255;
        }
    }
    return image;
}

QString GoldenSourceCard::writeGoldenSourcePng(const QString &folder, int variant)
{
    const QString path = QStringLiteral("%1/golden-src%2.png").arg(folder).arg(variant);
    card(variant).save(path);
    return path;
}
