#include "media/frameconverter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <thread>

namespace {

uint8_t clampByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// The caller owns the pixels a wrapped output buffer points to.
void keepBuffer(void *, uint8_t *) {}

// Pictures from this size on are converted on several threads: swscale splits its one pass by
// rows, which takes the conversion off the decode thread's critical path for HD and larger.
constexpr int64_t kThreadedPixels = 1280 * 720;

av::ScalerPtr makeContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
                          int flags)
{
    av::ScalerPtr context(sws_alloc_context());
    if (!context)
        return nullptr;
    SwsContext *c = context.get();
    const unsigned cpus = std::thread::hardware_concurrency();
    const int threads = int64_t(dstW) * dstH >= kThreadedPixels ? std::clamp(int(cpus) / 2, 1, 4) : 1;
    av_opt_set_int(c, "srcw", srcW, 0);
    av_opt_set_int(c, "srch", srcH, 0);
    av_opt_set_int(c, "src_format", srcFormat, 0);
    av_opt_set_int(c, "dstw", dstW, 0);
    av_opt_set_int(c, "dsth", dstH, 0);
    av_opt_set_int(c, "dst_format", dstFormat, 0);
    av_opt_set_int(c, "sws_flags", flags, 0);
    av_opt_set_int(c, "threads", threads, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    return context;
}

} // namespace

int FrameConverter::matrixFor(const AVFrame *frame)
{
    const int space = frame->colorspace;
    if (space == AVCOL_SPC_RGB || space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED)
        return frame->height < 720 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
    return space;
}

// The YUVJ formats only say "full range", which the colour details carry; swscale warns about
// them, so it reads the plain format.
static AVPixelFormat withoutJpegTag(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return AVPixelFormat(format);
    }
}

bool FrameConverter::isFullRange(const AVFrame *frame)
{
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

bool FrameConverter::convert(const AVFrame *frame, int outW, int outH, int swsFlags, uint8_t *output)
{
    if (!frame || !output || frame->width <= 0 || frame->height <= 0 || outW <= 0 || outH <= 0
        || frame->format < 0)
        return false;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc)
        return false;
    const bool isRgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool hasAlpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const bool ycgco = !isRgb && frame->colorspace == AVCOL_SPC_YCGCO;
    const int matrix = matrixFor(frame);
    const bool fullRange = isFullRange(frame);

    const std::array<int, 8> key{frame->width, frame->height, frame->format, outW, outH,
                                 ycgco ? -1 : isRgb ? -2 : matrix, fullRange ? 1 : 0, swsFlags};
    bool fresh = false;
    if (!m_context || key != m_key) {
        m_context.reset();
        const AVPixelFormat target = ycgco ? (hasAlpha ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P)
                                           : AV_PIX_FMT_RGBA;
        m_context = makeContext(frame->width, frame->height, withoutJpegTag(frame->format), outW, outH, target,
                                swsFlags);
        if (!m_context)
            return false;
        m_key = key;
        fresh = true;
    }
    if (fresh && !isRgb && !ycgco) {
        int *invTable = nullptr;
        int *table = nullptr;
        int srcRange = 0;
        int dstRange = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        if (sws_getColorspaceDetails(m_context.get(), &invTable, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation) >= 0) {
            sws_setColorspaceDetails(m_context.get(), sws_getCoefficients(matrix), fullRange ? 1 : 0, table,
                                     dstRange, brightness, contrast, saturation);
        }
    }

    if (!ycgco) {
        // Through a frame that wraps the caller's buffer, so swscale can split the pass on its threads.
        av::FramePtr dst(av_frame_alloc());
        AVBufferRef *wrapped = av_buffer_create(output, size_t(outW) * size_t(outH) * 4, &keepBuffer, nullptr, 0);
        if (!dst || !wrapped) {
            av_buffer_unref(&wrapped);
            return false;
        }
        dst->buf[0] = wrapped;
        dst->data[0] = output;
        dst->linesize[0] = outW * 4;
        dst->width = outW;
        dst->height = outH;
        dst->format = AV_PIX_FMT_RGBA;
        return sws_scale_frame(m_context.get(), dst.get(), frame) >= 0;
    }

    // YCgCo: swscale resamples the planes, the colour turn is ours.
    const size_t plane = size_t(outW) * size_t(outH);
    const size_t needed = plane * (hasAlpha ? 4 : 3) + 64;
    if (m_scratch.size() < needed)
        m_scratch.resize(needed);
    uint8_t *planes[4] = {m_scratch.data(), m_scratch.data() + plane, m_scratch.data() + 2 * plane,
                          hasAlpha ? m_scratch.data() + 3 * plane : nullptr};
    const int strides[4] = {outW, outW, outW, hasAlpha ? outW : 0};
    sws_scale(m_context.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    for (size_t i = 0; i < plane; ++i) {
        const int y = planes[0][i];
        const int cg = planes[1][i];
        const int co = planes[2][i];
        uint8_t *px = output + i * 4;
        px[0] = clampByte(y + co - cg);
        px[1] = clampByte(y + cg - 128);
        px[2] = clampByte(y + 256 - cg - co);
        px[3] = hasAlpha ? planes[3][i] : 255;
    }
    return true;
}
