#include "effects/effectopbuilder.h"
#include "effects/isfop.h"
#include "effecttestkit.h"
#include "engine/effectentry.h"

#include <gtest/gtest.h>

using effecttest::buildMap;

// Without a shader library no "isf:" key resolves, so no entry of that kind yields an operation.
TEST(IsfOp, NoShaderLibraryMeansNoOperation)
{
    const QList<EffectEntry> entries = EffectEntry::parseList(QStringLiteral(
        R"([{"type":"isf:"},{"type":"isf:anything","params":{"amount":{"v":50}}},
            {"type":"isf:0"},{"type":"isf:#Tunnel"}])"));
    ASSERT_EQ(entries.size(), 4);
    for (const EffectEntry &entry : entries) {
        SCOPED_TRACE(entry.type.toStdString());
        QVariantMap out{{QStringLiteral("keep"), 1}};
        EXPECT_FALSE(buildMap(buildIsfOp, entry, 0.0, out));
        EXPECT_FALSE(buildMap(buildEffectOps, entry, 0.0, out));
        EXPECT_EQ(out, (QVariantMap{{QStringLiteral("keep"), 1}}));
    }
}
