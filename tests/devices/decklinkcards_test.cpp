#include "devices/capturedevices.h"
#include "devices/decklinkcards.h"
#include "devices/deckmodetext.h"
#include "media/decklinktables.h"
#include "media/manualliveclock.h"
#include "platform/decklink/fakedecklink.h"
#include "tests/media/livetesthelpers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <condition_variable>

namespace {

// A driver whose every enumeration waits until the test opens the gate.
class SlowDeckLink : public FakeDeckLink
{
public:
    bool devices(std::vector<std::shared_ptr<DeckLinkDevice>> &out) override
    {
        std::unique_lock lock(m_gateMutex);
        m_gate.wait(lock, [this] { return m_open; });
        lock.unlock();
        return FakeDeckLink::devices(out);
    }
    void open()
    {
        {
            std::lock_guard lock(m_gateMutex);
            m_open = true;
        }
        m_gate.notify_all();
    }

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_open = false;
};

class DeckLinkCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLiveClock(clock);
        setDeckLinkApi(deck);
    }
    void TearDown() override
    {
        setDeckLinkApi(nullptr);
        setLiveClock(nullptr);
    }
    // A card of two halves, devices 0 and 1 on one profile group and 2 on another; profile
    // "2dfd" switches device 1 off.
    void twoHalfCard()
    {
        FakeDeckLink::ProfileGroup first;
        first.codes = {deckFourcc("1dfd"), deckFourcc("2dhd")};
        first.active = deckFourcc("2dhd");
        first.inactiveDevices[deckFourcc("1dfd")] = {1};
        const int g0 = deck->addGroup(first);
        FakeDeckLink::ProfileGroup second;
        second.codes = {deckFourcc("1dfd")};
        second.active = deckFourcc("1dfd");
        const int g1 = deck->addGroup(second);
        for (int i = 0; i < 3; ++i) {
            FakeDeckLink::Device d;
            d.name = QStringLiteral("DeckLink Duo (%1)").arg(i + 1);
            d.model = QStringLiteral("DeckLink Duo 2");
            d.group = i < 2 ? g0 : g1;
            deck->addDevice(d);
        }
    }
    QVariantMap status(int device)
    {
        return CaptureDevices().deckStatusAll().value(QStringLiteral("decklink://%1").arg(device)).toMap();
    }
    QVariantMap finishedJob()
    {
        QVariantMap job;
        pumpUntil(*clock, [&] {
            job = deckProfileJob();
            return !job.value(QStringLiteral("busy")).toBool();
        }, 20, 10000);
        return job;
    }

    std::shared_ptr<ManualLiveClock> clock = std::make_shared<ManualLiveClock>();
    std::shared_ptr<FakeDeckLink> deck = std::make_shared<FakeDeckLink>();
    LiveLogCapture log;
};

} // namespace

TEST(DeckModeText, ModesCodesAndLabels)
{
    struct Case {
        DeckLinkDisplayMode mode;
        const char *text;
    } modes[] = {
        {{0, 1280, 720, 1001, 60000, kDeckFieldProgressive}, "1280x720p59.94"},
        {{0, 1920, 1080, 1000, 25000, kDeckFieldUpperFirst}, "1920x1080i25"},
        {{0, 720, 486, 1001, 30000, kDeckFieldLowerFirst}, "720x486i29.97"},
        {{0, 1920, 1080, 1001, 24000, kDeckFieldProgressive}, "1920x1080p23.98"},
        {{0, 1920, 1080, 0, 25000, kDeckFieldProgressive}, "1920x1080p"},
    };
    for (const Case &c : modes)
        EXPECT_EQ(deckModeText(c.mode), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(fourccText(deckFourcc("2dfd")), QStringLiteral("2dfd"));
    EXPECT_EQ(profileLabel(QStringLiteral("2dfd")),
              QStringLiteral("2 devices \u00b7 full duplex \u2014 input AND output on one device"));
    EXPECT_EQ(profileLabel(QStringLiteral("1dhd")),
              QStringLiteral("1 device \u00b7 half duplex \u2014 each connector is an input OR an output"));
    EXPECT_EQ(profileLabel(QStringLiteral("abcd")), QStringLiteral("abcd"));
    EXPECT_EQ(profileLabel(QStringLiteral("2df")), QStringLiteral("2df"));
}

TEST_F(DeckLinkCardsTest, ProfileJobTable)
{
    EXPECT_EQ(deckProfileJob(), (QVariantMap{{QStringLiteral("busy"), false}}));
    twoHalfCard();
    CaptureDevices devices;
    struct Case {
        int device;
        const char *code;
        bool ok;
        const char *msg;
    } cases[] = {
        {0, "2dhd", true, ""},
        {0, "ab", false, "unknown profile 'ab'"},
        {0, "abcde", false, "unknown profile 'abcde'"},
        {7, "1dfd", false, "no DeckLink device 7"},
        {0, "4dfd", false, "the card does not offer profile 4dfd"},
    };
    for (const Case &c : cases) {
        devices.deckSetProfile(c.device, QString::fromUtf8(c.code));
        const QVariantMap job = finishedJob();
        EXPECT_EQ(job.value(QStringLiteral("ok")).toBool(), c.ok) << c.code;
        EXPECT_EQ(job.value(QStringLiteral("msg")).toString(), QString::fromUtf8(c.msg)) << c.code;
        EXPECT_EQ(job.value(QStringLiteral("device")).toInt(), c.device) << c.code;
    }
    EXPECT_EQ(log.count(QStringLiteral("[deckprofile]")), 0);
    EXPECT_EQ(deck->group(0).switches, 0);
}

TEST_F(DeckLinkCardsTest, SwitchReleasesTheHalfAndReportsInactiveDevices)
{
    twoHalfCard();
    CaptureDevices devices;
    EXPECT_EQ(deckLinkCardMembers(1), (QList<int>{0, 1}));
    EXPECT_EQ(deckLinkCardMembers(2), (QList<int>{2}));
    devices.deckSetProfile(1, QStringLiteral("1dfd"));
    const QVariantMap job = finishedJob();
    EXPECT_TRUE(job.value(QStringLiteral("ok")).toBool()) << job.value(QStringLiteral("msg")).toString().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[deckprofile] device 1 (with 0,1) -> 1dfd: OK")), 1);
    EXPECT_FALSE(DeckLinkTables::release(0));
    EXPECT_FALSE(DeckLinkTables::release(1));
    EXPECT_TRUE(status(1).value(QStringLiteral("inactive")).toBool());
    EXPECT_TRUE(isDeckLinkDeviceInactive(1));
    const QVariantList groups = devices.deckProfiles();
    ASSERT_EQ(groups.size(), 2);
    const QVariantMap first = groups[0].toMap();
    EXPECT_EQ(first.value(QStringLiteral("group")).toString(), QStringLiteral("0"));
    EXPECT_EQ(first.value(QStringLiteral("card")).toString(), QStringLiteral("DeckLink Duo 2"));
    EXPECT_EQ(first.value(QStringLiteral("active")).toString(), QStringLiteral("1dfd"));
    EXPECT_EQ(first.value(QStringLiteral("members")).toList(), (QVariantList{0, 1}));
    EXPECT_EQ(first.value(QStringLiteral("inactive")).toList(), (QVariantList{1}));
    EXPECT_EQ(first.value(QStringLiteral("options")).toList().size(), 2);
    EXPECT_FALSE(groups[1].toMap().contains(QStringLiteral("inactive")));
}

TEST_F(DeckLinkCardsTest, RefusedAndStuckSwitches)
{
    FakeDeckLink::ProfileGroup refusing;
    refusing.codes = {deckFourcc("1dfd"), deckFourcc("2dhd")};
    refusing.active = deckFourcc("2dhd");
    refusing.setActiveResult = kDeckFail;
    FakeDeckLink::Device d;
    d.group = deck->addGroup(refusing);
    deck->addDevice(d);
    CaptureDevices devices;
    // An input that never lets go of the half.
    DeckLinkTables::addOpenCount(0, 1);
    devices.deckSetProfile(0, QStringLiteral("1dfd"));
    QVariantMap job = finishedJob();
    EXPECT_EQ(job.value(QStringLiteral("msg")).toString(),
              QStringLiteral("the inputs of this card half did not let go in 3 s"));
    EXPECT_FALSE(DeckLinkTables::release(0));
    DeckLinkTables::addOpenCount(0, -1);
    devices.deckSetProfile(0, QStringLiteral("1dfd"));
    job = finishedJob();
    EXPECT_FALSE(job.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(job.value(QStringLiteral("msg")).toString(),
              QStringLiteral("the card refused the profile (0x80004005) - is another program using it?"));
}

TEST_F(DeckLinkCardsTest, StatusShowsLiveSignalForHeldInputsAndProbesForOthers)
{
    FakeDeckLink::Device a;
    a.signal = true;
    a.signalMode = deckFourcc("t025");
    deck->addDevice(a);
    deck->addDevice(a);
    CaptureDevices devices;
    DeckLinkTables::setInUse(0, true);
    QVariantMap held = status(0);
    EXPECT_TRUE(held.value(QStringLiteral("open")).toBool());
    EXPECT_EQ(held.value(QStringLiteral("mode")).toString(), QStringLiteral("64x36p25"));
    devices.deckDetect(0);
    EXPECT_FALSE(status(0).contains(QStringLiteral("probing")));
    DeckLinkTables::setInUse(0, false);

    devices.deckDetect(16);
    devices.deckDetect(-1);
    devices.deckDetect(1);
    devices.deckDetect(1); // ignored while probing
    EXPECT_TRUE(status(1).value(QStringLiteral("probing")).toBool());
    ASSERT_TRUE(pumpUntil(*clock, [&] { return status(1).value(QStringLiteral("probed")).toBool(); }, 50));
    const QVariantMap probed = status(1);
    EXPECT_TRUE(probed.value(QStringLiteral("signal")).toBool());
    EXPECT_EQ(probed.value(QStringLiteral("mode")).toString(), QStringLiteral("64x36p25"));
    EXPECT_EQ(log.count(QStringLiteral("[devices] probe input 1: signal 64x36p25")), 1);
    clock->advance(60000);
    EXPECT_FALSE(status(1).contains(QStringLiteral("probed")));
}

TEST_F(DeckLinkCardsTest, GuiThreadCallsReturnAtOnceWithASlowDriver)
{
    auto slow = std::make_shared<SlowDeckLink>();
    FakeDeckLink::Device d;
    slow->addDevice(d);
    setDeckLinkApi(slow);
    CaptureDevices devices;
    QElapsedTimer t;
    t.start();
    devices.deckDetect(0);
    devices.deckSetProfile(0, QStringLiteral("1dfd"));
    EXPECT_LT(t.nsecsElapsed(), 5'000'000);
    slow->open();
    EXPECT_EQ(finishedJob().value(QStringLiteral("msg")).toString(), QStringLiteral("this card has only one profile"));
    ASSERT_TRUE(pumpUntil(*clock, [&] { return log.count(QStringLiteral("probe input 0")) == 1; }, 50));
}
