#pragma once

#include <QString>
#include <QStringList>

// Dropped files and folders expanded into movie files and numbered image sequences, as one JSON
// array text. Folders are walked breadth first until `cap` files were looked at; a folder that
// was read only in part never yields a sequence, and the array then ends with a
// {"type":"truncated","limit":cap} entry.
QString listFolderWithSequences(const QStringList &items, int cap);

// The local path of a "file:" URL (any case; percent escapes decoded, a host gives
// "//host/share/..."); an empty conversion, or any other text, comes back as given.
QString toLocalPath(const QString &text);

// The same rule under the name the drop handlers use.
QString dropUrlToPath(const QString &text);
