#pragma once

#include "media/avhandles.h"

#include <array>
#include <cstdint>
#include <vector>

// Turns decoded FFmpeg frames of any pixel format into Rgba8 (straight alpha, 255 where the
// source has none). Wraps one swscale context, rebuilt only when the frame's geometry or colour
// description changes; picks the matrix and range the file really uses, with defaults for files
// that do not say; converts YCgCo itself, which swscale cannot. Used by one thread at a time.
class FrameConverter
{
public:
    // swscale filters the callers use.
    static constexpr int kBilinear = 2;
    static constexpr int kPoint = 16;

    FrameConverter() = default;
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // Writes outW x outH Rgba8 rows of outW * 4 bytes into output (at least outW * outH * 4
    // bytes). False for empty sizes, unknown formats or when swscale has no converter.
    bool convert(const AVFrame *frame, int outW, int outH, int swsFlags, uint8_t *output);

    // The colour matrix (FFmpeg colour-space number) a frame is converted with: its own, or
    // BT.601 below 720 lines and BT.709 from 720 lines for untagged frames.
    static int matrixFor(const AVFrame *frame);
    // Full range: tagged JPEG range, or one of the YUVJ formats.
    static bool isFullRange(const AVFrame *frame);

private:
    av::ScalerPtr m_context;
    std::array<int, 8> m_key{};
    std::vector<uint8_t> m_scratch;
};
