#include "gpu/compshare.h"
#include "lighting/artnetpackets.h"
#include "lighting/dmxrouter.h"
#include "lighting/pixelout.h"
#include "lighting/pixelpatchjson.h"
#include "platform/gfx/eglcurrentguard.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "fakedatagramsocket.h"
#include "lightingtesthelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <gtest/gtest.h>

#include <atomic>

namespace
{

// Publishes pictures into shared slots from a device of its own, as an output's present
// thread does.
class SlotProducer
{
public:
    ~SlotProducer()
    {
        if (m_device) {
            EglCurrentGuard guard;
            m_device->makeCurrent();
            CompShare::instance().releaseProducer(m_device);
            // The registry outlives the test: the next one starts from unpublished slots.
            for (const QByteArray &slot : m_slots)
                CompShare::instance().remove(slot);
        }
    }

    bool publish(const QByteArray &slot, const QImage &picture)
    {
        EglCurrentGuard guard;
        if (!m_device
            && gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device)))
            return false;
        if (!m_device->makeCurrent())
            return false;
        const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        GfxContext *ctx = m_device->immediateContext();
        const GfxTexturePtr ring = CompShare::instance().beginWrite(
            slot, m_device, ctx, rgba.width(), rgba.height());
        if (!ring
            || gfxFailed(ctx->updateSubresource(ring, 0, nullptr, rgba.constBits(),
                                                int(rgba.bytesPerLine()))))
            return false;
        CompShare::instance().publish(slot, m_device);
        ctx->flush();
        if (!m_slots.contains(slot))
            m_slots.append(slot);
        return true;
    }

private:
    GfxDevicePtr m_device;
    QList<QByteArray> m_slots;
};

// Runs the GUI thread's events until the condition holds; false after five seconds.
template <typename Fn> bool waitUntil(Fn done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QImage gradient(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor((x * 37 + seed) % 256, (y * 53 + seed) % 256,
                                           (x * y + seed) % 256));
    return img;
}

PixelProfile tile(const QString &id, int cx, int cy, PixelColorOrder color = PixelColorOrder::RGB)
{
    PixelProfile p;
    p.id = id;
    p.cellsX = cx;
    p.cellsY = cy;
    p.color = int(color);
    p.gamma = 2.2;
    return p;
}

PixelFixture placed(int id, const QString &profile, int universe, double x, double y, int out)
{
    PixelFixture f;
    f.fixtureId = id;
    f.profileId = profile;
    f.universe = universe;
    f.x = x;
    f.y = y;
    f.out = out;
    return f;
}

class PixelOutWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureLightingTestApp(); }

    std::shared_ptr<FakeNetwork> net = std::make_shared<FakeNetwork>();
    std::atomic<double> now{1000.0};
    std::unique_ptr<PixelOut> make()
    {
        return std::make_unique<PixelOut>(fakeSockets(net), [this] { return now.load(); });
    }
    // The ArtDmx of the wire: universe -> the last data sent for it.
    QMap<int, QByteArray> lastArtDmx() const
    {
        QMap<int, QByteArray> out;
        for (const SentDatagram &d : net->sent) {
            const ArtNetDatagram a = decodeArtNet(d.bytes);
            if (a.kind == ArtNetDatagram::Dmx)
                out[a.universe] = a.data;
        }
        return out;
    }
};

} // namespace

// A producer publishes "out|0": a DmxRouter that hears our wire holds exactly the channels that
// renderUniverses makes of that picture. With one output running, it renders every fixture,
// whatever output the fixture names.
TEST_F(PixelOutWorkerTest, PublishedPictureReachesTheReceiverAsRendered)
{
    PixelPatch patch;
    patch.profiles = {tile(QStringLiteral("t4"), 4, 2), tile(QStringLiteral("w"), 1, 1, PixelColorOrder::RGBW)};
    patch.fixtures = {placed(1, QStringLiteral("t4"), 0, 0, 0, 0), placed(2, QStringLiteral("t4"), 0, 4, 0, 0),
                      placed(3, QStringLiteral("w"), 2, 8, 1, 3)};
    patch.fixtures[1].startChannel = 25;
    auto out = make();
    out->setPatchJson(patchJsonText(patch));
    ASSERT_EQ(out->fixtureCount(), 3);
    out->setTarget(QStringLiteral("127.0.0.1"));
    out->setSync(true);
    out->setSending(true);

    auto receiverNet = std::make_shared<FakeNetwork>();
    DmxRouter router(fakeSockets(receiverNet), [] { return qint64(0); });
    router.setArtnetOn(true);
    router.setMonitor(true);
    QMap<int, QByteArray> heard;
    QObject::connect(&router, &DmxRouter::dmxEvent,
                     [&](const QString &, int universe, int channel, int value) {
                         QByteArray &block = heard[universe];
                         if (block.isEmpty())
                             block = QByteArray(512, '\0');
                         block[channel - 1] = char(value);
                     });

    const QImage picture = gradient(36, 8, 11);
    SlotProducer producer;
    out->setOut(0, true, 25);
    ASSERT_TRUE(producer.publish("out|0", picture));
    ASSERT_TRUE(waitUntil([&] { return lastArtDmx().size() == 2; }))
        << "rendered " << out->framesRendered();
    out->setOut(0, false, 0);

    const DmxUniverseFrame want = renderUniverses(patch, picture, -1);
    ASSERT_EQ(want.size(), 2);
    for (const SentDatagram &d : net->sent)
        receiverNet->deliver(d.bytes, QStringLiteral("127.0.0.1"));
    for (int u : want.keys()) {
        EXPECT_EQ(lastArtDmx().value(u), want[u]) << "universe " << u;
        EXPECT_EQ(heard.value(u), want[u]) << "universe " << u << " at the receiver";
    }
    EXPECT_EQ(decodeArtNet(net->sent.last().bytes).opCode, 0x5200) << "the frame ends with ArtSync";
}

// Two outputs: each worker renders only its own fixtures over their own box; fixtures of an
// output without a worker are not sent.
TEST_F(PixelOutWorkerTest, TwoOutputsRenderTheirOwnFixtures)
{
    PixelPatch patch;
    patch.profiles = {tile(QStringLiteral("t"), 2, 2)};
    patch.fixtures = {placed(1, QStringLiteral("t"), 0, 0, 0, 0), placed(2, QStringLiteral("t"), 1, 5, 5, 1),
                      placed(3, QStringLiteral("t"), 2, 9, 9, 3)};
    auto out = make();
    out->setPatchJson(patchJsonText(patch));
    out->setSending(true);
    const QImage left = gradient(8, 8, 40);
    const QImage right = gradient(6, 6, 90);
    SlotProducer producer;
    out->setOut(0, true, 25);
    out->setOut(1, true, 25);
    ASSERT_TRUE(producer.publish("out|0", left));
    ASSERT_TRUE(producer.publish("out|1", right));
    ASSERT_TRUE(waitUntil([&] { return lastArtDmx().size() >= 2; }));
    out->stopFrom(0);
    QCoreApplication::processEvents();

    const QMap<int, QByteArray> wire = lastArtDmx();
    EXPECT_EQ(wire.keys(), (QList<int>{0, 1}));
    EXPECT_EQ(wire.value(0), renderUniverses(patch, left, 0).value(0));
    EXPECT_EQ(wire.value(1), renderUniverses(patch, right, 1).value(1));
}

// A source at 60 pictures a second into an output at 30: every other picture is rendered.
TEST_F(PixelOutWorkerTest, SixtyPicturesASecondIntoThirty)
{
    PixelPatch patch;
    patch.profiles = {tile(QStringLiteral("t"), 1, 1)};
    patch.fixtures = {placed(1, QStringLiteral("t"), 0, 0, 0, 0)};
    auto out = make();
    out->setPatchJson(patchJsonText(patch));
    out->setOut(0, true, 30);
    SlotProducer producer;
    const QImage picture = gradient(4, 4, 1);
    const int pictures = 12;
    for (int k = 0; k < pictures; ++k) {
        now.store(1000.0 + k * 1000.0 / 60.0);
        ASSERT_TRUE(producer.publish("out|0", picture));
        ASSERT_TRUE(waitUntil([&] { return out->picturesSeen() == k + 1; })) << "picture " << k;
    }
    ASSERT_TRUE(waitUntil([&] { return out->framesRendered() == pictures / 2; }))
        << out->framesRendered();
    out->setOut(0, false, 0);
    EXPECT_EQ(out->framesRendered(), pictures / 2);
}

// A picture whose fixtures touch no universe is counted but neither handed over nor dropped.
TEST_F(PixelOutWorkerTest, EmptyFrameIsCountedNotSent)
{
    auto out = make();
    out->setSending(true);
    out->setOut(0, true, 25);
    SlotProducer producer;
    ASSERT_TRUE(producer.publish("out|0", gradient(4, 4, 2)));
    ASSERT_TRUE(waitUntil([&] { return out->framesRendered() == 1; }));
    out->setOut(0, false, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(lastArtDmx().isEmpty());
    EXPECT_EQ(out->framesDropped(), 0);
    EXPECT_EQ(out->framesInFlight(), 0);
}
