#include "effects/effectopbuilder.h"
#include "engine/compositorengine.h"
#include "engine/deckcomposer.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

// The engine reaches the effect compiler only through the composer's services, as start-up
// installs them.
class BuildFxOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = DeckComposer::services();
        DeckComposerServices services = m_saved;
        services.buildEffectOps = &buildEffectOps;
        DeckComposer::setServices(services);
    }
    void TearDown() override { DeckComposer::setServices(m_saved); }

    DeckComposerServices m_saved;
};

TEST_F(BuildFxOps, SwitchedOffEntriesAreLeftOut)
{
    CompositorEngine engine;
    const QVariantList ops = engine.buildFxOps(
        QStringLiteral(R"([{"type":"invert","on":false,"params":{"amount":{"v":40}}},)"
                       R"({"type":"brightcontrast","params":{"brightness":{"v":)"
                       R"(0,"a":{"on":true,"k":[{"t":0,"v":0},{"t":4,"v":80}]}}}}])"),
        2.0);
    ASSERT_EQ(ops.size(), 1);
    const QVariantMap op = ops.first().toMap();
    EXPECT_EQ(op.value(QStringLiteral("t")).toInt(), 0);
    // Evaluated at the given time: halfway along the brightness keys.
    EXPECT_DOUBLE_EQ(op.value(QStringLiteral("a1")).toDouble(), 0.4);

    EXPECT_TRUE(engine.buildFxOps(QString(), 0.0).isEmpty());
}

} // namespace
