#include "engine/decklayerblock.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

QList<double> slotNumbers(double fill = 0.0)
{
    return QList<double>(kDeckSlotSize, fill);
}

TEST(DeckLayerBlock, SlotCountFollowsWholeSlotsAndMissingSourcesAreEmpty)
{
    struct Case {
        const char *name;
        int numbers;
        int sources;
        int slotTotal;
        QString lastSource;
    };
    const Case cases[] = {
        {"empty block", 0, 0, 0, QString()},
        {"35 numbers, one source", 35, 1, 1, QStringLiteral("src0")},
        {"68 numbers, one source", 68, 1, 2, QString()},
        {"33 numbers", 33, 1, 0, QString()},
    };
    for (const Case &c : cases) {
        DeckLayerBlock block;
        block.packed = QList<double>(c.numbers, 1.0);
        for (int i = 0; i < c.sources; ++i)
            block.srcs.append(QStringLiteral("src%1").arg(i));
        EXPECT_EQ(block.slotCount(), c.slotTotal) << c.name;
        // The records a deck command keeps: one per whole slot, read like slotAt.
        const QList<DeckSlot> records = DeckLayerBlock::slotsOf(block.packed);
        ASSERT_EQ(records.size(), c.slotTotal) << c.name;
        for (int i = 0; i < c.slotTotal; ++i)
            EXPECT_EQ(records[i].blend, block.slot(i).blend) << c.name;
        if (c.slotTotal > 0) {
            EXPECT_EQ(block.source(c.slotTotal - 1), c.lastSource) << c.name;
        }
    }
}

TEST(DeckLayerBlock, PackedNumbersKeepTheirPositions)
{
    DeckSlot s;
    s.px = 100;
    s.py = 200;
    s.sx = 50;
    s.sy = 60;
    s.op = 70;
    s.rot = 15;
    s.ax = 25;
    s.ay = 75;
    s.blend = BlendScreen;
    s.vis = false;
    s.clipStart = 3;
    s.clipLen = 4;
    s.sourceIn = 1.5;
    s.adj = true;
    s.fxIndex = 2;
    s.loop = false;
    s.speed = -0.5;
    s.crop[0] = 0.1;
    s.crop[3] = 0.4;
    s.feather[1] = 0.2;
    s.cornerPin[0] = -0.25;
    s.cornerPin[7] = 0.5;
    s.ghostLink = 3;

    QList<double> packed;
    s.appendTo(packed);
    ASSERT_EQ(packed.size(), kDeckSlotSize);
    const std::pair<int, double> expected[] = {
        {SlotPx, 100},       {SlotPy, 200},    {SlotSx, 50},       {SlotSy, 60},
        {SlotOp, 70},        {SlotRot, 15},    {SlotAx, 25},       {SlotAy, 75},
        {SlotBlend, 2},      {SlotVis, 0},     {SlotClipStart, 3}, {SlotClipLen, 4},
        {SlotSourceIn, 1.5}, {SlotAdj, 1},     {SlotFxIndex, 2},   {SlotLoop, 0},
        {SlotSpeed, -0.5},   {SlotCropL, 0.1}, {SlotCropB, 0.4},   {SlotFeaT, 0.2},
        {SlotCp0x, -0.25},   {SlotCp3y, 0.5},  {SlotGhostLink, 3}, {SlotCropT, 0},
    };
    for (const auto &[index, value] : expected)
        EXPECT_DOUBLE_EQ(packed.at(index), value) << "index " << index;

    const DeckSlot back = DeckLayerBlock::slotAt(packed, 0);
    EXPECT_EQ(back.parentIndex(), 2);
    EXPECT_TRUE(back.cornerPinOn());
    EXPECT_DOUBLE_EQ(back.speed, -0.5);
    EXPECT_EQ(back.blend, BlendScreen);
    EXPECT_FALSE(back.vis);
    EXPECT_TRUE(back.adj);
}

TEST(DeckLayerBlock, ReadingFlagsAndIntegersIsLenient)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        int index;
        double value;
        bool vis;
        int fxIndex;
        int blend;
        int parent;
        double speed;
    };
    const Case cases[] = {
        {"vis 0 is off", SlotVis, 0.0, false, 0, 0, -1, 0.0},
        {"vis 0.5 is on", SlotVis, 0.5, true, 0, 0, -1, 0.0},
        {"vis NaN is on", SlotVis, nan, true, 0, 0, -1, 0.0},
        {"fxIndex -1 none", SlotFxIndex, -1.0, false, -1, 0, -1, 0.0},
        {"fxIndex NaN none", SlotFxIndex, nan, false, -1, 0, -1, 0.0},
        {"fxIndex 1.9 truncates", SlotFxIndex, 1.9, false, 1, 0, -1, 0.0},
        {"blend 3.7 truncates", SlotBlend, 3.7, false, 0, 3, -1, 0.0},
        {"blend inf reads normal", SlotBlend, std::numeric_limits<double>::infinity(), false, 0, 0,
         -1, 0.0},
        {"ghostLink 0 top level", SlotGhostLink, 0.0, false, 0, 0, -1, 0.0},
        {"ghostLink 3 parent 2", SlotGhostLink, 3.0, false, 0, 0, 2, 0.0},
        {"ghostLink NaN top level", SlotGhostLink, nan, false, 0, 0, -1, 0.0},
        {"speed 0 reads 1", SlotSpeed, 0.0, false, 0, 0, -1, 1.0},
        {"speed -2 plays backwards", SlotSpeed, -2.0, false, 0, 0, -1, -2.0},
    };
    for (const Case &c : cases) {
        QList<double> packed = slotNumbers();
        packed[c.index] = c.value;
        const DeckSlot s = DeckLayerBlock::slotAt(packed, 0);
        if (c.index == SlotVis) {
            EXPECT_EQ(s.vis, c.vis) << c.name;
        }
        if (c.index == SlotFxIndex) {
            EXPECT_EQ(s.fxIndex, c.fxIndex) << c.name;
        }
        if (c.index == SlotBlend) {
            EXPECT_EQ(s.blend, c.blend) << c.name;
        }
        if (c.index == SlotGhostLink) {
            EXPECT_EQ(s.parentIndex(), c.parent) << c.name;
        }
        if (c.index == SlotSpeed) {
            EXPECT_DOUBLE_EQ(s.speed, c.speed) << c.name;
        }
    }
}

TEST(DeckLayerBlock, FxIndexOutsideTheListMeansNoEntry)
{
    DeckFxEntry titled;
    titled.texts.append(TitleRecord{QJsonObject{{"str", "a"}}});
    DeckFxEntry proxy;
    proxy.pxOk = true;
    const QList<DeckFxEntry> fx{titled, proxy};
    const int indexes[] = {-1, 0, 1, 2, 3};
    const int found[] = {-1, 0, 1, -1, -1};
    for (int i = 0; i < 5; ++i) {
        DeckFxEntry entry;
        entry.split = QStringLiteral("stale");
        EXPECT_EQ(DeckLayerBlock::fxEntryAt(fx, indexes[i], &entry), found[i] >= 0) << indexes[i];
        EXPECT_EQ(entry, found[i] >= 0 ? fx[found[i]] : DeckFxEntry()) << indexes[i];
    }
}

TEST(DeckLayerBlock, CornerPinIsOnOnlyWhenANumberIsNotZero)
{
    DeckSlot s;
    EXPECT_FALSE(s.cornerPinOn());
    s.cornerPin[5] = 0.001;
    EXPECT_TRUE(s.cornerPinOn());
}

TEST(DeckLayerBlock, InsideClipWindow)
{
    struct Case {
        double start, len, pos;
        bool inside;
    };
    const Case cases[] = {
        {5, 0, -100, true}, {5, -1, 3, true},     {5, 10, 4.999, false},
        {5, 10, 5, true},   {5, 10, 14.99, true}, {5, 10, 15, false},
    };
    for (const Case &c : cases) {
        DeckSlot s;
        s.clipStart = c.start;
        s.clipLen = c.len;
        EXPECT_EQ(s.insideClip(c.pos), c.inside) << c.start << " " << c.len << " " << c.pos;
    }
}

TEST(DeckLayerBlock, AppendSlotWiresTheFxEntryAndKeepsUtf8Sources)
{
    DeckLayerBlock block;
    DeckSlot a;
    block.appendSlot(a, QStringLiteral("/media/Ünïcødé clip.mov"));
    DeckFxEntry proxy;
    proxy.pxOk = true;
    block.appendSlot(a, QString(), proxy);
    ASSERT_EQ(block.slotCount(), 2);
    EXPECT_EQ(block.slot(0).fxIndex, -1);
    EXPECT_EQ(block.slot(1).fxIndex, 0);
    DeckFxEntry entry;
    EXPECT_TRUE(block.fxEntry(1, &entry));
    EXPECT_TRUE(entry.pxOk);
    EXPECT_FALSE(block.fxEntry(0, &entry));

    const QList<QByteArray> utf8{block.srcs.at(0).toUtf8()};
    EXPECT_EQ(QString::fromUtf8(DeckLayerBlock::sourceAt(utf8, 0)), block.srcs.at(0));
    EXPECT_TRUE(DeckLayerBlock::sourceAt(utf8, 1).isEmpty());
}

} // namespace
