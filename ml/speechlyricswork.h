#pragma once

#include "ml/lyricswork.h"

// The lyrics engine's real work: the speech-model check and download, and the recognition and
// alignment job. Installed at start-up with LyricsWork::install.
class SpeechLyricsWork : public LyricsWork
{
public:
    bool modelReady(const QString &modelDir) const override;
    void lyricsJob(const LyricsEngine::LyricsJobArgs &args) override;
    void downloadModel(const LyricsEngine::DownloadArgs &args) override;
};
