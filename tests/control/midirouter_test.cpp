#include "control/midirouter.h"
#include "control/mtcreader.h"
#include "platform/midi/loopbackmidibackend.h"

#include "controltestapp.h"
#include "guiheartbeat.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

struct Event {
    QString device;
    int type, ch, num, val;
    bool operator==(const Event &) const = default;
};

struct Msc {
    int cmd, cue;
    bool bad;
};

class MidiRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureControlTestApp();
        backend->plugInput(QStringLiteral("nanoPAD"));
        backend->plugInput(QStringLiteral("MTC Interface"));
        backend->plugInput(QStringLiteral("nanoPAD"));
        backend->plugOutput(QStringLiteral("nanoPAD"));
        backend->plugOutput(QStringLiteral("Midi Through Port-0"));
        backend->plugOutput(QStringLiteral("Microsoft GS Wavetable Synth"));
        backend->plugOutput(QStringLiteral("nanoPAD"));
        QObject::connect(&router, &MidiRouter::midiEvent, &router,
                         [this](const QString &d, int t, int c, int n, int v) {
                             events.append({d, t, c, n, v});
                         });
        QObject::connect(
            &router, &MidiRouter::mscEvent, &router,
            [this](int c, int q, bool b) {
                msc.append({c, q, b});
            },
            Qt::DirectConnection);
    }

    // Plays from a thread of its own, as the system's MIDI thread would.
    void playFromMidiThread(const QString &port, const QByteArray &bytes)
    {
        std::thread t([&] { backend->play(port, bytes); });
        t.join();
    }

    std::shared_ptr<LoopbackMidiBackend> backend = std::make_shared<LoopbackMidiBackend>();
    MidiRouter router{backend};
    QList<Event> events;
    QList<Msc> msc;
};

TEST_F(MidiRouterTest, SameModelsGetNumberedNamesInPortOrder)
{
    router.start();
    EXPECT_EQ(router.openDevices(),
              (QStringList{QStringLiteral("nanoPAD"), QStringLiteral("MTC Interface"),
                           QStringLiteral("nanoPAD #2")}));
    QVariantList outs;
    outs.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("nanoPAD")}});
    outs.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("nanoPAD #2")}});
    EXPECT_EQ(router.outputs(), outs)
        << "the through port and the software synthesizer are never opened";
    EXPECT_EQ(backend->openOutputCount(QStringLiteral("Midi Through Port-0")), 0);
    EXPECT_EQ(MidiRouter::uniquePortName(QStringLiteral("A"),
                                         {QStringLiteral("A"), QStringLiteral("A #2")}),
              QStringLiteral("A #3"));
}

TEST_F(MidiRouterTest, ChannelMessagesReachTheGuiThreadAsEvents)
{
    router.start();
    const struct {
        QByteArray bytes;
        Event want;
    } rows[] = {
        {QByteArray("\x91\x24\x64", 3), {QStringLiteral("nanoPAD"), 0, 1, 36, 100}},
        {QByteArray("\x91\x24\x00", 3), {QStringLiteral("nanoPAD"), 0, 1, 36, 0}},
        {QByteArray("\x81\x24\x40", 3), {QStringLiteral("nanoPAD"), 0, 1, 36, 0}},
        {QByteArray("\xB0\x07\x7F", 3), {QStringLiteral("nanoPAD"), 1, 0, 7, 127}},
        {QByteArray("\xCF\x05", 2), {QStringLiteral("nanoPAD"), 2, 15, 5, 0}},
    };
    for (const auto &r : rows)
        playFromMidiThread(QStringLiteral("nanoPAD"), r.bytes);
    // Ignored: pitch bend, channel pressure, clock, a quarter frame.
    for (const QByteArray &b : {QByteArray("\xE0\x00\x40", 3), QByteArray("\xD0\x10", 2),
                                QByteArray("\xF8", 1), QByteArray("\xF1\x21", 2)})
        playFromMidiThread(QStringLiteral("nanoPAD"), b);
    EXPECT_TRUE(events.isEmpty())
        << "events are queued to the GUI thread, never emitted on the MIDI thread";
    ASSERT_TRUE(processEventsUntil([&] { return events.size() >= 5; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(events.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(events[i], rows[i].want) << i;
}

TEST_F(MidiRouterTest, AFloodFromTheMidiThreadArrivesWholeAndInOrder)
{
    router.start();
    constexpr int count = 5000;
    GuiHeartbeat heartbeat;
    heartbeat.start();
    std::thread t([&] {
        for (int i = 0; i < count; ++i)
            backend->play(QStringLiteral("nanoPAD"),
                          QByteArray("\xB0", 1) + char(i % 128) + char((i / 128) % 128));
    });
    const bool arrived = processEventsUntil([&] { return events.size() >= count; });
    heartbeat.stop();
    t.join();
    ASSERT_TRUE(arrived);
    EXPECT_LT(heartbeat.longestStallMs(), 10.0) << heartbeat.describeLongest();
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(events[i].num, i % 128) << i;
        ASSERT_EQ(events[i].val, (i / 128) % 128) << i;
    }
    // The router still works after the flood.
    playFromMidiThread(QStringLiteral("nanoPAD"), QByteArray("\x90\x3C\x40", 3));
    ASSERT_TRUE(processEventsUntil([&] { return events.size() == count + 1; }));
    EXPECT_EQ(events.last(), (Event{QStringLiteral("nanoPAD"), 0, 0, 60, 64}));
}

TEST_F(MidiRouterTest, ExcludedPortIsLeftToTheTimecodeReader)
{
    router.start();
    int changes = 0;
    QObject::connect(&router, &MidiRouter::devicesChanged, &router, [&] { ++changes; });
    router.setExcluded(QStringLiteral("MTC Interface"));
    EXPECT_FALSE(router.openDevices().contains(QStringLiteral("MTC Interface")));
    EXPECT_EQ(backend->openInputCount(QStringLiteral("MTC Interface")), 0);
    MtcReader reader{backend};
    EXPECT_TRUE(reader.startByName(QStringLiteral("MTC Interface")));
    reader.stop();
    const int before = changes;
    router.setExcluded(QStringLiteral("MTC Interface"));
    EXPECT_EQ(changes, before) << "the same name does not rescan";
    router.setExcluded(QString());
    EXPECT_TRUE(router.openDevices().contains(QStringLiteral("MTC Interface")));
}

TEST_F(MidiRouterTest, BusyPortStaysClosedAndTheOthersOpen)
{
    backend->setInputBusy(QStringLiteral("MTC Interface"), true);
    router.start();
    EXPECT_EQ(router.openDevices(),
              (QStringList{QStringLiteral("nanoPAD"), QStringLiteral("nanoPAD #2")}));
    backend->setInputBusy(QStringLiteral("MTC Interface"), false);
    router.rescan();
    EXPECT_EQ(router.openDevices().size(), 3);
}

TEST_F(MidiRouterTest, NoMidiSystemOpensNothingAndRunsOn)
{
    backend->setAvailable(false);
    router.start();
    EXPECT_TRUE(router.openDevices().isEmpty());
    EXPECT_TRUE(router.outputs().isEmpty());
    router.sendNote(QStringLiteral("nanoPAD"), 0, 1, 1);
    router.mtcStart(QStringLiteral("nanoPAD"), 25, false, 10);
    EXPECT_TRUE(router.mtcOutRunning());
    router.rescan();
    EXPECT_TRUE(router.mtcOutRunning());
    router.mtcStop();
    EXPECT_FALSE(router.mtcOutRunning());
}

TEST_F(MidiRouterTest, SendNoteMasksChannelNoteAndVelocity)
{
    router.start();
    router.sendNote(QStringLiteral("nanoPAD #2"), 17, 200, 255);
    router.sendNote(QStringLiteral("nobody"), 0, 1, 1);
    const auto sent = backend->sent(QStringLiteral("nanoPAD"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toHex(' '), QByteArray("91 48 7f"));
}

TEST_F(MidiRouterTest, ShowControlIsParsedOnlyWhenSwitchedOn)
{
    router.start();
    const QByteArray go("\xF0\x7F\x7F\x02\x01\x01\x31\x32\xF7", 9);
    playFromMidiThread(QStringLiteral("nanoPAD"), go);
    EXPECT_TRUE(msc.isEmpty());
    router.setMscOn(true);
    router.setMscId(5);
    playFromMidiThread(QStringLiteral("nanoPAD"), go);
    ASSERT_EQ(msc.size(), 1);
    EXPECT_EQ(msc[0].cmd, 1);
    EXPECT_EQ(msc[0].cue, 12);
    playFromMidiThread(QStringLiteral("nanoPAD"), QByteArray("\xF0\x7F\x01\x02\x01\x02\xF7", 7));
    EXPECT_EQ(msc.size(), 1) << "another device id";
    // Only the first 256 bytes are read: an end beyond them is a message cut off.
    QByteArray longGo("\xF0\x7F\x05\x02\x01\x01", 6);
    longGo += QByteArray(300, '1');
    longGo += '\xF7';
    playFromMidiThread(QStringLiteral("nanoPAD"), longGo);
    EXPECT_EQ(msc.size(), 1);
}

TEST_F(MidiRouterTest, MscIdIsClamped)
{
    const struct {
        int in, stored;
    } rows[] = {{-5, 0}, {127, 126}, {16, 16}};
    for (const auto &r : rows) {
        router.setMscId(r.in);
        EXPECT_EQ(router.mscId(), r.stored);
    }
}

TEST_F(MidiRouterTest, PluggingAControllerReopensAndTimecodeResumes)
{
    router.checkDeviceSet();
    EXPECT_TRUE(router.openDevices().isEmpty()) << "the watch waits for the first start";
    router.start();
    router.mtcStart(QStringLiteral("nanoPAD"), 25, false, 100.0);
    backend->plugInput(QStringLiteral("Launchpad"));
    router.checkDeviceSet();
    EXPECT_TRUE(router.openDevices().contains(QStringLiteral("Launchpad")));
    EXPECT_TRUE(router.mtcOutRunning());
    EXPECT_GE(router.mtcPosition(), 100.0);
    const int opened = router.openDevices().size();
    router.checkDeviceSet();
    EXPECT_EQ(router.openDevices().size(), opened);
    backend->unplugInput(QStringLiteral("Launchpad"));
    router.stop();
    router.checkDeviceSet();
    EXPECT_FALSE(router.openDevices().isEmpty()) << "the watch stays on after a stop";
    router.mtcStop();
}

TEST_F(MidiRouterTest, TimecodeOutSendsQuarterFramesOfItsPosition)
{
    router.start();
    router.mtcStart(QStringLiteral("nanoPAD"), 29, false, 3599.99);
    EXPECT_EQ(router.mtcFps(), 25) << "an unknown rate runs at 25";
    ASSERT_TRUE(backend->waitForSent(QStringLiteral("nanoPAD"), 16, 5000));
    router.mtcStop();
    const auto sent = backend->sent(QStringLiteral("nanoPAD"));
    MtcAssembler a;
    QStringList times;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(sent[i].size(), 2);
        ASSERT_EQ(uint8_t(sent[i][0]), 0xF1);
        EXPECT_EQ((uint8_t(sent[i][1]) >> 4) & 7, i % 8) << "pieces in order from a set start";
        if (auto t = a.feed(uint8_t(sent[i][1])))
            times.append(timecodeText(t->packed));
    }
    // Sets describe 00:59:59:24 and 01:00:00:01; a reader adds its two frames.
    EXPECT_EQ(times, (QStringList{QStringLiteral("01:00:00:01"), QStringLiteral("01:00:00:03")}));
}

TEST_F(MidiRouterTest, TimecodeSeekRestartsTheSetAndNowReadsThePosition)
{
    router.start();
    router.mtcStart(QStringLiteral("nanoPAD"), 30, true, -5);
    EXPECT_EQ(router.mtcNow(), QStringLiteral("00:00:00:00"));
    ASSERT_TRUE(backend->waitForSent(QStringLiteral("nanoPAD"), 3, 5000));
    router.mtcSeek(-3);
    backend->clearSent();
    ASSERT_TRUE(backend->waitForSent(QStringLiteral("nanoPAD"), 8, 5000));
    router.mtcSeek(7200.5);
    ASSERT_TRUE(processEventsUntil([&] { return router.mtcPosition() >= 7200.5; }));
    router.mtcStop();
    EXPECT_TRUE(router.mtcNow().startsWith(QStringLiteral("02:00:00:")))
        << qPrintable(router.mtcNow());
    const auto sent = backend->sent(QStringLiteral("nanoPAD"));
    ASSERT_GE(sent.size(), 8);
    // Drop-frame at 30 fps: rate code 2 in piece 7.
    for (const QByteArray &m : sent) {
        if ((uint8_t(m[1]) >> 4) == 7) {
            EXPECT_EQ((uint8_t(m[1]) >> 1) & 3, 2);
        }
    }
}

TEST_F(MidiRouterTest, PortUnpluggedUnderTheGeneratorSendsNothingButTimeRuns)
{
    router.start();
    router.mtcStart(QStringLiteral("not open"), 25, false, 0);
    ASSERT_TRUE(processEventsUntil([&] { return router.mtcPosition() > 0.05; }));
    router.mtcStop();
    EXPECT_TRUE(backend->sent(QStringLiteral("nanoPAD")).isEmpty());
}

} // namespace
