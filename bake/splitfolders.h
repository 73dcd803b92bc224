#pragma once

#include <QString>
#include <QStringList>

// Folders of split pieces: a name that is free, and the removal of an older split version.

// parent joined with cleanPieceName(base), else with "_2", "_3" … up to "_9999" (returned even
// when that one exists too). Nothing is created.
QString freeSplitFolder(const QString &parent, const QString &base);

// In a folder whose name ends "_split" or "_split_N" (any case): removes the .mov and .wav
// files directly in it that stillUsed does not name, then the folder itself when it is empty.
// Returns the number of files removed; any other folder is left alone (0).
int purgeSplitVersion(const QString &dir, const QStringList &stillUsed);
