// A capture device's sample as the device states it: size, bits, row order, kind and stride in
// the first 10 bytes, the buffer after them. The conversion never reads past the buffer, and a
// stored frame always holds whole rows of its format.
#include "media/capturesample.h"
#include "media/iframesource.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    CaptureGeometry g;
    g.width = int16_t(data[0] | data[1] << 8);
    g.height = int16_t(data[2] | data[3] << 8);
    g.bitsPerPixel = data[4];
    g.topDown = data[5] & 1;
    g.kind = data[6] % 3;
    g.stride = int16_t(data[7] | data[8] << 8);
    // The rest of the input is the sample, copied so that a read past it is caught.
    const size_t length = size - 10;
    auto *sample = static_cast<uint8_t *>(std::malloc(length ? length : 1));
    for (size_t i = 0; i < length; ++i)
        sample[i] = data[10 + i];
    LiveFrame frame;
    const CaptureSampleResult r = convertCaptureSample(g, sample, length, frame);
    if (r == CaptureSampleResult::Stored) {
        if (frame.width != g.width || frame.height != g.height)
            std::abort();
        if (frame.rowBytes < sourceRowBytes(frame.format, frame.width))
            std::abort();
        if (frame.pixels.size() != qsizetype(frame.rowBytes) * frame.height)
            std::abort();
        if (int64_t(length) < captureSampleBytes(g))
            std::abort();
    }
    std::free(sample);
    captureSubtypeText(uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24));
    return 0;
}
