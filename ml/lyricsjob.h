#pragma once

#include "ml/lyricsengine.h"

#include <QString>

// The body of a lyrics job ("analyze" without text, "alignText" with it): hashes the song,
// serves or fills the per-show cache of recognitions, decodes the audio, recognises the words
// and places a pasted text. Publishes exactly one outcome on the job.
void runLyricsJob(const LyricsEngine::LyricsJobArgs &args);

// Lowercase hexadecimal SHA-1 of a file's bytes (the reload tag is not part of the name), read in
// 4 MiB pieces; empty when it cannot be read or the job is cancelled.
QString fileSha1Hex(const QString &path, const LyricsEngine::Job *job);
