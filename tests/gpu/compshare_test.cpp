#include "compsharetestsupport.h"

#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/shader.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// A frame whose every pixel is (frame number low, high, x, y): a torn or misplaced copy shows.
QByteArray framePixels(int n, int width, int height)
{
    QByteArray pixels(width * height * 4, Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char *p = pixels.data() + (y * width + x) * 4;
            p[0] = char(n & 255);
            p[1] = char((n >> 8) & 255);
            p[2] = char(x);
            p[3] = char(y);
        }
    }
    return pixels;
}

// The frame number every pixel of a readback names, or -1 when they disagree or are misplaced.
int frameNumberOf(const QByteArray &pixels, int width, int height, int originX = 0, int originY = 0)
{
    if (pixels.size() != width * height * 4)
        return -1;
    const auto *p = reinterpret_cast<const uchar *>(pixels.constData());
    const int n = p[0] | (p[1] << 8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uchar *q = p + (y * width + x) * 4;
            if ((q[0] | (q[1] << 8)) != n || q[2] != uchar(x + originX) ||
                q[3] != uchar(y + originY))
                return -1;
        }
    }
    return n;
}

bool writeFrame(const QByteArray &slot, const GfxDevicePtr &device, int n, int width, int height,
                const CompShareMeta *meta = nullptr)
{
    GfxContext *ctx = device->immediateContext();
    const GfxTexturePtr target = CompShare::instance().beginWrite(slot, device, ctx, width, height);
    if (!target)
        return false;
    const QByteArray pixels = framePixels(n, width, height);
    if (ctx->updateSubresource(target, 0, nullptr, pixels.constData(), width * 4) != GfxOk)
        return false;
    if (meta)
        CompShare::instance().setPendingMeta(slot, *meta);
    CompShare::instance().publish(slot, device);
    return true;
}

class CompShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        producer = makeTestDevice();
        consumer = makeTestDevice();
        ASSERT_TRUE(producer && consumer);
        failuresBefore = GfxValidation::failureCount();
    }
    void TearDown() override
    {
        CompShare::instance().releaseConsumer(consumer);
        CompShare::instance().releaseProducer(producer);
        EXPECT_EQ(GfxValidation::failureCount(), failuresBefore)
            << GfxValidation::lastFailure().toStdString();
    }

    GfxTextureViewPtr open(const QByteArray &slot, int *w = nullptr, int *h = nullptr,
                           bool previous = false, CompShareRegion *region = nullptr)
    {
        int ow = 0;
        int oh = 0;
        GfxTextureViewPtr view =
            CompShare::instance().openShared(slot, consumer, consumer->immediateContext(),
                                             w ? w : &ow, h ? h : &oh, previous, region);
        return view;
    }

    GfxDevicePtr producer;
    GfxDevicePtr consumer;
    int failuresBefore = 0;
};

TEST_F(CompShareTest, AConsumerGetsThePublishedFrameAndCopiesItOnce)
{
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|once";
    EXPECT_EQ(share.msSincePublish(slot), -1);
    EXPECT_FALSE(open(slot));
    ASSERT_TRUE(writeFrame(slot, producer, 7, 24, 16));
    EXPECT_GE(share.msSincePublish(slot), 0);
    EXPECT_EQ(share.publishCount(slot), 1u);

    int w = 0;
    int h = 0;
    const GfxTextureViewPtr view = open(slot, &w, &h);
    ASSERT_TRUE(view);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(view->texture()->deviceId(), consumer->id()); // its own copy, not the ring
    EXPECT_EQ(frameNumberOf(readView(consumer, view), 24, 16), 7);
    EXPECT_EQ(share.consumerCopyBytes(slot), 24 * 16 * 4);

    const GfxTextureViewPtr again = open(slot);
    EXPECT_EQ(again, view);
    EXPECT_EQ(share.consumerCopyBytes(slot), 24 * 16 * 4);
    share.remove(slot);
}

TEST_F(CompShareTest, PreviousFrameIsTheLatestAfterOnePublishAndTheOneBeforeAfterMore)
{
    const QByteArray slot = "t|previous";
    ASSERT_TRUE(writeFrame(slot, producer, 1, 8, 8));
    EXPECT_EQ(frameNumberOf(readView(consumer, open(slot, nullptr, nullptr, true)), 8, 8), 1);
    for (int n = 2; n <= 6; ++n) {
        ASSERT_TRUE(writeFrame(slot, producer, n, 8, 8));
        EXPECT_EQ(frameNumberOf(readView(consumer, open(slot, nullptr, nullptr, true)), 8, 8),
                  n - 1);
        EXPECT_EQ(frameNumberOf(readView(consumer, open(slot)), 8, 8), n);
    }
    CompShare::instance().remove(slot);
}

TEST_F(CompShareTest, UnpackedFramesAreCroppedOnlyForSmallRegions)
{
    const QByteArray slot = "t|crop";
    ASSERT_TRUE(writeFrame(slot, producer, 3, 40, 20));
    struct Case {
        CompShareRegion in;
        CompShareRegion out; // x0..y1 expected back
    };
    const Case cases[] = {
        {{0, 0, 38, 19, 40, 20}, {0, 0, 40, 20, 40, 20}},   // 90 %: the whole frame
        {{10, 5, 30, 15, 40, 20}, {10, 5, 30, 15, 40, 20}}, // 25 %: just that rectangle
        {{-5, -5, 20, 10, 40, 20}, {0, 0, 20, 10, 40, 20}}, // clamped to the frame
        {{0, 0, 10, 10, 80, 40}, {0, 0, 40, 20, 80, 40}},   // another frame size: whole
    };
    for (const Case &c : cases) {
        CompShareRegion region = c.in;
        int w = 0;
        int h = 0;
        const GfxTextureViewPtr view = open(slot, &w, &h, false, &region);
        ASSERT_TRUE(view);
        EXPECT_EQ(region, c.out);
        EXPECT_EQ(w, 40);
        const int cw = region.x1 - region.x0;
        const int ch = region.y1 - region.y0;
        EXPECT_EQ(view->texture()->width(), cw);
        EXPECT_EQ(frameNumberOf(readView(consumer, view), cw, ch, region.x0, region.y0), 3);
    }
    CompShare::instance().remove(slot);
}

TEST_F(CompShareTest, PackedFramesServeRegionsInsideOneItemAndCollectTheOthers)
{
    CompShareTestClock clock;
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|packed";
    // Two regions of a 200x100 frame packed side by side into a 60x30 texture.
    CompShareMeta meta;
    meta.contentWidth = 200;
    meta.contentHeight = 100;
    meta.regions = {{10, 10, 30, 30, 0, 0}, {150, 50, 30, 30, 30, 0}};
    ASSERT_TRUE(writeFrame(slot, producer, 9, 60, 30, &meta));
    int w = 0;
    int h = 0;
    share.publishedSize(slot, &w, &h);
    EXPECT_EQ(QSize(w, h), QSize(200, 100));
    share.allocatedSize(slot, &w, &h);
    EXPECT_EQ(QSize(w, h), QSize(60, 30));

    // Across the two items: nothing yet, the request is kept for the producer.
    CompShareRegion across{20, 20, 170, 60, 200, 100};
    EXPECT_FALSE(open(slot, &w, &h, false, &across));
    QList<CompShareRegion> regions;
    bool fullFrame = true;
    share.takeRequests(slot, 200, 100, 3000, &regions, &fullFrame);
    EXPECT_FALSE(fullFrame);
    ASSERT_EQ(regions.size(), 1);
    EXPECT_EQ(regions[0], (CompShareRegion{20, 20, 170, 60, 200, 100}));

    // Inside the second item: an own copy of exactly that rectangle, taken from the texture at
    // the item's packed place (texture x = 30 + (x - 150)).
    CompShareRegion inside{155, 55, 175, 75, 200, 100};
    const GfxTextureViewPtr view = open(slot, &w, &h, false, &inside);
    ASSERT_TRUE(view);
    EXPECT_EQ(QSize(w, h), QSize(200, 100));
    EXPECT_EQ(inside, (CompShareRegion{155, 55, 175, 75, 200, 100}));
    EXPECT_EQ(frameNumberOf(readView(consumer, view), 20, 20, 35, 5), 9);

    // A region no item holds now hands out the previous own copy.
    CompShareRegion across2 = across;
    EXPECT_EQ(open(slot, &w, &h, false, &across2), view);
    EXPECT_EQ(across2, inside);

    // No region: the packed frame is never handed out raw, and the producer hears "full frame".
    EXPECT_EQ(open(slot, &w, &h), view);
    share.takeRequests(slot, 200, 100, 3000, &regions, &fullFrame);
    EXPECT_TRUE(fullFrame);
    EXPECT_TRUE(regions.isEmpty());

    // The next publish without metadata carries none.
    ASSERT_TRUE(writeFrame(slot, producer, 10, 60, 30));
    share.publishedSize(slot, &w, &h);
    EXPECT_EQ(QSize(w, h), QSize(60, 30));
    share.remove(slot);
}

TEST_F(CompShareTest, RequestsAgeOutAndOnlyRecentOnesOfTheFrameSizeCount)
{
    CompShareTestClock clock;
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|ageing";
    ASSERT_TRUE(writeFrame(slot, producer, 1, 32, 32));
    const GfxDevicePtr second = makeTestDevice();
    CompShareRegion a{0, 0, 8, 8, 32, 32};
    ASSERT_TRUE(open(slot, nullptr, nullptr, false, &a));
    clock.advance(2000);
    CompShareRegion b{8, 8, 16, 16, 64, 64}; // refers to another frame size
    int w = 0;
    int h = 0;
    ASSERT_TRUE(share.openShared(slot, second, second->immediateContext(), &w, &h, false, &b));

    struct Step {
        qint64 advance;
        qint64 maxAge;
        int regions;
        int requestsLeftFor64; // regions reported for a 64x64 frame
    };
    const Step steps[] = {
        {0, 3000, 1, 1},      // both fresh
        {0, 1000, 0, 1},      // a is 2 s old, b is new
        {27500, 60000, 1, 1}, // 29.5 s and 27.5 s: still kept
        {1000, 60000, 0, 1},  // a passed 30 s and is erased
        {3000, 60000, 0, 0},  // b too
    };
    for (const Step &s : steps) {
        clock.advance(s.advance);
        QList<CompShareRegion> regions;
        bool fullFrame = true;
        share.takeRequests(slot, 32, 32, s.maxAge, &regions, &fullFrame);
        EXPECT_EQ(regions.size(), s.regions);
        EXPECT_FALSE(fullFrame);
        share.takeRequests(slot, 64, 64, s.maxAge, &regions, &fullFrame);
        EXPECT_EQ(regions.size(), s.requestsLeftFor64);
    }
    share.releaseConsumer(second);
    share.remove(slot);
}

TEST_F(CompShareTest, ARebuiltRingRaisesTheGenerationAndConsumersFollowByThemselves)
{
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|rebuild";
    ASSERT_TRUE(writeFrame(slot, producer, 1, 16, 16));
    ASSERT_TRUE(open(slot));
    const quint32 g0 = share.generation(slot);

    // A new size: the old ring is gone, nothing to read until the next publish.
    ASSERT_TRUE(share.beginWrite(slot, producer, producer->immediateContext(), 32, 8));
    EXPECT_EQ(share.generation(slot), g0 + 1);
    EXPECT_FALSE(open(slot));
    share.publish(slot, producer);
    ASSERT_TRUE(writeFrame(slot, producer, 2, 32, 8));
    int w = 0;
    int h = 0;
    const GfxTextureViewPtr view = open(slot, &w, &h);
    ASSERT_TRUE(view);
    EXPECT_EQ(QSize(w, h), QSize(32, 8));
    EXPECT_EQ(frameNumberOf(readView(consumer, view), 32, 8), 2);

    // A new producer device rebuilds the ring as well.
    const GfxDevicePtr other = makeTestDevice();
    ASSERT_TRUE(writeFrame(slot, other, 3, 32, 8));
    EXPECT_EQ(share.generation(slot), g0 + 2);
    EXPECT_EQ(frameNumberOf(readView(consumer, open(slot)), 32, 8), 3);
    // The old producer no longer publishes into the slot.
    const quint64 count = share.publishCount(slot);
    share.publish(slot, producer);
    EXPECT_EQ(share.publishCount(slot), count);
    share.releaseProducer(other);
    share.remove(slot);
}

TEST_F(CompShareTest, ReleaseCallsDropExactlyWhatTheyName)
{
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|release";
    ASSERT_TRUE(writeFrame(slot, producer, 1, 16, 16));
    ASSERT_TRUE(open(slot));
    EXPECT_EQ(share.consumerCopyBytes(slot), 16 * 16 * 4);

    share.releaseConsumer(consumer);
    EXPECT_EQ(share.consumerCopyBytes(slot), 0);
    EXPECT_EQ(share.publishCount(slot), 1u); // the slot itself stays
    ASSERT_TRUE(open(slot));                 // and is read anew

    share.releaseConsumer(nullptr);
    share.releaseProducer(nullptr);
    const GfxDevicePtr stranger = makeTestDevice();
    share.removeIfProducer(slot, stranger);
    EXPECT_EQ(share.consumerCopyBytes(slot), 16 * 16 * 4); // untouched

    const quint32 g = share.generation(slot);
    share.releaseProducer(producer);
    EXPECT_EQ(share.generation(slot), g + 1);
    EXPECT_FALSE(open(slot));
    int w = 0;
    int h = 0;
    share.allocatedSize(slot, &w, &h);
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    EXPECT_EQ(share.consumerCopyBytes(slot), 16 * 16 * 4); // consumers keep their records

    ASSERT_TRUE(writeFrame(slot, producer, 2, 16, 16));
    share.removeIfProducer(slot, producer);
    EXPECT_EQ(share.publishCount(slot), 0u); // a fresh slot
    EXPECT_EQ(share.msSincePublish(slot), -1);
    share.remove("t|never-made"); // nothing happens
    share.remove(slot);
}

TEST_F(CompShareTest, BadInputGivesNullWithoutTouchingTheSlot)
{
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|bad";
    GfxContext *ctx = producer->immediateContext();
    struct Case {
        int width;
        int height;
    };
    const Case sizes[] = {{0, 16},      {16, 0},      {-4, 16},          {16, -1},
                          {1 << 20, 4}, {4, 1 << 20}, {INT_MIN, INT_MAX}};
    for (const Case &c : sizes)
        EXPECT_FALSE(share.beginWrite(slot, producer, ctx, c.width, c.height)) << c.width;
    EXPECT_FALSE(share.beginWrite(slot, nullptr, ctx, 16, 16));
    EXPECT_FALSE(share.beginWrite(slot, producer, nullptr, 16, 16));
    EXPECT_FALSE(share.beginWrite(slot, producer, consumer->immediateContext(), 16, 16));
    share.publish(slot, producer);
    EXPECT_EQ(share.publishCount(slot), 0u);

    ASSERT_TRUE(writeFrame(slot, producer, 1, 16, 16));
    int w = -1;
    int h = -1;
    EXPECT_FALSE(share.openShared(slot, nullptr, nullptr, &w, &h));
    EXPECT_FALSE(share.openShared(slot, consumer, nullptr, &w, &h));
    EXPECT_FALSE(share.openShared(slot, nullptr, consumer->immediateContext(), &w, &h));
    // Null size outputs and empty or reversed regions are fine.
    EXPECT_TRUE(share.openShared(slot, consumer, consumer->immediateContext(), nullptr, nullptr));
    CompShareRegion reversed{12, 12, 2, 2, 16, 16};
    EXPECT_TRUE(share.openShared(slot, consumer, consumer->immediateContext(), nullptr, nullptr,
                                 false, &reversed));
    EXPECT_EQ(reversed, (CompShareRegion{0, 0, 16, 16, 16, 16}));
    share.takeRequests(slot, 16, 16, 1000, nullptr, nullptr);
    share.publishedSize("t|unknown", nullptr, nullptr);
    share.remove(slot);
    share.remove("t|unknown");
}

TEST_F(CompShareTest, AConsumerOnALostDeviceGetsNullAndOthersGoOn)
{
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|lost";
    ASSERT_TRUE(writeFrame(slot, producer, 1, 16, 16));
    ASSERT_TRUE(open(slot));
    const GfxDevicePtr doomed = makeTestDevice();
    int w = 0;
    int h = 0;
    ASSERT_TRUE(share.openShared(slot, doomed, doomed->immediateContext(), &w, &h));
    doomed->markLostForTest();
    ASSERT_TRUE(writeFrame(slot, producer, 2, 16, 16));
    EXPECT_FALSE(share.openShared(slot, doomed, doomed->immediateContext(), &w, &h));
    // Its old copy fence does not hold the producer: the copy it signalled is long finished.
    for (int n = 3; n < 8; ++n)
        ASSERT_TRUE(writeFrame(slot, producer, n, 16, 16));
    EXPECT_EQ(frameNumberOf(readView(consumer, open(slot)), 16, 16), 7);
    share.releaseConsumer(doomed);
    share.remove(slot);
}

TEST_F(CompShareTest, AProducerWaitsOnlyForRecentReadersWhoseCopyIsStillPending)
{
    // The reader here is up to date: its copies are done, so no write is ever held, whatever
    // the clock says.
    CompShareTestClock clock;
    CompShare &share = CompShare::instance();
    const QByteArray slot = "t|guard";
    const quint64 held = CompShare::heldFrames();
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(writeFrame(slot, producer, n, 8, 8));
        const GfxTextureViewPtr view = open(slot);
        ASSERT_TRUE(view);
        consumer->immediateContext()->finish();
        EXPECT_EQ(frameNumberOf(readView(consumer, view), 8, 8), n);
    }
    EXPECT_EQ(CompShare::heldFrames(), held);
    share.remove(slot);
}

// A long job for the consumer's queue, queued between its copy and its copy fence (through the
// registry's test hook), so the copy fence is still pending when the producer comes round.
const char *slowShader = R"(#version 450 core
#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
void vsmain()
{
    const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
#endif
#ifdef ZM_PIXEL
layout(location = 0) out vec4 color;
void psmain()
{
    vec2 v = gl_FragCoord.xy * 0.001;
    for (int i = 0; i < 6000; ++i)
        v = fract(v * 1.618 + vec2(0.1, 0.7));
    color = vec4(v, 0.0, 1.0);
}
#endif
)";

struct SlowJob {
    std::unique_ptr<GfxShader> vs;
    std::unique_ptr<GfxShader> ps;
    GfxTextureViewPtr target;
};
SlowJob *slowJob = nullptr;

void queueSlowJob(GfxDevice *device)
{
    GfxContext *ctx = device->immediateContext();
    ctx->setRenderTarget(slowJob->target);
    ctx->setVertexShader(slowJob->vs->program());
    ctx->setPixelShader(slowJob->ps->program());
    ctx->setPrimitiveTopology(GfxTopology::TriangleList);
    ctx->draw(3, 0);
    ctx->clearState();
}

TEST_F(CompShareTest, TheGuardHoldsTheProducerOnlyForARecentReaderWhoseCopyIsPending)
{
    CompShareTestClock clock;
    CompShare &share = CompShare::instance();
    SlowJob job;
    consumer->makeCurrent();
    job.vs =
        GfxShader::create(GfxShader::compile(slowShader, "vsmain", GfxShaderStage::Vertex).code,
                          GfxShaderStage::Vertex);
    job.ps = GfxShader::create(GfxShader::compile(slowShader, "psmain", GfxShaderStage::Pixel).code,
                               GfxShaderStage::Pixel);
    ASSERT_TRUE(job.vs && job.ps);
    job.target = makeRenderTarget(*consumer,
                                  makeTexture(*consumer, rgba8Desc(256, 256, GfxBindRenderTarget)));
    slowJob = &job;

    struct Case {
        const char *slot;
        qint64 idleAfterRead; // ms between the read and the producer's return to the slot
        quint64 held;
    };
    const Case cases[] = {{"t|guard-recent", 0, 1}, {"t|guard-idle", 1001, 0}};
    for (const Case &c : cases) {
        const quint64 before = CompShare::heldFrames();
        ASSERT_TRUE(writeFrame(c.slot, producer, 0, 8, 8));
        CompShare::setCopyHookForTest(&queueSlowJob);
        const GfxTextureViewPtr view = open(c.slot);
        CompShare::setCopyHookForTest(nullptr);
        ASSERT_TRUE(view);
        clock.advance(c.idleAfterRead);
        for (int n = 1; n <= 5; ++n)
            ASSERT_TRUE(writeFrame(c.slot, producer, n, 8, 8));
        EXPECT_EQ(CompShare::heldFrames() - before, c.held) << c.slot;
        EXPECT_EQ(frameNumberOf(readView(consumer, view), 8, 8), 0) << c.slot;
        share.remove(c.slot);
    }
    consumer->makeCurrent();
    slowJob = nullptr;
}

TEST_F(CompShareTest, TheFirstReadOfEachRingSlotIsLoggedWithTheProbeOn)
{
    setVramProbeEnabledForTest(true);
    const QByteArray slot = "t|probe";
    GfxLogCapture log;
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(writeFrame(slot, producer, n, 8, 8));
        ASSERT_TRUE(open(slot));
    }
    setVramProbeEnabledForTest(false);
    const QStringList lines = log.matching(QStringLiteral("[vram] open shared t|probe slot"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(" slot 0 8x8 on dev ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[3].contains("(4 slots opened by this consumer)")) << lines[3].toStdString();
    CompShare::instance().remove(slot);
}

TEST(CompShareThreads, RemovingASlotWhileConsumersReadItNeitherCrashesNorDeadlocks)
{
    GfxValidation::setEnabled(true);
    const int failuresBefore = GfxValidation::failureCount();
    const QByteArray slot = "t|remove-while-read";
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread producerThread([&] {
        const GfxDevicePtr device = makeTestDevice();
        for (int n = 0; !stop.load(); ++n)
            writeFrame(slot, device, n & 0xFFFF, 16, 16);
        CompShare::instance().releaseProducer(device);
    });
    std::vector<std::thread> consumers;
    for (int i = 0; i < 3; ++i) {
        consumers.emplace_back([&] {
            const GfxDevicePtr device = makeTestDevice();
            while (!stop.load()) {
                int w = 0;
                int h = 0;
                const GfxTextureViewPtr view = CompShare::instance().openShared(
                    slot, device, device->immediateContext(), &w, &h);
                if (view) {
                    ++reads;
                    if (frameNumberOf(readView(device, view), 16, 16) < 0)
                        ++wrong;
                }
            }
            CompShare::instance().releaseConsumer(device);
        });
    }
    // The consumers first have to make their devices and read once, however loaded the machine.
    const auto readyBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reads.load() == 0 && std::chrono::steady_clock::now() < readyBy)
        std::this_thread::yield();
    for (int i = 0; i < 60; ++i) {
        std::this_thread::yield();
        CompShare::instance().remove(slot);
        while (CompShare::instance().publishCount(slot) < 3 && i < 59)
            std::this_thread::yield();
    }
    stop = true;
    producerThread.join();
    for (std::thread &t : consumers)
        t.join();
    CompShare::instance().remove(slot);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(GfxValidation::failureCount(), failuresBefore)
        << GfxValidation::lastFailure().toStdString();
}

TEST(CompShareThreads, OneProducerAndSixConsumersKeepEveryFrameIntactFor2000Frames)
{
    constexpr int frames = 2000;
    constexpr int consumerCount = 6;
    constexpr int size = 32;
    GfxValidation::setEnabled(true);
    const int failuresBefore = GfxValidation::failureCount();
    const QByteArray slot = "t|stress";
    std::atomic<bool> producing{true};
    std::atomic<int> ready{0};
    std::array<int, consumerCount> taken{};
    std::array<int, consumerCount> broken{};
    std::array<int, consumerCount> backwards{};

    auto consumerBody = [&](int index) {
        const GfxDevicePtr device = makeTestDevice();
        GfxContext *ctx = device->immediateContext();
        ++ready;
        quint64 seen = 0;
        int last = -1;
        auto readOnce = [&] {
            const quint64 count = CompShare::instance().publishCount(slot);
            if (count == seen)
                return false;
            seen = count;
            int w = 0;
            int h = 0;
            const GfxTextureViewPtr view =
                CompShare::instance().openShared(slot, device, ctx, &w, &h);
            if (!view)
                return true;
            const int n = frameNumberOf(readView(device, view), size, size);
            ++taken[size_t(index)];
            if (n < 0)
                ++broken[size_t(index)];
            else if (n < last)
                ++backwards[size_t(index)];
            last = std::max(last, n);
            return true;
        };
        while (producing.load()) {
            if (!readOnce())
                std::this_thread::yield();
        }
        readOnce();
        EXPECT_EQ(last, frames - 1) << "consumer " << index << " missed the last frame";
        CompShare::instance().releaseConsumer(device);
    };
    std::vector<std::thread> consumers;
    for (int i = 0; i < consumerCount; ++i)
        consumers.emplace_back(consumerBody, i);

    std::thread producerThread([&] {
        const GfxDevicePtr device = makeTestDevice();
        while (ready.load() < consumerCount)
            std::this_thread::yield();
        for (int n = 0; n < frames; ++n)
            EXPECT_TRUE(writeFrame(slot, device, n, size, size));
        producing = false;
        for (std::thread &t : consumers)
            t.join();
        CompShare::instance().releaseProducer(device);
    });
    producerThread.join();
    CompShare::instance().remove(slot);

    for (int i = 0; i < consumerCount; ++i) {
        EXPECT_GT(taken[size_t(i)], 0) << "consumer " << i;
        EXPECT_EQ(broken[size_t(i)], 0) << "consumer " << i;
        EXPECT_EQ(backwards[size_t(i)], 0) << "consumer " << i;
    }
    EXPECT_EQ(GfxValidation::failureCount(), failuresBefore)
        << GfxValidation::lastFailure().toStdString();
}

} // namespace
