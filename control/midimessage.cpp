#include "control/midimessage.h"

std::optional<MidiChannelEvent> decodeMidiChannelMessage(uint32_t packed)
{
    const int status = int(packed & 0xFF);
    const int d1 = int((packed >> 8) & 0x7F);
    const int d2 = int((packed >> 16) & 0x7F);
    MidiChannelEvent e;
    e.ch = status & 0x0F;
    e.num = d1;
    switch (status & 0xF0) {
    case 0x90:
        e.type = 0;
        e.val = d2;
        return e;
    case 0x80:
        e.type = 0;
        e.val = 0;
        return e;
    case 0xB0:
        e.type = 1;
        e.val = d2;
        return e;
    case 0xC0:
        e.type = 2;
        e.val = 0;
        return e;
    default:
        return std::nullopt;
    }
}
