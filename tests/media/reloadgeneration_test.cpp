#include "reloadgenerationcases.h"

#include "media/reloadgeneration.h"

#include <gtest/gtest.h>

TEST(ReloadGeneration, OnlyTheLastTagWithDigitsIsCut)
{
    for (const ReloadGenerationCase &row : reloadGenerationCases)
        EXPECT_EQ(stripReloadGeneration(QString::fromUtf8(row.reference)),
                  QString::fromUtf8(row.file))
            << row.reference;
}
