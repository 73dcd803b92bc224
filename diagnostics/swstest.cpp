#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "media/avhandles.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QtGlobal>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

struct SwsCase {
    int width;
    int height;
};

// A 12000-byte RGBA row (3000 wide) is a multiple of neither 32 nor 64, 1922 has an odd chroma
// width, and Full HD must stay clean too.
constexpr SwsCase swsCases[] = {{3000, 422}, {1922, 1080}, {1920, 1080}};

} // namespace

// Converts flat 4:2:0 frames of awkward sizes to RGBA into buffers of exactly the picture plus
// 64 bytes; a write past them shows up under a heap checker.
int zmRunSwsTest()
{
    int failures = 0;
    for (const SwsCase &c : swsCases) {
        const av::ScalerPtr context(
            sws_getContext(c.width, c.height, AV_PIX_FMT_YUV420P, c.width, c.height,
                           AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!context) {
            qInfo("[swstest] FAIL: %s", "sws_getContext returned nothing");
            ++failures;
            continue;
        }
        av::FramePtr frame(av_frame_alloc());
        if (frame) {
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = c.width;
            frame->height = c.height;
        }
        if (!frame || av_frame_get_buffer(frame.get(), 32) < 0) {
            qInfo("[swstest] FAIL: %s", "av_frame_get_buffer failed");
            ++failures;
            continue;
        }
        std::memset(frame->data[0], 64, size_t(frame->linesize[0]) * size_t(c.height));
        std::memset(frame->data[1], 128, size_t(frame->linesize[1]) * size_t(c.height / 2));
        std::memset(frame->data[2], 128, size_t(frame->linesize[2]) * size_t(c.height / 2));

        std::vector<uint8_t> rgba(size_t(c.width) * size_t(c.height) * 4 + 64, 0);
        uint8_t *dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {c.width * 4, 0, 0, 0};
        sws_scale(context.get(), frame->data, frame->linesize, 0, c.height, dst, dstStride);
        qInfo("[swstest]   %dx%d converted (heap check needs a Debug build)", c.width, c.height);
    }
    qInfo("[swstest] SWSTEST: %s (%d failures)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunSwsTest);
