#include "gfxtestsupport.h"

#include "gpu/devicechoice.h"

namespace
{

const QString missingCard = QStringLiteral(
    "[gpu] the video card chosen in SETUP is not in this machine any more - using the default "
    "adapter");

class GfxDeviceChoice : public ::testing::Test
{
protected:
    void TearDown() override { setChosenRenderLuid(0); }

    static GfxResult make(GfxDevicePtr *device, const GfxFeatureLevel *levels = nullptr,
                          int count = 0)
    {
        GfxContext *context = nullptr;
        const GfxResult r =
            createDeviceOnChosenAdapter({}, levels, count, device, nullptr, &context);
        if (gfxSucceeded(r)) {
            EXPECT_TRUE(*device);
            EXPECT_EQ(context, (*device)->immediateContext());
        }
        return r;
    }
};

TEST_F(GfxDeviceChoice, WithoutAChoiceDevicesGoToTheDefaultAdapterSilently)
{
    setChosenRenderLuid(0);
    GfxLogCapture log;
    GfxDevicePtr device;
    ASSERT_EQ(make(&device), GfxOk);
    EXPECT_EQ(device->display(), GfxDisplay::instance());
    EXPECT_TRUE(log.matching("[gpu]").isEmpty());
    EXPECT_FALSE(chosenRenderAdapter());
}

TEST_F(GfxDeviceChoice, AMissingCardIsReportedOncePerStoredChoice)
{
    const quint64 absent = 0x7777;
    ASSERT_FALSE(findAdapterByLuid(absent));
    setChosenRenderLuid(absent);
    EXPECT_EQ(chosenRenderLuid(), absent);
    GfxLogCapture log;
    GfxDevicePtr first;
    GfxDevicePtr second;
    ASSERT_EQ(make(&first), GfxOk);
    ASSERT_EQ(make(&second), GfxOk);
    EXPECT_EQ(log.matching(missingCard).size(), 1);
    EXPECT_EQ(first->display(), GfxDisplay::instance());

    setChosenRenderLuid(absent); // storing again lets it warn once more
    GfxDevicePtr third;
    ASSERT_EQ(make(&third), GfxOk);
    EXPECT_EQ(log.matching(missingCard).size(), 2);
}

TEST_F(GfxDeviceChoice, TheChosenCardIsUsedAndARefusalFallsBackWithItsCode)
{
    const QList<GfxAdapterInfo> adapters = gfxListAdapters();
    ASSERT_FALSE(adapters.isEmpty());
    const GfxAdapterInfo &card = adapters.first();
    ASSERT_NE(card.luid, 0u);
    setChosenRenderLuid(card.luid);
    ASSERT_TRUE(chosenRenderAdapter());
    EXPECT_EQ(chosenRenderAdapter()->eglDevice, card.eglDevice);

    GfxLogCapture log;
    GfxDevicePtr device;
    ASSERT_EQ(make(&device), GfxOk);
    EXPECT_EQ(device->display()->eglDevice(), card.eglDevice);
    EXPECT_EQ(device->adapterLuid(), card.luid);
    EXPECT_TRUE(log.matching("[gpu]").isEmpty());

    // Feature levels GL cannot reach are refused on the chosen card and on the default one:
    // a warning with the code, then the default adapter's result unchanged.
    const GfxFeatureLevel tooHigh[] = {GfxFeatureLevel::Level12_0};
    GfxDevicePtr refused;
    EXPECT_EQ(make(&refused, tooHigh, 1), GfxErrorUnsupported);
    EXPECT_FALSE(refused);
    EXPECT_EQ(log.matching(QStringLiteral("[gpu] the chosen video card refused to create a device "
                                          "(0x887a0004) - falling back to the default adapter"))
                  .size(),
              1);
}

TEST_F(GfxDeviceChoice, OtherAdapterMeansTwoKnownDifferentCards)
{
    struct Case {
        quint64 device;
        quint64 monitor;
        bool other;
    };
    const Case cases[] = {{1, 2, true}, {5, 5, false}, {0, 2, false}, {2, 0, false}, {0, 0, false}};
    for (const Case &c : cases)
        EXPECT_EQ(isOtherAdapter(c.device, c.monitor), c.other) << c.device << " " << c.monitor;
    EXPECT_FALSE(findAdapterByLuid(0));
}

} // namespace
