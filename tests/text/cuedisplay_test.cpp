#include "text/cuedisplay.h"
#include "text/housefonts.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

const QColor background(0x08, 0x0c, 0x12);
const QColor textColour(0xf2, 0xf5, 0xfa);
const QColor dim(0x8a, 0x99, 0xad);
const QColor lineColour(0x1c, 0x27, 0x36);
const QColor blue(0x3d, 0x8b, 0xfd);
const QColor amber(0xe3, 0x90, 0x2f);
const QColor red(0xe0, 0x52, 0x52);
const QColor amberFill(0x3a, 0x2c, 0x10);
const QColor redFill(0x4a, 0x14, 0x14);
const QColor nowFill(0x10, 0x22, 0x3c);
const QColor progressTrack(0x14, 0x1d, 0x29);
const QColor countdownTrack(0x16, 0x1f, 0x2c);

// Painting text needs a GUI application. The suite makes one only when the binary has none yet
// and removes it again afterwards, so the font tests of this binary still start from scratch.
class CueDisplay : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_text";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            ownApp() = std::make_unique<QGuiApplication>(argc, argv);
    }
    static void TearDownTestSuite() { ownApp().reset(); }

private:
    static std::unique_ptr<QGuiApplication> &ownApp()
    {
        static std::unique_ptr<QGuiApplication> app;
        return app;
    }
};

// The page's measures for a W x H page at scale 1, as the layout defines them.
struct Measures {
    double W, H, u, m, c;
    Measures(int w, int h, double scale = 1)
        : W(w), H(h), u(std::min(H / 24, W / 40) * std::clamp(scale, 0.5, 2.0)), m(0.035 * W),
          c(W - 2 * m)
    {
    }
};

::testing::AssertionResult colourNear(const QColor &actual, const QColor &expected,
                                      int tolerance = 3)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << qPrintable(actual.name())
                                         << " is not near " << qPrintable(expected.name());
}

QColor at(const QImage &img, double x, double y)
{
    return img.pixelColor(int(x), int(y));
}

// The pixel of the region that differs most from the base colour: the ink drawn there.
QColor strongest(const QImage &img, const QRectF &region, const QColor &base = background)
{
    QColor best = base;
    int bestDistance = -1;
    const QRect r = region.toAlignedRect().intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            const int d = (c.red() - base.red()) * (c.red() - base.red()) +
                          (c.green() - base.green()) * (c.green() - base.green()) +
                          (c.blue() - base.blue()) * (c.blue() - base.blue());
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

bool plain(const QImage &img, const QRectF &region, const QColor &colour = background)
{
    return colourNear(strongest(img, region, colour), colour, 0);
}

QColor over(const QColor &under, const QColor &ink, double alpha)
{
    auto mix = [&](int a, int b) { return int(std::lround(a + (b - a) * alpha)); };
    return QColor(mix(under.red(), ink.red()), mix(under.green(), ink.green()),
                  mix(under.blue(), ink.blue()));
}

QVariantMap emptyShow()
{
    return {{"show", "Gala"},
            {"clock", "21:04:10"},
            {"tc", "00:00:00"},
            {"tcSrc", "TC OFF"},
            {"state", "STOPPED"}};
}

QVariantMap onAir(QVariantMap m)
{
    m["nowNum"] = "3";
    m["nowName"] = "Overture";
    m["nowElapsed"] = "00:01:00";
    m["nowRemain"] = "00:02:00";
    m["nowFrac"] = 0.5;
    m["state"] = "LIVE";
    return m;
}

QImage draw(const QVariantMap &m, int w = 1920, int h = 1080)
{
    return drawCueDisplay(w, h, parseCueDisplayState(m));
}

TEST_F(CueDisplay, ParsingDefaults)
{
    const CueDisplayState s = parseCueDisplayState({});
    for (const QString *text : {&s.show, &s.clock, &s.tc, &s.tcSrc, &s.state, &s.nowNum, &s.nowName,
                                &s.nowElapsed, &s.nowRemain, &s.nextNum, &s.nextName, &s.nextLen,
                                &s.showPos, &s.showLeft, &s.msg, &s.msgLeft})
        EXPECT_TRUE(text->isEmpty());
    EXPECT_EQ(s.nowFrac, 0.0);
    EXPECT_FALSE(s.nowOver);
    EXPECT_TRUE(s.markers.isEmpty());
    EXPECT_FALSE(s.blink);
    EXPECT_EQ(s.skipped, 0);
    EXPECT_EQ(s.scale, 1.0);
    EXPECT_TRUE(s.ticking);
}

TEST_F(CueDisplay, ParsingReadsEveryKey)
{
    const struct {
        const char *key;
        QString CueDisplayState::*field;
    } texts[] = {{"show", &CueDisplayState::show},
                 {"clock", &CueDisplayState::clock},
                 {"tc", &CueDisplayState::tc},
                 {"tcSrc", &CueDisplayState::tcSrc},
                 {"state", &CueDisplayState::state},
                 {"nowNum", &CueDisplayState::nowNum},
                 {"nowName", &CueDisplayState::nowName},
                 {"nowElapsed", &CueDisplayState::nowElapsed},
                 {"nowRemain", &CueDisplayState::nowRemain},
                 {"nextNum", &CueDisplayState::nextNum},
                 {"nextName", &CueDisplayState::nextName},
                 {"nextLen", &CueDisplayState::nextLen},
                 {"showPos", &CueDisplayState::showPos},
                 {"showLeft", &CueDisplayState::showLeft},
                 {"msg", &CueDisplayState::msg},
                 {"msgLeft", &CueDisplayState::msgLeft}};
    QVariantMap m;
    for (const auto &t : texts)
        m[t.key] = QStringLiteral("v-") + QLatin1String(t.key);
    m["nowFrac"] = 0.25;
    m["nowOver"] = true;
    m["blink"] = true;
    m["skipped"] = 3;
    m["scale"] = 1.5;
    m["ticking"] = false;
    const CueDisplayState s = parseCueDisplayState(m);
    for (const auto &t : texts)
        EXPECT_EQ(s.*t.field, QStringLiteral("v-") + QLatin1String(t.key)) << t.key;
    EXPECT_EQ(s.nowFrac, 0.25);
    EXPECT_TRUE(s.nowOver);
    EXPECT_TRUE(s.blink);
    EXPECT_EQ(s.skipped, 3);
    EXPECT_EQ(s.scale, 1.5);
    EXPECT_FALSE(s.ticking);

    // Values of other types convert as variants do; nothing is clamped.
    const CueDisplayState odd = parseCueDisplayState(
        {{"tc", 12}, {"nowFrac", "abc"}, {"skipped", "x"}, {"scale", 9}, {"ticking", "false"}});
    EXPECT_EQ(odd.tc, QStringLiteral("12"));
    EXPECT_EQ(odd.nowFrac, 0.0);
    EXPECT_EQ(odd.skipped, 0);
    EXPECT_EQ(odd.scale, 9.0);
    EXPECT_FALSE(odd.ticking);
}

TEST_F(CueDisplay, ParsingMarkers)
{
    const QVariantMap full{{"t", "-00:00:05"}, {"name", "Pyro"}, {"note", "stage left"},
                           {"col", "#e05252"}, {"past", true},   {"frac", 0.4},
                           {"eta", 2.5},       {"cur", true},    {"colIdx", 3}};
    const QVariantList list{full, QStringLiteral("not a map"), QVariantMap{{"col", "nocolour"}},
                            QVariantMap{{"col", ""}, {"name", "last"}}};
    const CueDisplayState s = parseCueDisplayState({{"markers", list}});
    ASSERT_EQ(s.markers.size(), 4);
    const CueDisplayMarker &a = s.markers.at(0);
    EXPECT_EQ(a.label, QStringLiteral("-00:00:05"));
    EXPECT_EQ(a.name, QStringLiteral("Pyro"));
    EXPECT_EQ(a.note, QStringLiteral("stage left"));
    EXPECT_EQ(a.colour, QColor(0xe0, 0x52, 0x52));
    EXPECT_TRUE(a.past);
    EXPECT_EQ(a.frac, 0.4);
    EXPECT_EQ(a.eta, 2.5);
    for (int i = 1; i < 4; ++i) {
        const CueDisplayMarker &d = s.markers.at(i);
        EXPECT_EQ(d.colour, QColor(0x8a, 0x99, 0xad)) << i;
        EXPECT_FALSE(d.past);
        EXPECT_EQ(d.frac, -1.0);
        EXPECT_EQ(d.eta, 1e9);
        EXPECT_TRUE(d.label.isEmpty());
    }
    EXPECT_EQ(s.markers.at(3).name, QStringLiteral("last")) << "list order is kept";
}

TEST_F(CueDisplay, SizesAndNullImages)
{
    const CueDisplayState s;
    EXPECT_TRUE(drawCueDisplay(0, 10, s).isNull());
    EXPECT_TRUE(drawCueDisplay(10, 0, s).isNull());
    EXPECT_TRUE(drawCueDisplayStale(-1, 10, 0).isNull());
    EXPECT_TRUE(drawCueDisplayStale(10, 0, 90).isNull());
    EXPECT_TRUE(rotatedImage(QImage(), 90).isNull());

    const QImage page = drawCueDisplay(37, 23, s);
    EXPECT_EQ(page.size(), QSize(37, 23)) << "tiny pages still draw";
    EXPECT_EQ(page.format(), QImage::Format_RGBA8888);

    const QImage portrait = drawCueDisplay(1080, 1920, s);
    EXPECT_EQ(rotatedImage(portrait, 90).size(), QSize(1920, 1080));
    EXPECT_EQ(drawCueDisplayStale(1920, 1080, 90).size(), QSize(1920, 1080));
    EXPECT_EQ(drawCueDisplayStale(1920, 1080, 0).size(), QSize(1920, 1080));
    EXPECT_EQ(drawCueDisplayStale(1920, 1080, 0).format(), QImage::Format_RGBA8888);
}

TEST_F(CueDisplay, RotationTurnsClockwiseByQuarters)
{
    QImage img(3, 2, QImage::Format_RGBA8888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixelColor(x, y, QColor(x * 80, y * 80, 7));
    const QImage q = rotatedImage(img, 90);
    ASSERT_EQ(q.size(), QSize(2, 3));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(q.pixelColor(1 - y, x), img.pixelColor(x, y)) << x << "," << y;
    EXPECT_EQ(rotatedImage(img, -90), rotatedImage(img, 270));
    EXPECT_EQ(rotatedImage(img, 180).pixelColor(2, 1), img.pixelColor(0, 0));
    for (int d : {0, 360, 720, -360})
        EXPECT_EQ(rotatedImage(img, d).cacheKey(), img.cacheKey()) << d;
}

TEST_F(CueDisplay, EmptyPage)
{
    const QImage img = draw(emptyShow());
    const Measures k(1920, 1080);
    const double u = k.u, m = k.m;
    const double nowTop = 4.3 * u, n = nowTop + 2.4 * u;
    EXPECT_TRUE(colourNear(at(img, 2, 2), background, 0));
    EXPECT_TRUE(colourNear(strongest(img, {k.W - m - 6 * u, 0.9 * u, 6 * u, 1.6 * u}), textColour))
        << "clock";
    EXPECT_TRUE(colourNear(strongest(img, {k.W / 2 - 2 * u, 0.9 * u, 4 * u, 1.4 * u}), dim))
        << "timecode without chase";
    EXPECT_TRUE(colourNear(at(img, k.W / 2, 3.25 * u), lineColour, 2)) << "header divider";
    EXPECT_TRUE(plain(img, {m, nowTop, 0.3 * u, 1.7 * u})) << "no fill, no accent bar";
    EXPECT_TRUE(colourNear(strongest(img, {m, nowTop, k.c, 1.7 * u}), dim))
        << "nothing on air, in dim";
    EXPECT_TRUE(colourNear(at(img, k.W / 2, n), lineColour, 2)) << "divider right below NOW";
    EXPECT_TRUE(colourNear(strongest(img, {m, n + 0.55 * u, k.c, 1.15 * u}), dim))
        << "end of show, in dim";
    EXPECT_TRUE(plain(img, {0, n + 1.9 * u, k.W, k.H - n - 1.9 * u}))
        << "no action list, no skipped notice";
}

TEST_F(CueDisplay, TimecodeIsBlueOnlyWhileChased)
{
    const struct {
        const char *tcSrc;
        QColor ink;
    } cases[] = {{"LTC · TC ON", blue}, {"ltc · tc on", dim}, {"TC OFF", dim}};
    const Measures k(1920, 1080);
    for (const auto &c : cases) {
        QVariantMap m = emptyShow();
        m["tcSrc"] = QString::fromUtf8(c.tcSrc);
        const QImage img = draw(m);
        EXPECT_TRUE(
            colourNear(strongest(img, {k.W / 2 - 2 * k.u, 0.9 * k.u, 4 * k.u, 1.4 * k.u}), c.ink))
            << c.tcSrc;
    }
}

TEST_F(CueDisplay, StateBannersAndOverTime)
{
    const struct {
        const char *state;
        bool over;
        bool banner;
        QColor fill, ink, bar, remain;
    } cases[] = {
        {"HOLD", true, true, amberFill, amber, red, red},
        {"BLACKOUT", false, true, redFill, red, blue, textColour},
        {"PAUSED", false, true, amberFill, amber, blue, textColour},
        {"LIVE", false, false, background, background, blue, textColour},
        {"STOPPED", false, false, background, background, blue, textColour},
    };
    const Measures k(1920, 1080);
    const double u = k.u, m = k.m;
    for (const auto &c : cases) {
        QVariantMap map = onAir(emptyShow());
        map["state"] = c.state;
        map["nowOver"] = c.over;
        map["nowFrac"] = c.over ? 1.0 : 0.5;
        map["nowRemain"] = c.over ? "+00:03:12" : "00:02:00";
        const QImage img = draw(map);
        const double bannerTop = 4.3 * u;
        const double nowTop = c.banner ? bannerTop + 2.7 * u : bannerTop;
        const double p = nowTop + 1.8 * u;
        if (c.banner) {
            EXPECT_TRUE(colourNear(at(img, m + 0.5 * u, bannerTop + u), c.fill)) << c.state;
            EXPECT_TRUE(colourNear(
                strongest(img, {m + u, bannerTop + 0.2 * u, k.c - 2 * u, 1.6 * u}, c.fill), c.ink))
                << c.state;
        }
        EXPECT_TRUE(colourNear(at(img, m + 0.05 * u, nowTop + 0.85 * u), blue))
            << c.state << ": accent bar";
        EXPECT_TRUE(colourNear(at(img, m + 0.5 * u, nowTop + 0.2 * u), nowFill))
            << c.state << ": NOW box filled on air";
        EXPECT_TRUE(colourNear(at(img, k.W * 0.4, p + 1.56 * u), c.bar)) << c.state;
        EXPECT_TRUE(colourNear(at(img, k.W * 0.6, p + 1.56 * u), c.over ? red : progressTrack))
            << c.state << ": the bar ends at the fraction";
        EXPECT_TRUE(colourNear(strongest(img, {k.W - m - 4 * u, p, 4 * u, 1.3 * u}), c.remain))
            << c.state << ": remaining time";
        EXPECT_TRUE(colourNear(strongest(img, {m, p, 4 * u, 1.3 * u}), dim))
            << c.state << ": elapsed time";
    }
}

TEST_F(CueDisplay, MessageBox)
{
    QVariantMap map = emptyShow();
    map["msg"] = "Doors open in five";
    map["msgLeft"] = "4:59";
    const QImage img = draw(map);
    const Measures k(1920, 1080);
    const double u = k.u, y = 4.3 * u;
    EXPECT_TRUE(colourNear(at(img, k.m + 0.4 * u, y + 0.97 * u), amberFill));
    EXPECT_TRUE(colourNear(at(img, k.m + 0.02 * u, y + 0.97 * u), amber)) << "outline";
    EXPECT_TRUE(
        colourNear(strongest(img, {k.m + 0.8 * u, y + 0.2 * u, 6 * u, 1.5 * u}, amberFill), amber));
    EXPECT_TRUE(plain(img, {k.m, y + 2.55 * u, 0.3 * u, 1.7 * u})) << "NOW moved down, off air";
    EXPECT_TRUE(colourNear(at(img, k.W / 2, y + 2.55 * u + 2.4 * u), lineColour, 2));
}

TEST_F(CueDisplay, ScaleIsClampedIntoHalfToDouble)
{
    auto scaled = [](double s) {
        QVariantMap m = onAir(emptyShow());
        m["scale"] = s;
        return draw(m, 640, 360);
    };
    EXPECT_EQ(scaled(5), scaled(2));
    EXPECT_EQ(scaled(0.1), scaled(0.5));
    EXPECT_NE(scaled(1), scaled(2));
}

TEST_F(CueDisplay, ShowNameNeedsRoomLeftOfTheTimecode)
{
    const QString tc = QStringLiteral("00:00:00:00 +00:00:00");
    auto page = [&](double scale, const char *show) {
        QVariantMap m = emptyShow();
        m["tc"] = tc;
        m["scale"] = scale;
        m["show"] = show;
        return draw(m, 800, 450);
    };
    for (double scale : {1.0, 2.0}) {
        const Measures k(800, 450, scale);
        const QFont tcFont = houseMonoFont(std::max(8, int(1.15 * k.u)), 600);
        const double free = (k.c - QFontMetricsF(tcFont).horizontalAdvance(tc)) / 2 - 0.8 * k.u;
        const bool drawn = free > 3 * k.u;
        EXPECT_EQ(drawn, scale == 1.0) << "the case covers what it means to";
        EXPECT_EQ(page(scale, "Gala") != page(scale, "Ball"), drawn) << scale;
    }
}

QVariantMap marker(const char *colour, double frac = -1, double eta = 1e9, bool past = false,
                   const char *note = "")
{
    return {{"t", "+00:00:10"}, {"name", "Cue light"}, {"note", note}, {"col", colour},
            {"frac", frac},     {"eta", eta},          {"past", past}};
}

// Where the ACTION rows start on a 1920 x 1080 page that is off air and has no message.
double firstRowTop(const Measures &k)
{
    const double n = 4.3 * k.u + 2.4 * k.u;
    return n + 0.55 * k.u + 1.15 * k.u + 0.25 * k.u + 0.6 * k.u + 0.98 * k.u;
}

TEST_F(CueDisplay, MarkerRowsThatDoNotFitAreCounted)
{
    const Measures k(1920, 1080);
    const double u = k.u;
    const struct {
        int markers, skipped, shown;
    } cases[] = {{30, 0, 8}, {30, 2, 7}, {5, 0, 5}, {8, 0, 8}, {8, 1, 7}};
    for (const auto &c : cases) {
        QVariantMap m = emptyShow();
        QVariantList list;
        for (int i = 0; i < c.markers; ++i)
            list.append(marker("#40c040"));
        m["markers"] = list;
        m["skipped"] = c.skipped;
        const QImage img = draw(m);
        const CueDisplayState s = parseCueDisplayState(m);
        EXPECT_EQ(cueDisplayRowsShown(1920, 1080, s), c.shown) << c.markers << "/" << c.skipped;
        const double top = firstRowTop(k);
        const QColor green(0x40, 0xc0, 0x40);
        for (int i = 0; i < std::min(c.markers, 9); ++i) {
            const QColor dot = at(img, k.m + 0.26 * u, top + i * 1.5 * u + 0.75 * u);
            EXPECT_EQ(colourNear(dot, green), i < c.shown) << c.markers << " row " << i;
        }
        const QRectF moreNotice(k.W - k.m - 12 * u, top - 0.98 * u, 12 * u, u);
        const QColor more = strongest(img, moreNotice);
        EXPECT_EQ(colourNear(more, amber), c.shown < c.markers) << c.markers << "/" << c.skipped;
        if (c.skipped > 0)
            EXPECT_TRUE(colourNear(at(img, k.m + 0.3 * u, k.H - 1.2 * u), amberFill))
                << "skipped notice";
        else
            EXPECT_TRUE(plain(img, {0, k.H - 0.45 * u, k.W, 0.45 * u}));
    }
}

TEST_F(CueDisplay, CountdownBars)
{
    const Measures k(1920, 1080);
    const double u = k.u, x0 = k.m + 1.02 * u, trackW = k.W - k.m - x0;
    const QColor own(0x40, 0xc0, 0x40);
    const struct {
        double frac;
        bool bar;
        QColor atQuarter; // fill or track a quarter along
        QColor atStart;
    } cases[] = {{0.9, true, red, red},
                 {0.5, true, own, own},
                 {0.0005, true, countdownTrack, countdownTrack},
                 {-1, false, background, background}};
    for (const auto &c : cases) {
        QVariantMap m = emptyShow();
        m["markers"] = QVariantList{marker("#40c040", c.frac), marker("#4040c0")};
        const QImage img = draw(m);
        const double t = firstRowTop(k);
        const double barY = t + 1.55 * u + 0.1 * u;
        EXPECT_TRUE(colourNear(at(img, x0 + trackW / 4, barY), c.atQuarter)) << c.frac;
        EXPECT_TRUE(colourNear(at(img, x0 + 0.15 * u, barY), c.atStart)) << c.frac;
        const double next = t + 1.5 * u + (c.bar ? 0.62 * u : 0);
        EXPECT_TRUE(colourNear(at(img, k.m + 0.26 * u, next + 0.75 * u), QColor(0x40, 0x40, 0xc0)))
            << c.frac << ": the row with a bar is taller";
    }
    // With a note the bar moves below it.
    QVariantMap m = emptyShow();
    m["markers"] = QVariantList{marker("#40c040", 0.5, 1e9, false, "from the left")};
    const QImage img = draw(m);
    EXPECT_TRUE(colourNear(at(img, x0 + trackW / 4, firstRowTop(k) + 2.52 * u), own));
}

TEST_F(CueDisplay, ComingActionsAreHighlighted)
{
    const QColor own(0x40, 0xc0, 0x40);
    const struct {
        const char *what;
        bool ticking, past, blink;
        double eta;
        QColor fill;
    } cases[] = {
        {"hot, blink on", true, false, true, 2, over(background, red, 0.45)},
        {"hot, blink off", true, false, false, 2, over(background, red, 0.07)},
        {"not ticking: only near", false, false, true, 2, over(background, own, 0.1)},
        {"near", true, false, true, 8, over(background, own, 0.1)},
        {"far", true, false, true, 30, background},
        {"past", true, true, true, 2, background},
    };
    const Measures k(1920, 1080);
    const double u = k.u;
    for (const auto &c : cases) {
        QVariantMap m = emptyShow();
        m["ticking"] = c.ticking;
        m["blink"] = c.blink;
        m["markers"] = QVariantList{marker("#40c040", -1, c.eta, c.past)};
        const QImage img = draw(m);
        const double t = firstRowTop(k);
        EXPECT_TRUE(colourNear(at(img, k.m - 0.1 * u, t + 0.5 * u), c.fill)) << c.what;
        const QColor dot = at(img, k.m + 0.26 * u, t + 0.75 * u);
        const QColor underDot = c.fill;
        EXPECT_TRUE(colourNear(dot, c.past ? over(underDot, own, 0.45) : own)) << c.what;
    }
}

TEST_F(CueDisplay, UnreadableMarkerColourIsGrey)
{
    QVariantMap m = emptyShow();
    m["markers"] = QVariantList{marker("no such colour")};
    const QImage img = draw(m);
    const Measures k(1920, 1080);
    EXPECT_TRUE(colourNear(at(img, k.m + 0.26 * k.u, firstRowTop(k) + 0.75 * k.u),
                           QColor(0x8a, 0x99, 0xad)));
}

TEST_F(CueDisplay, StaleOverlayBand)
{
    const struct {
        int w, h, rotation, band, stripe;
    } cases[] = {{400, 100, 0, 24, 2},      {1920, 1080, 0, 120, 8},   {1920, 1080, 90, 213, 15},
                 {1920, 1080, 180, 120, 8}, {1080, 1920, 270, 120, 8}, {1920, 1080, -90, 213, 15}};
    for (const auto &c : cases) {
        const QImage img = drawCueDisplayStale(c.w, c.h, c.rotation);
        ASSERT_EQ(img.size(), QSize(c.w, c.h)) << c.rotation;
        // Pixel (x, d) of the upright drawing, d counted down from its top edge, in the result.
        const int r = ((c.rotation % 360) + 360) % 360;
        auto turned = [&](int x, int d) {
            switch (r) {
            case 90:
                return img.pixelColor(c.w - 1 - d, x);
            case 180:
                return img.pixelColor(c.w - 1 - x, c.h - 1 - d);
            case 270:
                return img.pixelColor(d, c.h - 1 - x);
            default:
                return img.pixelColor(x, d);
            }
        };
        const QString tag = QStringLiteral("%1x%2 @%3").arg(c.w).arg(c.h).arg(c.rotation);
        EXPECT_EQ(turned(2, c.band / 2), redFill) << qPrintable(tag);
        EXPECT_EQ(turned(2, c.band - c.stripe - 1), redFill) << qPrintable(tag);
        EXPECT_EQ(turned(2, c.band - c.stripe), red) << qPrintable(tag);
        EXPECT_EQ(turned(2, c.band - 1), red) << qPrintable(tag);
        EXPECT_EQ(turned(2, c.band).alpha(), 0) << qPrintable(tag);
        EXPECT_EQ(turned(5, c.band + 40).alpha(), 0) << qPrintable(tag);
    }
    // The title is red and the call to the operator in the text colour.
    const QImage img = drawCueDisplayStale(1920, 1080, 0);
    EXPECT_TRUE(colourNear(strongest(img, {0, 0, 1920, 0.55 * 120}, redFill), red, 6));
    EXPECT_TRUE(
        colourNear(strongest(img, {0, 0.6 * 120, 1920, 0.3 * 120}, redFill), textColour, 6));
}

} // namespace
