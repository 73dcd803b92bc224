#pragma once

#include "services/atomicfile.h"

#include <QByteArray>
#include <QString>

// Received versions of playing media that wait beside their target as "<target>.zomonext".
// Every media open goes through resolvePendingMedia so a waiting version goes on air at once.

inline constexpr const char *parkedSuffix = ".zomonext";

void setPendingReplacement(const QString &path, bool on);
bool isPendingReplacement(const QString &path);
// The parked file of path when path is marked and that file exists, else "".
QString pendingReplacementFor(const QString &path);
// The path without its "#g<digits>" generation tag, or its parked file when one waits.
QByteArray resolvePendingMedia(const QByteArray &utf8Path);

// The receiving side of a show transfer: puts a finished temporary file in place of target,
// or parks it beside a target that is playing and marks the target pending. The message is
// the sentence the transfer reports ("" when the file simply took its place).
// With FolderSync::ByCaller the caller syncs the target's folder once it has placed its files.
enum class Placement { Replaced, Parked, Failed };
Placement placeReceivedFile(const QString &tempPath, const QString &target, QString *message,
                            FolderSync folderSync = FolderSync::Now);

// Retries a marked target: moves its parked file over it once both are free (or drops a parked
// file whose mark was cleared, once that file is free). True when nothing is left waiting for
// target.
bool settleParkedFile(const QString &target, QString *message);
