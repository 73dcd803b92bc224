#include "media/deinterlace.h"

#include <cstring>
#include <vector>

void blendDeinterlace(uint8_t *frame, int width, int height)
{
    if (!frame || width <= 0 || height < 3)
        return;
    const size_t row = size_t(width) * 2;
    std::vector<uint8_t> above(frame, frame + row);
    std::vector<uint8_t> current(row);
    for (int y = 1; y < height - 1; ++y) {
        uint8_t *r = frame + row * size_t(y);
        const uint8_t *below = r + row;
        std::memcpy(current.data(), r, row);
        for (size_t i = 0; i < row; ++i)
            r[i] = uint8_t((unsigned(above[i]) + 2u * current[i] + below[i]) / 4u);
        above.swap(current);
    }
}

void lineDoubleDeinterlace(uint8_t *frame, int width, int height, bool lowerFieldFirst)
{
    if (!frame || width <= 0 || height < 2)
        return;
    const size_t row = size_t(width) * 2;
    for (int y = 0; y + 1 < height; y += 2) {
        uint8_t *even = frame + row * size_t(y);
        uint8_t *odd = even + row;
        if (lowerFieldFirst)
            std::memcpy(even, odd, row);
        else
            std::memcpy(odd, even, row);
    }
}

int effectiveDeinterlaceMode(int mode, bool interlaced)
{
    if (mode < 0)
        return interlaced ? 1 : 0;
    return mode;
}
