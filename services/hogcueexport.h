#pragma once

#include "services/cueexportentry.h"

#include <QString>

// A cue list as a fixture type of the Hog lighting consoles (an XML driver for their Fixture
// Builder) with one channel whose value n selects the media slot "gobo n", plus a plain cue-names
// list beside it, since the console takes no slot names from the driver.

// Writes the driver XML at the local path and "<name without its last suffix> - cue names.txt"
// beside it; "" on success, else the reason.
QString exportCuesHog(const QString &path, const QString &typeName, const QString &showName,
                      const CueExportList &entries, const QString &creatorVersion);

QString hogDriverXml(const QString &typeName, const QString &showName, const CueExportList &entries,
                     const QString &creatorVersion);
// Version 5 UUID of the type name, lower case without braces.
QString hogTypeUuid(const QString &typeName);
QString hogCueNamesText(const QString &typeName, const QString &showName,
                        const CueExportList &entries);
// The names list's path for a driver XML path.
QString hogCueNamesPath(const QString &xmlPath);
