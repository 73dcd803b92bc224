#include "devices/ndiout.h"
#include "devices/spoutout.h"
#include "devices/workerthreads.h"
#include "gpu/zmvramtracker.h"
#include "platform/ndi/fakendi.h"
#include "platform/spout/fakespout.h"
#include "tests/devices/outputtesthelpers.h"
#include "tests/media/livetesthelpers.h"

#include <gtest/gtest.h>

namespace
{

class SenderOutputsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureDeviceTestApp();
        setNdiApi(ndi);
        setSpoutApi(spout);
    }
    void TearDown() override
    {
        setWorkerThreadStartsFailForTest(false);
        setNdiApi(nullptr);
        setSpoutApi(nullptr);
    }
    // The fake network's sender of that name, or null.
    std::shared_ptr<FakeNdi::Sender> sender(const QByteArray &name)
    {
        std::lock_guard lock(ndi->mutex);
        const auto it = ndi->senders.find("FAKEHOST (" + name + ")");
        return it == ndi->senders.end() ? nullptr : it->second;
    }
    uint64_t sequenceOf(const QByteArray &name)
    {
        const auto s = sender(name);
        std::lock_guard lock(ndi->mutex);
        return s ? s->sequence : 0;
    }
    qint64 ledgerBytes(const char *tag)
    {
        for (const VramAllocation &a : listVramAllocations())
            if (a.tag == tag)
                return a.bytes;
        return 0;
    }

    std::shared_ptr<FakeNdi> ndi = std::make_shared<FakeNdi>();
    std::shared_ptr<FakeSpout> spout = std::make_shared<FakeSpout>();
    LiveLogCapture log;
};

} // namespace

// The keep-or-replace rule of setOut and stopFrom, call by call: which outputs have a worker, and
// how many senders the workers have made so far.
TEST_F(SenderOutputsTest, KeepOrReplace)
{
    struct Call {
        enum { Set, StopFrom } kind;
        int i;
        bool on;
        const char *name;
        int fps;
    };
    const struct {
        const char *what;
        std::vector<Call> calls;
        std::vector<int> workers;
        int senders;
    } rows[] = {
        {"the same name and fps 0 twice: one worker at 25 fps",
         {{Call::Set, 0, true, "A", 0}, {Call::Set, 0, true, "A", 0}},
         {0},
         1},
        {"another rate restarts",
         {{Call::Set, 0, true, "A", 25}, {Call::Set, 0, true, "A", 30}},
         {0},
         2},
        {"another name restarts",
         {{Call::Set, 0, true, "A", 25}, {Call::Set, 0, true, "B", 25}},
         {0},
         2},
        {"off for an output without a worker does nothing",
         {{Call::Set, 4, false, "A", 25}},
         {},
         0},
        {"stopFrom 2 leaves 0 and 1",
         {{Call::Set, 0, true, "A", 25},
          {Call::Set, 1, true, "B", 25},
          {Call::Set, 2, true, "C", 25},
          {Call::Set, 5, true, "D", 25},
          {Call::StopFrom, 2, false, "", 0}},
         {0, 1},
         4},
    };
    for (const auto &row : rows) {
        ndi = std::make_shared<FakeNdi>();
        setNdiApi(ndi);
        int made = 0;
        {
            NdiOut out;
            for (const Call &c : row.calls) {
                if (c.kind == Call::Set)
                    out.setOut(c.i, c.on, QString::fromUtf8(c.name), c.fps);
                else
                    out.stopFrom(c.i);
                if (c.kind == Call::Set && c.on) {
                    ++made;
                    // Each worker has made its sender before the next call.
                    ASSERT_TRUE(eventually([&] {
                        return ndi->sendersCreated() >= std::min(made, row.senders);
                    })) << row.what;
                }
            }
            std::vector<int> indexes;
            for (const auto &[index, ended] : out.workers())
                indexes.push_back(index);
            EXPECT_EQ(indexes, row.workers) << row.what;
            EXPECT_EQ(ndi->sendersCreated(), row.senders) << row.what;
        }
    }
    EXPECT_EQ(log.count(QStringLiteral("[ndiout 0 ] sender RUNNING \"A\" fps 25")), 4);
    EXPECT_EQ(log.count(QStringLiteral("[ndiout 0 ] sender RUNNING \"A\" fps 30")), 1);
}

// A worker that ended (its sender could not be made, or an exception left it) is started again by
// the next identical setOut; one that cannot get a thread is logged and started by the next call.
TEST_F(SenderOutputsTest, EndedOrUnstartedWorkersAreStartedAgain)
{
    NdiOut out;
    ndi->setSenderFails(true);
    out.setOut(1, true, QStringLiteral("A"), 25);
    ASSERT_TRUE(eventually([&] { return out.workers()[1]; }));
    EXPECT_EQ(log.count(QStringLiteral("[ndiout 1 ] send_create FAILED")), 1);
    ndi->setSenderFails(false);
    out.setOut(1, true, QStringLiteral("A"), 25);
    ASSERT_TRUE(eventually([&] { return ndi->sendersCreated() == 1; }));
    EXPECT_FALSE(out.workers()[1]);

    SlotPublisher publisher;
    ndi->sendThrows = true;
    ASSERT_TRUE(publisher.publishSolid(1, 4, 2, Qt::red));
    ASSERT_TRUE(eventually([&] { return out.workers()[1]; }));
    EXPECT_EQ(log.count(QStringLiteral(
                  "[ndiout 1] worker ended by an exception: the NDI runtime failed")),
              1);
    ndi->sendThrows = false;
    out.setOut(1, true, QStringLiteral("A"), 25);
    ASSERT_TRUE(eventually([&] { return ndi->sendersCreated() == 2 && !out.workers()[1]; }));

    setWorkerThreadStartsFailForTest(true);
    out.setOut(2, true, QStringLiteral("B"), 25);
    EXPECT_EQ(out.workers().count(2), 0u);
    EXPECT_EQ(log.count(QStringLiteral("[ndiout 2] worker thread could not start")), 1);
    // Without a stopper thread the stop happens here, and the sender is gone when it returns.
    out.setOut(1, false, QStringLiteral("A"), 25);
    EXPECT_EQ(sender("A"), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("[ndiout 1] stopper thread could not start")), 1);
    setWorkerThreadStartsFailForTest(false);
    out.setOut(2, true, QStringLiteral("B"), 25);
    ASSERT_TRUE(eventually([&] { return sender("B") != nullptr; }));
}

// Each sent frame carries the output's picture straight from the read-back copy, with the
// output's own rate over 1; a resized output gets one new staging copy, reused after that.
TEST_F(SenderOutputsTest, NdiFramesCarryThePictureAndTheOutputsRate)
{
    SlotPublisher publisher;
    NdiOut out;
    auto clock = std::make_shared<ManualMs>();
    out.setClockForTest([clock] { return (*clock)(); });
    QImage picture(8, 4, QImage::Format_RGBA8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixelColor(x, y, QColor(x * 30, y * 60, 255 - x * 20, 255));
    out.setOut(3, true, QStringLiteral("ZOMO · Wall"), 30);
    ASSERT_TRUE(eventually([&] { return sender("ZOMO · Wall") != nullptr; }));
    ASSERT_TRUE(publisher.publish(3, picture));
    ASSERT_TRUE(eventually([&] { return sequenceOf("ZOMO · Wall") == 1; }));
    {
        const auto s = sender("ZOMO · Wall");
        std::lock_guard lock(ndi->mutex);
        EXPECT_EQ(s->frame.width, 8);
        EXPECT_EQ(s->frame.height, 4);
        EXPECT_EQ(s->frame.fourCC, kNdiFourccRgba);
        EXPECT_EQ(s->frame.frameRateN, 30);
        EXPECT_EQ(s->frame.frameRateD, 1);
        EXPECT_EQ(s->frame.pictureAspectRatio, 0.0f);
        EXPECT_TRUE(s->frame.progressive);
        EXPECT_EQ(s->frame.timecode, kNdiTimecodeSynthesize);
        const int stride = s->frame.lineStride;
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(s->pixels.mid(y * stride, 32),
                      QByteArray(reinterpret_cast<const char *>(picture.constScanLine(y)), 32))
                << "row " << y;
    }
    EXPECT_EQ(ledgerBytes("ndiout"), 8 * 4 * 4);
    clock->now = 2000.0;
    ASSERT_TRUE(publisher.publishSolid(3, 16, 8, Qt::blue));
    ASSERT_TRUE(eventually([&] { return sequenceOf("ZOMO · Wall") == 2; }));
    EXPECT_EQ(ledgerBytes("ndiout"), 16 * 8 * 4);
    EXPECT_EQ(log.count(QStringLiteral("[ndiout 3 ] sender RUNNING \"ZOMO · Wall\" fps 30")), 1);
    out.setOut(3, false, QString(), 0);
    ASSERT_TRUE(
        eventually([&] { return log.count(QStringLiteral("[ndiout 3 ] sender STOPPED")) == 1; }));
    EXPECT_EQ(sender("ZOMO · Wall"), nullptr);
    EXPECT_TRUE(eventually([&] { return ledgerBytes("ndiout") == 0; }));
}

// A program at 50 pictures a second into an output at 25: every second picture is sent, and
// nothing while no new picture comes.
TEST_F(SenderOutputsTest, FiftyIntoTwentyFiveSendsEverySecondPicture)
{
    SlotPublisher publisher;
    NdiOut out;
    auto clock = std::make_shared<ManualMs>();
    out.setClockForTest([clock] { return (*clock)(); });
    out.setOut(0, true, QStringLiteral("Pace"), 25);
    ASSERT_TRUE(eventually([&] { return sender("Pace") != nullptr; }));
    for (int k = 0; k < 20; ++k) {
        clock->now = 1000.0 + k * 20.0;
        ASSERT_TRUE(publisher.publishSolid(0, 4, 2, QColor(k, 0, 0)));
        ASSERT_TRUE(eventually([&] {
            return out.counters().picturesSeen.load() == quint64(k + 1);
        })) << k;
    }
    ASSERT_TRUE(eventually([&] { return out.counters().framesSent.load() == 10; }));
    EXPECT_EQ(sequenceOf("Pace"), 10u);
    clock->now = 5000.0;
    EXPECT_EQ(out.counters().picturesSeen.load(), 20u);
    EXPECT_EQ(sequenceOf("Pace"), 10u);
}

// Two Spout outputs of one name get two senders; a failing SDK send is logged on failure 1, 500,
// 1000 ...; a renamed output's old sender vanishes and the new one carries the picture.
TEST_F(SenderOutputsTest, SpoutSendersAreNamedFailuresLoggedSparselyAndPixelsShared)
{
    SlotPublisher publisher;
    SpoutOut out;
    auto clock = std::make_shared<ManualMs>();
    out.setClockForTest([clock] { return (*clock)(); });
    out.setOut(0, true, QStringLiteral("ZOMO · A"), 25);
    ASSERT_TRUE(eventually([&] {
        return log.count(QStringLiteral("[spoutout 0 ] RUNNING \"ZOMO · A\" fps 25")) == 1;
    }));
    out.setOut(1, true, QStringLiteral("ZOMO · A"), 25);
    ASSERT_TRUE(
        eventually([&] { return log.count(QStringLiteral("[spoutout 1 ] RUNNING")) == 1; }));
    ASSERT_TRUE(publisher.publishSolid(0, 4, 2, QColor(10, 20, 30)));
    ASSERT_TRUE(eventually([&] { return spout->texturesSent.load() == 1; }));
    ASSERT_TRUE(publisher.publishSolid(1, 4, 2, QColor(40, 50, 60)));
    ASSERT_TRUE(eventually([&] { return spout->texturesSent.load() == 2; }));
    EXPECT_EQ(spout->senderNames(), (QList<QByteArray>{"ZOMO · A", "ZOMO · A_1"}));
    {
        std::lock_guard lock(spout->mutex);
        EXPECT_EQ(spout->senders[1]->pixels.left(4), QByteArray("\x28\x32\x3c\xff", 4));
    }

    spout->sendFails = true;
    for (int k = 0; k < 500; ++k) {
        clock->now = 2000.0 + k * 40.0;
        ASSERT_TRUE(publisher.publishSolid(0, 4, 2, Qt::white));
        ASSERT_TRUE(eventually([&] {
            return out.counters().picturesSeen.load() == quint64(k + 3);
        })) << k;
    }
    // The last picture is seen before it is sent.
    ASSERT_TRUE(eventually([&] {
        return log.count(QStringLiteral("[spout] out 0: SendTexture failed (500 time(s)) - "
                                        "receivers may see an old frame")) == 1;
    }));
    EXPECT_EQ(log.count(QStringLiteral("[spout] out 0: SendTexture failed")), 2);
    spout->sendFails = false;

    out.setOut(1, true, QStringLiteral("ZOMO · B"), 25);
    EXPECT_EQ(spout->senderNames(), QList<QByteArray>{"ZOMO · A"});
    ASSERT_TRUE(eventually(
        [&] { return log.count(QStringLiteral("[spoutout 1 ] RUNNING \"ZOMO · B\"")) == 1; }));
    clock->now = 100000.0;
    ASSERT_TRUE(publisher.publishSolid(1, 4, 2, Qt::green));
    ASSERT_TRUE(eventually([&] { return spout->senderNames().contains("ZOMO · B"); }));
    out.stopFrom(0);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("] STOPPED")) == 3; }));
    EXPECT_EQ(spout->deviceCloses.load(), 3);
    EXPECT_TRUE(spout->senderNames().isEmpty());
}

// The GUI thread never waits for a slow sender: starting, stopping without waiting and stopFrom
// return long before a send of 300 ms could end (bench_deviceouts prints the figures).
TEST_F(SenderOutputsTest, GuiThreadCallsReturnAtOnceWithASlowSender)
{
    SlotPublisher publisher;
    ndi->sendDelayMs = 300;
    spout->sendDelayMs = 300;
    NdiOut ndiOut;
    SpoutOut spoutOut;
    double worst = 0.0;
    const double starts = medianCallMs(
        6,
        [&](int k) {
            k % 2 ? spoutOut.setOut(k, true, QStringLiteral("S%1").arg(k), 25)
                  : ndiOut.setOut(k, true, QStringLiteral("N%1").arg(k), 25);
        },
        &worst);
    EXPECT_LT(starts, 50.0);
    for (int k = 0; k < 6; ++k)
        ASSERT_TRUE(publisher.publishSolid(k, 4, 2, Qt::red));
    // Every worker is inside its slow send now.
    ASSERT_TRUE(
        eventually([&] { return ndi->sendersCreated() == 3 && spout->deviceOpens.load() == 3; }));
    ASSERT_TRUE(eventually([&] {
        return ndiOut.counters().picturesSeen.load() == 3 &&
               spoutOut.counters().picturesSeen.load() == 3;
    }));
    const double stops = medianCallMs(
        4,
        [&](int k) {
            k % 2 ? spoutOut.setOut(k, false, QString(), 0) : ndiOut.setOut(k, false, QString(), 0);
        },
        &worst);
    EXPECT_LT(stops, 50.0);
    EXPECT_LT(worst, 150.0);
    const double stopFrom = medianCallMs(
        2, [&](int k) { k ? spoutOut.stopFrom(0) : ndiOut.stopFrom(0); }, &worst);
    EXPECT_LT(stopFrom, 50.0);
    EXPECT_LT(worst, 150.0);
    std::printf("[ figures ] setOut on %.3f ms, setOut off %.3f ms, stopFrom %.3f ms (median; each "
                "send 300 ms)\n",
                starts, stops, stopFrom);
    // The stops went on in the background: every worker ends after its send.
    EXPECT_TRUE(eventually([&] { return log.count(QStringLiteral("STOPPED")) == 6; }));
}
