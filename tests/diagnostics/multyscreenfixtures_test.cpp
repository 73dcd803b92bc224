#include "diagnostics/multyscreenfixtures.h"

#include <gtest/gtest.h>

TEST(MultyScreenFixtures, ColourNamesHaveSharpLimits)
{
    struct Case {
        QColor colour;
        const char *name;
    };
    const Case cases[] = {
        {QColor(201, 59, 59), "red"},     {QColor(200, 0, 0), "200,0,0"},
        {QColor(0, 255, 0), "green"},     {QColor(59, 59, 201), "blue"},
        {QColor(19, 19, 19), "black"},    {QColor(20, 20, 20), "20,20,20"},
        {QColor(201, 201, 201), "white"}, {QColor(255, 255, 0), "255,255,0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MultyScreenFixtures::colorName(c.colour).toStdString(), c.name);
}

TEST(MultyScreenFixtures, ParameterListsAndGridSizes)
{
    const QList<double> cols = MultyScreenFixtures::multyscreenCols({{21, 2}, {4, 5}, {21, 1}});
    ASSERT_EQ(cols.size(), 44);
    EXPECT_EQ(cols[0], 1);
    EXPECT_EQ(cols[3], 0.1);
    EXPECT_EQ(cols[4], 5) << "an override replaces a default";
    EXPECT_EQ(cols[21], 1) << "the later override wins";
    EXPECT_EQ(cols[35], 1);
    EXPECT_EQ(cols[36], 0);

    struct Case {
        int columns, rows;
        size_t cells;
    };
    for (const Case c : {Case{0, 1, 1}, Case{1, 3, 3}, Case{100, 1, 64}, Case{3, 2, 6}})
        EXPECT_EQ(MultyScreenFixtures::multyscreenCells(c.columns, c.rows, 0, 1, 1, 0, 0, 2).size(),
                  c.cells)
            << c.columns << "x" << c.rows;
}
