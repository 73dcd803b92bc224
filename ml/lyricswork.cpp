#include "ml/lyricswork.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{

QMutex &installedMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<LyricsWork> &installedWork()
{
    static std::shared_ptr<LyricsWork> work;
    return work;
}

} // namespace

LyricsWork::~LyricsWork() = default;

bool LyricsWork::modelReady(const QString &) const
{
    return false;
}

void LyricsWork::lyricsJob(const LyricsEngine::LyricsJobArgs &args)
{
    args.job->fail(QString::fromLatin1(lyricsWorkMissingError));
}

void LyricsWork::downloadModel(const LyricsEngine::DownloadArgs &args)
{
    args.job->fail(QString::fromLatin1(lyricsWorkMissingError));
}

std::shared_ptr<LyricsWork> LyricsWork::installed()
{
    QMutexLocker lock(&installedMutex());
    if (!installedWork())
        installedWork() = std::make_shared<LyricsWork>();
    return installedWork();
}

void LyricsWork::install(std::shared_ptr<LyricsWork> work)
{
    QMutexLocker lock(&installedMutex());
    installedWork() = std::move(work);
}
