#pragma once

#include <QList>
#include <QString>

// One cue of a cue-list export for lighting desks. Its place in the list, counted from 1, is its
// slot and the DMX value that fires it.
struct CueExportEntry {
    QString name;  // display name, as the export logic builds it
    QString cid;   // the cue's id; carried along, never written into a file
    QString thumb; // "data:" URI of the cue's thumbnail, or empty
};

using CueExportList = QList<CueExportEntry>;

// One DMX channel addresses slots 1 to 255.
inline constexpr int maxExportedCues = 255;
