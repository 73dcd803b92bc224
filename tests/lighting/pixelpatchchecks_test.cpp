#include "lighting/pixelpatchchecks.h"

#include "pixelprint.h"

#include <gtest/gtest.h>

namespace {

PixelProfile profile(const char *id, int cellsX, int cellsY = 1, PixelColorOrder color = PixelColorOrder::RGB,
                     int bits = 8, bool freeform = false)
{
    PixelProfile p;
    p.id = QString::fromLatin1(id);
    p.cellsX = cellsX;
    p.cellsY = cellsY;
    p.color = int(color);
    p.bits = bits;
    p.freeform = freeform;
    return p;
}

PixelFixture fixture(int id, const char *profileId, int universe = 0, int start = 1, int out = 0)
{
    PixelFixture f;
    f.fixtureId = id;
    f.profileId = QString::fromLatin1(profileId);
    f.universe = universe;
    f.startChannel = start;
    f.out = out;
    return f;
}

PixelPatch basePatch()
{
    PixelPatch p;
    p.profiles = {profile("dot", 1), profile("bar4", 4), profile("big", 170), profile("w16", 1, 1, PixelColorOrder::RGBW, 16),
                  profile("tape", 1, 1, PixelColorOrder::RGB, 8, true), profile("sixteen", 16, 1, PixelColorOrder::Mono)};
    return p;
}

struct ProfileRow
{
    PixelProfile profile;
    const char *problem;
};

PixelProfile with(PixelProfile p, void (*change)(PixelProfile &))
{
    change(p);
    return p;
}

TEST(PixelPatchChecks, Profiles)
{
    const PixelProfile ok = profile("p", 2, 2);
    const ProfileRow rows[] = {
        {ok, ""},
        {with(ok, [](PixelProfile &p) { p.id.clear(); }), "profile has no id"},
        {with(ok, [](PixelProfile &p) { p.bits = 12; }), "profile 'p': bits must be 8 or 16"},
        {with(ok, [](PixelProfile &p) { p.cellsY = 0; }), "profile 'p': cell grid must be at least 1x1"},
        {with(ok, [](PixelProfile &p) { p.gamma = 0; }), "profile 'p': gamma must be positive"},
        {with(ok, [](PixelProfile &p) { p.freeform = true; }),
         "profile 'p': a freeform profile describes ONE cell, so its grid must be 1x1 - the element count belongs to "
         "the fixture"},
        {with(ok, [](PixelProfile &p) { p.filter = int(PixelFilter::None); p.filterX = 0; }), ""},
        {with(ok, [](PixelProfile &p) { p.filterX = 0; }),
         "profile 'p': filter size must be positive - use filter None for a single pixel"},
        {with(ok, [](PixelProfile &p) { p.filterY = 0; }),
         "profile 'p': filter size must be positive - use filter None for a single pixel"},
        {with(ok, [](PixelProfile &p) { p.filterX = 17; }),
         "profile 'p': filter size above 16 cells averages half the wall into one fixture"},
        {with(ok, [](PixelProfile &p) { p.filter = int(PixelFilter::None); p.filterY = 17; }),
         "profile 'p': filter size above 16 cells averages half the wall into one fixture"},
        {with(ok, [](PixelProfile &p) { p.filterX = 16; p.filterY = 16; }), ""},
        {with(ok, [](PixelProfile &p) { p.id = QStringLiteral("a%2b"); p.filterX = 17; }),
         "profile 'a%2b': filter size above 16 cells averages half the wall into one fixture"},
    };
    for (const ProfileRow &row : rows) {
        QString why = QStringLiteral("stale");
        EXPECT_EQ(checkProfile(row.profile, &why), *row.problem == 0);
        EXPECT_EQ(why, QString::fromUtf8(row.problem));
    }
}

struct FixtureRow
{
    PixelFixture fixture;
    const char *problem;
};

PixelFixture withF(PixelFixture f, void (*change)(PixelFixture &))
{
    change(f);
    return f;
}

TEST(PixelPatchChecks, Fixtures)
{
    PixelPatch p = basePatch();
    p.maxUniverses = 8;
    const FixtureRow rows[] = {
        {fixture(1, "bar4"), ""},
        {fixture(1, "nope"), "fixture 1: unknown profile 'nope'"},
        {fixture(2, "bar4", -1), "fixture 2: universe must not be negative"},
        {fixture(3, "bar4", 8), "fixture 3: universe 8 is above the show ceiling of 8"},
        {fixture(3, "bar4", 7), ""},
        {withF(fixture(4, "bar4"), [](PixelFixture &f) { f.rotation = 45; }), "fixture 4: rotation must be 0, 90, 180 or 270"},
        {withF(fixture(4, "bar4"), [](PixelFixture &f) { f.rotation = -90; }), ""},
        {withF(fixture(4, "bar4"), [](PixelFixture &f) { f.rotation = 450; }), ""},
        {fixture(5, "tape"), "fixture 5: freeform profile 'tape' needs an element count on the fixture"},
        {withF(fixture(5, "tape"), [](PixelFixture &f) { f.cells = 60; }), ""},
        {withF(fixture(6, "bar4"), [](PixelFixture &f) { f.cells = 3; }),
         "fixture 6: element count belongs to the fixture only for freeform profiles (profile 'bar4' is not freeform)"},
        {fixture(7, "bar4", 0, 0), "fixture 7: start channel 0 is outside 1..512"},
        {fixture(7, "bar4", 0, 513), "fixture 7: start channel 513 is outside 1..512"},
        {fixture(8, "sixteen", 0, 497), ""},
        {fixture(8, "sixteen", 0, 500),
         "fixture 8 needs 16 channels from 500 - it would cross the end of universe 0, and a fixture lives in ONE "
         "universe"},
        {fixture(9, "big", 2, 100),
         "fixture 9 needs 510 channels from 100 - it would cross the end of universe 2, and a fixture lives in ONE "
         "universe"},
    };
    for (const FixtureRow &row : rows) {
        QString why = QStringLiteral("stale");
        EXPECT_EQ(checkFixture(p, row.fixture, &why), *row.problem == 0) << row.problem;
        EXPECT_EQ(why, QString::fromUtf8(row.problem));
    }
}

struct NodeRow
{
    const char *addr;
    int first;
    int count;
    int skip;
    const char *problem;
};

TEST(PixelPatchChecks, Nodes)
{
    PixelPatch p;
    p.maxUniverses = 8;
    PixelNode a;
    a.name = QStringLiteral("left");
    a.addr = QStringLiteral("10.0.0.1");
    a.uniFirst = 0;
    a.uniCount = 2;
    PixelNode b;
    b.addr = QStringLiteral("10.0.0.2");
    b.uniFirst = 4;
    b.uniCount = 1;
    b.enabled = false;
    p.nodes = {a, b};
    const NodeRow rows[] = {
        {"", 2, 1, -1, "the node needs an address"},
        {"fe80::1", 2, 1, -1, "'fe80::1' is not an IPv4 address"},
        {"10.0.0.999", 2, 1, -1, "'10.0.0.999' is not an IPv4 address"},
        {"10.0.0.9", 2, 0, -1, "a node must take at least one universe"},
        {"10.0.0.9", 6, 3, -1, "universes 6..8 are outside the ceiling 0..7"},
        {"10.0.0.9", -1, 1, -1, "universes -1..-1 are outside the ceiling 0..7"},
        {"10.0.0.9", 1, 2, -1, "universes 1..2 overlap node 'left' (0..1)"},
        {"10.0.0.9", 2, 2, -1, ""},
        {"10.0.0.9", 3, 3, -1, "universes 3..5 overlap node '10.0.0.2' (4..4)"},
        {"10.0.0.9", 0, 3, 0, ""},
        {"10.0.0.9", 0, 5, 0, "universes 0..4 overlap node '10.0.0.2' (4..4)"},
    };
    for (const NodeRow &row : rows) {
        PixelNode n;
        n.addr = QString::fromLatin1(row.addr);
        n.uniFirst = row.first;
        n.uniCount = row.count;
        QString why = QStringLiteral("stale");
        EXPECT_EQ(checkNode(p, n, row.skip, &why), *row.problem == 0) << row.problem;
        EXPECT_EQ(why, QString::fromUtf8(row.problem));
    }
}

struct PatchRow
{
    QList<PixelFixture> fixtures;
    const char *numbers;
    const char *addresses;
};

TEST(PixelPatchChecks, NumbersAndAddresses)
{
    PixelFixture disabled = fixture(1, "bar4");
    disabled.disabled = true;
    const PatchRow rows[] = {
        {{fixture(1, "bar4"), fixture(2, "bar4", 0, 13)}, "", ""},
        {{fixture(1, "bar4"), fixture(1, "bar4", 1)}, "two fixtures are both numbered 1", ""},
        {{fixture(1, "bar4"), fixture(0, "bar4", 1)}, "a fixture has no number (ids start at 1)", ""},
        {{fixture(1, "bar4"), fixture(2, "bar4", 0, 6)}, "", "fixtures 1 and 2 share channel 6 of universe 0"},
        {{fixture(3, "bar4", 2, 500), fixture(4, "dot", 2, 510)}, "", "fixtures 3 and 4 share channel 510 of universe 2"},
        {{fixture(1, "bar4", 0, 1, 0), fixture(2, "bar4", 0, 100, 1)}, "",
         "universe 0 is fed by output 0 (fixture 1) — fixture 2 cannot take it to output 1: one universe belongs to ONE "
         "output, or the two would overwrite each other every frame"},
        {{fixture(1, "bar4", 0, 1, 0), fixture(2, "bar4", 0, 1, 1)}, "",
         "universe 0 is fed by output 0 (fixture 1) — fixture 2 cannot take it to output 1: one universe belongs to ONE "
         "output, or the two would overwrite each other every frame"},
        {{fixture(1, "bar4", 0, 1, 0), fixture(2, "bar4", 1, 1, 1)}, "", ""},
        {{disabled, fixture(2, "dot")}, "", "fixtures 1 and 2 share channel 1 of universe 0"},
        {{fixture(1, "bar4"), fixture(2, "nope")}, "", "fixture 2: unknown profile 'nope'"},
    };
    for (const PatchRow &row : rows) {
        PixelPatch p = basePatch();
        p.fixtures = row.fixtures;
        QString why = QStringLiteral("stale");
        EXPECT_EQ(checkFixtureNumbers(p, &why), *row.numbers == 0);
        EXPECT_EQ(why, QString::fromUtf8(row.numbers));
        EXPECT_EQ(checkPatchAddresses(p, &why), *row.addresses == 0);
        EXPECT_EQ(why, QString::fromUtf8(row.addresses));
    }
}

struct FreeRow
{
    QList<PixelFixture> fixtures;
    int maxUniverses;
    int count;
    bool found;
    int universe;
    int channel;
};

TEST(PixelPatchChecks, FreeAddressSearch)
{
    const FreeRow rows[] = {
        {{}, 64, 12, true, 0, 1},
        {{fixture(1, "bar4")}, 64, 12, true, 0, 13},
        {{fixture(1, "bar4"), fixture(2, "bar4", 0, 13)}, 64, 510, true, 1, 1},
        {{fixture(1, "bar4"), fixture(2, "bar4", 0, 13)}, 64, 488, true, 0, 25},
        {{fixture(1, "bar4", 0, 5)}, 64, 4, true, 0, 1},
        {{fixture(1, "bar4", 0, 4)}, 64, 4, true, 0, 16},
        {{fixture(1, "bar4")}, 64, 513, false, 0, 0},
        {{fixture(1, "bar4")}, 64, 0, false, 0, 0},
        {{fixture(1, "big"), fixture(2, "big", 1)}, 2, 3, false, 0, 0},
        {{fixture(1, "big"), fixture(2, "big", 1)}, 3, 3, true, 2, 1},
        {{fixture(1, "big"), fixture(2, "big", 1)}, 2, 2, true, 0, 511},
    };
    for (const FreeRow &row : rows) {
        PixelPatch p = basePatch();
        p.fixtures = row.fixtures;
        p.maxUniverses = row.maxUniverses;
        int u = -1;
        int c = -1;
        EXPECT_EQ(findFreeAddress(p, row.count, &u, &c), row.found) << row.count;
        if (row.found) {
            EXPECT_EQ(u, row.universe);
            EXPECT_EQ(c, row.channel);
        }
    }
}

} // namespace
