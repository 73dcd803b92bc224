#include "bake/hapconverter.h"

#include "bake/bakeencoder.h"
#include "bake/hapframefeed.h"
#include "bake/splitfolders.h"
#include "bake/splitplanner.h"
#include "core/qmltypes.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

ZM_QML_TYPE(HapConverter);

namespace
{

constexpr int feedPumpMs = 2;
constexpr int probeStartMs = 5000;
constexpr int probeRunMs = 15000;
constexpr int probeKillMs = 2000;

// -1 not yet asked, 0 software only, 1 a hardware encoder; one answer per process.
std::atomic<int> &h264ProbeCache()
{
    static std::atomic<int> cache{-1};
    return cache;
}

void syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The finished file reaches the disk before its name replaces the old one, and the folder's new
// entry after it, so a power cut leaves either the old file or the whole new one.
bool moveOverWithWriteThrough(const QString &from, const QString &to, int &error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    syncPath(source, O_RDONLY);
    if (::rename(source.constData(), target.constData()) != 0) {
        error = errno;
        return false;
    }
    syncPath(QFile::encodeName(QFileInfo(to).absolutePath()), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace

struct HapConverter::ConversionJob {
    QProcess *process = nullptr;
    QString srcPath;
    QString outPath;
    QString tempPath;
    QString fmt;
    double durationSec = 0;
    QElapsedTimer clock;
    QTimer *watchdog = nullptr;
    qint64 startMs = 0;
    bool stopped = false;
    QStringList finalPaths;
    QStringList tempPaths;
    std::unique_ptr<HapFrameFeed> feed;
    QString failText;
    // The end of a progress line that has not arrived whole yet.
    QByteArray progressTail;
};

HapConverter::HapConverter(QObject *parent) : QObject(parent) {}

HapConverter::~HapConverter()
{
    // Jobs still running die with the converter: their processes are killed and their
    // temporary outputs removed, so no half-written file outlives the program.
    for (auto &[src, job] : jobs) {
        if (job->process) {
            job->process->disconnect(this);
            job->process->kill();
            job->process->waitForFinished(probeKillMs);
        }
        job->feed.reset();
        removeUnfinishedOutputs(*job);
    }
}

QString HapConverter::explainEncoderFailure(const QString &text, int code)
{
    return ::explainEncoderFailure(text, code);
}

QString HapConverter::encoderProgram() const
{
    return m_programForTest.isEmpty() ? BakeEncoder::encoderProgramPath() : m_programForTest;
}

HapConverter::ConversionJob *HapConverter::findJob(const QString &src) const
{
    const auto it = jobs.find(src);
    return it == jobs.end() ? nullptr : it->second.get();
}

QStringList HapConverter::tempPathsForTest(const QString &srcPath) const
{
    const ConversionJob *job = findJob(normaliseConverterPath(srcPath));
    return job ? job->tempPaths : QStringList();
}

bool HapConverter::admitJob(const QString &src, const QString &out, const QString &fmt)
{
    for (const auto &[key, job] : jobs) {
        if (key == src || job->outPath.compare(out, Qt::CaseInsensitive) != 0)
            continue;
        qWarning() << "[hap] convert rejected: another file is already being converted into" << out
                   << "(" << job->srcPath << ")";
        errors.insert(src, QStringLiteral("another file is already being converted to this name"));
        emit finished(src, out, false);
        return false;
    }
    if (const ConversionJob *running = findJob(src)) {
        if (running->fmt == fmt && running->outPath == out)
            return false;
        qWarning() << "[hap] convert rejected: src is already being converted" << src << "current"
                   << running->fmt << "-> requested" << fmt;
        emit finished(src, out, false);
        return false;
    }
    return true;
}

std::unique_ptr<HapConverter::ConversionJob> HapConverter::newJob(const QString &src,
                                                                  const QString &out,
                                                                  const QString &fmt,
                                                                  double durationSec) const
{
    auto job = std::make_unique<ConversionJob>();
    job->srcPath = src;
    job->outPath = out;
    job->fmt = fmt;
    job->durationSec = durationSec;
    job->clock.start();
    job->startMs = QDateTime::currentMSecsSinceEpoch();
    return job;
}

HapConverter::ConversionJob &HapConverter::registerJob(std::unique_ptr<ConversionJob> job)
{
    const QString src = job->srcPath;
    errors.remove(src);
    if (const HapFeedFactory &factory = hapFeedFactory(); factory && !job->feed)
        job->feed = factory(src);
    auto &slot = jobs[src];
    slot = std::move(job);
    return *slot;
}

ConvertSettings HapConverter::settingsForJob(bool withBox)
{
    ConvertSettings settings;
    settings.mbps = mbps;
    if (withBox) {
        settings.maxLongSide = maxLongSide;
        settings.maxShortSide = maxShortSide;
    }
    settings.fixedWidth = fixedWidth;
    settings.fixedHeight = fixedHeight;
    return settings;
}

void HapConverter::convert(const QString &srcPath, const QString &fmt, double durationSec,
                           int deint)
{
    const QString out = convertOutputPath(normaliseConverterPath(srcPath), fmt);
    convertTo(srcPath, fmt, durationSec, out, deint, {});
}

void HapConverter::convertTo(const QString &srcPath, const QString &fmt, double durationSec,
                             const QString &outPath, int deint, const QStringList &inputOpts)
{
    const QString src = normaliseConverterPath(srcPath);
    const QString out = normaliseConverterPath(outPath);
    if (!admitJob(src, out, fmt))
        return;
    auto made = newJob(src, out, fmt, durationSec);
    made->tempPath = convertTempPath(out, fmt, made->startMs);
    made->finalPaths = {out};
    made->tempPaths = {made->tempPath};
    ConversionJob &job = registerJob(std::move(made));

    std::optional<FeedShape> feed;
    if (job.feed)
        feed = FeedShape{job.feed->width, job.feed->height, job.feed->rate};
    ConvertSettings settings = settingsForJob(true);
    if (fmt == QLatin1String("h264"))
        settings.h264Hardware = h264Hardware();
    startJob(job, convertArguments(src, fmt, deint, inputOpts, feed, settings, job.tempPath));
}

void HapConverter::startJob(ConversionJob &job, const QStringList &args)
{
    const QString src = job.srcPath;
    job.process = new QProcess(this);
    QProcess *process = job.process;
    job.watchdog = new QTimer(process);
    job.watchdog->setSingleShot(true);
    job.watchdog->setInterval(m_watchdogMs);
    connect(job.watchdog, &QTimer::timeout, this, [this, src] { jobStuck(src); });
    job.watchdog->start();

    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, src] { readJobProgress(src); });
    connect(process, &QProcess::finished, this,
            [this, src](int exitCode) { jobFinished(src, exitCode); });
    connect(process, &QProcess::errorOccurred, this,
            [this, src](QProcess::ProcessError error) { jobProcessError(src, int(error)); });
    process->start(encoderProgram(), args, QIODevice::ReadWrite);

    // The start may have failed inside the call, and the job with it.
    ConversionJob *still = findJob(src);
    if (still && still->process == process && still->feed) {
        auto *pump = new QTimer(process);
        pump->setInterval(feedPumpMs);
        connect(pump, &QTimer::timeout, this, [this, src] { pumpFeed(src); });
        connect(process, &QProcess::bytesWritten, this, [this, src] { pumpFeed(src); });
        pump->start();
    }
}

void HapConverter::readJobProgress(const QString &src)
{
    ConversionJob *job = findJob(src);
    if (!job || !job->process)
        return;
    job->watchdog->start();
    QByteArray text = job->progressTail + job->process->readAllStandardOutput();
    const qsizetype lastFeed = text.lastIndexOf('\n');
    job->progressTail = text.mid(lastFeed + 1);
    text.truncate(lastFeed + 1);
    for (const QByteArray &raw : text.split('\n')) {
        const std::optional<double> seconds =
            progressLineSeconds(QString::fromLatin1(raw).trimmed());
        if (!seconds || *seconds < 0 || job->durationSec <= 0.1)
            continue;
        const double frac = std::clamp(*seconds / job->durationSec, 0.0, 1.0);
        const double eta = frac > 0.01 ? (1 - frac) * (job->clock.elapsed() / 1000.0) / frac : -1.0;
        emit progress(src, frac, eta);
    }
}

void HapConverter::jobStuck(const QString &src)
{
    ConversionJob *job = findJob(src);
    if (!job || !job->process)
        return;
    qWarning("[hap] conversion has been stuck for %d s with no progress - stopping: %s",
             m_watchdogMs / 1000, qUtf8Printable(src));
    job->stopped = true;
    job->process->kill();
}

void HapConverter::jobFinished(const QString &src, int exitCode)
{
    ConversionJob *job = findJob(src);
    if (!job)
        return;
    bool ok = exitCode == 0;
    for (const QString &temp : std::as_const(job->tempPaths))
        ok = ok && QFileInfo::exists(temp);
    QString moveFailure;
    for (qsizetype i = 0; ok && i < job->tempPaths.size(); ++i) {
        int error = 0;
        if (!moveOverWithWriteThrough(job->tempPaths[i], job->finalPaths[i], error)) {
            moveFailure =
                QStringLiteral(
                    "the finished file could not replace %1 (is it open in another program?)")
                    .arg(QFileInfo(job->finalPaths[i]).fileName());
            qWarning("[hap] could not move %s -> %s (error %d: %s)",
                     qUtf8Printable(job->tempPaths[i]), qUtf8Printable(job->finalPaths[i]), error,
                     std::strerror(error));
            ok = false;
        }
    }
    if (!ok) {
        const QString said =
            encoderErrorTail(QString::fromUtf8(job->process->readAllStandardError()).trimmed());
        qWarning("[hap] conversion FAILED (ffmpeg exit %d, output %s): %s\n%s", exitCode,
                 QFileInfo::exists(job->tempPath) ? "written" : "missing", qUtf8Printable(src),
                 said.isEmpty() ? "(ffmpeg said nothing)" : qUtf8Printable(said));
        errors.insert(src, !moveFailure.isEmpty()     ? moveFailure
                           : !job->failText.isEmpty() ? job->failText
                                                      : explainEncoderFailure(said, exitCode));
        removeUnfinishedOutputs(*job);
    }
    const QString out = job->outPath;
    emit progress(src, 1, 0);
    emit finished(src, out, ok);
    dropJob(src);
}

void HapConverter::jobProcessError(const QString &src, int error)
{
    ConversionJob *job = findJob(src);
    if (!job)
        return;
    qWarning("[hap] ffmpeg process error %d (0=failed to start, 1=crashed, 2=timed out): %s", error,
             qUtf8Printable(src));
    const QString said = QString::fromUtf8(job->process->readAllStandardError()).trimmed();
    QString failure;
    if (error == QProcess::FailedToStart)
        failure = QStringLiteral("ffmpeg could not be started");
    else if (job->stopped)
        failure = QStringLiteral("the conversion was stopped");
    else
        failure = explainEncoderFailure(said, -1);
    errors.insert(src, failure);
    removeUnfinishedOutputs(*job);
    const QString out = job->outPath;
    emit finished(src, out, false);
    dropJob(src);
}

void HapConverter::pumpFeed(const QString &src)
{
    ConversionJob *job = findJob(src);
    if (!job || !job->feed || !job->process || job->process->state() != QProcess::Running)
        return;
    const qint64 limit = qint64(job->feed->width) * job->feed->height * 8;
    while (job->feed && job->process->bytesToWrite() < limit) {
        QByteArray frame;
        const HapFrameFeed::FeedStep step = job->feed->nextFrame(frame);
        if (step == HapFrameFeed::FrameReady) {
            job->process->write(frame);
            continue;
        }
        if (step == HapFrameFeed::NoFrameYet)
            return;
        if (step == HapFrameFeed::FeedFailed) {
            job->failText = job->feed->errorText();
            if (job->failText.isEmpty())
                job->failText = QStringLiteral("the file could not be decoded");
            qWarning("[hap] feeding frames failed (%s): %s", qUtf8Printable(job->failText),
                     qUtf8Printable(src));
            job->stopped = true;
            QProcess *process = job->process;
            job->feed.reset();
            process->kill();
            return;
        }
        job->process->closeWriteChannel();
        job->feed.reset();
        return;
    }
}

void HapConverter::removeUnfinishedOutputs(const ConversionJob &job)
{
    const auto sameFile = [](const QString &a, const QString &b) {
        return QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(),
                                                       Qt::CaseInsensitive) == 0;
    };
    for (const QString &temp : job.tempPaths) {
        if (temp.isEmpty() || sameFile(temp, job.srcPath))
            continue;
        bool isFinal = false;
        for (const QString &final : job.finalPaths)
            isFinal = isFinal || sameFile(temp, final);
        if (isFinal || !QFileInfo::exists(temp) || !QFile::remove(temp))
            continue;
        qInfo("[hap] removed the unfinished output: %s", qUtf8Printable(temp));
    }
}

void HapConverter::dropJob(const QString &src)
{
    const auto it = jobs.find(src);
    if (it == jobs.end())
        return;
    std::unique_ptr<ConversionJob> job = std::move(it->second);
    jobs.erase(it);
    if (job->process) {
        // A killed process still reports its end later; it must not reach a newer job of the
        // same source.
        job->process->disconnect(this);
        job->process->deleteLater();
    }
}

void HapConverter::cancel(const QString &srcPath)
{
    ConversionJob *job = findJob(normaliseConverterPath(srcPath));
    if (!job || !job->process)
        return;
    job->stopped = true;
    job->feed.reset();
    job->process->kill();
}

QString HapConverter::lastError(const QString &srcPath) const
{
    return errors.value(normaliseConverterPath(srcPath));
}

void HapConverter::setH264Mbps(int value)
{
    mbps = value > 50 ? 50 : value < 6 ? 5 : value;
}

void HapConverter::setMaxSize(int longSide, int shortSide)
{
    maxLongSide = std::max(longSide, 0);
    maxShortSide = std::max(shortSide, 0);
}

bool HapConverter::h264Hardware()
{
    int expected = -1;
    // x264 runs on the processor: there is no hardware encoder to probe for here, and the
    // chosen bitrate holds either way.
    if (h264ProbeCache().compare_exchange_strong(expected, 0))
        qInfo("[hap] H.264 through libx264: software encoder only - no hardware H.264 encoder is "
              "used "
              "on Linux, the chosen bitrate holds");
    return h264ProbeCache().load() == 1;
}

QVariantMap HapConverter::splitPlan(const QString &mapPath, int unit, int panoW, int panoH,
                                    const QString &prefix, int fit, const QStringList &skip)
{
    QFile file(normaliseConverterPath(mapPath));
    if (!file.open(QIODevice::ReadOnly))
        return planToMap(
            unreadableSetupPlan(QStringLiteral("The screen setup file could not be opened.")));
    return planToMap(planFromJson(file.readAll(), unit, panoW, panoH, prefix, fit, skip));
}

QVariantMap HapConverter::splitPlanJson(const QString &mapJson, int unit, int panoW, int panoH,
                                        const QString &prefix, int fit, const QStringList &skip)
{
    return planToMap(planFromJson(mapJson.toUtf8(), unit, panoW, panoH, prefix, fit, skip));
}

QString HapConverter::splitFreeDir(const QString &parentDir, const QString &base)
{
    return freeSplitFolder(normaliseConverterPath(parentDir), base);
}

int HapConverter::splitPurge(const QString &dir, const QStringList &stillUsed)
{
    QStringList used;
    for (const QString &path : stillUsed)
        used << normaliseConverterPath(path);
    const QString folder = normaliseConverterPath(dir);
    const int removed = purgeSplitVersion(folder, used);
    if (removed > 0)
        qInfo("[split] removed %d file(s) of an older split version in %s", removed,
              qUtf8Printable(folder));
    return removed;
}

QString HapConverter::splitBaseName(const QString &srcPath)
{
    return cleanPieceName(QFileInfo(normaliseConverterPath(srcPath)).completeBaseName());
}

QString HapConverter::splitToFolder(const QString &srcPath, const QString &fmt, double durationSec,
                                    const QVariantList &pieces, const QString &parentDir,
                                    bool withAudio)
{
    const QString src = normaliseConverterPath(srcPath);
    const QString base = splitBaseName(src);
    const QString parent =
        parentDir.isEmpty() ? QFileInfo(src).absolutePath() : normaliseConverterPath(parentDir);
    const QString folder = freeSplitFolder(parent, base);
    const QString wav =
        withAudio ? QDir(folder).filePath(base + QStringLiteral(".wav")) : QString();
    splitTo(src, fmt, durationSec, pieces, folder, wav);
    return folder;
}

void HapConverter::refuseSplit(const QString &src, const QString &outDir, const QString &reason)
{
    qWarning("[hap] split refused (%s): %s", qUtf8Printable(reason), qUtf8Printable(src));
    errors.insert(src, reason);
    emit finished(src, outDir, false);
}

void HapConverter::splitTo(const QString &srcPath, const QString &fmt, double durationSec,
                           const QVariantList &pieces, const QString &outDir,
                           const QString &wavPath)
{
    const QString src = normaliseConverterPath(srcPath);
    const QString dir = normaliseConverterPath(outDir);
    const QString wav = normaliseConverterPath(wavPath);
    if (!admitJob(src, dir, fmt))
        return;
    if (pieces.isEmpty())
        return refuseSplit(src, dir, QStringLiteral("there is nothing to split"));
    if (!QDir().mkpath(dir))
        return refuseSplit(
            src, dir,
            QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(dir)));

    auto job = newJob(src, dir, fmt, durationSec);
    QStringList args{QStringLiteral("-y"), QStringLiteral("-progress"), QStringLiteral("pipe:1"),
                     QStringLiteral("-nostats")};
    if (const HapFeedFactory &factory = hapFeedFactory())
        job->feed = factory(src);
    QString soundStream;
    if (job->feed) {
        args << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
             << QStringLiteral("rgba") << QStringLiteral("-s")
             << QStringLiteral("%1x%2").arg(job->feed->width).arg(job->feed->height)
             << QStringLiteral("-framerate") << job->feed->rate << QStringLiteral("-i")
             << QStringLiteral("pipe:0") << QStringLiteral("-i") << src;
        soundStream = QStringLiteral("1:a:0");
    } else {
        args << QStringLiteral("-i") << src;
        soundStream = QStringLiteral("0:a:0");
    }

    ConvertSettings settings = settingsForJob(false);
    if (fmt == QLatin1String("h264"))
        settings.h264Hardware = h264Hardware();
    const QDir folder(dir);
    for (const QVariant &entry : pieces) {
        const SplitPieceCut piece = splitPieceFromMap(entry.toMap());
        if (!splitPieceAcceptable(piece))
            return refuseSplit(src, dir,
                               QStringLiteral("the piece %1 has a wrong size").arg(piece.file));
        const QString ext = convertExtension(fmt);
        const QString temp = folder.filePath(
            QStringLiteral("%1.%2.part.%3").arg(piece.file).arg(job->startMs).arg(ext));
        job->finalPaths << folder.filePath(piece.file + QLatin1Char('.') + ext);
        job->tempPaths << temp;
        args << splitPieceArguments(piece, fmt, settings, temp);
    }
    if (!wav.isEmpty()) {
        const QFileInfo info(wav);
        const QString temp = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                             QStringLiteral(".%1.part.wav").arg(job->startMs);
        job->finalPaths << wav;
        job->tempPaths << temp;
        args << QStringLiteral("-map") << soundStream << QStringLiteral("-vn")
             << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << temp;
    }
    job->tempPath = job->tempPaths.value(0);
    const qsizetype count = pieces.size();
    ConversionJob &registered = registerJob(std::move(job));
    qInfo("[hap] split: %d piece(s)%s from %s into %s", int(count), wav.isEmpty() ? "" : " + WAV",
          qUtf8Printable(src), qUtf8Printable(dir));
    startJob(registered, args);
}
