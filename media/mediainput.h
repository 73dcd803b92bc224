#pragma once

#include "media/avhandles.h"

#include <QByteArray>

// How FFmpeg's picture reader takes a "%" in a file name.
enum class FileNamePattern {
    Literal,  // part of the name
    Sequence, // "%03d" and the like number the pictures of a sequence
};

// Opens a media reference with FFmpeg as one local file. References come from show files, other
// machines and agents, so only the file protocol is allowed, also for whatever the file itself
// names: a playlist or concat list posing as media cannot make FFmpeg reach http:, tcp: or any
// other protocol, and a reference that looks like a URL ("http:...", "concat:...") is still a
// file name. The interrupt callback, when it has one, is set before the open so a blocking open
// can give up. Null when the file does not open, with FFmpeg's error code in error.
av::FormatPtr openMediaInput(const QByteArray &utf8Path, const AVIOInterruptCB &interrupt,
                             FileNamePattern pattern, int *error = nullptr);
