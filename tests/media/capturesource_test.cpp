#include "media/capturesource.h"
#include "media/manualliveclock.h"
#include "platform/capture/fakecaptureapi.h"
#include "tests/media/livetesthelpers.h"

#include <gtest/gtest.h>

#include <future>

namespace {

constexpr uint32_t fourcc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}
constexpr uint32_t kRgb24 = 0xE436EB7D;

class CaptureSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setCaptureApi(api);
        setLiveClock(clock);
    }
    void TearDown() override
    {
        setCaptureApi(nullptr);
        setLiveClock(nullptr);
    }

    std::shared_ptr<FakeCaptureApi::Device> yuy2Camera(int w = 4, int h = 2)
    {
        auto d = api->addDevice(QStringLiteral("USB Camera"), QStringLiteral("/dev/v4l/by-id/usb-cam"));
        d->attempts[0] = CaptureConnection{fourcc("YUY2"), w, -h, 16, 0};
        return d;
    }
    // Moves the clock on in the capture thread's steps until it sleeps again.
    void tick(int ms = 5) { clock->advanceInSteps(ms, 5, 1); }
    int exposure(CaptureSource &source, int command)
    {
        auto answer = std::async(std::launch::async, [&] { return source.setExposureLock(command); });
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            clock->advanceInSteps(20, 20, 1, 50);
        return answer.get();
    }

    std::shared_ptr<FakeCaptureApi> api = std::make_shared<FakeCaptureApi>();
    std::shared_ptr<ManualLiveClock> clock = std::make_shared<ManualLiveClock>();
    LiveLogCapture log;
};

} // namespace

TEST_F(CaptureSourceTest, MjpgCameraRunsOnTheSecondAttempt)
{
    auto cam = api->addDevice(QStringLiteral("Webcam"), QStringLiteral("/dev/v4l/by-id/webcam"));
    cam->attempts[0] = CaptureConnection{fourcc("MJPG"), 2, -2, 16, 0};
    cam->attempts[1] = CaptureConnection{kRgb24, 2, -2, 24, 6};
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/webcam"));
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(log.count(QStringLiteral("[capture] device connected as MJPG (0x47504a4d) - ZOMO cannot read that as "
                                       "is; rebuilding the graph asking for RGB24 (Windows inserts its decoder)")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("format RGB subtype GUID (0xe436eb7d)")), 1);
    // Two rows of two BGR pixels, 6 bytes per row as the device states.
    cam->push(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    tick();
    ASSERT_TRUE(eventually([&] { return source.frameCounter() == 1; }));
    int w = 0, h = 0, seq = 0;
    ASSERT_TRUE(source.latestFrameInfo(w, h, seq));
    EXPECT_EQ(source.pixelFormat(), Rgba8);
    uint8_t out[16];
    source.copyLatestFrame(out, 8, 2, 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[8], 9);
    EXPECT_FALSE(source.isOffline());
}

TEST_F(CaptureSourceTest, NoReadableFormatGivesUpForGood)
{
    auto cam = api->addDevice(QStringLiteral("H264 cam"), QStringLiteral("/dev/v4l/by-id/h264"));
    for (int a = 0; a < 5; ++a)
        cam->attempts[a] = CaptureConnection{fourcc("H264"), 8, -8, 16, 0};
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/h264"));
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(log.count(QStringLiteral("rebuilding the graph asking for")), 4);
    EXPECT_EQ(log.count(QStringLiteral("and no uncompressed format was accepted - there will be no frames")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[capture] FAILED to start (m_failed=true)")), 1);
    EXPECT_TRUE(source.isOffline());
    cam->push(QByteArray(256, 'x'));
    clock->advanceInSteps(100, 20, 1); // the given-up thread only ticks for exposure requests
    int w, h, seq;
    EXPECT_FALSE(source.latestFrameInfo(w, h, seq));
    EXPECT_EQ(exposure(source, 1), 0);
}

TEST_F(CaptureSourceTest, MissingDeviceAndRefusedFormatsAreWarned)
{
    {
        CaptureSource source(QStringLiteral("/dev/v4l/by-id/nothing"));
        ASSERT_TRUE(clock->waitSleepers(1));
        EXPECT_EQ(log.count(QStringLiteral("[capture] device NOT FOUND by id")), 1);
        EXPECT_TRUE(source.isOffline());
    }
    auto cam = api->addDevice(QStringLiteral("Busy"), QStringLiteral("/dev/v4l/by-id/busy"));
    CaptureSource busy(QStringLiteral("Busy")); // found by its name when the path differs
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(log.count(QStringLiteral("[capture] RenderStream fail (format/busy?)")), 5);
    EXPECT_EQ(cam->opens(), 5);
    EXPECT_TRUE(busy.isOffline());
}

TEST_F(CaptureSourceTest, ShortSamplesAreDroppedWithOneWarning)
{
    auto cam = yuy2Camera(4, 2); // needs 16 bytes
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/usb-cam"));
    ASSERT_TRUE(clock->waitSleepers(1));
    cam->push(QByteArray(15, 'a'));
    cam->push(QByteArray(15, 'a'));
    tick(10);
    ASSERT_TRUE(eventually([&] { return log.count(QStringLiteral("frame DROPPED")) == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("[capture] frame DROPPED: buffer 15 bytes, a 4x2 YUV frame needs 16")), 1);
    cam->push(QByteArray(16, 'a'));
    tick(10);
    ASSERT_TRUE(eventually([&] { return source.frameCounter() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("frame DROPPED")), 1);
    EXPECT_EQ(source.pixelFormat(), Uyvy);
}

TEST_F(CaptureSourceTest, SilentDeviceGoesOfflineAndComesBack)
{
    auto cam = yuy2Camera();
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/usb-cam"));
    ASSERT_TRUE(clock->waitSleepers(1));
    cam->push(QByteArray(16, 'a'));
    tick();
    ASSERT_TRUE(eventually([&] { return source.frameCounter() == 1; }));
    tick(1990);
    EXPECT_FALSE(source.isOffline());
    tick(120);
    ASSERT_TRUE(eventually([&] { return source.isOffline(); }));
    EXPECT_EQ(log.count(QStringLiteral("[capture] NO FRAMES FOR 2 s - the input is considered dead (MEDIA OFFLINE)")), 1);
    tick(3000);
    EXPECT_EQ(log.count(QStringLiteral("NO FRAMES FOR 2 s")), 1);
    cam->push(QByteArray(16, 'b'));
    tick();
    ASSERT_TRUE(eventually([&] { return !source.isOffline(); }));
    EXPECT_EQ(log.count(QStringLiteral("[capture] frames are back - offline cleared")), 1);
    // A consumer copying at another size gets nothing written.
    uint8_t out[64];
    std::fill(std::begin(out), std::end(out), uint8_t(0xEE));
    source.copyLatestFrame(out, 16, 2, 2);
    EXPECT_EQ(out[0], 0xEE);
}

TEST_F(CaptureSourceTest, SwitchedOffStopsTheDeviceWithoutOffline)
{
    auto cam = yuy2Camera();
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/usb-cam"));
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(cam->runs(), 1);
    source.setEnabled(false);
    tick(20);
    ASSERT_TRUE(eventually([&] { return cam->stops() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("[capture] STOPPED by SETUP")), 1);
    tick(3000);
    EXPECT_FALSE(source.isOffline());
    EXPECT_FALSE(source.isEnabled());
    source.setEnabled(true);
    tick(20);
    ASSERT_TRUE(eventually([&] { return cam->runs() == 2; }));
    EXPECT_EQ(log.count(QStringLiteral("[capture] RESUMED by SETUP")), 1);
    tick(1900);
    EXPECT_FALSE(source.isOffline());
}

TEST_F(CaptureSourceTest, InactiveSourceKeepsItsLivenessWithoutFrames)
{
    auto cam = yuy2Camera();
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/usb-cam"));
    ASSERT_TRUE(clock->waitSleepers(1));
    source.setActive(false);
    for (int i = 0; i < 5; ++i) {
        cam->push(QByteArray(16, 'a'));
        tick(1000);
    }
    EXPECT_EQ(source.frameCounter(), 0);
    EXPECT_FALSE(source.isOffline());
}

TEST_F(CaptureSourceTest, LockTwoStepsDarkerAndRestore)
{
    auto cam = yuy2Camera();
    cam->controls[CaptureControl::Exposure] = {-5, kCaptureAutoFlag, -13, -1, 1, true, true};
    cam->controls[CaptureControl::Gain] = {40, kCaptureAutoFlag, 0, 255, 1, true, true};
    cam->controls[CaptureControl::WhiteBalance] = {4600, kCaptureManualFlag, 2800, 6500, 10, true, true};
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/usb-cam"));
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(exposure(source, 1), 1);
    EXPECT_EQ(cam->controlFlags(CaptureControl::Exposure), kCaptureManualFlag);
    EXPECT_EQ(log.count(QStringLiteral("[capture] exposure LOCK: was -5 (auto) -> -5 manual=1")), 1);
    EXPECT_EQ(exposure(source, 2), 1);
    EXPECT_EQ(exposure(source, 2), 1);
    EXPECT_EQ(cam->control(CaptureControl::Exposure), -7);
    EXPECT_EQ(log.count(QStringLiteral("[capture] exposure DOWN: -6 -> -7 (range -13..-1)")), 1);
    EXPECT_EQ(exposure(source, 0), 1);
    EXPECT_EQ(cam->control(CaptureControl::Exposure), -5);
    EXPECT_EQ(cam->controlFlags(CaptureControl::Exposure), kCaptureAutoFlag);
    EXPECT_EQ(cam->controlFlags(CaptureControl::Gain), kCaptureAutoFlag);
    EXPECT_EQ(cam->control(CaptureControl::WhiteBalance), 4600);
    EXPECT_EQ(cam->controlFlags(CaptureControl::WhiteBalance), kCaptureManualFlag);
    EXPECT_EQ(log.count(QStringLiteral("[capture] exposure RESTORED to -5 (auto)")), 1);
    EXPECT_EQ(exposure(source, 7), 0);
}

TEST_F(CaptureSourceTest, DarkerAtTheLimitAndWithoutManualExposure)
{
    auto cam = yuy2Camera();
    cam->controls[CaptureControl::Exposure] = {-13, kCaptureManualFlag, -13, -1, 1, true, false};
    CaptureSource source(QStringLiteral("/dev/v4l/by-id/usb-cam"));
    ASSERT_TRUE(clock->waitSleepers(1));
    EXPECT_EQ(exposure(source, 1), 0);
    EXPECT_EQ(log.count(QStringLiteral(" - the camera does not take a manual exposure")), 1);
    EXPECT_EQ(exposure(source, 2), 0);
    EXPECT_EQ(log.count(QStringLiteral("[capture] exposure DOWN: -13 -> -14 (range -13..-1) - at the limit")), 1);
}
