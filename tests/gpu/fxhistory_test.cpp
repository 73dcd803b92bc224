#include "gfxtestsupport.h"

#include "gpu/fxhistory.h"
#include "gpu/zmvramtracker.h"

#include <QByteArray>

#include <tuple>
#include <vector>

namespace
{

constexpr int kSize = 4;
constexpr qint64 kFrameBytes = kSize * kSize * 4;
constexpr float kTick = 1.0f / 60.0f;

// A source picture whose colour names the frame, and readback of what the history hands out.
class FxHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device = makeTestDevice();
        ASSERT_TRUE(m_device);
        m_context = m_device->immediateContext();
        m_source = source(kSize, kSize);
        m_history.setShortWarning([this](unsigned w, unsigned h, int frames, double seconds) {
            m_warnings.push_back({w, h, frames, seconds});
        });
    }

    struct Source {
        GfxTexturePtr texture;
        GfxTextureViewPtr target;
        GfxTextureViewPtr view;
    };

    Source source(int width, int height)
    {
        Source s;
        s.texture = makeTexture(
            *m_device, rgba8Desc(width, height, GfxBindRenderTarget | GfxBindShaderResource));
        s.target = makeRenderTarget(*m_device, s.texture);
        EXPECT_EQ(m_device->createShaderResourceView(s.texture, &s.view), GfxOk);
        return s;
    }

    // Paints the source with a red value that identifies the frame.
    void paint(int red, const Source *s = nullptr)
    {
        m_context->clearRenderTargetView((s ? *s : m_source).target,
                                         {red / 255.0f, 0.0f, 0.0f, 1.0f});
    }

    int redOf(const GfxTextureViewPtr &view)
    {
        if (!view)
            return -1;
        QByteArray bytes;
        EXPECT_EQ(m_context->readSubresource(view->texture(), 0, &bytes), GfxOk);
        return bytes.isEmpty() ? -1 : quint8(bytes[0]);
    }

    // Records frame i at time t (painted with red i) and ends the frame.
    void recordFrame(quint64 key, int red, float time, float window)
    {
        paint(red);
        m_history.record(m_device.get(), m_context, key, m_source.view, time, window);
        m_history.endFrame();
    }

    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
    Source m_source;
    FxHistory m_history;
    std::vector<std::tuple<unsigned, unsigned, int, double>> m_warnings;
};

TEST_F(FxHistoryTest, FindTakesTheNewestFrameNotLaterAndAtMostAQuarterSecondOlder)
{
    // Times that floats hold exactly: 0, 0.125, 0.25, 0.375.
    for (int i = 0; i < 4; ++i)
        recordFrame(7, 10 + i, 0.125f * float(i), 1.0f);
    EXPECT_EQ(m_history.ringFrames(7), 4);

    const struct {
        float time;
        int red; // -1: nothing found
    } cases[] = {
        {0.375f, 13}, {0.4f, 13},  {0.37495f, 13}, // within 1e-4 of the newer frame
        {0.3f, 12},   {0.0f, 10},  {0.625f, 13},   // 0.25 s older is still found
        {0.635f, -1}, {-0.2f, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redOf(m_history.find(7, c.time)), c.red) << "time " << c.time;
    EXPECT_EQ(m_history.find(8, 0.375f), nullptr);
}

TEST_F(FxHistoryTest, BreaksInvalidateEveryOlderFrame)
{
    // A seek backwards, a jump of more than a second, a skipped frame.
    const struct {
        const char *name;
        float nextTime;
        int skippedFrames;
    } cases[] = {{"seek back", 0.05f, 0}, {"jump ahead", 1.5f, 0}, {"skipped frame", 0.3f, 1}};
    quint64 key = 100;
    for (const auto &c : cases) {
        ++key;
        for (int i = 0; i < 3; ++i)
            recordFrame(key, 20 + i, 0.1f * float(i), 1.0f);
        for (int i = 0; i < c.skippedFrames; ++i)
            m_history.endFrame();
        recordFrame(key, 99, c.nextTime, 1.0f);
        EXPECT_EQ(redOf(m_history.find(key, c.nextTime)), 99) << c.name;
        EXPECT_EQ(m_history.find(key, c.nextTime - 0.01f), nullptr) << c.name;
        // The ring keeps its textures for reuse.
        EXPECT_EQ(m_history.ringFrames(key), 3) << c.name;
    }
}

TEST_F(FxHistoryTest, ExpiredFramesAreReusedBeforeTheRingGrows)
{
    // A window of 0.05 s at 60 frames a second holds about four frames.
    for (int i = 0; i < 30; ++i)
        recordFrame(3, i, kTick * float(i), 0.05f);
    EXPECT_LE(m_history.ringFrames(3), 5);
    EXPECT_EQ(redOf(m_history.find(3, kTick * 29)), 29);
    EXPECT_EQ(redOf(m_history.find(3, kTick * 27)), 27);

    // The same moment recorded again overwrites itself.
    const int frames = m_history.ringFrames(3);
    paint(200);
    m_history.record(m_device.get(), m_context, 3, m_source.view, kTick * 29, 0.05f);
    EXPECT_EQ(m_history.ringFrames(3), frames);
    EXPECT_EQ(redOf(m_history.find(3, kTick * 29)), 200);
}

TEST_F(FxHistoryTest, RingCapStopsGrowthWarnsOnceAndOverwritesTheOldest)
{
    m_history.setCapsForTest(3 * kFrameBytes, 100 * kFrameBytes);
    for (int i = 0; i < 6; ++i)
        recordFrame(5, 30 + i, kTick * float(i), 2.0f);
    EXPECT_EQ(m_history.ringFrames(5), 3);
    ASSERT_EQ(m_warnings.size(), 1u);
    EXPECT_EQ(m_warnings[0], std::make_tuple(unsigned(kSize), unsigned(kSize), 3, 2.0));
    // The nearer echoes stay; the far ones are gone.
    EXPECT_EQ(redOf(m_history.find(5, kTick * 5)), 35);
    EXPECT_EQ(redOf(m_history.find(5, kTick * 3)), 33);
    EXPECT_EQ(m_history.find(5, kTick * 2), nullptr);
}

TEST_F(FxHistoryTest, TotalCapCountsEveryKey)
{
    m_history.setCapsForTest(10 * kFrameBytes, 4 * kFrameBytes);
    for (int i = 0; i < 3; ++i) {
        paint(i);
        m_history.record(m_device.get(), m_context, 1, m_source.view, kTick * float(i), 1.0f);
        m_history.record(m_device.get(), m_context, 2, m_source.view, kTick * float(i), 1.0f);
        m_history.endFrame();
    }
    EXPECT_EQ(m_history.ringFrames(1) + m_history.ringFrames(2), 4);
    EXPECT_EQ(m_history.totalRingBytes(), 4 * kFrameBytes);
    // Once per ring.
    EXPECT_EQ(m_warnings.size(), 2u);
}

TEST_F(FxHistoryTest, NoWarningWithoutWindowOrFrames)
{
    m_history.setCapsForTest(kFrameBytes, kFrameBytes);
    for (int i = 0; i < 3; ++i)
        recordFrame(4, i, kTick * float(i), 0.0f);
    EXPECT_TRUE(m_warnings.empty());
    EXPECT_EQ(m_history.ringFrames(4), 1);

    // A cap below one frame: nothing can be kept, nothing to warn about.
    FxHistory empty;
    empty.setCapsForTest(kFrameBytes - 1, kFrameBytes);
    paint(1);
    empty.record(m_device.get(), m_context, 4, m_source.view, 0.0f, 1.0f);
    EXPECT_EQ(empty.ringFrames(4), 0);
    EXPECT_EQ(empty.find(4, 0.0f), nullptr);
}

TEST_F(FxHistoryTest, SizeChangeEmptiesTheRing)
{
    for (int i = 0; i < 3; ++i)
        recordFrame(9, i, kTick * float(i), 1.0f);
    const Source bigger = source(8, 8);
    paint(77, &bigger);
    m_history.record(m_device.get(), m_context, 9, bigger.view, kTick * 3, 1.0f);
    EXPECT_EQ(m_history.ringFrames(9), 1);
    const GfxTextureViewPtr found = m_history.find(9, kTick * 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->texture()->width(), 8);
    EXPECT_EQ(m_history.find(9, kTick * 2), nullptr);
}

TEST_F(FxHistoryTest, HeldRefreshesOncePerStep)
{
    bool holding = true;
    EXPECT_EQ(m_history.held(m_device.get(), m_context, 1, m_source.view, 0.0f, 0.0, &holding),
              nullptr);
    EXPECT_FALSE(holding);

    // Rate 2 at 60 frames a second: one refresh every 30 frames.
    int held = 0;
    for (int i = 0; i < 60; ++i) {
        paint(i);
        const GfxTextureViewPtr copy = m_history.held(m_device.get(), m_context, 2, m_source.view,
                                                      kTick * float(i), 2.0, &holding);
        ASSERT_TRUE(copy);
        held += holding ? 1 : 0;
        EXPECT_EQ(redOf(copy), i < 30 ? 0 : 30) << "frame " << i;
        m_history.endFrame();
    }
    EXPECT_EQ(held, 58);

    // A paused layer (time unchanged) refreshes every frame.
    for (int i = 0; i < 3; ++i) {
        paint(100 + i);
        const GfxTextureViewPtr copy =
            m_history.held(m_device.get(), m_context, 2, m_source.view, 1.0f, 2.0, &holding);
        EXPECT_FALSE(holding);
        EXPECT_EQ(redOf(copy), 100 + i);
        m_history.endFrame();
    }
}

TEST_F(FxHistoryTest, PreviousIsFreshUntilStoredAndAfterAGap)
{
    bool fresh = false;
    GfxTextureViewPtr copy = m_history.previous(m_device.get(), 6, m_source.view, 0.0f, &fresh);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(fresh);
    paint(50);
    m_history.storePrevious(m_context, 6, m_source.view, 0.0f);
    m_history.endFrame();

    copy = m_history.previous(m_device.get(), 6, m_source.view, kTick, &fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(redOf(copy), 50);

    // A frame without storePrevious breaks the chain.
    m_history.endFrame();
    m_history.endFrame();
    copy = m_history.previous(m_device.get(), 6, m_source.view, kTick * 3, &fresh);
    EXPECT_TRUE(fresh);

    // storePrevious of a key that has no copy does nothing.
    m_history.storePrevious(m_context, 60, m_source.view, 0.0f);
    EXPECT_FALSE(m_history.hasCopy(60));
}

TEST_F(FxHistoryTest, EndFrameFreesEntriesIdleForMoreThan300Frames)
{
    for (int i = 0; i < 10; ++i)
        m_history.endFrame();
    ASSERT_EQ(m_history.frameCounter(), 10);
    paint(1);
    m_history.record(m_device.get(), m_context, 11, m_source.view, 0.0f, 1.0f);
    bool fresh = false;
    m_history.previous(m_device.get(), 12, m_source.view, 0.0f, &fresh);
    m_history.storePrevious(m_context, 12, m_source.view, 0.0f);
    while (m_history.frameCounter() < 310)
        m_history.endFrame();
    EXPECT_TRUE(m_history.hasRing(11));
    EXPECT_TRUE(m_history.hasCopy(12));
    m_history.endFrame();
    EXPECT_FALSE(m_history.hasRing(11));
    EXPECT_FALSE(m_history.hasCopy(12));
}

TEST_F(FxHistoryTest, TexturesAreBookedUnderTheirTagAndClearReleasesThem)
{
    auto tagBytes = [] {
        for (const VramAllocation &row : listVramAllocations()) {
            if (row.tag == "fxhistory")
                return row.bytes;
        }
        return qint64(0);
    };
    const qint64 before = tagBytes();
    for (int i = 0; i < 3; ++i)
        recordFrame(1, i, kTick * float(i), 1.0f);
    bool holding = false;
    m_history.held(m_device.get(), m_context, 2, m_source.view, 0.0f, 1.0, &holding);
    EXPECT_EQ(tagBytes() - before, 4 * kFrameBytes);
    const int counter = m_history.frameCounter();
    m_history.clear();
    EXPECT_EQ(tagBytes(), before);
    EXPECT_EQ(m_history.frameCounter(), counter);
    EXPECT_EQ(m_history.find(1, kTick * 2), nullptr);
}

TEST_F(FxHistoryTest, NullArgumentsDoNothing)
{
    bool flag = true;
    m_history.record(nullptr, m_context, 1, m_source.view, 0.0f, 1.0f);
    m_history.record(m_device.get(), m_context, 1, nullptr, 0.0f, 1.0f);
    EXPECT_FALSE(m_history.hasRing(1));
    EXPECT_EQ(m_history.held(m_device.get(), nullptr, 1, m_source.view, 0.0f, 1.0, &flag), nullptr);
    EXPECT_FALSE(flag);
    EXPECT_EQ(m_history.previous(m_device.get(), 1, nullptr, 0.0f, &flag), nullptr);
    EXPECT_TRUE(flag);
}

} // namespace
