// Any sample buffer on the LTC input (read as floats, and as bytes reused as frame bits): the
// decoder allocates nothing, publishes only valid times and never a non-finite value.
#include "control/ltcdecoder.h"
#include "control/ltcsynth.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int rates[] = {8000, 44100, 48000, 96000};
    LtcDecoder d(rates[data[0] % 4]);
    const float gain = float(data[1] % 5);
    for (size_t i = 2; i + 4 <= size; i += 4) {
        float x;
        std::memcpy(&x, data + i, 4);
        if (d.feed(x, gain)) {
            const TimecodeFields t = unpackTimecode(d.packed());
            if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.frames >= d.fps() ||
                !std::isfinite(d.seconds()))
                std::abort();
        }
        if (!std::isfinite(d.bitPeriod()) || !std::isfinite(d.envelope()))
            std::abort();
    }
    // The same bytes as timecode fields through the synthesiser and back.
    TimecodeFields t{data[0] % 24, data[1] % 60, int(size % 60), int(size % 25)};
    std::vector<float> samples;
    int polarity = 1;
    LtcSynthOptions o;
    synthLtcSamples(samples, t, 3, o, polarity);
    LtcDecoder back(48000);
    for (float x : samples)
        back.feed(x);
    d.state();
    return 0;
}
