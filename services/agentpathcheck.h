#pragma once

#include <QString>

// Whether an AI agent may have a file read on its behalf: only an existing plain file on a
// local disk of this machine, of an expected kind and size. "" when it may, else a sentence
// the agent can act on. The file is not read here.
//
// Local disks are the allowed place: the kernel's own trees (/proc, /sys, /dev and /run
// apart from the removable disks under /run/media) and network file systems are refused, judged on
// the path as written, with its ".." steps taken, and again on the file that symlinks lead to.
QString agentPathProblem(const QString &path, const QString &kind);

// Largest marker or timecode list an agent may have read (8 MiB).
inline constexpr qint64 agentListMaxBytes = 8388608;
