#pragma once

#include "lighting/pixelpatch.h"

#include <QString>
#include <QVariantMap>

// The fixtures of an MVR scene turned into patch fixtures, tried one by one on a working copy
// of the patch with the same checks as adding a fixture by hand. Reads the scene afresh and no
// GDTF file; changes nothing itself: the caller commits `patch` as one undo step when `placed`.
struct MvrImportResult {
    bool placed = false; // at least one fixture was placed
    QString problem;     // "" when placed, else the reason
    PixelPatch patch;    // the patch with the import, when placed
    QVariantMap summary; // the import summary ("imported", "inFile", ..., "skipped")
};

// Options: "mapping" (type key -> profile id), "plane" ("top", else the front view), "replace",
// "mmPerCell" (0 or less: the rig spans 64 cells along its longer side).
MvrImportResult planMvrImport(const PixelPatch &current, const QString &path,
                              const QVariantMap &options);
