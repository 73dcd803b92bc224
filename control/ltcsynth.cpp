#include "control/ltcsynth.h"

#include <cmath>

namespace
{
void putBits(int bits[80], int first, int count, int value)
{
    for (int i = 0; i < count; ++i)
        bits[first + i] = (value >> i) & 1;
}
} // namespace

void ltcFrameBits(const TimecodeFields &t, int fps, bool dropFrame, int bits[80])
{
    for (int i = 0; i < 80; ++i)
        bits[i] = 0;
    putBits(bits, 0, 4, t.frames % 10);
    putBits(bits, 8, 2, t.frames / 10);
    bits[10] = dropFrame ? 1 : 0;
    putBits(bits, 16, 4, t.seconds % 10);
    putBits(bits, 24, 3, t.seconds / 10);
    putBits(bits, 32, 4, t.minutes % 10);
    putBits(bits, 40, 3, t.minutes / 10);
    putBits(bits, 48, 4, t.hours % 10);
    putBits(bits, 56, 2, t.hours / 10);
    static const int sync[16] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
    for (int i = 0; i < 16; ++i)
        bits[64 + i] = sync[i];
    const int parityBit = fps == 25 ? 59 : 27;
    int zeros = 0;
    for (int i = 0; i < 80; ++i) {
        if (i != parityBit && bits[i] == 0)
            ++zeros;
    }
    bits[parityBit] = (zeros % 2) ? 1 : 0;
}

void synthLtcSamples(std::vector<float> &out, TimecodeFields &start, int frameCount,
                     const LtcSynthOptions &options, int &polarity)
{
    const double realFps = options.dropFrame ? 30000.0 / 1001.0 : double(options.fps);
    const double length =
        options.sampleRate / (realFps * 80.0 * (options.speed > 0 ? options.speed : 1.0));
    const float level = float(options.amplitude);
    long long index = 0;
    long long k = 0;
    int bits[80];
    for (int f = 0; f < frameCount; ++f) {
        ltcFrameBits(start, options.fps, options.dropFrame, bits);
        for (int b = 0; b < 80; ++b, ++k) {
            const long long end = std::llround((double(k) + 1.0) * length);
            const long long mid = std::llround((double(k) + 0.5) * length);
            polarity = -polarity;
            for (; index < end; ++index) {
                if (bits[b] && index == mid)
                    polarity = -polarity;
                out.push_back(float(polarity) * level);
            }
        }
        start = nextTimecodeFrame(start, options.fps, options.dropFrame);
    }
}
