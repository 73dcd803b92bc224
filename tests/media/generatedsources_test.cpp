#include "mediatesthelpers.h"

#include "media/clockoptions.h"
#include "media/clocksource.h"
#include "media/drawtarget.h"
#include "media/showtimecode.h"
#include "media/solidsource.h"
#include "media/tcsource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

struct Canvas {
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kGeneratedWidth) * kGeneratedHeight * 4);
    const uint8_t *at(int x, int y) const { return px.data() + (size_t(y) * kGeneratedWidth + x) * 4; }
    bool inked(int x, int y) const { return at(x, y)[3] == 255; }
};

Canvas grab(IFrameSource &src)
{
    Canvas c;
    src.copyLatestFrame(c.px.data(), kGeneratedWidth * 4, kGeneratedWidth, kGeneratedHeight);
    return c;
}

// Reads back one seven-segment digit drawn at x (row 440, 128-pixel cell): '0'..'9', '-' or '?'.
char readDigit(const Canvas &c, int x)
{
    const int points[7][2] = {{52, 449}, {9, 499}, {95, 499}, {52, 540}, {9, 581}, {95, 581}, {52, 631}};
    int mask = 0;
    for (int s = 0; s < 7; ++s)
        if (c.inked(x + points[s][0], points[s][1]))
            mask |= 1 << s;
    if (mask == 8)
        return '-';
    for (int d = 0; d < 10; ++d)
        if (DIGIT_SEGMENTS[d] == mask)
            return char('0' + d);
    return '?';
}

// "HH:MM..." read from pairs starting at firstX, 300 apart; a colon where both squares are inked.
std::string readPairs(const Canvas &c, int firstX, int pairs)
{
    std::string text;
    for (int i = 0; i < pairs; ++i) {
        const int x = firstX + 300 * i;
        text += readDigit(c, x);
        text += readDigit(c, x + 128);
        if (i + 1 < pairs)
            text += c.inked(x + 269 + 9, 497 + 9) && c.inked(x + 269 + 9, 564 + 9) ? ':' : ' ';
    }
    return text;
}

int64_t localMs(int hour, int minute, int second, int ms = 0)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 14;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return int64_t(std::mktime(&t)) * 1000 + ms;
}

} // namespace

TEST(SolidSource, ColourFromTheUrlTextOrGrey)
{
    struct Case {
        const char *text;
        uint8_t r, g, b;
    } cases[] = {
        {"#FF0055", 255, 0, 85}, {"red", 128, 128, 128}, {"", 128, 128, 128},
        {"#12", 128, 128, 128},  {"#00GG11", 0, 128, 128}, {"#0a0B0c", 10, 11, 12},
    };
    for (const Case &c : cases) {
        SolidSource src(QString::fromLatin1(c.text));
        int w = 0, h = 0, seq = 0;
        ASSERT_TRUE(src.latestFrameInfo(w, h, seq));
        EXPECT_EQ(w, 1920);
        EXPECT_EQ(h, 1080);
        EXPECT_EQ(seq, 1);
        std::vector<uint8_t> small(8 * 4 * 4, 0);
        src.copyLatestFrame(small.data(), 8 * 4, 8, 4);
        for (size_t i = 0; i < small.size(); i += 4) {
            EXPECT_EQ(small[i], c.r) << c.text;
            EXPECT_EQ(small[i + 1], c.g) << c.text;
            EXPECT_EQ(small[i + 2], c.b) << c.text;
            EXPECT_EQ(small[i + 3], 255) << c.text;
        }
        EXPECT_FALSE(src.isOffline());
        EXPECT_EQ(src.pixelFormat(), Rgba8);
    }
}

TEST(SolidSource, OversizedCopyStopsAtTheCanvas)
{
    SolidSource src(QStringLiteral("#010203"));
    const int pitch = 4000 * 4;
    std::vector<uint8_t> big(size_t(pitch) * 2000, 0xEE);
    src.copyLatestFrame(big.data(), pitch, 4000, 2000);
    EXPECT_EQ(big[size_t(1079) * pitch + 1919 * 4 + 2], 3);
    EXPECT_EQ(big[size_t(1079) * pitch + 1920 * 4], 0xEE); // right of the canvas
    EXPECT_EQ(big[size_t(1080) * pitch], 0xEE);            // below it
}

TEST(SolidSource, PitchTooSmallWritesNothing)
{
    SolidSource src(QStringLiteral("#010203"));
    std::vector<uint8_t> buf(64, 0xEE);
    src.copyLatestFrame(buf.data(), 16, 8, 2);
    EXPECT_EQ(buf, std::vector<uint8_t>(64, 0xEE));
}

TEST(TcSource, OffShowsDashesInItsColourOnTransparent)
{
    setShowTimecode(0.0, false, 25);
    TcSource src(QStringLiteral("#00FF00"));
    EXPECT_EQ(src.frameCounter(), -1);
    const Canvas c = grab(src);
    EXPECT_EQ(readPairs(c, 382, 4), "--:--:--:--");
    const uint8_t *dash = c.at(382 + 18, 531);
    EXPECT_EQ(dash[0], 0);
    EXPECT_EQ(dash[1], 255);
    EXPECT_EQ(dash[2], 0);
    EXPECT_EQ(c.at(0, 0)[3], 0);
    EXPECT_EQ(c.at(382 + 18, 530)[3], 0); // the dash starts at row 531
}

TEST(TcSource, FollowsTheShowTimecode)
{
    TcSource src(QStringLiteral("#FFFFFF"));
    setShowTimecode(3725.52, true, 25);
    int w, h, seq;
    ASSERT_TRUE(src.latestFrameInfo(w, h, seq));
    EXPECT_EQ(seq, int(25 * 3725.52));
    EXPECT_EQ(readPairs(grab(src), 382, 4), "01:02:05:13");

    setShowTimecode(3725.56, true, 25);
    ASSERT_TRUE(src.latestFrameInfo(w, h, seq));
    EXPECT_EQ(seq, int(25 * 3725.56));
    EXPECT_EQ(readPairs(grab(src), 382, 4), "01:02:05:14");

    setShowTimecode(10.5, true, 0); // a rate of 0 counts at 25
    EXPECT_EQ(src.frameCounter(), 262);
    EXPECT_EQ(readPairs(grab(src), 382, 4), "00:00:10:12");

    setShowTimecode(std::nan(""), true, 25); // no number: the start
    EXPECT_EQ(src.frameCounter(), 0);
    setShowTimecode(0.0, false, 25);
}

TEST(ClockOptions, ParsedFromTheUrlText)
{
    const ClockOptions d = parseClockUrl(QStringLiteral("digital?c=FF8000&s=0&h24=0"));
    EXPECT_FALSE(d.analog);
    EXPECT_FALSE(d.seconds);
    EXPECT_FALSE(d.h24);
    EXPECT_EQ(d.colour[0], 255);
    EXPECT_EQ(d.colour[1], 128);
    EXPECT_EQ(d.colour[2], 0);

    const ClockOptions a = parseClockUrl(
        QStringLiteral("analog?sm=&dial=C%3A%2Fdials%2Fa.png&dcx=40&dcy=x&dh=0.5&bogus&zz=1&c=12"));
    EXPECT_TRUE(a.analog);
    EXPECT_TRUE(a.smooth); // any value but "0", even an empty one
    EXPECT_TRUE(a.seconds);
    EXPECT_EQ(a.dial, QStringLiteral("C:/dials/a.png"));
    EXPECT_DOUBLE_EQ(a.dialCentreX, 40.0);
    EXPECT_DOUBLE_EQ(a.dialCentreY, 0.0); // no number
    EXPECT_DOUBLE_EQ(a.hourHand, 0.5);
    EXPECT_DOUBLE_EQ(a.minuteHand, 0.8);
    EXPECT_EQ(a.colour[0], 255); // "c" shorter than six characters is ignored

    EXPECT_FALSE(parseClockUrl(QStringLiteral("Analog")).analog);
    EXPECT_TRUE(parseClockUrl(QStringLiteral("analog")).analog);
    EXPECT_FALSE(parseClockUrl(QStringLiteral("analog?sm=0")).smooth);
}

TEST(ClockOptions, DialNumbersStayWithinDrawingRange)
{
    struct Case {
        const char *value;
        double centre;
        double hand;
    };
    const Case cases[] = {
        {"nan", 0, 0},          {"inf", 0, 0},           {"-infinity", 0, 0},
        {"1e999", 0, 0},        {"1e-999", 0, 0},        {"1e300", maxDialCentre, maxHandLength},
        {"-1e300", -maxDialCentre, -maxHandLength},      {"250", 250, maxHandLength},
        {"-0.5", -0.5, -0.5},   {"0.9x", 0.9, 0.9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QString v = QString::fromLatin1(c.value);
        const ClockOptions o = parseClockUrl(QStringLiteral("analog?dcx=%1&dcy=%1&dh=%1&dm=%1&ds=%1").arg(v));
        EXPECT_EQ(o.dialCentreX, c.centre);
        EXPECT_EQ(o.dialCentreY, c.centre);
        EXPECT_EQ(o.hourHand, c.hand);
        EXPECT_EQ(o.minuteHand, c.hand);
        EXPECT_EQ(o.secondHand, c.hand);
    }
}

TEST(ClockSource, DigitalTwelveHourWithoutSeconds)
{
    ClockSource src(QStringLiteral("digital?c=FFFFFF&s=0&h24=0"));
    src.setWallClock([] { return localMs(13, 5, 30); });
    const Canvas c = grab(src);
    EXPECT_EQ(readPairs(c, 682, 2), "01:05");
    EXPECT_EQ(c.at(682 + 128 + 269 + 300 + 9, 506)[3], 0); // no colon after the last pair
}

TEST(ClockSource, DigitalPictureMovesWithTheWallClock)
{
    ClockSource src(QStringLiteral("digital"));
    int64_t now = localMs(23, 59, 58, 900);
    src.setWallClock([&now] { return now; });
    const int before = src.frameCounter();
    EXPECT_EQ(readPairs(grab(src), 532, 3), "23:59:58");
    now += 50;
    EXPECT_EQ(src.frameCounter(), before);
    now += 100;
    EXPECT_EQ(src.frameCounter(), before + 1);
    EXPECT_EQ(readPairs(grab(src), 532, 3), "23:59:59");
}

TEST(ClockSource, SmoothAnalogueCountsFiftiethsOthersSeconds)
{
    ClockSource smooth(QStringLiteral("analog?sm=1"));
    ClockSource plain(QStringLiteral("analog"));
    int64_t now = localMs(10, 0, 0, 0);
    smooth.setWallClock([&now] { return now; });
    plain.setWallClock([&now] { return now; });
    const int s0 = smooth.frameCounter(), p0 = plain.frameCounter();
    now += 20;
    EXPECT_EQ(smooth.frameCounter(), s0 + 1);
    EXPECT_EQ(plain.frameCounter(), p0);
    now += 980;
    EXPECT_EQ(smooth.frameCounter(), s0 + 50);
    EXPECT_EQ(plain.frameCounter(), p0 + 1);
}

TEST(ClockSource, AnalogueHandsPointAtTheTime)
{
    ClockSource src(QStringLiteral("analog?c=FF0000"));
    src.setWallClock([] { return localMs(3, 0, 0); });
    const Canvas c = grab(src);
    // Built-in dial: the ring at radius 486 around (960, 540).
    EXPECT_GT(c.at(960, 540 - 486)[3], 0);
    EXPECT_EQ(c.at(960, 540 - 486)[0], 255);
    // Hour hand to 3 o'clock, minute hand to 12, second hand to 12; the 9 o'clock side is empty
    // apart from the hour hand's short tail.
    EXPECT_EQ(c.at(960 + 200, 540)[3], 255);
    EXPECT_EQ(c.at(960, 540 - 300)[3], 255);
    EXPECT_EQ(c.at(960 - 200, 540)[3], 0);
    EXPECT_EQ(c.at(960 - 30, 540)[3], 255);
}

TEST(ClockSource, MissingDialImageFallsBackToTheBuiltInDial)
{
    LogCapture log;
    ClockSource src(QStringLiteral("analog?dial=%2Fnonexistent%2Fa.png&dcx=40"));
    EXPECT_FALSE(src.hasDialImage());
    EXPECT_TRUE(log.has(QStringLiteral(
        "[clock] dial image not loaded: /nonexistent/a.png - drawing the built-in dial instead")));
    src.setWallClock([] { return localMs(6, 0, 0); });
    const Canvas c = grab(src);
    EXPECT_GT(c.at(960 - 486, 540)[3], 0); // built-in ring, centred at 960, 540
    EXPECT_EQ(c.at(960, 540)[3], 255);     // centre cap
}

TEST(DrawTarget, RingCoverageIsBlendedOverWhatIsThere)
{
    std::vector<uint8_t> px(16 * 16 * 4, 0);
    DrawTarget t{px.data(), 16, 16, 200, 100, 0};
    t.drawRing(8.5, 8.5, 4, 1.0);
    // The pixel centred on the ring is fully covered; the one 2 inside it is not.
    const uint8_t *on = &px[(size_t(8) * 16 + 12) * 4];
    EXPECT_EQ(on[3], 255);
    EXPECT_EQ(on[0], 200);
    EXPECT_EQ(px[(size_t(8) * 16 + 10) * 4 + 3], 0);
    // Over an opaque pixel: channels mix by coverage and alpha keeps the larger value.
    std::vector<uint8_t> base(4 * 4 * 4, 0);
    for (size_t i = 0; i < base.size(); i += 4)
        base[i + 3] = 255;
    DrawTarget u{base.data(), 4, 4, 255, 255, 255};
    u.drawThickLine(0.5, 0.5, 0.5, 0.5, 0.75); // pixel (1, 0) sits 1.0 away: coverage 0
    u.drawThickLine(0.0, 2.5, 0.0, 2.5, 1.0);  // pixel (0, 2) sits 0.5 away: a = 127
    EXPECT_EQ(base[(size_t(2) * 4 + 0) * 4 + 0], 127);
    EXPECT_EQ(base[(size_t(2) * 4 + 0) * 4 + 3], 255);
    EXPECT_EQ(base[(size_t(0) * 4 + 1) * 4 + 0], 0);
}
