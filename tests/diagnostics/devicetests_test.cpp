#include "devices/ndifinder.h"
#include "diagnostics/devicetests.h"
#include "platform/aja/fakeaja.h"
#include "platform/capture/fakecaptureapi.h"
#include "platform/decklink/fakedecklink.h"
#include "platform/ndi/fakendi.h"
#include "platform/spout/fakespout.h"
#include "tests/media/livetesthelpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "test_diagnostics";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return instance ? *instance : *QCoreApplication::instance();
}

// Every device kind installed as a fake; restored to the program's backends afterwards.
class DeviceSelfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        setCaptureApi(cameras);
        setDeckLinkApi(deck);
        setNdiApi(ndi);
        setSpoutApi(spout);
        setAjaApi(aja);
        resetNdiFinder();
    }
    void TearDown() override
    {
        deck->stopFrameClock();
        setCaptureApi(nullptr);
        setDeckLinkApi(nullptr);
        setNdiApi(nullptr);
        setSpoutApi(nullptr);
        setAjaApi(nullptr);
        resetNdiFinder();
    }
    // Device 0 and 1: one card half with two profiles; device 2: the other half, with a camera.
    void cardWithCamera(bool emptyConnector)
    {
        FakeDeckLink::ProfileGroup first;
        first.codes = {deckFourcc("2dhd"), deckFourcc("1dfd")};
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
            d.group = i < 2 ? g0 : g1;
            d.hasOutput = i == 0;
            d.signal = i == 2 || (i == 0 && !emptyConnector);
            d.signalMode = deckFourcc("t025");
            deck->addDevice(d);
        }
        deck->startFrameClock(20);
    }

    std::shared_ptr<FakeCaptureApi> cameras = std::make_shared<FakeCaptureApi>();
    std::shared_ptr<FakeDeckLink> deck = std::make_shared<FakeDeckLink>();
    std::shared_ptr<FakeNdi> ndi = std::make_shared<FakeNdi>();
    std::shared_ptr<FakeSpout> spout = std::make_shared<FakeSpout>();
    std::shared_ptr<FakeAja> aja = std::make_shared<FakeAja>();
    LiveLogCapture log;
};

} // namespace

TEST_F(DeviceSelfTest, DeviceListPrintsEveryEntry)
{
    cardWithCamera(true);
    FakeAja::Card kona;
    kona.name = QStringLiteral("KONA 5");
    aja->addCard(kona);
    cameras->addDevice(QStringLiteral("HD USB Camera"),
                       QStringLiteral("/dev/v4l/by-id/usb-Generic_HD_USB_Camera_200901010001-video-index0"));
    auto ndiSender = ndi->createSender("Cam 1", false, true);
    auto spoutSender = spout->create();
    spoutSender->setSenderName("Resolume");
    const QByteArray image(16, 'x');
    spoutSender->sendImage(reinterpret_cast<const uint8_t *>(image.constData()), 2, 2);

    EXPECT_EQ(zmRunDevListTest(), 0);
    const QStringList expected = {
        QStringLiteral("[selftest] devlist: DirectShow inputs (cameras, UVC capture): 5"),
        QStringLiteral("[selftest]   cam  \"DeckLink Duo (1)  [DeckLink]\"  id=decklink://0"),
        QStringLiteral("[selftest]   cam  \"KONA 5  [AJA]\"  id=aja://0"),
        QStringLiteral("[selftest]   cam  \"HD USB Camera\"  "
                       "id=4l/by-id/usb-Generic_HD_USB_Camera_200901010001-video-index0"),
        QStringLiteral("[selftest] devlist: DeckLink SDI inputs: 3"),
        QStringLiteral("[selftest]   sdi-in decklink://0  no signal "),
        QStringLiteral("[selftest]   sdi-in decklink://2  SIGNAL    64x36p25"),
        QStringLiteral("[selftest] devlist: DeckLink SDI outputs: 1"),
        QStringLiteral("[selftest]   sdi  \"DeckLink Duo (1) [SDI]\""),
        QStringLiteral("[selftest] devlist: NDI sources on the network: 1"),
        QStringLiteral("[selftest]   ndi  \"FAKEHOST (Cam 1)\""),
        QStringLiteral("[selftest] devlist: Spout senders: 1"),
        QStringLiteral("[selftest]   spout \"Resolume\""),
    };
    const QStringList lines = log.all();
    for (const QString &line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
}

TEST_F(DeviceSelfTest, DeviceListOfAnEmptyMachineIsFiveZeros)
{
    setDeckLinkApi(nullptr);
    setNdiApi(nullptr);
    setSpoutApi(nullptr);
    setAjaApi(nullptr);
    resetNdiFinder();
    EXPECT_EQ(zmRunDevListTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[devices] CreateClassEnumerator: no devices in category")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ndi] find_create FAILED - the source list will stay empty")), 1);
    for (const char *header : {"DirectShow inputs (cameras, UVC capture): 0", "DeckLink SDI inputs: 0",
                               "DeckLink SDI outputs: 0", "NDI sources on the network: 0", "Spout senders: 0"})
        EXPECT_EQ(log.count(QStringLiteral("[selftest] devlist: ") + QString::fromUtf8(header)), 1) << header;
}

TEST_F(DeviceSelfTest, NdiSourceTestIsGreenOnTheFakeNetwork)
{
    EXPECT_EQ(zmRunNdiSrcTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[selftest] NDISRCTEST GREEN")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ndisrctest OK  :")), 5);
}

TEST_F(DeviceSelfTest, SpoutSourceTestIsGreenOnTheFakeRegistry)
{
    EXPECT_EQ(zmRunSpoutSrcTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[selftest] SPOUTSRCTEST GREEN")), 1);
    EXPECT_EQ(log.count(QStringLiteral("spoutsrctest OK  :")), 5);
}

TEST_F(DeviceSelfTest, NdiOutputTestIsGreenOnTheFakeNetwork)
{
    EXPECT_EQ(zmRunNdiOutTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[selftest] NDIOUTTEST GREEN")), 1);
    EXPECT_EQ(log.count(QStringLiteral(
                  "[selftest] ndiouttest: output announced as \"FAKEHOST (ZOMO-ndiouttest-")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("ndiouttest OK  :")), 2);
}

TEST_F(DeviceSelfTest, NdiOutputTestWithoutARuntimeEndsOnItsLine)
{
    setNdiApi(nullptr);
    EXPECT_EQ(zmRunNdiOutTest(), 1);
    EXPECT_EQ(log.all().last(),
              QStringLiteral("[selftest] NDIOUTTEST RED: NDIlib_initialize failed"));
}

// Green with a card that is not the one asked for, as without any.
TEST_F(DeviceSelfTest, AjaTestIsGreenWithAndWithoutCards)
{
    EXPECT_EQ(zmRunAjaTest(), 0);
    FakeAja::Card kona;
    kona.name = QStringLiteral("KONA 5");
    aja->addCard(kona);
    EXPECT_EQ(zmRunAjaTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("AJATEST FAIL")), 0);
    EXPECT_EQ(
        log.count(QStringLiteral("[selftest] AJATEST: build WITH AJA support, 0 card(s) visible")),
        1);
    EXPECT_EQ(
        log.count(QStringLiteral("[selftest] AJATEST: build WITH AJA support, 1 card(s) visible")),
        1);
    EXPECT_EQ(log.count(QStringLiteral(
                  "[selftest] AJATEST: RGBA -> UYVY -> RGBA worst channel error = ")),
              2);
    EXPECT_EQ(log.count(QStringLiteral("[selftest] AJATEST: mode choice + shared UYVY conversion + "
                                       "no-card behaviour -> GREEN (0 failed)")),
              2);
}

TEST_F(DeviceSelfTest, DeckLinkSourceTestIsGreenOnFakeCards)
{
    cardWithCamera(true);
    EXPECT_EQ(zmRunDeckSrcTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[selftest] DECKSRCTEST GREEN (0 failures)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("decksrctest FAIL")), 0);
    EXPECT_EQ(log.count(QStringLiteral("decksrctest SKIP")), 0);
}

TEST_F(DeviceSelfTest, DeckLinkSourceTestWithoutCardsMakesTheTenRuleClaims)
{
    setDeckLinkApi(nullptr);
    EXPECT_EQ(zmRunDeckSrcTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("decksrctest OK  :")), 10);
    EXPECT_EQ(log.count(QStringLiteral("decksrctest SKIP")), 2);
}

TEST_F(DeviceSelfTest, DeckLinkProfileTestIsGreenOnAFakeCard)
{
    cardWithCamera(true);
    EXPECT_EQ(zmRunDeckProfTest(), 0);
    EXPECT_EQ(log.count(QStringLiteral("[selftest] DECKPROFTEST GREEN (0 failures)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[selftest] deckproftest: after the switch decklink://1 inactive=1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("deckproftest OK  :")), 8);
}
