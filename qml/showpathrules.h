#pragma once

#include <QString>

#include <functional>

// Media paths in a show file: written relative to the show folder when the file lies inside
// it, made absolute again on reading with the fallbacks that find a moved or copied show's
// media. Pure text rules; whether a file exists is asked of the caller.
class ShowPathRules
{
public:
    using Exists = std::function<bool(const QString &path)>;
    using Map = std::function<QString(const QString &path)>;

    // A drive letter, a leading slash or backslash, "file:" or "://".
    static bool isAbsolute(const QString &path);
    // The path inside dir as "sub/file" (reload suffix dropped, case ignored in the folder
    // test); any other path as given. Nothing is rewritten without a folder.
    static QString toRel(const QString &path, const QString &dir);
    // A relative path joined to dir; an absolute one kept when its file exists, else the
    // transfer's copy in the folder, else the part from the last "/media/" in the folder;
    // the path as given when none of those exists.
    static QString toAbs(const QString &path, const QString &dir, const Exists &exists);

    // Each layer's "src" and "audioSrc" and, inside its "clips" text, each clip's "src" and
    // "audioSrc" passed through fn. A snapshot or clips text that cannot be read stays as it
    // is, and nothing else of the text changes. A text with nothing to change comes back as
    // the same (shared) string.
    static QString mapSnapPaths(const QString &snap, const Map &fn);
    // mapSnapPaths with toRel, skipping snapshots that cannot hold a path inside dir.
    static QString snapPathsRel(const QString &snap, const QString &dir);

    // The folder (and file) name of a new show: characters that no file system takes become
    // "_", blanks trimmed, "Untitled Show" when nothing is left.
    static QString showFolderName(const QString &name);
};
