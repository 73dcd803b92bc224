#include "qml/windowtools.h"

#include <gtest/gtest.h>

#include <QDateTime>

TEST(WindowTools, ObjWithoutCopiesAndLeavesTheOriginal)
{
    struct Case
    {
        QVariantMap in;
        QString key;
        QVariantMap out;
    };
    const Case cases[] = {
        {{{"a", 1}, {"b", 2}}, "b", {{"a", 1}}},
        {{{"a", 1}}, "z", {{"a", 1}}},
        {{}, "a", {}},
        {{{"1", "x"}, {"10", "y"}}, "1", {{"10", "y"}}},
    };
    for (const Case &c : cases) {
        const QVariantMap before = c.in;
        EXPECT_EQ(WindowTools::objWithout(c.in, c.key), c.out) << qPrintable(c.key);
        EXPECT_EQ(c.in, before);
    }
}

TEST(WindowTools, ShowLogLines)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case
    {
        const char *what;
        const char *detail;
        double clock;
        const char *line;
    };
    const Case cases[] = {
        {"GO", "cue 001  \"Intro\"", 0, "2026-03-04 05:06:07  GO  cue 001  \"Intro\""},
        {"STOP ALL", "", 0, "2026-03-04 05:06:07  STOP ALL"},
        {"BLACKOUT ON", "", 3725.9, "2026-03-04 05:06:07  BLACKOUT ON  [SHOW 01:02:05]"},
        {"MEDIA", "\"a.mp4\" changed on disk while on air", 0.5,
         "2026-03-04 05:06:07  MEDIA  \"a.mp4\" changed on disk while on air  [SHOW 00:00:00]"},
        {"CLOCK", "x", 100 * 3600.0 + 1, "2026-03-04 05:06:07  CLOCK  x  [SHOW 100:00:01]"},
        {"CLOCK", "", -3, "2026-03-04 05:06:07  CLOCK"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowTools::showLogLineAt(at, c.what, c.detail, c.clock), QString(c.line));
}

TEST(WindowTools, MediaBasePath)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/m/a.mp4#g12", "/m/a.mp4"}, {"/m/a.mp4#g", "/m/a.mp4#g"}, {"#g3", "#g3"},
        {"/m/a.mp4#g1x", "/m/a.mp4#g1x"}, {"/m/a#g2.mp4", "/m/a#g2.mp4"}, {"", ""}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(WindowTools::mediaBasePath(in), QString(out)) << in;
}

TEST(WindowTools, SyncReceiverLabel)
{
    const auto peers = [](std::initializer_list<QVariant> roles) {
        QVariantList list;
        for (const QVariant &role : roles)
            list.append(role.isValid() ? QVariantMap{{QStringLiteral("role"), role}} : QVariantMap{});
        return QVariant(list);
    };
    struct Case
    {
        QVariant peers;
        const char *label;
    };
    const Case cases[] = {
        {QVariant(), "SYNC"},
        {peers({}), "SYNC"},
        {peers({0, 1, QVariant()}), "SYNC"},
        {peers({2}), "BACKUP"},
        {peers({2, 2}), "2 BACKUPS"},
        {peers({3}), "NODE"},
        {peers({3, 3, 3, 1}), "3 NODES"},
        {peers({3, 2, 3, 3}), "BACKUP + 3 NODES"},
        {peers({2, 2, 3}), "2 BACKUPS + NODE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowTools::syncRecvLabel(c.peers), QLatin1String(c.label)) << c.label;
}

TEST(WindowTools, PathInDir)
{
    struct Case
    {
        const char *path;
        const char *dir;
        bool inside;
    };
    const Case cases[] = {
        {R"(C:\Shows\Gig\media\a.mp4)", "c:/shows/gig/", true},
        {"/shows/gig/a.mp4", "/shows/gig", true},
        {"/shows/gig", "/shows/gig", false},
        {"/shows/showreel/a.mp4", "/shows/show", false},
        {"/a.mp4", "", false},
        {"/a.mp4", "///", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowTools::pathInDir(QString::fromUtf8(c.path), QString::fromUtf8(c.dir)),
                  c.inside)
            << c.path << " in " << c.dir;
}

TEST(WindowTools, HueSliceBoundsAndSnapshotCount)
{
    EXPECT_EQ(WindowTools::nameHue("abc"), 234);
    EXPECT_EQ(WindowTools::nameHue(""), 0);
    EXPECT_EQ(WindowTools::hueColor("abc", 0.5, 0.42), WindowTools::hueColor("abc", 0.5, 0.42));
    EXPECT_EQ(WindowTools::hueColor("abc", 1, 1).hue(), 234);
    EXPECT_DOUBLE_EQ(WindowTools::mapLo(400), -200);
    EXPECT_DOUBLE_EQ(WindowTools::mapHi(1920, 400), 2120);

    EXPECT_EQ(WindowTools::cueSnapCount(R"([{"a":1},{"adj":true},{"adj":0},{"adj":""}])"), 3);
    EXPECT_EQ(WindowTools::cueSnapCount("not json"), 0);
    EXPECT_EQ(WindowTools::cueSnapCount("{}"), 0);
}

TEST(WindowTools, ShowClockStep)
{
    const double dt = 0.04;
    struct Case
    {
        const char *name;
        ShowClockInput in;
        ShowClockOutput out;
    };
    auto base = [&] {
        ShowClockInput in;
        in.clock = 10;
        in.nowMs = 100000;
        in.fpsDt = dt;
        return in;
    };
    auto with = [&](auto f) {
        ShowClockInput in = base();
        f(in);
        return in;
    };
    const Case cases[] = {
        {"local time", with([](auto &i) { i.local = true; i.localSeconds = 3600.5; i.wallMarkMs = 5; }),
         {3600.5, 0}},
        {"locked timecode", with([](auto &i) { i.tcChase = true; i.readerState = 2; i.extSeconds = 42; }),
         {42, 0}},
        {"no timecode holds", with([](auto &i) { i.tcChase = true; i.wallMarkMs = 99000; }), {10, 0}},
        {"stopped clock holds", with([](auto &i) { i.wallMarkMs = 99000; }), {10, 0}},
        {"first tick is one frame", with([](auto &i) { i.clockRun = true; }), {10 + dt, 100000}},
        {"running by the wall", with([](auto &i) { i.clockRun = true; i.wallMarkMs = 99900; }),
         {10.1, 100000}},
        {"freewheel by the wall", with([](auto &i) { i.tcChase = true; i.readerState = 1; i.wallMarkMs = 99960; }),
         {10.04, 100000}},
        {"2 s jump is one frame", with([](auto &i) { i.clockRun = true; i.wallMarkMs = 98000; }),
         {10 + dt, 100000}},
        {"backwards is nothing", with([](auto &i) { i.clockRun = true; i.wallMarkMs = 100500; }),
         {10, 100000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ShowClockOutput out = WindowTools::advanceShowClock(c.in);
        EXPECT_NEAR(out.clock, c.out.clock, 1e-9);
        EXPECT_DOUBLE_EQ(out.wallMarkMs, c.out.wallMarkMs);
    }
}

TEST(WindowTools, HangWatchLines)
{
    struct Case
    {
        double now, last;
        bool diag;
        QStringList lines;
    };
    const Case cases[] = {
        {5000, 0, true, {}},
        {10'000, 7'000, false, {"[hangwatch] GUI thread stalled 3000ms (recovered) tab=SHOW"}},
        {10'000, 9'850, false, {}},
        {10'000, 9'850, true, {"[stall] GUI gap 150ms tab=SHOW"}},
        {10'000, 9'900, true, {}},
        {10'000, 7'000, true,
         {"[hangwatch] GUI thread stalled 3000ms (recovered) tab=SHOW", "[stall] GUI gap 3000ms tab=SHOW"}},
        {10'000, 8'000, false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowTools::hangWatchLines(c.now, c.last, c.diag, "SHOW"), c.lines)
            << c.now - c.last << " diag " << c.diag;
}
