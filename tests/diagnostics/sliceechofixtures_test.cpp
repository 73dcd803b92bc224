#include "diagnostics/sliceechofixtures.h"

#include <QVariantList>

#include <gtest/gtest.h>

namespace
{

// An op packing the given shapes (left, top of each; right and bottom do not matter).
QVariantMap opWithShapes(const QList<std::pair<double, double>> &shapes, int count = -1)
{
    QVariantList cols;
    for (int i = 0; i < 28; ++i)
        cols.append(0.0);
    cols[24] = count < 0 ? double(shapes.size()) : double(count);
    for (const auto &[left, top] : shapes)
        cols << left << top << 1.0 << 1.0;
    return {{"t", 49}, {"cols", cols}};
}

} // namespace

TEST(SliceEchoFixtures, ShapeLettersAndTheirSet)
{
    EXPECT_EQ(SliceEchoFixtures::strobeSlotLetters(opWithShapes({})), QString());
    EXPECT_EQ(
        SliceEchoFixtures::strobeSlotLetters(opWithShapes({{0.55, 0.2}, {0.1, 0.7}, {0.1, 0.2}})),
        QStringLiteral("ABC"));
    // Only 16 shapes are read, and a missing column reads 0 (an A).
    QList<std::pair<double, double>> many(17, {0.55, 0.2});
    many[16] = {0.1, 0.2};
    EXPECT_EQ(SliceEchoFixtures::strobeSlotLetters(opWithShapes(many)), QString(16, 'B'));
    EXPECT_EQ(SliceEchoFixtures::strobeSlotLetters(opWithShapes({}, 2)), QStringLiteral("AA"));

    struct Case {
        const char *text;
        bool abc;
    };
    for (const Case c : {Case{"CAB", true}, Case{"ABC", true}, Case{"AB", false},
                         Case{"AABC", false}, Case{"ABB", false}})
        EXPECT_EQ(SliceEchoFixtures::lettersAreABC(QLatin1String(c.text)), c.abc) << c.text;
}
