#include "bake/bakeencoder.h"

#include "bake/bakejob.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

namespace
{

constexpr int startTimeoutMs = 8000;
constexpr int writeWaitMs = 5000;
constexpr int killWaitMs = 5000;
constexpr qint64 bakePendingLimit = qint64(32) * 1024 * 1024;
constexpr qsizetype tailLimit = 4096;
constexpr qsizetype tailKeep = 2048;
constexpr qsizetype exitTailBytes = 400;

// Windows Media Foundation has no encoders here; the x264 library and FFmpeg's own AAC encoder
// take their place with the same options.
const QString h264Encoder = QStringLiteral("libx264");
const QString aacEncoder = QStringLiteral("aac");

QStringList rawInput(const QString &pixFmt, int w, int h, double fps)
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-nostats"),     QStringLiteral("-y"),        QStringLiteral("-f"),
            QStringLiteral("rawvideo"),     QStringLiteral("-pix_fmt"),  pixFmt,
            QStringLiteral("-s"),           QStringLiteral("%1x%2").arg(w).arg(h),
            QStringLiteral("-r"),           BakeEncoder::fpsText(fps),   QStringLiteral("-i"),
            QStringLiteral("pipe:0")};
}

QString h264Filter(int w, int h, int maxW)
{
    int outW = w;
    int outH = h;
    if (maxW > 0 && w > maxW) {
        outW = maxW;
        outH = int(std::llround(double(maxW) * h / w));
    }
    // The encoder's 4:2:0 pictures need even sides.
    outW -= outW % 2;
    outH -= outH % 2;
    outW = std::max(outW, 2);
    outH = std::max(outH, 2);
    return QStringLiteral("scale=%1:%2,format=nv12").arg(outW).arg(outH);
}

} // namespace

BakeEncoder::BakeEncoder() = default;

BakeEncoder::~BakeEncoder()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(killWaitMs);
    }
}

QString BakeEncoder::encoderProgramPath()
{
    const QString besideUs = QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
    const QFileInfo info(besideUs);
    if (info.isFile() && info.isExecutable())
        return besideUs;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return onPath.isEmpty() ? besideUs : onPath;
}

QString BakeEncoder::fpsText(double fps)
{
    return QString::number(fps, 'g', 6);
}

QStringList BakeEncoder::bakeArguments(const BakeJob &job, const QString &tempWav)
{
    // A job made without BakeEngine::begin may have no format yet; HAP Q is the bake's default.
    const QString fmt = job.hapFmt.isEmpty() ? QStringLiteral("hap_q") : job.hapFmt;
    QStringList args = rawInput(QStringLiteral("rgba"), job.w, job.h, job.fps);

    if (!job.pieces.empty()) {
        for (const BakePiece &piece : job.pieces) {
            QString filter = QStringLiteral("crop=%1:%2:%3:%4:exact=1")
                                 .arg(piece.cropW)
                                 .arg(piece.cropH)
                                 .arg(piece.x)
                                 .arg(piece.y);
            if (piece.cropW < piece.w || piece.cropH < piece.h)
                filter += QStringLiteral(",pad=%1:%2:0:0").arg(piece.w).arg(piece.h);
            args << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-c:v")
                 << QStringLiteral("hap") << QStringLiteral("-format") << fmt << QStringLiteral("-chunks")
                 << QStringLiteral("16") << QStringLiteral("-vf") << filter << piece.path;
        }
        if (!job.draftPath.isEmpty()) {
            args << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-c:v")
                 << QStringLiteral("hap") << QStringLiteral("-format") << QStringLiteral("hap")
                 << QStringLiteral("-chunks") << QStringLiteral("8") << QStringLiteral("-vf")
                 << QStringLiteral("scale=%1:%2:flags=area").arg(job.draftW).arg(job.draftH)
                 << job.draftPath;
        }
        return args;
    }

    const bool withSound = !tempWav.isEmpty();
    if (withSound)
        args << QStringLiteral("-i") << tempWav;
    if (fmt == QLatin1String("h264")) {
        args << QStringLiteral("-c:v") << h264Encoder << QStringLiteral("-b:v")
             << QStringLiteral("%1k").arg(job.prevKbps) << QStringLiteral("-vf")
             << h264Filter(job.w, job.h, job.prevMaxW);
        if (withSound)
            args << QStringLiteral("-c:a") << aacEncoder << QStringLiteral("-b:a") << QStringLiteral("192k")
                 << QStringLiteral("-shortest");
    } else {
        args << QStringLiteral("-c:v") << QStringLiteral("hap") << QStringLiteral("-format") << fmt
             << QStringLiteral("-chunks") << QStringLiteral("16") << QStringLiteral("-vf")
             << QStringLiteral("pad=ceil(iw/4)*4:ceil(ih/4)*4");
        if (withSound)
            args << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-shortest");
    }
    args << job.outPath;
    return args;
}

QStringList BakeEncoder::liveRecordArguments(bool uyvy, int w, int h, double fps, const QString &outPath)
{
    QStringList args =
        rawInput(uyvy ? QStringLiteral("uyvy422") : QStringLiteral("rgba"), w, h, fps);
    // A recording is fed in real time: x264's fastest preset keeps up with 1080p inputs on the
    // processor, where its default one falls behind and makes the writer wait.
    args << QStringLiteral("-c:v") << h264Encoder << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-b:v") << QStringLiteral("30000k") << QStringLiteral("-vf")
         << QStringLiteral("scale=%1:%2,format=nv12").arg(w - w % 2).arg(h - h % 2) << outPath;
    return args;
}

bool BakeEncoder::start(const QString &program, const QStringList &args)
{
    m_tail.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing reads the encoder's standard output; left in a pipe it could fill up and stall it.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(program, args, QIODevice::ReadWrite);
    if (m_process->waitForStarted(startTimeoutMs))
        return true;
    m_process.reset();
    return false;
}

bool BakeEncoder::running() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void BakeEncoder::pushPendingWithoutBlocking()
{
    // With no event loop on this thread the process writes only inside its waits: zero-time
    // waits hand over what the pipe takes now, so the encoder works while the next frame renders.
    while (m_process->bytesToWrite() > 0 && m_process->waitForBytesWritten(0)) {
    }
}

bool BakeEncoder::writeFrame(const uchar *data, qsizetype pitch, qsizetype rowBytes, int rows)
{
    if (!running())
        return false;
    for (int row = 0; row < rows; ++row)
        m_process->write(reinterpret_cast<const char *>(data + qsizetype(row) * pitch), rowBytes);
    pushPendingWithoutBlocking();
    while (m_process->bytesToWrite() > bakePendingLimit) {
        if (!m_process->waitForBytesWritten(writeWaitMs))
            break;
    }
    // A zero-time wait lets the process notice that its child has gone.
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(0);
    collectErrorOutput(true);
    return m_process->state() != QProcess::NotRunning;
}

void BakeEncoder::collectErrorOutput(bool trim)
{
    if (!m_process)
        return;
    m_tail += m_process->readAllStandardError();
    if (trim && m_tail.size() > tailLimit)
        m_tail = m_tail.right(tailKeep);
}

QString BakeEncoder::tailText() const
{
    return QString::fromLocal8Bit(m_tail);
}

QString BakeEncoder::finish()
{
    if (!m_process)
        return QString();
    m_process->closeWriteChannel();
    const bool ended = m_process->state() == QProcess::NotRunning ||
                       m_process->waitForFinished(m_finishTimeoutMs) ||
                       m_process->state() == QProcess::NotRunning;
    if (!ended) {
        m_process->kill();
        m_process->waitForFinished(killWaitMs);
        collectErrorOutput(false);
        return QStringLiteral("bake: ffmpeg did not finish");
    }
    collectErrorOutput(false);
    if (m_process->exitStatus() == QProcess::CrashExit || m_process->exitCode() != 0) {
        return QStringLiteral("bake: ffmpeg exit ") + QString::number(m_process->exitCode()) +
               QStringLiteral(": ") + QString::fromLocal8Bit(m_tail.right(exitTailBytes));
    }
    return QString();
}
