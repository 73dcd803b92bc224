#include "control/mtccodec.h"

#include <cmath>

int mtcRateCode(int fps, bool dropFrame)
{
    if (fps == 24)
        return 0;
    if (fps == 25)
        return 1;
    return dropFrame ? 2 : 3;
}

int mtcQuarterFramePiece(int piece, int hours, int minutes, int seconds, int frames, int rateCode)
{
    if (piece < 0 || piece > 7 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 ||
        seconds < 0 || seconds > 59 || frames < 0 || frames > 29 || rateCode < 0 || rateCode > 3)
        return -1;
    int nibble = 0;
    switch (piece) {
    case 0:
        nibble = frames & 0x0F;
        break;
    case 1:
        nibble = frames >> 4;
        break;
    case 2:
        nibble = seconds & 0x0F;
        break;
    case 3:
        nibble = seconds >> 4;
        break;
    case 4:
        nibble = minutes & 0x0F;
        break;
    case 5:
        nibble = minutes >> 4;
        break;
    case 6:
        nibble = hours & 0x0F;
        break;
    default:
        nibble = rateCode * 2 + ((hours >> 4) & 1);
        break;
    }
    return piece * 16 + nibble;
}

uint32_t packTimecode(const TimecodeFields &t)
{
    return (uint32_t(t.hours & 0xFF) << 24) | (uint32_t(t.minutes & 0xFF) << 16) |
           (uint32_t(t.seconds & 0xFF) << 8) | uint32_t(t.frames & 0xFF);
}

TimecodeFields unpackTimecode(uint32_t packed)
{
    return {int((packed >> 24) & 0xFF), int((packed >> 16) & 0xFF), int((packed >> 8) & 0xFF),
            int(packed & 0xFF)};
}

QString timecodeText(uint32_t packed)
{
    const TimecodeFields t = unpackTimecode(packed);
    return QString::asprintf("%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
}

double timecodeSeconds(const TimecodeFields &t, int fps, bool dropFrame)
{
    if (dropFrame && fps == 30) {
        const long long frameNumber = 107880LL * t.hours + 1798LL * t.minutes + 30LL * t.seconds +
                                      t.frames + 2LL * ((60 * t.hours + t.minutes) / 10);
        return double(frameNumber) * 1001.0 / 30000.0;
    }
    return 3600.0 * t.hours + 60.0 * t.minutes + t.seconds +
           double(t.frames) / (fps > 0 ? fps : 25);
}

TimecodeFields nextTimecodeFrame(TimecodeFields t, int fps, bool dropFrame)
{
    if (++t.frames < fps)
        return t;
    t.frames = 0;
    if (++t.seconds >= 60) {
        t.seconds = 0;
        if (++t.minutes >= 60) {
            t.minutes = 0;
            if (++t.hours >= 24)
                t.hours = 0;
        }
        if (dropFrame && t.minutes % 10 != 0)
            t.frames = 2;
    }
    return t;
}

TimecodeFields timecodeAtSeconds(double seconds, int fps)
{
    if (!(seconds >= 0))
        seconds = 0;
    const double whole = std::floor(seconds);
    const long long s = static_cast<long long>(whole);
    TimecodeFields t;
    t.hours = int((s / 3600) % 24);
    t.minutes = int((s / 60) % 60);
    t.seconds = int(s % 60);
    const int rate = fps > 0 ? fps : 25;
    int frames = int((seconds - whole) * rate + 0.000001);
    t.frames = frames > rate - 1 ? rate - 1 : frames;
    return t;
}
