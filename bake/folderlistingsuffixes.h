#pragma once

#include <QStringList>

// The file suffixes the folder listing sorts by, lower case and without the dot (the listing
// lower-cases a file's suffix first): a video file is listed on its own, an image file is a
// candidate for a numbered image sequence.
extern const QStringList listImageExtensions;
extern const QStringList listVideoExtensions;
