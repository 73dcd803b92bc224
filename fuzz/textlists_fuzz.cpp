// Marker exports, timecode lists and single times from editors and other tools. The first byte
// picks the frame rate, so drop-frame and plain frame counts are both reached. Every time read
// is -1 or a finite value of at least 0, skipped lines keep at most 60 code units, and every
// match names a real entry and at most one entry per cue.
#include "qml/markerlist.h"
#include "qml/timecodelist.h"

#include <QSet>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const double rates[] = {25, 29.97, 30, 59.94, 60, 23.976, 0, 1000};
    const double fps = rates[data[0] % 8];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const double t = tcTextToSec(text, fps);
    if (!(t == -1 || (std::isfinite(t) && t >= 0)))
        std::abort();

    const MarkerParse parsed = parseMarkerText(text, fps);
    for (const MarkerEvent &e : parsed.events)
        if (!std::isfinite(e.t) || e.t < 0 || !std::isfinite(e.dur) || e.dur < 0)
            std::abort();
    for (const MarkerSkip &s : parsed.skipped)
        if (s.line.size() > 60 || s.why.isEmpty())
            std::abort();
    (void)MarkerParse::fromVariant(parsed.toVariant());
    (void)csvSplit(text, u',');

    const QList<TimecodeEntry> entries = tcImportParse(text, fps);
    QStringList names;
    for (const TimecodeEntry &e : entries) {
        if (e.name.isEmpty() || !std::isfinite(e.tc) || e.tc < 0 || e.line < 1)
            std::abort();
        names.append(e.name);
    }
    const QStringList cues = text.split(u'\n');
    const QList<TimecodeMatch> pairs = tcImportMatch(names, cues);
    if (pairs.size() != names.size())
        std::abort();
    QSet<int> taken;
    for (const TimecodeMatch &p : pairs) {
        if (p.cue < 0)
            continue;
        if (p.cue >= cues.size() || taken.contains(p.cue))
            std::abort();
        taken.insert(p.cue);
    }
    return 0;
}
