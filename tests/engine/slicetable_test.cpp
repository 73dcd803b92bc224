#include "engine/compositorengine.h"
#include "engine/slicetable.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <limits>

namespace {

// The interface's road into the tables: the surface reads the maps, the tables keep what has an
// area.
void setSliceMaps(const QVariantList &rects)
{
    CompositorEngine().setSliceRects(rects);
}
void setGroupMaps(const QVariantList &groups)
{
    CompositorEngine().setScreenGroups(groups);
}

QVariantMap rect(const QString &sid, QVariant x, QVariant y, QVariant w, QVariant h)
{
    QVariantMap m{{"sid", sid}, {"name", sid + "-name"}, {"x", x}, {"y", y}};
    if (w.isValid())
        m["w"] = w;
    if (h.isValid())
        m["h"] = h;
    return m;
}

} // namespace

TEST(SliceTable, KeepsOnlyRectanglesWithAreaInOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    setSliceMaps({
        QVariantMap{{"sid", "A"}, {"name", "Left"}, {"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}},
        rect("zeroW", 0.0, 0.0, 0.0, 0.5),
        rect("negH", 0.0, 0.0, 0.5, -0.1),
        rect("noW", 0.0, 0.0, QVariant(), 0.5),
        rect("nanW", 0.0, 0.0, nan, 0.5),
        QVariant(42), // not a map
        QVariantMap{{"sid", "B"}, {"name", "Right"}, {"x", 0.55}, {"y", 0.2}, {"w", 0.35}, {"h", 0.5}},
        rect("", 0.0, 0.0, 1.0, 1.0), // an empty id stays
    });
    const QList<SliceRect> r = SliceTable::sliceRects();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].sid, "A");
    EXPECT_EQ(r[0].name, "Left");
    EXPECT_EQ(r[1].sid, "B");
    EXPECT_DOUBLE_EQ(r[1].x0, 0.55);
    EXPECT_DOUBLE_EQ(r[1].y0, 0.20);
    EXPECT_DOUBLE_EQ(r[1].x1, 0.90);
    EXPECT_DOUBLE_EQ(r[1].y1, 0.70);
    EXPECT_TRUE(r[2].sid.isEmpty());

    // A second call replaces the table whole; an empty list empties it.
    setSliceMaps({rect("C", 0.0, 0.0, 0.5, 0.5)});
    ASSERT_EQ(SliceTable::sliceRects().size(), 1);
    EXPECT_EQ(SliceTable::sliceRects()[0].sid, "C");
    setSliceMaps({});
    EXPECT_TRUE(SliceTable::sliceRects().isEmpty());
}

TEST(SliceTable, GroupsNeedAnIdAndMembers)
{
    setGroupMaps({
        QVariantMap{{"gid", "G1"}, {"name", "Left+Below"}, {"members", QStringList{"A", "C"}}},
        QVariantMap{{"gid", ""}, {"members", QStringList{"A"}}},
        QVariantMap{{"gid", "G2"}, {"members", QStringList{}}},
        QVariantMap{{"gid", "G3"}, {"members", QVariantList{"X"}}},
    });
    const QList<ScreenGroup> g = SliceTable::screenGroups();
    ASSERT_EQ(g.size(), 2);
    EXPECT_EQ(g[0].gid, "G1");
    EXPECT_EQ(g[0].members, (QStringList{"A", "C"}));
    EXPECT_EQ(g[1].members, (QStringList{"X"}));
}
