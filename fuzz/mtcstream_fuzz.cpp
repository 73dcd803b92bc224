// Any stream of quarter-frame data bytes: what assembles is a real time of day at a real rate.
#include "control/mtcassembler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MtcAssembler a;
    for (size_t i = 0; i < size; ++i) {
        if (const auto t = a.feed(data[i])) {
            const TimecodeFields &f = t->fields;
            if (f.hours < 0 || f.hours > 23 || f.minutes < 0 || f.minutes > 59 || f.seconds < 0 ||
                f.seconds > 59 || f.frames < 0 || f.frames >= t->fps)
                std::abort();
            if (!(t->seconds >= 0 && t->seconds < 86400.0))
                std::abort();
        }
    }
    return 0;
}
