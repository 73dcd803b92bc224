#include "control/mtccodec.h"
#include "control/mtcreader.h"
#include "platform/midi/loopbackmidibackend.h"

#include "controltestapp.h"

#include <gtest/gtest.h>

namespace
{

class MtcReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureControlTestApp();
        backend->plugInput(QStringLiteral("Desk"));
        backend->plugInput(QStringLiteral("MTC In"));
        reader.setClock([this] { return nowMs; });
    }

    void playSet(TimecodeFields t, int rateCode)
    {
        for (int p = 0; p < 8; ++p) {
            const int b =
                mtcQuarterFramePiece(p, t.hours, t.minutes, t.seconds, t.frames, rateCode);
            backend->play(QStringLiteral("MTC In"), QByteArray("\xF1", 1) + char(b));
        }
    }

    std::shared_ptr<LoopbackMidiBackend> backend = std::make_shared<LoopbackMidiBackend>();
    MtcReader reader{backend};
    qint64 nowMs = 1000;
};

TEST_F(MtcReaderTest, ListsAndFindsPortsByName)
{
    const QVariantList devices = reader.devices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[1].toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("MTC In"));
    EXPECT_EQ(devices[1].toMap().value(QStringLiteral("id")).toInt(), 1);
    EXPECT_EQ(reader.indexOfName(QStringLiteral("MTC In")), 1);
    EXPECT_EQ(reader.indexOfName(QString()), -1);
    EXPECT_EQ(reader.indexOfName(QStringLiteral("mtc in")), -1);
}

TEST_F(MtcReaderTest, LocksOnQuarterFramesAndFallsBackToFreewheelThenNothing)
{
    ASSERT_TRUE(reader.startByName(QStringLiteral("MTC In")));
    EXPECT_TRUE(reader.running());
    EXPECT_EQ(reader.deviceName(), QStringLiteral("MTC In"));
    int changes = 0;
    QObject::connect(&reader, &MtcReader::changed, &reader, [&] { ++changes; });
    playSet({1, 0, 0, 0}, 1);
    // Full-frame SysEx and other messages are not timecode.
    backend->play(QStringLiteral("MTC In"),
                  QByteArray("\xF0\x7F\x7F\x01\x01\x20\x00\x00\x00\xF7", 10));
    reader.statusTick();
    EXPECT_EQ(reader.state(), 2);
    EXPECT_TRUE(reader.locked());
    EXPECT_EQ(reader.tc(), QStringLiteral("01:00:00:02"));
    EXPECT_NEAR(reader.seconds(), 3600.08, 1e-9);
    EXPECT_EQ(changes, 1);
    reader.statusTick();
    EXPECT_EQ(changes, 1) << "nothing new, nothing announced";
    nowMs += 121;
    reader.statusTick();
    EXPECT_EQ(reader.state(), 1);
    nowMs += 880;
    reader.statusTick();
    EXPECT_EQ(reader.state(), 0);
    EXPECT_EQ(changes, 3);
}

TEST_F(MtcReaderTest, BusyOrMissingPortLeavesItStopped)
{
    backend->setInputBusy(QStringLiteral("MTC In"), true);
    EXPECT_FALSE(reader.start(1));
    EXPECT_FALSE(reader.running());
    EXPECT_FALSE(reader.startByName(QStringLiteral("Gone")));
    EXPECT_FALSE(reader.running());
    EXPECT_EQ(reader.state(), 0);
}

TEST_F(MtcReaderTest, UnpluggedPortStopsDelivering)
{
    ASSERT_TRUE(reader.startByName(QStringLiteral("MTC In")));
    backend->unplugInput(QStringLiteral("MTC In"));
    EXPECT_FALSE(backend->play(QStringLiteral("MTC In"), QByteArray("\xF1\x00", 2)));
    reader.stop();
    EXPECT_FALSE(reader.running());
}

} // namespace
