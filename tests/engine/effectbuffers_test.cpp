#include "engine/effectcounters.h"
#include "engine/compositorengine.h"
#include "engine/effectbuffers.h"
#include "engine/renderthreadstate.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxvalidation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

class EffectBuffersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GfxValidation::setEnabled(true);
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
    }

    static qint64 compositorBytes()
    {
        for (const VramAllocation &row : listVramAllocations()) {
            if (row.tag == "compositorengine")
                return row.bytes;
        }
        return 0;
    }

    GfxDevicePtr m_device;
};

TEST_F(EffectBuffersTest, MakesSixBuffersOfTheSizeAndReusesThem)
{
    EffectBuffers buffers;
    const qint64 before = compositorBytes();
    ASSERT_TRUE(buffers.ensureEffectBuffers(m_device.get(), 64, 36, false));
    for (EffectPair *pair : {&buffers.main(), &buffers.fx(), &buffers.glow()}) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(pair->textures[i] && pair->targets[i] && pair->views[i]);
            EXPECT_EQ(pair->textures[i]->width(), 64);
            EXPECT_EQ(pair->textures[i]->height(), 36);
            EXPECT_EQ(pair->textures[i]->format(), GfxFormat::RGBA8Unorm);
        }
        EXPECT_EQ(pair->index, 0);
    }
    EXPECT_EQ(compositorBytes() - before, 64 * 36 * 24);
    buffers.publishBytes();
    EXPECT_EQ(fxBufferBytes.load(), 64 * 36 * 24);

    // A second deck at the same size shares the set.
    GfxTexturePtr first = buffers.fx().textures[1];
    buffers.fx().index = 1;
    ASSERT_TRUE(buffers.ensureEffectBuffers(m_device.get(), 64, 36, false));
    EXPECT_EQ(buffers.fx().textures[1], first);
    EXPECT_EQ(buffers.fx().index, 1);

    // A size change replaces it once.
    ASSERT_TRUE(buffers.ensureEffectBuffers(m_device.get(), 32, 18, false));
    EXPECT_NE(buffers.fx().textures[1], first);
    EXPECT_EQ(buffers.fx().index, 0);
    EXPECT_EQ(buffers.width(), 32);
    first.reset();
    EXPECT_EQ(compositorBytes() - before, 32 * 18 * 24);

    buffers.release();
    EXPECT_FALSE(buffers.exists());
    EXPECT_EQ(fxBufferBytes.load(), 0);
    EXPECT_EQ(compositorBytes(), before);
}

TEST_F(EffectBuffersTest, RefusesEmptySizesAndTiledSets)
{
    EffectBuffers buffers;
    EXPECT_FALSE(buffers.ensureEffectBuffers(m_device.get(), 0, 36, false));
    EXPECT_FALSE(buffers.ensureEffectBuffers(m_device.get(), 64, -1, false));
    EXPECT_FALSE(buffers.ensureEffectBuffers(nullptr, 64, 36, false));
    EXPECT_FALSE(buffers.exists());
    // A full set is dropped when a tiled one is asked for, which this build cannot make.
    ASSERT_TRUE(buffers.ensureEffectBuffers(m_device.get(), 64, 36, false));
    EXPECT_FALSE(buffers.ensureEffectBuffers(m_device.get(), 64, 36, true));
    EXPECT_FALSE(buffers.exists());
}

TEST_F(EffectBuffersTest, SwapParksTheActiveSetWithItsIndices)
{
    EffectBuffers buffers;
    ASSERT_TRUE(buffers.ensureEffectBuffers(m_device.get(), 64, 36, false));
    buffers.main().index = 1;
    const GfxTexturePtr full = buffers.main().textures[0];

    // A reduced render works in the parked set and leaves the active one alone.
    buffers.swapEffectBufferSets();
    EXPECT_FALSE(buffers.exists());
    ASSERT_TRUE(buffers.ensureEffectBuffers(m_device.get(), 16, 9, false));
    const GfxTexturePtr reduced = buffers.main().textures[0];
    buffers.swapEffectBufferSets();
    EXPECT_EQ(buffers.main().textures[0], full);
    EXPECT_EQ(buffers.main().index, 1);
    EXPECT_EQ(buffers.width(), 64);
    EXPECT_EQ(buffers.parked().width, 16);

    // The parked set is kept for the next reduced render.
    buffers.swapEffectBufferSets();
    ASSERT_TRUE(buffers.ensureEffectBuffers(m_device.get(), 16, 9, false));
    EXPECT_EQ(buffers.main().textures[0], reduced);
    buffers.swapEffectBufferSets();
}

TEST(EffectSession, HistoryEndsOneFramePerTickAndTeardownReleasesEverything)
{
    std::atomic<int> idleCollections{0};
    std::atomic<int> releases{0};
    effectRuntimeHooks().particleCollectIdle = [&] { ++idleCollections; };
    effectRuntimeHooks().lutReleaseAll = [&] { ++releases; };
    CompositorEngine engine;
    engine.start(50, 32, 18);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (engine.state()->published.tickCounter.load() < 5 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.stop();
    EngineState &state = *engine.state();
    ASSERT_GE(state.published.tickCounter.load(), 5);
    EXPECT_EQ(state.session.history.frameCounter(), state.published.tickCounter.load());
    EXPECT_FALSE(state.session.effects.isLoaded());
    EXPECT_FALSE(state.session.effectBuffers.exists());
    EXPECT_EQ(fxBufferBytes.load(), 0);
    EXPECT_EQ(idleCollections.load(), state.published.tickCounter.load());
    EXPECT_EQ(releases.load(), 1);
    effectRuntimeHooks() = EffectRuntimeHooks();
}

} // namespace
