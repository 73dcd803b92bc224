#include "ml/visionruntimes.h"

#include "engine/compositorengine.h"
#include "engine/effectexecutor.h"
#include "engine/layerstate.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace
{

class VisionRuntimesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
        QImage picture(64, 36, QImage::Format_RGBA8888);
        picture.fill(Qt::black);
        GfxTextureDesc desc;
        desc.width = 64;
        desc.height = 36;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindShaderResource;
        const GfxSubresourceData data{picture.constBits(), int(picture.bytesPerLine()), 0};
        GfxTexturePtr texture;
        ASSERT_EQ(m_device->createTexture2D(desc, &data, &texture), GfxOk);
        ASSERT_EQ(m_device->createShaderResourceView(texture, &m_source), GfxOk);
        VisionRuntimes::install();
    }
    void TearDown() override { VisionRuntimes::uninstall(); }

    void useMatte(quint64 key)
    {
        const float region[4] = {0, 0, 1, 1};
        float placement[11] = {};
        effectRuntimeHooks().personMatte(m_device.get(), m_device->immediateContext(), key, 1,
                                         m_source, 64, 36, region, 720, true, placement);
    }
    void useTracker(quint64 key)
    {
        const float region[4] = {0, 0, 64, 36};
        const float settings[8] = {2, 6, 31, 100, 0, 0, 30, 720};
        LayerState layer;
        effectRuntimeHooks().bodyTrack(m_device.get(), m_device->immediateContext(), key, 1,
                                       m_source, 64, 36, region, 720, true, settings, 0.0, 64, 36,
                                       &layer);
    }

    GfxDevicePtr m_device;
    GfxTextureViewPtr m_source;
};

// The compositor and the bake drop mattes and trackers not used for 250 of their frames.
TEST_F(VisionRuntimesTest, ObjectsUnusedForTwoHundredFiftyFramesGo)
{
    useMatte(1);
    useMatte(2);
    useTracker(3);
    EXPECT_EQ(VisionRuntimes::matteCount(), 2);
    EXPECT_EQ(VisionRuntimes::trackerCount(), 1);
    for (int frame = 1; frame <= 249; ++frame) {
        EffectExecutor::endVisionFrame();
        if (frame % 100 == 0)
            useMatte(2); // still drawn now and then
    }
    EXPECT_EQ(VisionRuntimes::matteCount(), 2);
    EXPECT_EQ(VisionRuntimes::trackerCount(), 1);
    EffectExecutor::endVisionFrame(); // the 250th frame without the first matte and the tracker
    EXPECT_EQ(VisionRuntimes::matteCount(), 1);
    EXPECT_EQ(VisionRuntimes::trackerCount(), 0);
    // The end of the engine's session drops the rest.
    EffectExecutor::releaseRuntimes();
    EXPECT_EQ(VisionRuntimes::matteCount(), 0);
}

TEST_F(VisionRuntimesTest, TheCompositorAsksTheRegistryForTheStatus)
{
    CompositorEngine engine;
    EXPECT_EQ(engine.personMatteStatus(1).value(QStringLiteral("active")).toBool(), false);
    useMatte(9);
    const QVariantMap status = engine.personMatteStatus(1);
    EXPECT_EQ(status.value(QStringLiteral("active")).toBool(), true);
    EXPECT_EQ(status.value(QStringLiteral("count")).toInt(), 1);
    EXPECT_EQ(status.value(QStringLiteral("w")).toInt(), 64);
    VisionRuntimes::uninstall();
    EXPECT_EQ(engine.personMatteStatus(1),
              (QVariantMap{{QStringLiteral("active"), false}, {QStringLiteral("count"), 0}}));
}

} // namespace
