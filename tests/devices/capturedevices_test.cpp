#include "devices/capturedevicelist.h"
#include "devices/capturedevices.h"
#include "devices/livesourcestates.h"
#include "platform/aja/fakeaja.h"
#include "platform/capture/fakecaptureapi.h"
#include "platform/decklink/fakedecklink.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class CaptureListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("ZOMO_SHOW_WDM_DUPES");
        setCaptureApi(cameras);
        setDeckLinkApi(deck);
        setAjaApi(aja);
    }
    void TearDown() override
    {
        setCaptureApi(nullptr);
        setDeckLinkApi(nullptr);
        setAjaApi(nullptr);
    }
    QStringList rows(const QVariantList &list, const char *key)
    {
        QStringList out;
        for (const QVariant &v : list)
            out.append(v.toMap().value(QLatin1String(key)).toString());
        return out;
    }

    std::shared_ptr<FakeCaptureApi> cameras = std::make_shared<FakeCaptureApi>();
    std::shared_ptr<FakeDeckLink> deck = std::make_shared<FakeDeckLink>();
    std::shared_ptr<FakeAja> aja = std::make_shared<FakeAja>();
};

} // namespace

TEST_F(CaptureListTest, OrderNumbersAndTwins)
{
    FakeDeckLink::Device outputOnly;
    outputOnly.name = QStringLiteral("DeckLink Mini Monitor");
    outputOnly.hasInput = false;
    deck->addDevice(outputOnly);
    FakeDeckLink::Device card;
    card.name = QStringLiteral("DeckLink Mini Recorder");
    deck->addDevice(card);
    FakeDeckLink::Device unnamed;
    deck->addDevice(unnamed);
    FakeAja::Card noCapture;
    noCapture.canCapture = false;
    aja->addCard(noCapture);
    FakeAja::Card kona;
    kona.name = QStringLiteral("KONA 5");
    aja->addCard(kona);
    cameras->addDevice(QStringLiteral("Blackmagic WDM Capture"), QStringLiteral("/dev/v4l/by-id/bmd"));
    cameras->addDevice(QStringLiteral("HD USB Camera"), QStringLiteral("/dev/v4l/by-id/usb-cam"));
    cameras->addDevice(QStringLiteral("Capture with no path"), QString());
    cameras->addUnreadable(QStringLiteral("/dev/video9"), EACCES);

    CaptureDevices devices;
    const QVariantList list = devices.list();
    EXPECT_EQ(rows(list, "name"), (QStringList{QStringLiteral("DeckLink Mini Recorder  [DeckLink]"),
                                               QStringLiteral("DeckLink  [DeckLink]"), QStringLiteral("KONA 5  [AJA]"),
                                               QStringLiteral("HD USB Camera"), QStringLiteral("Capture with no path"),
                                               QStringLiteral("/dev/video9")}));
    EXPECT_EQ(rows(list, "id"),
              (QStringList{QStringLiteral("decklink://1"), QStringLiteral("decklink://2"), QStringLiteral("aja://0"),
                           QStringLiteral("capture:///dev/v4l/by-id/usb-cam"),
                           QStringLiteral("capture://Capture with no path"), QStringLiteral("capture:///dev/video9")}));
}

TEST_F(CaptureListTest, WithoutNativeDeckLinkTheTwinIsShown)
{
    setDeckLinkApi(nullptr);
    cameras->addDevice(QStringLiteral("decklink quad (3)"), QStringLiteral("/dev/v4l/by-id/quad3"));
    const QVariantList list = CaptureDevices().list();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("decklink quad (3)  [WDM]"));
}

TEST_F(CaptureListTest, TwinRuleAndDeckLinkNames)
{
    struct Case {
        const char *name;
        bool deckLinkNamed;
    } names[] = {{"Blackmagic Design", true}, {"blackmagic", true}, {"My decklink", true},
                 {"HD USB Camera", false},    {"Magic Black", false}};
    for (const Case &c : names)
        EXPECT_EQ(isDeckLinkNamed(QString::fromUtf8(c.name)), c.deckLinkNamed) << c.name;
}

TEST(LiveSourceStates, DecodesThePoolTexts)
{
    struct Case {
        const char *text;
        bool held, inUse, open;
        int tw, th;
        const char *fmt;
    } cases[] = {
        {"111|1280x720|", true, true, true, 1280, 720, ""},
        {"010|0x0|1920x1080p25", false, true, false, 0, 0, "1920x1080p25"},
        {"1", true, false, false, 0, 0, ""},
        {"100|720|x", true, false, false, 0, 0, "x"},
        {"001|64x36", false, false, true, 0, 0, ""},
        {"", false, false, false, 0, 0, ""},
    };
    for (const Case &c : cases) {
        const QVariantMap s = liveSourceStateOf(QString::fromUtf8(c.text));
        EXPECT_EQ(s.value(QStringLiteral("held")).toBool(), c.held) << c.text;
        EXPECT_EQ(s.value(QStringLiteral("inUse")).toBool(), c.inUse) << c.text;
        EXPECT_EQ(s.value(QStringLiteral("open")).toBool(), c.open) << c.text;
        EXPECT_EQ(s.value(QStringLiteral("tw")).toInt(), c.tw) << c.text;
        EXPECT_EQ(s.value(QStringLiteral("th")).toInt(), c.th) << c.text;
        EXPECT_EQ(s.value(QStringLiteral("fmt")).toString(), QString::fromUtf8(c.fmt)) << c.text;
    }
    const QVariantMap all =
        decodeLiveSourceStates({{QStringLiteral("capture://a"), QStringLiteral("000|0x0|")},
                                {QStringLiteral("capture://a"), QStringLiteral("111|2x2|")}});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.value(QStringLiteral("capture://a")).toMap().value(QStringLiteral("tw")).toInt(), 2);
    EXPECT_TRUE(decodeLiveSourceStates({}).isEmpty());
}

TEST(CaptureDevicesSettings, ColourCorrectionTextAndTables)
{
    QVariantMap byInput;
    byInput.insert(QStringLiteral("decklink://0"), QVariantMap{{QStringLiteral("gR"), 1.5},
                                                              {QStringLiteral("sat"), QStringLiteral("x")},
                                                              {QStringLiteral("gam"), true},
                                                              {QStringLiteral("hue"), 2}});
    const QJsonObject parsed = QJsonDocument::fromJson(CaptureDevices::inputCcText(byInput).toUtf8()).object();
    EXPECT_EQ(parsed.value(QStringLiteral("decklink://0")).toObject().value(QStringLiteral("gR")).toDouble(), 1.5);
    EXPECT_EQ(parsed.value(QStringLiteral("decklink://0")).toObject().value(QStringLiteral("sat")).toDouble(), 0.0);
    EXPECT_EQ(parsed.value(QStringLiteral("decklink://0")).toObject().value(QStringLiteral("gam")).toDouble(), 0.0);
    EXPECT_EQ(parsed.value(QStringLiteral("decklink://0")).toObject().value(QStringLiteral("hue")).toDouble(), 2.0);
    EXPECT_FALSE(CaptureDevices::inputCcText(byInput).contains(QLatin1Char(' ')));
    CaptureDevices devices;
    devices.setInputCc(byInput);
    EXPECT_EQ(devices.inputCcCount(), 1);
    devices.setInputCc({});
    EXPECT_EQ(devices.inputCcCount(), 0);
    EXPECT_EQ(devices.deckDeint(0), -1);
    devices.setDeckDeint(8, 1);
    EXPECT_EQ(devices.deckDeint(8), -1);
    EXPECT_EQ(devices.deckScale(8), 0);
    EXPECT_FALSE(devices.deckInterlaced(8));
    EXPECT_TRUE(devices.liveSourceStates().isEmpty());
}

TEST_F(CaptureListTest, LettingGoOfAStuckInputReturnsAtOnce)
{
    // A camera whose driver hangs while it connects: the source's thread is stuck in it.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> entered{false};
    };
    auto gate = std::make_shared<Gate>();
    auto cam = cameras->addDevice(QStringLiteral("Stuck"), QStringLiteral("/dev/v4l/by-id/stuck"));
    cam->attempts[0] = CaptureConnection{0x32595559, 4, -2, 16, 0};
    cam->onConnect = [gate] {
        gate->entered = true;
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->open; });
    };
    CaptureDevices devices;
    devices.setPinnedInputs({QStringLiteral("capture:///dev/v4l/by-id/stuck")});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gate->entered && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(gate->entered);
    QElapsedTimer t;
    t.start();
    devices.setPinnedInputs({});
    devices.setDeckDeint(0, 2);
    devices.setDeckScale(0, 1);
    devices.setInputPreviewFull({});
    EXPECT_LT(t.nsecsElapsed(), 5'000'000);
    EXPECT_TRUE(devices.liveSourceStates().isEmpty());
    devices.setDeckDeint(0, -1);
    devices.setDeckScale(0, 0);
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
}

TEST_F(CaptureListTest, CaptureCardsOfAjaAreNumberedAsListed)
{
    setDeckLinkApi(nullptr);
    for (const char *name : {"KONA 5", "Corvid 44"}) {
        FakeAja::Card card;
        card.name = QString::fromUtf8(name);
        aja->addCard(card);
    }
    const QVariantList list = CaptureDevices().list();
    EXPECT_EQ(rows(list, "id"), (QStringList{QStringLiteral("aja://0"), QStringLiteral("aja://1")}));
    EXPECT_EQ(rows(list, "name"), (QStringList{QStringLiteral("KONA 5  [AJA]"), QStringLiteral("Corvid 44  [AJA]")}));
    EXPECT_EQ(aja->with(0, [](FakeAja::Card &c) { return c.closes; }), 1);
}
