#pragma once

#include <QString>
#include <QStringList>

// Whether an AI agent may have a file read on its behalf: only an existing plain file on a
// local disk of this machine, inside a folder an agent may read from, of an expected kind and
// size. "" when it may, else a sentence the agent can act on. The file is not read here.
//
// The folders an agent may read from: the open show's folder (see setAgentAllowedFolders), the
// user data folder, the user's home folder and the removable-media mounts (/media, /mnt,
// /run/media). No name below the folder that admits a path may start with "." (so ~/.ssh and
// ~/.config stay closed). The path is judged as written, with its ".." steps taken, and again
// as the file that symlinks lead to; both must pass. The kernel's trees (/proc, /sys, /dev,
// /run) and network file systems are refused with their own sentences.
QString agentPathProblem(const QString &path, const QString &kind);

// The folders besides the fixed ones that an agent may read from: the open show's folder, set
// when a show opens and cleared (empty list) when it closes. Replaces the previous list. Local
// paths or "file:" URLs; relative entries and the file system's root are ignored. Any thread.
void setAgentAllowedFolders(const QStringList &folders);
QStringList agentAllowedFolders();

// Largest marker or timecode list an agent may have read (8 MiB).
inline constexpr qint64 agentListMaxBytes = 8388608;
