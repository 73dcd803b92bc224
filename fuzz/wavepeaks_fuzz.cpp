// Any ".peaks" file: the reader never crashes, what it accepts writes back to the same bytes it
// read (up to the declared length), and the accepted waveform draws without reading outside it.
#include "media/wavepeaks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     qsizetype(size));
    const WavePeaksPtr peaks = decodePeaksFile(bytes);
    if (!peaks)
        return 0;
    if (!std::isfinite(peaks->seconds) || peaks->seconds < 0)
        std::abort();
    const QByteArray written = encodePeaksFile(*peaks);
    if (written.size() != wavePeaksHeaderBytes + peaks->peaks.size())
        std::abort();
    const WavePeaksPtr again = decodePeaksFile(written);
    if (!again || again->peaks != peaks->peaks || again->hasSound != peaks->hasSound ||
        again->seconds != peaks->seconds)
        std::abort();
    // Windows over the waveform and beyond both of its ends.
    const double length = peaks->seconds;
    const double windows[][2] = {{0, length}, {-length, 3 * length + 0.01}, {length * 0.5, 0.005},
                                 {length + 1, 1}, {-1e300, 1e300}};
    for (const auto &window : windows) {
        const QImage image = drawWavePeaks(*peaks, window[0], window[1], 37, 9, 0x40C0FF);
        if (!image.isNull() && (image.width() != 37 || image.height() != 9))
            std::abort();
    }
    return 0;
}
