#pragma once

#include <QByteArray>
#include <QString>

struct LutEntry;

// .cube files (3D colour look-up tables in text). On success the entry's size and table are
// set; on failure only its error text, in the words the setup page shows.

// Files above this many bytes are refused before reading.
inline constexpr qint64 kCubeMaxFileBytes = 201326592; // 192 MiB
inline constexpr int kCubeMaxEdge = 128;

bool parseCubeLut(const QString &path, LutEntry &entry);
// The same over the file's bytes (the size limit is the caller's).
bool parseCubeLutText(const QByteArray &text, LutEntry &entry);
