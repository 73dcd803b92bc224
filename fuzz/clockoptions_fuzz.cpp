// Any text after "clock://": the reader never crashes, and whatever it hands the clock drawing
// is a number the drawing can use.
#include "media/clockoptions.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ClockOptions options = parseClockUrl(text);
    for (double v : {options.dialCentreX, options.dialCentreY}) {
        if (!(std::abs(v) <= maxDialCentre))
            std::abort();
    }
    for (double v : {options.hourHand, options.minuteHand, options.secondHand}) {
        if (!(std::abs(v) <= maxHandLength))
            std::abort();
    }
    uint8_t rgb[3] = {1, 2, 3};
    scanHexColour(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), rgb);
    return 0;
}
