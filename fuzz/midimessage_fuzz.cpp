// Any bytes from a MIDI input: channel messages decode into their ranges, and show-control
// system-exclusive messages are read from their first 256 bytes with every device id.
#include "control/midimessage.h"
#include "control/mscparser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint32_t packed =
            uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16;
        if (const auto e = decodeMidiChannelMessage(packed)) {
            if (e->type < 0 || e->type > 2 || e->ch < 0 || e->ch > 15 || e->num < 0 ||
                e->num > 127 || e->val < 0 || e->val > 127)
                std::abort();
        }
    }
    const size_t length = std::min<size_t>(size, 256);
    for (int id : {0, 1, 126, 127}) {
        MscResult r;
        if (parseMscSysex(data, length, id, &r)) {
            if (r.command < 1 || r.command > 4 || (r.cueBad && r.cue != -1) || r.cue < -1)
                std::abort();
        }
    }
    return 0;
}
