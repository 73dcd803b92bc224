#include "diagnostics/goldensourcecard.h"

#include <QColor>

#include <gtest/gtest.h>

TEST(GoldenSourceCard, BarsOverAGradientWithAnOptionalAlphaRamp)
{
    struct Case {
        int variant, x, y;
        QColor colour;
    };
    const Case cases[] = {
        {0, 0, 0, QColor(255, 255, 255, 255)},     // white bar
        {0, 170, 100, QColor(255, 255, 0, 255)},   // yellow bar
        {0, 1279, 179, QColor(16, 16, 16, 255)},   // near-black bar, last bar row
        {1, 1279, 0, QColor(16, 16, 16, 255)},     // the ramp ends opaque
        {1, 640, 0, QColor(255, 0, 255, 127)},     // magenta bar, half alpha
        {0, 0, 180, QColor(0, 63, 180, 255)},      // gradient starts: 180 * 255 / 719 = 63
        {0, 1279, 719, QColor(255, 255, 48, 255)}, // (719 ^ 1279) & 255 = 48
        {1, 300, 400, QColor(59, 141, 188, 59)},   // alpha follows red; (400 ^ 300) & 255 = 188
    };
    const QImage cards[2] = {GoldenSourceCard::card(0), GoldenSourceCard::card(1)};
    for (const Case &c : cases) {
        const QImage &card = cards[c.variant];
        ASSERT_EQ(card.size(), QSize(1280, 720));
        EXPECT_EQ(card.pixelColor(c.x, c.y).rgba(), c.colour.rgba())
            << "variant " << c.variant << " at " << c.x << "," << c.y;
    }
}
