// Any bytes as a GDTF "description.xml": the reader ends, succeeds only with a mode, and every
// mode's counts stay within what it read.
#include "lighting/mvrreader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    GdtfFixtureType type;
    QString problem;
    const bool ok = parseGdtfDescription(bytes, &type, &problem);
    if (ok != problem.isEmpty() || (ok && type.modes.isEmpty()))
        std::abort();
    for (const GdtfDmxMode &m : type.modes) {
        if (m.channels < 0 || m.footprint < 0 || m.colorCells < 0 || m.colorCells > m.channels ||
            m.colorOrder.size() > 4)
            std::abort();
        if (type.modeByName(m.name) == nullptr)
            std::abort();
    }
    return 0;
}
