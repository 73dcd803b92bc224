#pragma once

#include "ml/lyricsengine.h"

#include <QString>

#include <memory>

// The bodies of the lyrics engine's work and its model check: the speech-recognition job, the
// model download and the check of a model folder. The speech-model code installs its own;
// until then every job ends with ok false and the error "not part of this build", and no
// model folder is ready.
class LyricsWork
{
public:
    virtual ~LyricsWork();

    // True when the folder holds the complete, checked speech model. Runs on the GUI thread.
    virtual bool modelReady(const QString &modelDir) const;
    // Runs on the worker thread; ends by publishing exactly one outcome on args.job.
    virtual void lyricsJob(const LyricsEngine::LyricsJobArgs &args);
    // Runs on the worker thread; ends by publishing exactly one outcome on args.job.
    virtual void downloadModel(const LyricsEngine::DownloadArgs &args);

    // The bodies that engines made by the QML engine use (the ones above when none was set).
    static std::shared_ptr<LyricsWork> installed();
    static void install(std::shared_ptr<LyricsWork> work);
};

// The error of work whose body this program does not carry.
inline constexpr const char *lyricsWorkMissingError = "not part of this build";
