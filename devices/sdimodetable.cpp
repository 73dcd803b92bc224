#include "devices/sdimodetable.h"

#include "platform/decklink/decklinkapi.h"

namespace
{

struct SdiMode {
    int width;
    int height;
    int rate;
    uint32_t deckLinkMode;
    int ajaFormat;
    const char *ajaName;
};

constexpr SdiMode kModes[] = {
    {1280, 720, 50, deckFourcc("hp50"), 17, "720p50"},
    {1280, 720, 60, deckFourcc("hp60"), 5, "720p60"},
    {1920, 1080, 24, deckFourcc("24ps"), 12, "1080p24"},
    {1920, 1080, 30, deckFourcc("Hp30"), 9, "1080p30"},
    {1920, 1080, 50, deckFourcc("Hp50"), 23, "1080p50a"},
    {1920, 1080, 60, deckFourcc("Hp60"), 25, "1080p60a"},
    {1920, 1080, 25, deckFourcc("Hp25"), 10, "1080p25"},
    {3840, 2160, 30, deckFourcc("4k30"), 93, "UHDp30"},
    {3840, 2160, 50, deckFourcc("4k50"), 100, "UHDp50"},
    {3840, 2160, 60, deckFourcc("4k60"), 102, "UHDp60"},
    {3840, 2160, 25, deckFourcc("4k25"), 85, "UHDp25"},
};

const SdiMode *modeFor(int width, int height, int fps)
{
    int rate = 0;
    if (width == 1280 && height == 720)
        rate = fps < 59 ? 50 : 60;
    else if (width == 1920 && height == 1080)
        rate = (fps == 24 || fps == 30 || fps == 50 || fps == 60) ? fps : 25;
    else if (width == 3840 && height == 2160)
        rate = (fps == 30 || fps == 50 || fps == 60) ? fps : 25;
    for (const SdiMode &m : kModes)
        if (m.width == width && m.height == height && m.rate == rate)
            return &m;
    return nullptr;
}

template <typename T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

} // namespace

bool deckLinkDisplayModeFor(int width, int height, int fps, uint32_t *mode, int *modeRate)
{
    const SdiMode *m = modeFor(width, height, fps);
    put(mode, m ? m->deckLinkMode : 0u);
    put(modeRate, m ? m->rate : 0);
    return m != nullptr;
}

bool ajaVideoFormatFor(int width, int height, int fps, int *format, int *modeWidth, int *modeHeight,
                       int *modeRate)
{
    const SdiMode *m = modeFor(width, height, fps);
    put(format, m ? m->ajaFormat : 0);
    put(modeWidth, m ? m->width : 0);
    put(modeHeight, m ? m->height : 0);
    put(modeRate, m ? m->rate : 0);
    return m != nullptr;
}

const char *ajaVideoFormatName(int format)
{
    for (const SdiMode &m : kModes)
        if (m.ajaFormat == format)
            return m.ajaName;
    return "";
}
