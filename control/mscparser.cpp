#include "control/mscparser.h"

namespace
{

// ALL_OFF (08) stops the whole show; FIRE (07) fires macros we do not have and stays unanswered.
int commandOf(uint8_t byte)
{
    switch (byte) {
    case 0x01:
        return 1;
    case 0x02:
        return 2;
    case 0x03:
        return 3;
    case 0x08:
        return 4;
    default:
        return 0;
    }
}

} // namespace

bool parseMscSysex(const uint8_t *bytes, size_t length, int deviceId, MscResult *result)
{
    if (!bytes || length < 7 || bytes[0] != 0xF0 || bytes[1] != 0x7F || bytes[3] != 0x02)
        return false;
    if (bytes[2] != kMscAllCall && int(bytes[2]) != deviceId)
        return false;
    bool terminated = false;
    for (size_t i = 6; i < length; ++i) {
        if (bytes[i] == 0xF7) {
            terminated = true;
            break;
        }
    }
    if (!terminated)
        return false;
    const int command = commandOf(bytes[5]);
    if (command == 0)
        return false;

    int digits = 0;
    int value = 0;
    bool bad = false;
    bool any = false;
    for (size_t i = 6; i < length && bytes[i] != 0x00 && bytes[i] != 0xF7; ++i) {
        any = true;
        const uint8_t b = bytes[i];
        if (b >= '0' && b <= '9' && digits < 9) {
            value = value * 10 + (b - '0');
            ++digits;
        } else {
            bad = true;
        }
    }
    MscResult r;
    r.command = command;
    if (!any) {
        r.cue = -1;
    } else if (bad || digits == 0) {
        r.cue = -1;
        r.cueBad = true;
    } else {
        r.cue = value;
    }
    if (result)
        *result = r;
    return true;
}
