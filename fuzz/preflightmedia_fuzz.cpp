// A cue's layer snapshot and a probe description as the pre-show check reads them: the reader
// never crashes, every queued path is a real one and queued once, and the row for it is one of
// the three levels.
#include "qml/preflightrules.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<PreflightRules::Media> queue =
        PreflightRules::mediaQueue({{QStringLiteral("1-01 A"), text}, {QStringLiteral("1-02 B"), text}});
    for (const PreflightRules::Media &m : queue) {
        if (m.path.isEmpty() || PreflightRules::isGenerated(m.path) || m.used.isEmpty())
            std::abort();
        // One reload tag comes off; a name that itself ends in a tag keeps that part.
        if (std::count_if(queue.begin(), queue.end(),
                          [&](const PreflightRules::Media &o) { return o.path == m.path; }) != 1)
            std::abort();
        for (bool exists : {false, true}) {
            const PreflightRules::Row row = PreflightRules::mediaRow(m, exists, text, 25);
            if (row.level < 0 || row.level > 2 || row.text.isEmpty())
                std::abort();
        }
    }
    const double fps = PreflightRules::fpsOf(text);
    if (!(fps >= 0))
        std::abort();
    return 0;
}
