#include "lighting/pixelgridgenerator.h"
#include "lighting/pixelpatchchecks.h"

#include "pixelprint.h"

#include <gtest/gtest.h>

namespace {

PixelPatch patchWith(int maxUniverses = 64)
{
    PixelPatch p;
    p.maxUniverses = maxUniverses;
    PixelProfile bar4;
    bar4.id = QStringLiteral("bar4");
    bar4.cellsX = 4;
    PixelProfile mono170;
    mono170.id = QStringLiteral("mono170");
    mono170.cellsX = 170;
    mono170.color = int(PixelColorOrder::Mono);
    PixelProfile big;
    big.id = QStringLiteral("big");
    big.cellsX = 170;
    PixelProfile tile16;
    tile16.id = QStringLiteral("tile16");
    tile16.cellsX = 16;
    tile16.cellsY = 16;
    PixelProfile six;
    six.id = QStringLiteral("six");
    six.cellsX = 2;
    PixelProfile tall;
    tall.id = QStringLiteral("tall");
    tall.cellsX = 1;
    tall.cellsY = 3;
    PixelProfile tape;
    tape.id = QStringLiteral("tape");
    tape.freeform = true;
    p.profiles = {bar4, mono170, big, tile16, six, tall, tape};
    return p;
}

PixelGridSpec wall(const char *profile, int countX, int countY = 1)
{
    PixelGridSpec s;
    s.profileId = QString::fromLatin1(profile);
    s.countX = countX;
    s.countY = countY;
    return s;
}

struct Placed
{
    double x;
    double y;
    int rotation;
    int universe;
    int channel;
};

struct LayoutRow
{
    const char *name;
    PixelGridSpec spec;
    QList<Placed> expected;   // in wiring order, numbered from spec.startFixtureId
};

PixelGridSpec snaked(PixelGridSpec s, bool rotate, int corner = 0, bool vertical = false)
{
    s.snake = true;
    s.applyFixtureRotation = rotate;
    s.startCorner = corner;
    s.vertical = vertical;
    return s;
}

PixelGridSpec cornered(PixelGridSpec s, int corner, bool vertical = false)
{
    s.startCorner = corner;
    s.vertical = vertical;
    return s;
}

TEST(PixelGridGenerator, Layouts)
{
    PixelGridSpec turned = wall("tall", 2);
    turned.rotation = -90;
    PixelGridSpec spaced = wall("bar4", 2, 2);
    spaced.stepX = 10;
    spaced.stepY = 2.5;
    spaced.startX = 1;
    spaced.startY = 3;
    spaced.startUniverse = 2;
    spaced.startChannel = 500;
    const LayoutRow rows[] = {
        {"rows", wall("bar4", 4, 3),
         {{0, 0, 0, 0, 1}, {4, 0, 0, 0, 13}, {8, 0, 0, 0, 25}, {12, 0, 0, 0, 37},
          {0, 1, 0, 0, 49}, {4, 1, 0, 0, 61}, {8, 1, 0, 0, 73}, {12, 1, 0, 0, 85},
          {0, 2, 0, 0, 97}, {4, 2, 0, 0, 109}, {8, 2, 0, 0, 121}, {12, 2, 0, 0, 133}}},
        {"snake", snaked(wall("bar4", 4, 3), false),
         {{0, 0, 0, 0, 1}, {4, 0, 0, 0, 13}, {8, 0, 0, 0, 25}, {12, 0, 0, 0, 37},
          {12, 1, 0, 0, 49}, {8, 1, 0, 0, 61}, {4, 1, 0, 0, 73}, {0, 1, 0, 0, 85},
          {0, 2, 0, 0, 97}, {4, 2, 0, 0, 109}, {8, 2, 0, 0, 121}, {12, 2, 0, 0, 133}}},
        {"snake turned", snaked(wall("bar4", 4, 2), true),
         {{0, 0, 0, 0, 1}, {4, 0, 0, 0, 13}, {8, 0, 0, 0, 25}, {12, 0, 0, 0, 37},
          {12, 1, 180, 0, 49}, {8, 1, 180, 0, 61}, {4, 1, 180, 0, 73}, {0, 1, 180, 0, 85}}},
        {"top right", cornered(wall("bar4", 4, 2), int(PixelStartCorner::TopRight)),
         {{12, 0, 0, 0, 1}, {8, 0, 0, 0, 13}, {4, 0, 0, 0, 25}, {0, 0, 0, 0, 37},
          {12, 1, 0, 0, 49}, {8, 1, 0, 0, 61}, {4, 1, 0, 0, 73}, {0, 1, 0, 0, 85}}},
        {"vertical bottom left", cornered(wall("bar4", 2, 3), int(PixelStartCorner::BottomLeft), true),
         {{0, 2, 0, 0, 1}, {0, 1, 0, 0, 13}, {0, 0, 0, 0, 25}, {4, 2, 0, 0, 37}, {4, 1, 0, 0, 49}, {4, 0, 0, 0, 61}}},
        {"bottom right", cornered(wall("bar4", 4, 3), int(PixelStartCorner::BottomRight)),
         {{12, 2, 0, 0, 1}, {8, 2, 0, 0, 13}, {4, 2, 0, 0, 25}, {0, 2, 0, 0, 37},
          {12, 1, 0, 0, 49}, {8, 1, 0, 0, 61}, {4, 1, 0, 0, 73}, {0, 1, 0, 0, 85},
          {12, 0, 0, 0, 97}, {8, 0, 0, 0, 109}, {4, 0, 0, 0, 121}, {0, 0, 0, 0, 133}}},
        {"whole moves", wall("mono170", 4), {{0, 0, 0, 0, 1}, {170, 0, 0, 0, 171}, {340, 0, 0, 0, 341}, {510, 0, 0, 1, 1}}},
        {"turned swaps the steps", turned, {{0, 0, 270, 0, 1}, {3, 0, 270, 0, 10}}},
        {"steps and start", spaced,
         {{1, 3, 0, 2, 500}, {11, 3, 0, 3, 1}, {1, 5.5, 0, 3, 13}, {11, 5.5, 0, 3, 25}}},
    };
    for (const LayoutRow &row : rows) {
        SCOPED_TRACE(row.name);
        QString why = QStringLiteral("stale");
        const QList<PixelFixture> made = generateGrid(patchWith(), row.spec, &why);
        EXPECT_EQ(why, QString());
        ASSERT_EQ(made.size(), row.expected.size());
        for (int k = 0; k < made.size(); ++k) {
            const PixelFixture &f = made[k];
            const Placed &e = row.expected[k];
            EXPECT_EQ(f.fixtureId, row.spec.startFixtureId + k);
            EXPECT_EQ(f.profileId, row.spec.profileId);
            EXPECT_EQ(f.x, e.x) << k;
            EXPECT_EQ(f.y, e.y) << k;
            EXPECT_EQ(f.rotation, e.rotation) << k;
            EXPECT_EQ(f.universe, e.universe) << k;
            EXPECT_EQ(f.startChannel, e.channel) << k;
            EXPECT_EQ(f.cells, 0);
            EXPECT_FALSE(f.flipX || f.flipY || f.locked || f.disabled);
        }
        PixelPatch p = patchWith();
        p.fixtures = made;
        EXPECT_TRUE(checkPatchAddresses(p));
    }
}

TEST(PixelGridGenerator, FortyTwoTwelveChannelFixturesFillAUniverse)
{
    const QList<PixelFixture> made = generateGrid(patchWith(), wall("bar4", 43));
    ASSERT_EQ(made.size(), 43);
    EXPECT_EQ(made[41].universe, 0);
    EXPECT_EQ(made[41].startChannel, 493);
    EXPECT_EQ(made[42].universe, 1);
    EXPECT_EQ(made[42].startChannel, 1);
}

TEST(PixelGridGenerator, SkipsChannelsAlreadyTaken)
{
    PixelPatch p = patchWith();
    PixelFixture taken;
    taken.fixtureId = 1;
    taken.profileId = QStringLiteral("six");
    p.fixtures = {taken};
    PixelGridSpec s = wall("six", 3);
    s.startFixtureId = 2;
    const QList<PixelFixture> made = generateGrid(p, s);
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[0].startChannel, 7);
    EXPECT_EQ(made[1].startChannel, 13);
    EXPECT_EQ(made[2].startChannel, 19);
}

struct RefusalRow
{
    PixelGridSpec spec;
    int maxUniverses;
    const char *problem;
};

PixelGridSpec tweak(PixelGridSpec s, void (*change)(PixelGridSpec &))
{
    change(s);
    return s;
}

TEST(PixelGridGenerator, Refusals)
{
    const RefusalRow rows[] = {
        {wall("nope", 1), 64, "generator: unknown profile 'nope'"},
        {wall("tape", 4), 64,
         "generator: a freeform profile has no fixed size, so a grid of them cannot be laid out automatically"},
        {wall("bar4", 0), 64, "generator: counts must be at least 1"},
        {wall("bar4", 1, -2), 64, "generator: counts must be at least 1"},
        {tweak(wall("bar4", 1), [](PixelGridSpec &s) { s.rotation = 45; }), 64,
         "generator: rotation must be 0, 90, 180 or 270"},
        {tweak(wall("bar4", 1), [](PixelGridSpec &s) { s.startChannel = 513; }), 64,
         "generator: start channel is outside 1..512"},
        {tweak(wall("bar4", 1), [](PixelGridSpec &s) { s.startChannel = 0; }), 64,
         "generator: start channel is outside 1..512"},
        {tweak(wall("bar4", 1), [](PixelGridSpec &s) { s.startUniverse = 8; }), 8,
         "generator: start universe 8 is outside 0..7"},
        {wall("tile16", 1), 64, "generator: one fixture needs 768 channels - more than a universe holds"},
        {wall("bar4", 100), 1, "generator: 100 fixtures x 12 channels do not fit into 1 universes"},
        {wall("big", 69), 64, "generator: 69 fixtures x 510 channels do not fit into 64 universes"},
        {wall("bar4", 100000, 100000), 64, "generator: 10000000000 fixtures x 12 channels do not fit into 64 universes"},
    };
    for (const RefusalRow &row : rows) {
        QString why;
        EXPECT_TRUE(generateGrid(patchWith(row.maxUniverses), row.spec, &why).isEmpty()) << row.problem;
        EXPECT_EQ(why, QString::fromUtf8(row.problem));
    }
}

} // namespace
