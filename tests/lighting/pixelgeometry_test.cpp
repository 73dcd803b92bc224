#include "lighting/pixelpatch.h"

#include <gtest/gtest.h>

namespace {

PixelPatch gridPatch()
{
    PixelPatch p;
    PixelProfile g;
    g.id = QStringLiteral("grid2");
    g.cellsX = 2;
    g.cellsY = 2;
    PixelProfile s = g;
    s.id = QStringLiteral("grid2s");
    s.snakeCells = true;
    PixelProfile wide = g;
    wide.id = QStringLiteral("wide");
    wide.cellsX = 3;
    PixelProfile tape;
    tape.id = QStringLiteral("tape");
    tape.freeform = true;
    PixelProfile w16;
    w16.id = QStringLiteral("w16");
    w16.color = int(PixelColorOrder::RGBW);
    w16.bits = 16;
    p.profiles = {g, s, wide, tape, w16};
    return p;
}

struct CellRow
{
    const char *profile;
    int rotation;
    bool flipX;
    bool flipY;
    double x;
    double y;
    int cells;
    QList<QPointF> expected;   // cell i at expected[i]
};

TEST(PixelGeometry, CellPositions)
{
    const CellRow rows[] = {
        {"grid2", 0, false, false, 0, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"grid2", 90, false, false, 0, 0, 0, {{1, 0}, {1, 1}, {0, 0}, {0, 1}}},
        {"grid2", -270, false, false, 0, 0, 0, {{1, 0}, {1, 1}, {0, 0}, {0, 1}}},
        {"grid2", 180, false, false, 0, 0, 0, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {"grid2", 270, false, false, 0, 0, 0, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}},
        {"grid2", 0, true, false, 0, 0, 0, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
        {"grid2", 0, false, true, 0, 0, 0, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}},
        {"grid2", 0, false, false, 10, 4, 0, {{10, 4}, {11, 4}, {10, 5}, {11, 5}}},
        {"grid2s", 0, false, false, 0, 0, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        // 3 x 2 turned 90: its box is 2 wide and 3 high, the first cell in the top-right corner.
        {"wide", 90, false, false, 0, 0, 0, {{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}}},
        {"wide", 270, false, false, 0.5, 0, 0, {{0.5, 2}, {0.5, 1}, {0.5, 0}, {1.5, 2}, {1.5, 1}, {1.5, 0}}},
        {"tape", 0, false, false, 0, 0, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"tape", 90, false, false, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}}},
    };
    for (const CellRow &row : rows) {
        SCOPED_TRACE(testing::Message() << row.profile << " r" << row.rotation);
        PixelPatch p = gridPatch();
        PixelFixture f;
        f.profileId = QString::fromLatin1(row.profile);
        f.rotation = row.rotation;
        f.flipX = row.flipX;
        f.flipY = row.flipY;
        f.x = row.x;
        f.y = row.y;
        f.cells = row.cells;
        ASSERT_EQ(p.cellCount(f), row.expected.size());
        for (int i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(p.cellPosition(f, i), row.expected[i]) << "cell " << i;
        EXPECT_EQ(p.cellPosition(f, int(row.expected.size())), QPointF(0, 0));
        EXPECT_EQ(p.cellPosition(f, -1), QPointF(0, 0));
    }
}

TEST(PixelGeometry, FreeformCounts)
{
    PixelPatch p = gridPatch();
    PixelFixture f;
    f.profileId = QStringLiteral("tape");
    f.cells = 60;
    EXPECT_EQ(p.cellCount(f), 60);
    EXPECT_EQ(p.footprint(f), 180);
    EXPECT_EQ(p.cellPosition(f, 59), QPointF(59, 0));
    f.cells = 0;
    EXPECT_EQ(p.cellCount(f), 1);
}

TEST(PixelGeometry, CellChannels)
{
    PixelPatch p = gridPatch();
    PixelFixture f;
    f.profileId = QStringLiteral("w16");
    f.universe = 1;
    f.startChannel = 5;
    EXPECT_EQ(p.cellChannels(f, 0), (QList<int>{516, 517, 518, 519, 520, 521, 522, 523}));
    EXPECT_TRUE(p.cellChannels(f, 1).isEmpty());
    EXPECT_EQ(p.cellPosition(f, 1), QPointF(0, 0));
    PixelFixture g;
    g.profileId = QStringLiteral("grid2");
    g.rotation = 90;
    g.startChannel = 10;
    // Rotation moves cells, never their channels.
    EXPECT_EQ(p.cellChannels(g, 2), (QList<int>{15, 16, 17}));
}

TEST(PixelGeometry, BoundsPerOutput)
{
    PixelPatch p = gridPatch();
    PixelFixture a;
    a.fixtureId = 1;
    a.profileId = QStringLiteral("grid2");
    PixelFixture b = a;
    b.fixtureId = 2;
    b.x = 100;
    b.y = 50;
    b.out = 1;
    b.disabled = true;
    PixelFixture lost = a;
    lost.fixtureId = 3;
    lost.profileId = QStringLiteral("gone");
    lost.x = 500;
    p.fixtures = {a, b, lost};
    const PixelBounds zero = p.boundsFor(0);
    EXPECT_TRUE(zero.any);
    EXPECT_EQ(zero.rect, QRectF(0, 0, 2, 2));
    EXPECT_EQ(p.boundsFor(1).rect, QRectF(100, 50, 2, 2));
    EXPECT_EQ(p.boundsFor(-1).rect, QRectF(0, 0, 102, 52));
    const PixelBounds none = p.boundsFor(2);
    EXPECT_FALSE(none.any);
    EXPECT_EQ(none.rect, QRectF());
}

TEST(PixelGeometry, NodeRouting)
{
    PixelPatch p;
    PixelNode left;
    left.addr = QStringLiteral("10.0.0.11");
    left.uniFirst = 0;
    left.uniCount = 4;
    PixelNode right;
    right.addr = QStringLiteral("10.0.0.12");
    right.uniFirst = 4;
    right.uniCount = 2;
    right.enabled = false;
    p.nodes = {left, right};
    EXPECT_EQ(p.targetFor(0), QStringLiteral("10.0.0.11"));
    EXPECT_EQ(p.targetFor(3), QStringLiteral("10.0.0.11"));
    EXPECT_EQ(p.targetFor(4), QString());
    EXPECT_EQ(p.targetFor(9), QString());
    const QMap<int, QString> targets = p.universeTargets();
    EXPECT_EQ(targets.keys(), (QList<int>{0, 1, 2, 3}));
}

TEST(PixelGeometry, CopiesShareListsUntilWritten)
{
    PixelPatch p = gridPatch();
    const PixelPatch snapshot = p;
    EXPECT_EQ(p.profiles.constData(), snapshot.profiles.constData());
    p.profiles[0].gamma = 1.0;
    EXPECT_NE(p.profiles.constData(), snapshot.profiles.constData());
    EXPECT_EQ(snapshot.profiles[0].gamma, 2.5);
}

} // namespace
