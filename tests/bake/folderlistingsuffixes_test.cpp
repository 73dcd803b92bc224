#include "bake/folderlistingsuffixes.h"

#include <gtest/gtest.h>

TEST(FolderListingSuffixes, LowerCaseSuffixesOfEachList)
{
    EXPECT_TRUE(listImageExtensions.contains(QStringLiteral("JPG").toLower()));
    EXPECT_FALSE(listImageExtensions.contains(QStringLiteral("mxf")));
    EXPECT_FALSE(listVideoExtensions.contains(QStringLiteral("mxf")));
    EXPECT_EQ(listImageExtensions.size(), 8);
    EXPECT_EQ(listVideoExtensions.size(), 13);
}
