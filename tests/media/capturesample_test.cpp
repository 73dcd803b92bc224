#include "media/capturesample.h"
#include "media/iframesource.h"
#include "tests/media/mediatesthelpers.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t fourcc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

const uint8_t *data(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

} // namespace

TEST(CaptureSample, SubtypeKindsAndReadability)
{
    struct Case {
        uint32_t subtype;
        int kind;
        bool readable;
    } cases[] = {
        {fourcc("UYVY"), 1, true}, {fourcc("HDYC"), 1, true},  {fourcc("UYNV"), 1, true},
        {fourcc("2vuy"), 1, true}, {fourcc("YUY2"), 2, true},  {fourcc("YUYV"), 2, true},
        {fourcc("YUNV"), 2, true}, {0xE436EB7D, 0, true},       {0xE436EB7E, 0, true},
        {0x773C9AC0, 0, true},     {fourcc("MJPG"), 0, false}, {fourcc("H264"), 0, false},
        {fourcc("NV12"), 0, false}, {0, 0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(captureSubtypeKind(c.subtype), c.kind) << std::hex << c.subtype;
        EXPECT_EQ(isReadableCaptureSubtype(c.subtype), c.readable) << std::hex << c.subtype;
    }
}

TEST(CaptureSample, SubtypeTexts)
{
    EXPECT_EQ(captureSubtypeText(fourcc("YUY2")), QStringLiteral("YUY2 (0x32595559)"));
    EXPECT_EQ(captureSubtypeText(fourcc("MJPG")), QStringLiteral("MJPG (0x47504a4d)"));
    EXPECT_EQ(captureSubtypeText(0xE436EB7D), QStringLiteral("GUID (0xe436eb7d)"));
}

TEST(CaptureSample, StridesAndNeededBytes)
{
    struct Case {
        int w, h, bits, kind, stride;
        int64_t needed;
    } cases[] = {
        {1920, 1080, 16, 2, 0, 4147200}, // YUY2 1080p
        {1366, 1, 24, 0, 0, 4100},       // RGB24 rows pad to 4 bytes: 4100, not 4098
        {1366, 2, 32, 0, 0, 1366 * 4 * 2},
        {640, 480, 24, 0, 2048, 2048 * 480}, // the device's own bytes per row win
        {0, 480, 24, 0, 0, 0},
    };
    for (const Case &c : cases) {
        CaptureGeometry g;
        g.width = c.w;
        g.height = c.h;
        g.bitsPerPixel = c.bits;
        g.kind = c.kind;
        g.stride = c.stride;
        EXPECT_EQ(captureSampleBytes(g), c.needed) << c.w << "x" << c.h;
    }
}

TEST(CaptureSample, Yuy2PairsAreSwappedIntoUyvy)
{
    CaptureGeometry g{2, 1, 16, true, 2, 0};
    LiveFrame f;
    ASSERT_EQ(convertCaptureSample(g, data(bytes({10, 20, 30, 40})), 4, f), CaptureSampleResult::Stored);
    EXPECT_EQ(f.format, Uyvy);
    EXPECT_EQ(f.pixels, bytes({20, 10, 40, 30}));
    g.kind = 1;
    ASSERT_EQ(convertCaptureSample(g, data(bytes({10, 20, 30, 40})), 4, f), CaptureSampleResult::Stored);
    EXPECT_EQ(f.pixels, bytes({10, 20, 30, 40}));
}

TEST(CaptureSample, OddYuvWidthKeepsWholeStoreRows)
{
    // 3 pixels: one pair and a half pair; the store's rows stay whole UYVY words.
    CaptureGeometry g{3, 2, 16, true, 1, 0};
    const QByteArray in = bytes({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16});
    LiveFrame f;
    ASSERT_EQ(convertCaptureSample(g, data(in), size_t(in.size()), f), CaptureSampleResult::Stored);
    EXPECT_EQ(f.rowBytes, sourceRowBytes(Uyvy, 3));
    EXPECT_EQ(f.pixels, bytes({1, 2, 3, 4, 5, 6, 128, 6, 11, 12, 13, 14, 15, 16, 128, 16}));
}

TEST(CaptureSample, BottomUpRgbIsStoredTopRowFirst)
{
    // Two rows of one BGR pixel, padded to 4 bytes; bottom-up: the first row in memory is the bottom.
    const QByteArray in = bytes({1, 2, 3, 0, 4, 5, 6, 0});
    CaptureGeometry g{1, 2, 24, false, 0, 0};
    LiveFrame f;
    ASSERT_EQ(convertCaptureSample(g, data(in), size_t(in.size()), f), CaptureSampleResult::Stored);
    EXPECT_EQ(f.pixels, bytes({6, 5, 4, 255, 3, 2, 1, 255}));
    g.topDown = true;
    ASSERT_EQ(convertCaptureSample(g, data(in), size_t(in.size()), f), CaptureSampleResult::Stored);
    EXPECT_EQ(f.pixels, bytes({3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(CaptureSample, ShortAndUnusableSamplesAreRefused)
{
    const QByteArray big(64, char(7));
    struct Case {
        CaptureGeometry g;
        size_t length;
        CaptureSampleResult result;
    } cases[] = {
        {{4, 2, 16, true, 2, 0}, 15, CaptureSampleResult::Short},   // needs 16
        {{4, 2, 16, true, 2, 0}, 16, CaptureSampleResult::Stored},
        {{3, 2, 24, true, 0, 0}, 23, CaptureSampleResult::Short},   // 12 per row
        {{0, 2, 24, true, 0, 0}, 64, CaptureSampleResult::Unusable},
        {{2, 0, 16, true, 1, 0}, 64, CaptureSampleResult::Unusable},
        {{2, 2, 16, true, 0, 0}, 64, CaptureSampleResult::Unusable}, // 16-bit RGB cannot be read
        {{4, 2, 24, true, 0, 8}, 64, CaptureSampleResult::Unusable}, // a stated row shorter than its pixels
        {{4, 2, 16, true, 2, 4}, 64, CaptureSampleResult::Unusable},
    };
    for (const Case &c : cases) {
        LiveFrame f;
        EXPECT_EQ(convertCaptureSample(c.g, data(big), c.length, f), c.result)
            << c.g.width << "x" << c.g.height << " kind " << c.g.kind << " length " << c.length;
    }
    LiveFrame f;
    EXPECT_EQ(convertCaptureSample(CaptureGeometry{2, 2, 24, true, 0, 0}, nullptr, 64, f), CaptureSampleResult::Unusable);
}

TEST(CaptureSample, SeedsTheFuzzer)
{
    // Geometry header (width, height, bits, top-down, kind, stride, pad) and a sample.
    auto seed = [](int w, int h, int bits, int topDown, int kind, int stride, int bytes) {
        QByteArray s;
        for (int v : {w & 0xff, w >> 8, h & 0xff, h >> 8, bits, topDown, kind, stride & 0xff, stride >> 8, 0})
            s.append(char(v));
        return s + QByteArray(bytes, char(0x5a));
    };
    const QByteArray seeds[] = {seed(4, 2, 16, 1, 2, 0, 16), seed(3, 2, 24, 0, 0, 0, 24), seed(5, 3, 16, 1, 1, 12, 36),
                                seed(2, 2, 32, 0, 0, 8, 15)};
    for (const QByteArray &s : seeds) {
        keepMediaFuzzSeed("capturesample", s);
        CaptureGeometry g{int(uint8_t(s[0])), int(uint8_t(s[2])), int(uint8_t(s[4])), s[5] != 0, int(s[6]),
                          int(uint8_t(s[7]))};
        LiveFrame f;
        const auto r = convertCaptureSample(g, data(s) + 10, size_t(s.size() - 10), f);
        EXPECT_NE(r, CaptureSampleResult::Unusable);
    }
}
