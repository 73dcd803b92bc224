// Any text of the kernel's process files (two /proc/stat samples parted by an empty line, the
// whole also read as /proc/meminfo): the readers never crash or overflow, and the loads they
// give lie within 0..100.
#include "services/procstats.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype gap = text.indexOf("\n\n");
    const QByteArray first = gap < 0 ? text : text.left(gap);
    const QByteArray second = gap < 0 ? text : text.mid(gap + 2);

    const auto before = ProcStats::parseCpuTimes(first);
    const auto after = ProcStats::parseCpuTimes(second);
    if (before && after) {
        for (const auto &percent :
             {ProcStats::cpuPercent(*before, *after), ProcStats::cpuPercent(*after, *before)}) {
            if (percent && (*percent < 0 || *percent > 100))
                std::abort();
        }
    }
    const auto memory = ProcStats::parseMemoryLoad(text);
    if (memory && (*memory < 0 || *memory > 100))
        std::abort();
    return 0;
}
