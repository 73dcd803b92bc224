#pragma once

#include "control/mtccodec.h"

#include <cstdint>
#include <optional>

// Collects the eight quarter frames of one MTC time, in order, and assembles the time they
// describe. Pieces out of order (time code running backwards, a lost message) restart the
// collection at the next piece 0. Pure state; the caller decides which thread feeds it.
class MtcAssembler
{
public:
    struct Time {
        TimecodeFields fields; // two frames after the set, when its last piece arrives
        int fps = 25;
        bool dropFrame = false;
        double seconds = 0;
        uint32_t packed = 0;
    };

    // One quarter-frame data byte (the byte after F1). A time when it completed a valid set.
    std::optional<Time> feed(uint8_t data);
    void reset();

private:
    uint8_t m_nibbles[8] = {};
    int m_expected = -1;
    unsigned m_mask = 0;
};
