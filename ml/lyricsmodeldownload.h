#pragma once

#include "ml/lyricsengine.h"
#include "ml/lyricsmodelfiles.h"

#include <QString>

#include <functional>

// Where the speech model's files come from unless ZOMO_LYRICS_MODEL_URL names another base
// (read again for every file). The relative name is appended without a separator.
QString lyricsModelBaseUrl();

struct LyricsDownloadOptions {
    QList<LyricsModelFile> files = lyricsModelFiles();
    // Milliseconds of a steady clock; the stall limit is measured on it.
    std::function<qint64()> clockMs;
    qint64 stallLimitMs = 60'000;
};

// The download worker: every file of the table is checked from disk, resumed from its ".part"
// file or fetched, each checked against its SHA-256 digest, then the proof file is written.
// Runs on the engine's worker thread; publishes exactly one outcome on the job.
void downloadLyricsModel(const std::shared_ptr<LyricsEngine::Job> &job, const QString &folder,
                         const LyricsDownloadOptions &options = {});
