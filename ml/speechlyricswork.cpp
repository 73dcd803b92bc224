#include "ml/speechlyricswork.h"

#include "ml/lyricsjob.h"
#include "ml/lyricsmodeldownload.h"
#include "ml/lyricsmodelfiles.h"

bool SpeechLyricsWork::modelReady(const QString &modelDir) const
{
    return verifyLyricsModel(modelDir);
}

void SpeechLyricsWork::lyricsJob(const LyricsEngine::LyricsJobArgs &args)
{
    runLyricsJob(args);
}

void SpeechLyricsWork::downloadModel(const LyricsEngine::DownloadArgs &args)
{
    downloadLyricsModel(args.job, args.modelDir);
}
