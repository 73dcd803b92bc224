#include "compsharetestsupport.h"

#include "gpu/copybridge.h"

namespace
{

// "Another card": a separate share group, made once and kept for the process (EGL goes away at
// exit before static destructors run).
GfxDisplayPtr otherCard()
{
    static GfxDisplayPtr *display = new GfxDisplayPtr(GfxDisplay::openSeparate(nullptr));
    return *display;
}

std::array<float, 4> colourOf(int n)
{
    return {float(n & 255) / 255.0f, 0.5f, 0.25f, 1.0f};
}

// Every pixel's red byte, or -1 when the pixels disagree.
int redOf(const QByteArray &pixels)
{
    if (pixels.isEmpty())
        return -1;
    const auto *p = reinterpret_cast<const uchar *>(pixels.constData());
    for (qsizetype i = 0; i < pixels.size(); i += 4) {
        if (p[i] != p[0] || p[i + 1] != 128)
            return -1;
    }
    return p[0];
}

bool publishColour(const QByteArray &slot, const GfxDevicePtr &device, int n, int w, int h,
                   const CompShareMeta *meta = nullptr)
{
    GfxContext *ctx = device->immediateContext();
    const GfxTexturePtr target = CompShare::instance().beginWrite(slot, device, ctx, w, h);
    if (!target)
        return false;
    GfxTextureViewPtr rtv;
    if (device->createRenderTargetView(target, &rtv) != GfxOk ||
        ctx->clearRenderTargetView(rtv, colourOf(n)) != GfxOk)
        return false;
    if (meta)
        CompShare::instance().setPendingMeta(slot, *meta);
    CompShare::instance().publish(slot, device);
    return true;
}

class CopyBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(otherCard());
        producer = makeTestDevice();
        remote = makeTestDevice(otherCard());
        ASSERT_TRUE(producer && remote);
        ASSERT_NE(producer->adapterLuid(), remote->adapterLuid());
        failuresBefore = GfxValidation::failureCount();
    }
    void TearDown() override
    {
        CompShare::instance().releaseConsumer(remote);
        CompShare::instance().releaseProducer(producer);
        EXPECT_EQ(GfxValidation::failureCount(), failuresBefore)
            << GfxValidation::lastFailure().toStdString();
    }

    GfxTextureViewPtr read(const QByteArray &slot, int *w = nullptr, int *h = nullptr)
    {
        int ow = 0;
        int oh = 0;
        return CompShare::instance().openShared(slot, remote, remote->immediateContext(),
                                                w ? w : &ow, h ? h : &oh);
    }

    GfxDevicePtr producer;
    GfxDevicePtr remote;
    int failuresBefore = 0;
};

TEST_F(CopyBridgeTest, TheStagingRingReadsBackFinishedCopiesOldestFirst)
{
    CopyBridge bridge;
    GfxContext *ctx = producer->immediateContext();
    const GfxTexturePtr frame =
        makeTexture(*producer, rgba8Desc(8, 4, GfxBindRenderTarget | GfxBindShaderResource));
    const GfxTextureViewPtr rtv = makeRenderTarget(*producer, frame);

    // Every copy finished before the next publish: each frame is read back one publish later,
    // always from the same staging texture, and the CPU buffers alternate without allocating.
    const std::vector<uchar> *buffers[2] = {nullptr, nullptr};
    for (quint64 v = 1; v <= 6; ++v) {
        ASSERT_EQ(ctx->clearRenderTargetView(rtv, colourOf(int(v))), GfxOk);
        bridge.copyForCpuReaders(producer.get(), ctx, frame, v);
        EXPECT_EQ(bridge.pendingValues(), (std::array<quint64, 3>{v, 0, 0}));
        const CopyBridge::CpuFrame cpu = bridge.currentFrame();
        EXPECT_EQ(cpu.sequence, v - 1);
        if (v == 1) {
            EXPECT_FALSE(cpu.pixels);
        } else {
            ASSERT_TRUE(cpu.pixels);
            EXPECT_EQ(cpu.frameValue, v - 1);
            EXPECT_EQ(QSize(cpu.width, cpu.height), QSize(8, 4));
            EXPECT_EQ(redOf(QByteArray(reinterpret_cast<const char *>(cpu.pixels->data()),
                                       qsizetype(cpu.pixels->size()))),
                      int(v - 1));
            if (v <= 3)
                buffers[v - 2] = cpu.pixels.get();
            else
                EXPECT_EQ(cpu.pixels.get(), buffers[v % 2]) << "frame " << v;
        }
        ASSERT_EQ(ctx->finish(), GfxOk);
    }

    // A reader still holding the spare: the bridge takes a fresh buffer instead.
    const CopyBridge::CpuFrame held = bridge.currentFrame();
    bridge.copyForCpuReaders(producer.get(), ctx, frame, 7);
    ctx->finish();
    bridge.copyForCpuReaders(producer.get(), ctx, frame, 8);
    EXPECT_NE(bridge.currentFrame().pixels.get(), held.pixels.get());
    EXPECT_EQ(bridge.currentFrame().frameValue, 7u);

    // Copies left running: values stay distinct and the CPU frame trails by one to three.
    for (quint64 v = 9; v <= 40; ++v) {
        bridge.copyForCpuReaders(producer.get(), ctx, frame, v);
        const std::array<quint64, 3> pending = bridge.pendingValues();
        for (size_t i = 0; i < pending.size(); ++i) {
            EXPECT_LE(pending[i], v);
            for (size_t j = i + 1; j < pending.size(); ++j)
                EXPECT_TRUE(pending[i] == 0 || pending[i] != pending[j]);
        }
        const quint64 got = bridge.currentFrame().frameValue;
        EXPECT_GE(got + 3, v);
        EXPECT_LT(got, v);
    }

    bridge.releaseProducer();
    EXPECT_FALSE(bridge.hasStaging());
    EXPECT_FALSE(bridge.currentFrame().pixels);
    EXPECT_EQ(bridge.sequence(), 39u); // keeps counting
}

TEST_F(CopyBridgeTest, AReaderOnAnotherCardFollowsThePublishedFrames)
{
    CompShareTestClock clock;
    CompShare &share = CompShare::instance();
    const QByteArray slot = "b|follow";
    ASSERT_TRUE(publishColour(slot, producer, 1, 16, 8));
    EXPECT_FALSE(share.cpuCopyWanted(slot));
    EXPECT_FALSE(read(slot)); // the bridge only switches on now
    EXPECT_TRUE(share.cpuCopyWanted(slot));

    GfxTextureViewPtr first;
    int lastRed = -1;
    for (int n = 2; n <= 12; ++n) {
        ASSERT_TRUE(publishColour(slot, producer, n, 16, 8));
        producer->immediateContext()->finish();
        int w = 0;
        int h = 0;
        const GfxTextureViewPtr view = read(slot, &w, &h);
        if (!view)
            continue;
        EXPECT_EQ(view->texture()->deviceId(), remote->id());
        EXPECT_EQ(QSize(w, h), QSize(16, 8));
        if (!first)
            first = view;
        EXPECT_EQ(view, first); // one upload texture per reader
        const int red = redOf(readView(remote, view));
        EXPECT_GE(red, n - 3);
        EXPECT_LT(red, n);
        EXPECT_GE(red, lastRed);
        lastRed = red;
        clock.advance(10);
    }
    EXPECT_GE(lastRed, 9); // it kept following, not only the first frame

    // A second read without a new CPU frame gives the same picture.
    EXPECT_EQ(read(slot), first);
    EXPECT_EQ(redOf(readView(remote, first)), lastRed);

    // A reader on the bridge asks for the full frame; a packed frame is not bridged.
    QList<CompShareRegion> regions;
    bool fullFrame = false;
    share.takeRequests(slot, 16, 8, 3000, &regions, &fullFrame);
    EXPECT_TRUE(fullFrame);
    CompShareMeta meta;
    meta.contentWidth = 32;
    meta.contentHeight = 16;
    meta.regions = {{0, 0, 16, 8, 0, 0}};
    ASSERT_TRUE(publishColour(slot, producer, 13, 16, 8, &meta));
    EXPECT_FALSE(read(slot));

    // A second after the last read the bridge is off, and publishes leave its staging alone.
    clock.advance(1000);
    EXPECT_FALSE(share.cpuCopyWanted(slot));
    const QList<quint64> staging = share.bridgeStagingValues(slot);
    ASSERT_TRUE(publishColour(slot, producer, 14, 16, 8));
    EXPECT_EQ(share.bridgeStagingValues(slot), staging);
    share.remove(slot);
}

TEST_F(CopyBridgeTest, ANewRingSizeRebuildsTheReadersUploadTexture)
{
    const QByteArray slot = "b|resize";
    auto readUntilFrame = [&](int w, int h) {
        for (int n = 0; n < 8; ++n) {
            publishColour(slot, producer, n, w, h);
            producer->immediateContext()->finish();
            int ow = 0;
            int oh = 0;
            if (const GfxTextureViewPtr view = read(slot, &ow, &oh); view && ow == w && oh == h)
                return view;
        }
        return GfxTextureViewPtr();
    };
    const GfxTextureViewPtr small = readUntilFrame(8, 8);
    ASSERT_TRUE(small);
    const GfxTextureViewPtr large = readUntilFrame(24, 12);
    ASSERT_TRUE(large);
    EXPECT_NE(large, small);
    EXPECT_EQ(large->texture()->width(), 24);
    CompShare::instance().remove(slot);
}

TEST_F(CopyBridgeTest, ReadersOnTheProducersCardNeverSwitchTheBridgeOn)
{
    CompShare &share = CompShare::instance();
    const QByteArray slot = "b|same-card";
    const GfxDevicePtr local = makeTestDevice();
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(publishColour(slot, producer, n, 8, 8));
        int w = 0;
        int h = 0;
        ASSERT_TRUE(share.openShared(slot, local, local->immediateContext(), &w, &h));
    }
    EXPECT_FALSE(share.cpuCopyWanted(slot));
    EXPECT_TRUE(share.bridgeStagingValues(slot).isEmpty());
    share.releaseConsumer(local);
    share.remove(slot);
}

} // namespace
