#pragma once

#include <QString>

// Writes the previous run's crash into this run's log (when a crash note is newer than the
// previous run's log, less 5 s), then announces where this run's dumps go.
void reportPreviousCrash(const QString &logFolder, const QString &thisLogPath);
