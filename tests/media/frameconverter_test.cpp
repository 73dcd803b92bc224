#include "media/avhandles.h"
#include "media/frameconverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using av::FramePtr;

// A frame of one flat colour: every component of plane p holds values[p] (scaled to the format's
// depth by the caller).
FramePtr flatFrame(AVPixelFormat format, int w, int h, std::vector<int> values, AVColorSpace space,
                   AVColorRange range)
{
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    f->colorspace = space;
    f->color_range = range;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    // Component by component, so packed and semi-planar layouts get their values too.
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor &comp = d->comp[c];
        const int cw = (c == 1 || c == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB) ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
        const int ch = (c == 1 || c == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB) ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
        for (int y = 0; y < ch; ++y) {
            uint8_t *row = f->data[comp.plane] + y * f->linesize[comp.plane] + comp.offset;
            for (int x = 0; x < cw; ++x) {
                uint8_t *p = row + x * comp.step;
                const int v = values[size_t(c)] << comp.shift;
                if (comp.depth > 8) {
                    const uint16_t v16 = uint16_t(v);
                    std::memcpy(p, &v16, 2);
                } else {
                    *p = uint8_t(v);
                }
            }
        }
    }
    return f;
}

struct Rgba {
    int r, g, b, a;
};

// Reference Y'CbCr -> RGB for the tests' expectations (8-bit scale).
Rgba expectedYuv(double y, double cb, double cr, double kr, double kb, bool full)
{
    const double kg = 1.0 - kr - kb;
    const double yy = full ? y : (y - 16.0) * 255.0 / 219.0;
    const double pb = (cb - 128.0) * (full ? 1.0 : 255.0 / 224.0);
    const double pr = (cr - 128.0) * (full ? 1.0 : 255.0 / 224.0);
    const double r = yy + 2.0 * (1.0 - kr) * pr;
    const double b = yy + 2.0 * (1.0 - kb) * pb;
    const double g = (yy - kr * r - kb * b) / kg;
    const auto c = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {c(r), c(g), c(b), 255};
}

constexpr double kKr601 = 0.299, kKb601 = 0.114;
constexpr double kKr709 = 0.2126, kKb709 = 0.0722;

Rgba convertCentre(FrameConverter &conv, const AVFrame *f, int outW, int outH, bool *ok = nullptr)
{
    std::vector<uint8_t> out(size_t(outW) * size_t(outH) * 4 + 64, 0);
    const bool done = conv.convert(f, outW, outH, FrameConverter::kBilinear, out.data());
    if (ok)
        *ok = done;
    const uint8_t *p = out.data() + (size_t(outH / 2) * size_t(outW) + size_t(outW / 2)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(FrameConverter, EachPixelFormatFamilyGivesTheReferenceColour)
{
    struct Case {
        const char *name;
        AVPixelFormat format;
        int w, h;
        std::vector<int> values; // per component, at the format's own depth
        AVColorSpace space;
        AVColorRange range;
        Rgba expected;
    };
    const Case cases[] = {
        {"420p untagged SD uses BT.601 limited", AV_PIX_FMT_YUV420P, 64, 36, {120, 90, 200},
         AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, expectedYuv(120, 90, 200, kKr601, kKb601, false)},
        {"420p untagged 720 lines uses BT.709", AV_PIX_FMT_YUV420P, 1280, 720, {120, 90, 200},
         AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, expectedYuv(120, 90, 200, kKr709, kKb709, false)},
        {"420p tagged BT.709 at SD size", AV_PIX_FMT_YUV420P, 64, 36, {120, 90, 200}, AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG, expectedYuv(120, 90, 200, kKr709, kKb709, false)},
        {"YUVJ420P is full range untagged", AV_PIX_FMT_YUVJ420P, 64, 36, {120, 90, 200}, AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED, expectedYuv(120, 90, 200, kKr601, kKb601, true)},
        {"422p full range tag", AV_PIX_FMT_YUV422P, 64, 36, {60, 160, 100}, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG,
         expectedYuv(60, 160, 100, kKr601, kKb601, true)},
        {"444p", AV_PIX_FMT_YUV444P, 64, 36, {200, 128, 128}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
         expectedYuv(200, 128, 128, kKr709, kKb709, false)},
        {"420p 10-bit", AV_PIX_FMT_YUV420P10LE, 64, 36, {480, 360, 800}, AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED, expectedYuv(120, 90, 200, kKr601, kKb601, false)},
        {"NV12 semi-planar", AV_PIX_FMT_NV12, 64, 36, {120, 90, 200}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
         expectedYuv(120, 90, 200, kKr709, kKb709, false)},
        {"UYVY packed", AV_PIX_FMT_UYVY422, 64, 36, {120, 90, 200}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
         expectedYuv(120, 90, 200, kKr709, kKb709, false)},
        {"RGB24 passes through", AV_PIX_FMT_RGB24, 64, 36, {10, 200, 77}, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG,
         {10, 200, 77, 255}},
        {"BGRA keeps its alpha", AV_PIX_FMT_BGRA, 64, 36, {30, 60, 90, 100}, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG,
         {30, 60, 90, 100}},
        {"Grey full range", AV_PIX_FMT_GRAY8, 64, 36, {77}, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG,
         {77, 77, 77, 255}},
        {"YUVA420P keeps its alpha", AV_PIX_FMT_YUVA420P, 64, 36, {235, 128, 128, 40}, AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG, {255, 255, 255, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramePtr f = flatFrame(c.format, c.w, c.h, c.values, c.space, c.range);
        ASSERT_TRUE(f);
        FrameConverter conv;
        bool ok = false;
        const Rgba got = convertCentre(conv, f.get(), c.w, c.h, &ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(got.r, c.expected.r, 3);
        EXPECT_NEAR(got.g, c.expected.g, 3);
        EXPECT_NEAR(got.b, c.expected.b, 3);
        EXPECT_NEAR(got.a, c.expected.a, 1);
    }
}

TEST(FrameConverter, YcgcoIsTurnedPerChannelWithClamping)
{
    struct Case {
        int y, cg, co;
        Rgba expected;
    } cases[] = {{128, 128, 128, {128, 128, 128, 255}}, {255, 0, 255, {255, 127, 255, 255}}, {0, 255, 0, {0, 127, 1, 255}}};
    for (const Case &c : cases) {
        FramePtr f = flatFrame(AV_PIX_FMT_YUV444P, 16, 8, {c.y, c.cg, c.co}, AVCOL_SPC_YCGCO, AVCOL_RANGE_JPEG);
        FrameConverter conv;
        const Rgba got = convertCentre(conv, f.get(), 16, 8);
        EXPECT_EQ(got.r, c.expected.r) << c.y << " " << c.cg << " " << c.co;
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
        EXPECT_EQ(got.a, 255);
    }
}

TEST(FrameConverter, ScalesToTheOutputSizeAndRefusesEmptySizes)
{
    FramePtr f = flatFrame(AV_PIX_FMT_YUV420P, 64, 36, {235, 128, 128}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    FrameConverter conv;
    std::vector<uint8_t> out(32 * 18 * 4 + 64, 0);
    ASSERT_TRUE(conv.convert(f.get(), 32, 18, FrameConverter::kBilinear, out.data()));
    EXPECT_GE(out[(17 * 32 + 31) * 4], 250); // last pixel written, white
    EXPECT_EQ(out[32 * 18 * 4], 0);          // nothing past the frame
    EXPECT_FALSE(conv.convert(f.get(), 0, 18, FrameConverter::kBilinear, out.data()));
    f->format = -1;
    EXPECT_FALSE(conv.convert(f.get(), 32, 18, FrameConverter::kBilinear, out.data()));
}

TEST(FrameConverter, DefaultMatrixFollowsTheFrameHeight)
{
    FramePtr f(av_frame_alloc());
    f->colorspace = AVCOL_SPC_UNSPECIFIED;
    f->height = 720;
    EXPECT_EQ(FrameConverter::matrixFor(f.get()), AVCOL_SPC_BT709);
    f->height = 576;
    EXPECT_EQ(FrameConverter::matrixFor(f.get()), AVCOL_SPC_SMPTE170M);
    f->colorspace = AVCOL_SPC_BT2020_NCL;
    EXPECT_EQ(FrameConverter::matrixFor(f.get()), AVCOL_SPC_BT2020_NCL);
}

TEST(FrameConverter, AContextIsRebuiltWhenTheFrameChanges)
{
    FrameConverter conv;
    FramePtr a = flatFrame(AV_PIX_FMT_YUV420P, 64, 36, {235, 128, 128}, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    FramePtr b = flatFrame(AV_PIX_FMT_YUVJ420P, 32, 16, {0, 128, 128}, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG);
    EXPECT_EQ(convertCentre(conv, a.get(), 16, 16).r, 255);
    EXPECT_EQ(convertCentre(conv, b.get(), 16, 16).r, 0);
    EXPECT_EQ(convertCentre(conv, a.get(), 16, 16).r, 255);
}
