#include "engine/effectopcode.h"

#include <QFile>

#include <gtest/gtest.h>

// The shaders take their modes from the generated resource; a build that packed an older copy of
// it would hand them other numbers than the code that runs the ops.
TEST(EffectOpCode, ShaderResourceHoldsTheTableOfThisBuild)
{
    QFile file(QStringLiteral(":/engine/shaders/fxopcodes.glsl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), effectOpGlslDefines());
}
