#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The process's resident memory as the kernel reports it: the "VmRSS:" line of
// /proc/self/status, in kB there. The self-tests print it beside the video-memory ledger,
// since a software GPU keeps its textures in the same memory.

// Bytes of the "VmRSS:" line of a status text; empty when the line is missing or does not read
// as a whole number of kB.
std::optional<qint64> residentBytesFromStatus(const QByteArray &status);

// This process's resident bytes now; empty when /proc/self/status cannot be read or parsed.
std::optional<qint64> processResidentBytes();
