#include "qml/cuepanelrules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace CuePanelRules;

TEST(CuePanelRules, RowsShowByTabAndSearch)
{
    struct Case {
        const char *tab;
        const char *view;
        const char *search;
        const char *name;
        const char *num;
        bool shown;
    };
    const Case cases[] = {
        {"", "", "", "Intro", "01", true},
        {"T2", "", "", "Intro", "01", false},
        {"T2", "T2", "", "Intro", "01", true},
        // The digit 1 finds 01, 10-19, 21 ... and names holding it, nothing else.
        {"", "", "1", "Walk-in", "01", true},
        {"", "", "1", "Walk-in", "12", true},
        {"", "", "1", "Walk-in", "21", true},
        {"", "", "1", "Walk-in", "02", false},
        {"", "", "1", "Act 1", "02", true},
        // Capitals find the same as small letters, and the search is not trimmed.
        {"", "", "INTRO", "intro loop", "03", true},
        {"", "", "intro", "INTRO", "03", true},
        {"", "", "intro ", "intro", "03", false},
        {"", "", "x", "intro", "03", false},
        // A search never shows a row of another tab.
        {"T2", "", "intro", "intro", "01", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cueShown(c.tab, c.view, c.search, c.name, c.num), c.shown)
            << c.tab << "|" << c.view << "|" << c.search << "|" << c.name << "|" << c.num;
}

TEST(CuePanelRules, DragScrollStepsTowardTheNearEdgeWithinBounds)
{
    const ScrollBounds b = scrollBounds(-6, 1000, 8, 10, 300); // min -14, max 704
    EXPECT_DOUBLE_EQ(b.minY, -14);
    EXPECT_DOUBLE_EQ(b.maxY, 704);
    struct Case {
        double pointerY;
        double contentY;
        double next;
    };
    const Case cases[] = {
        {150, 100, 100}, // middle: no scroll
        {33.9, 100, 82}, // within 34 px of the top
        {34, 100, 100},  // exactly 34 px: not within
        {-50, 100, 82},  // above the list
        {10, -5, -14},   // not past the start
        {10, -14, -14},  // at the start
        {267, 100, 118}, // within 34 px of the bottom
        {266, 100, 100}, // exactly 34 px: not within
        {900, 100, 118}, // below the list
        {290, 700, 704}, // not past the end
        {290, 704, 704}, // at the end
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(dragScrollStep(c.pointerY, 300, c.contentY, b), c.next)
            << c.pointerY << " @" << c.contentY;
    // Content shorter than the view cannot scroll at all.
    const ScrollBounds small = scrollBounds(0, 100, 8, 10, 300);
    EXPECT_DOUBLE_EQ(small.maxY, small.minY);
    EXPECT_DOUBLE_EQ(dragScrollStep(299, 300, -8, small), -8);
}

TEST(CuePanelRules, RevealBringsTheLiveRowAndItsSuccessorIntoView)
{
    const ScrollBounds b = scrollBounds(0, 2000, 0, 0, 300); // 0 .. 1700
    struct Case {
        const char *what;
        double liveY, liveH;
        bool hasNext;
        double nextY, nextH;
        double contentY;
        double expectY;
        bool jumped;
    };
    const Case cases[] = {
        {"both visible: no move", 100, 80, true, 180, 80, 0, 0, false},
        {"live below: to the top, next fits", 900, 80, true, 980, 80, 0, 900, true},
        {"live above: to the top", 100, 80, true, 180, 80, 500, 100, true},
        {"next cut off: just enough to show it", 150, 80, true, 230, 100, 0, 30, false},
        {"tall next: live stays wholly visible", 100, 80, true, 180, 400, 0, 100, false},
        {"hidden next never counts as visible", 100, 80, true, 180, 0, 0, 0, false},
        {"last row at the end of the content", 1900, 100, false, 0, 0, 0, 1700, true},
    };
    for (const Case &c : cases) {
        const Reveal r =
            revealLive(c.liveY, c.liveH, c.hasNext, c.nextY, c.nextH, c.contentY, 300, b);
        EXPECT_DOUBLE_EQ(r.contentY, c.expectY) << c.what;
        EXPECT_EQ(r.jumped, c.jumped) << c.what;
        EXPECT_TRUE(rowWhollyVisible(c.liveY, c.liveH, r.contentY, 300)) << c.what;
    }
}

TEST(CuePanelRules, DropSlotFollowsTheDirection)
{
    EXPECT_EQ(dropSlot(2, 4), 5);
    EXPECT_EQ(dropSlot(4, 2), 2);
    EXPECT_EQ(dropSlot(3, 3), -1);
    EXPECT_EQ(dropSlot(-1, 3), -1);
    EXPECT_EQ(dropSlot(3, -1), -1);
}

TEST(CuePanelRules, TabAtXSplitsTheGaps)
{
    const QList<double> w{30, 40, 50}; // buttons at 0-30, 34-74, 78-128
    struct Case {
        double x;
        int tab;
    };
    const Case cases[] = {{-20, 0},  {0, 0},  {31.9, 0}, {32, 1},
                          {75.9, 1}, {76, 2}, {129, 2},  {500, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(tabAtX(w, c.x), c.tab) << c.x;
    // A position without a button takes no room.
    EXPECT_EQ(tabAtX({30, -1, 50}, 40), 2);
    EXPECT_EQ(tabAtX({}, 10), -1);
}

TEST(CuePanelRules, TabWheelMovesHalfAPixelPerUnitWithinTheRow)
{
    EXPECT_DOUBLE_EQ(tabWheelX(100, 2000, 1200, 0, -120), 160);
    EXPECT_DOUBLE_EQ(tabWheelX(100, 2000, 1200, 0, 120), 40);
    EXPECT_DOUBLE_EQ(tabWheelX(100, 2000, 1200, -240, 120), 220); // horizontal wins
    EXPECT_DOUBLE_EQ(tabWheelX(10, 2000, 1200, 0, 120), 0);
    EXPECT_DOUBLE_EQ(tabWheelX(790, 2000, 1200, 0, -120), 800);
    EXPECT_DOUBLE_EQ(tabWheelX(0, 100, 1200, 0, -120), 0);
    EXPECT_TRUE(tabScrollShown(true, 1200, 1201));
    EXPECT_FALSE(tabScrollShown(true, 1200, 1200.5));
    EXPECT_FALSE(tabScrollShown(true, 8, 100));
    EXPECT_FALSE(tabScrollShown(false, 1200, 3000));
}

TEST(CuePanelRules, TypedNumbers)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"2,5", true, 2.5}, {"2.5", true, 2.5},   {" 7s", true, 7},  {"-3", true, -3},
        {"75", true, 75},   {"1,5,5", true, 1.5}, {"abc", false, 0}, {"", false, 0},
        {",5", true, 0.5},  {"1e2x", true, 100},  {"s7", false, 0},  {"+4.", true, 4},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const double v = leadingNumber(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_DOUBLE_EQ(transDurTyped("2,5", 1), 2.5);
    EXPECT_DOUBLE_EQ(transDurTyped("90", 1), 60);
    EXPECT_DOUBLE_EQ(transDurTyped("-2", 1), 0);
    EXPECT_DOUBLE_EQ(transDurTyped("fast", 1.25), 1.25);
    EXPECT_DOUBLE_EQ(transDurTyped("", 1.25), 1.25);
    EXPECT_DOUBLE_EQ(transDurTyped("2s", 1.25), 1.25);
}

TEST(CuePanelRules, DraggedDuration)
{
    bool moved = true;
    EXPECT_DOUBLE_EQ(transDurDragged(1, 3, false, &moved), 1);
    EXPECT_FALSE(moved);
    EXPECT_DOUBLE_EQ(transDurDragged(1, -3, false, &moved), 1);
    EXPECT_FALSE(moved);
    EXPECT_DOUBLE_EQ(transDurDragged(1, 100, false, &moved), 6);
    EXPECT_TRUE(moved);
    // Once begun, a pointer back near the press still sets the value.
    EXPECT_DOUBLE_EQ(transDurDragged(1, 2, true, &moved), 1.1);
    EXPECT_TRUE(moved);
    EXPECT_DOUBLE_EQ(transDurDragged(1, -100, false, &moved), 0);
    EXPECT_DOUBLE_EQ(transDurDragged(50, 400, false, &moved), 60);
}

TEST(CuePanelRules, RowMeasures)
{
    EXPECT_EQ(noteColW(640), 187); // round(492 * 0.38)
    EXPECT_EQ(noteColW(200), 72);
    EXPECT_EQ(noteColW(2000), 210);
    EXPECT_EQ(thumbBoxH(1, 1920, 1080), 65);
    EXPECT_EQ(thumbBoxH(1, 1000, 1000), 88);
    EXPECT_EQ(thumbBoxH(1, 4000, 1000), 40);
    EXPECT_EQ(thumbBoxH(1, 0, 1080), 65);
    EXPECT_EQ(thumbBoxH(2, 1920, 1080), 131);
}
