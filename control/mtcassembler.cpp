#include "control/mtcassembler.h"

void MtcAssembler::reset()
{
    m_expected = -1;
    m_mask = 0;
}

std::optional<MtcAssembler::Time> MtcAssembler::feed(uint8_t data)
{
    const int piece = (data >> 4) & 0x07;
    const uint8_t nibble = data & 0x0F;
    if (piece == 0) {
        m_nibbles[0] = nibble;
        m_mask = 1u;
        m_expected = 1;
        return std::nullopt;
    }
    if (piece != m_expected) {
        reset();
        return std::nullopt;
    }
    m_nibbles[piece] = nibble;
    m_mask |= 1u << piece;
    m_expected = (piece + 1) % 8;
    if (piece != 7 || m_mask != 0xFFu)
        return std::nullopt;

    TimecodeFields t;
    t.frames = m_nibbles[1] * 16 + m_nibbles[0];
    t.seconds = m_nibbles[3] * 16 + m_nibbles[2];
    t.minutes = m_nibbles[5] * 16 + m_nibbles[4];
    t.hours = (m_nibbles[7] * 16 + m_nibbles[6]) & 0x1F;
    if (t.frames >= 40 || t.seconds >= 60 || t.minutes >= 60 || t.hours > 23)
        return std::nullopt;
    const int rateCode = (m_nibbles[7] >> 1) & 0x03;
    const int fps = rateCode == 0 ? 24 : rateCode == 1 ? 25 : 30;
    const bool dropFrame = rateCode == 2;
    if (t.frames >= fps)
        return std::nullopt;
    // Frame numbers 0 and 1 do not exist at the start of a minute that is not a multiple of ten.
    if (dropFrame && t.seconds == 0 && t.frames < 2 && t.minutes % 10 != 0)
        return std::nullopt;

    // A complete set is two frames old when its last piece arrives.
    t = nextTimecodeFrame(nextTimecodeFrame(t, fps, dropFrame), fps, dropFrame);
    Time out;
    out.fields = t;
    out.fps = fps;
    out.dropFrame = dropFrame;
    out.seconds = timecodeSeconds(t, fps, dropFrame);
    out.packed = packTimecode(t);
    return out;
}
