#pragma once

#include <QString>

#include <functional>

// Safe file replacement. A target is replaced in one rename of a finished sibling, so a reader
// sees either the old or the complete new file, and a failure leaves the old file as it was.

// Suffixes appended to the full target path while the new content is being made.
inline constexpr const char *textTempSuffix = ".zomotmp";  // text writes
inline constexpr const char *copyTempSuffix = ".zomo_tmp"; // copies
inline constexpr const char *partTempSuffix = ".part";     // pictures and cache files

// Whether a replace returns only once the folder's new entry is on disk, or leaves that to a
// caller that replaces many files and syncs each of their folders once at the end (syncFolder).
// The data is on disk before the rename either way, so a crash leaves the old or the new file.
enum class FolderSync { Now, ByCaller };

// Moves from over to (replacing it) and returns once the data and the new directory entry are
// on disk. Fails, leaving to untouched, when to is held by a share lock (a playing file) or the
// rename itself fails.
bool moveFileReplace(const QString &from, const QString &to,
                     FolderSync folderSync = FolderSync::Now);

// Copies source to target through target + ".zomo_tmp" and moveFileReplace; makes the target's
// folder first. A source that cannot be read (missing, or held under an exclusive share lock)
// or a failed move leaves no temporary file and the target as it was.
bool copyFileAtomic(const QString &source, const QString &target);

// Writes text (UTF-8, no BOM, line feeds stored as CR LF) to path through path + ".zomotmp".
// Returns "" on success, else the reason: one of the fixed failure sentences of FileIO.write.
// The path must already be local (no "file:" URL) and not empty.
QString writeTextFileAtomic(const QString &path, const QString &text);

// Copies the bytes, permissions and modification time of source into target (created or
// truncated) and syncs target to disk. A source held under an exclusive share lock is not read.
// On failure target may be left partly written: callers copy into a temporary file.
bool copyFileData(const QString &source, const QString &target);

// Flushes a folder's entries to disk (after a rename or create inside it).
bool syncFolder(const QString &folder);

// Test seam: called by writeTextFileAtomic after the temporary file is complete and closed,
// just before it takes the target's place. Tests use it to stop a writer at that moment.
using BeforeReplaceHook = std::function<void(const QString &tempPath)>;
void setBeforeReplaceHookForTest(BeforeReplaceHook hook);

// Test seam: stands in for fsync() of the finished temporary file (a volume that goes away
// between the write and the sync cannot be made on demand). Null restores fsync().
using FileSyncHook = std::function<int(int fd)>;
void setFileSyncHookForTest(FileSyncHook hook);
