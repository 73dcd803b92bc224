// Any bytes as a .cube file: the parser never crashes, and a table it accepts is whole.
#include "engine/cubelut.h"
#include "engine/lutentry.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LutEntry entry;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    if (parseCubeLutText(text, entry)) {
        const qsizetype n = entry.size;
        if (n < 2 || n > kCubeMaxEdge || entry.data.size() != n * n * n * 4 ||
            !entry.error.isEmpty())
            std::abort();
    } else if (entry.error.isEmpty() || entry.size != 0 || !entry.data.isEmpty()) {
        std::abort();
    }
    return 0;
}
