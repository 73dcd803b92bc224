#pragma once

#include <QString>
#include <QStringList>

// The one vocabulary of media kinds ("video", "image", "audio", "vector"): their extensions,
// the file-dialog filters and globs built from them, the per-path tests that sort dropped or
// picked files, and the listing of a folder's media files. Paths here are local paths; the
// lists are built once and may be read from any thread.

// The extensions of an exact lower-case kind word, in dialog order; empty for any other word.
const QStringList &extensionsOfKind(const QString &kind);
// "Video", "Images", "Audio" or "Vector graphics"; empty for any other word.
QString mediaKindLabel(const QString &kind);

// A comma-separated kinds text as an ordered list of trimmed lower-case words; blank text gives
// the default kinds video, image, audio. Unknown words and repeats stay.
QStringList parseMediaKinds(const QString &kinds);

QStringList mediaExtensionsOf(const QString &kinds);
// "*." + extension for each extension of the kinds, joined with `sep`.
QString mediaGlobOf(const QString &kinds, const QString &sep);
// Qt file-dialog name filters: the combined entry, one per known kind, then "All files (*)".
QStringList mediaNameFiltersOf(const QString &kinds);
// Six label/pattern pairs for a native file dialog, "All media" first.
QStringList mediaFilterSpec();

// The lower-cased text after the last "." of the path's file name; empty without a dot.
QString mediaSuffixOf(const QString &path);
bool isMediaPath(const QString &path);
bool isAudioPath(const QString &path);
// A bare extension as cut from a file name ("mp3", not ".mp3").
bool isAudioExtension(const QString &ext);
// PDF and Illustrator files, and EPS files (which the vector reader refuses with a reason).
bool isVectorPath(const QString &path);

// Paths of the video, image and audio files in a folder (not hidden ones), sorted
// case-insensitively; at most `maxCount` of them, or 100000 when `maxCount` is not above 0.
// A cut-short walk keeps the files found first, so the caller compares the length to its limit.
QStringList listMediaFilesIn(const QString &dir, bool recursive, int maxCount);
