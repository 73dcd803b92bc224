#include "diagnostics/selftestharness.h"

#include "media/mediainput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace
{

QTextStream *g_reportStream = nullptr;

QByteArray escapedTag(const QString &tag)
{
    // The tag becomes part of a printf format.
    return tag.toUtf8().replace('%', "%%");
}

double rateOf(AVRational r)
{
    return r.den > 0 ? double(r.num) / double(r.den) : 0.0;
}

} // namespace

void reportClaim(const char *okFormat, const char *failFormat, int &failures, bool ok,
                 const QString &sentence)
{
    const QByteArray text = sentence.toUtf8();
    qInfo("%s", qUtf8Printable(QString::asprintf(ok ? okFormat : failFormat, text.constData())));
    if (!ok)
        ++failures;
}

ClaimPrinter::ClaimPrinter(const QString &tag, int &failures)
    : ClaimPrinter("[" + escapedTag(tag) + "]   ok: %s", "[" + escapedTag(tag) + "] FAIL: %s",
                   failures, false)
{
}

ClaimPrinter::ClaimPrinter(QByteArray okFormat, QByteArray failFormat, int &failures)
    : ClaimPrinter(std::move(okFormat), std::move(failFormat), failures, false)
{
}

ClaimPrinter::ClaimPrinter(QByteArray okFormat, QByteArray failFormat, int &failures,
                           bool wordFirst)
    : m_okFormat(std::move(okFormat)), m_failFormat(std::move(failFormat)), m_failures(&failures),
      m_wordFirst(wordFirst)
{
}

ClaimPrinter ClaimPrinter::wordFirst(QByteArray format, int &failures)
{
    QByteArray copy = format;
    return ClaimPrinter(std::move(copy), std::move(format), failures, true);
}

void ClaimPrinter::operator()(bool ok, const QString &sentence) const
{
    if (!m_wordFirst) {
        reportClaim(m_okFormat.constData(), m_failFormat.constData(), *m_failures, ok, sentence);
        return;
    }
    const QByteArray text = sentence.toUtf8();
    qInfo("%s", qUtf8Printable(QString::asprintf(m_okFormat.constData(), ok ? "OK  " : "FAIL",
                                                 text.constData())));
    if (!ok)
        ++*m_failures;
}

bool ClaimPrinter::failOnly(bool ok, const QString &sentence) const
{
    if (!ok)
        (*this)(false, sentence);
    return ok;
}

const char *verdictWord(int failures)
{
    return failures == 0 ? "GREEN" : "RED";
}

int verdictExitCode(int failures)
{
    return failures == 0 ? 0 : 1;
}

int reportVerdict(const char *format, int failures)
{
    qInfo("%s", qUtf8Printable(QString::asprintf(format, verdictWord(failures), failures)));
    return verdictExitCode(failures);
}

void selfTestLog(const QString &text)
{
    qInfo("[selftest] %s", qUtf8Printable(text));
    if (g_reportStream) {
        *g_reportStream << text << '\n';
        g_reportStream->flush();
    }
}

void setSelfTestReportStream(QTextStream *stream)
{
    g_reportStream = stream;
}

QList<double> defaultPackedLayers()
{
    QList<double> layer(34, 0.0);
    layer[2] = 100; // sx
    layer[3] = 100; // sy
    layer[4] = 100; // op
    layer[9] = 1;   // vis
    layer[14] = -1; // fxIndex: none
    layer[16] = 1;  // speed: normal
    return layer;
}

QVariantMap makeSolidTestLayer(const QString &fx)
{
    return {
        {"src", QStringLiteral("solid://#FF0000")},
        {"start", 0.0},
        {"len", 10.0},
        {"sourceIn", 0.0},
        {"px", 960.0},
        {"py", 540.0},
        {"sx", 100.0},
        {"sy", 100.0},
        {"op", 100.0},
        {"rot", 0.0},
        {"anchorX", 0.0},
        {"anchorY", 0.0},
        {"vis", true},
        {"loop", false},
        {"speed", 100.0},
        {"fx", fx},
    };
}

bool colorNear(const QColor &c, int r, int g, int b, int tolerance)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

void pumpEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void waitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

int httpStatusOf(const QByteArray &answer)
{
    const qsizetype blank = answer.indexOf(' ');
    if (blank <= 0)
        return 0;
    bool ok = false;
    const int code = answer.mid(blank + 1, 3).toInt(&ok);
    return ok ? code : 0;
}

bool probeMediaFile(const QString &path, MediaFileProbe &probe)
{
    probe = MediaFileProbe{};
    // The decoder's rule, so what this accepts is what the engine then plays.
    const av::FormatPtr ctx = openMediaInput(path.toUtf8(), {}, FileNamePattern::Sequence);
    if (!ctx || avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return false;
    const int index = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    const AVStream *stream = ctx->streams[index];
    probe.fps = stream->avg_frame_rate.num > 0 ? rateOf(stream->avg_frame_rate)
                                               : rateOf(stream->r_frame_rate);
    probe.durationSec = ctx->duration > 0 ? double(ctx->duration) / 1000000.0 : 0.0;
    probe.width = stream->codecpar->width;
    probe.height = stream->codecpar->height;
    return probe.fps > 0 && probe.width > 0 && probe.height > 0;
}

QString probeVideoInfo(const QString &ffmpegPath, const QString &mediaPath)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::SeparateChannels);
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.start(ffmpegPath, {"-hide_banner", "-i", mediaPath});
    // ffmpeg ends with an error here (no output is named); only its report of the input counts.
    if (!ffmpeg.waitForStarted(20000))
        return QStringLiteral("?");
    if (!ffmpeg.waitForFinished(20000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished(1000);
    }
    const QString report = QString::fromUtf8(ffmpeg.readAllStandardError());
    static const QRegularExpression videoLine(
        QStringLiteral("Video: (\\w+)[^\\n]*?, (\\d+)x(\\d+)"));
    const QRegularExpressionMatch m = videoLine.match(report);
    if (!m.hasMatch())
        return QStringLiteral("?");
    return QStringLiteral("%1 %2x%3").arg(m.captured(1), m.captured(2), m.captured(3));
}

QString ffmpegProgramPath()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString requireFfmpeg(const ClaimPrinter &claim)
{
    const QString path = ffmpegProgramPath();
    if (path.isEmpty())
        claim(false, QString::fromUtf8(ffmpegMissingSentence));
    return path;
}

void fillShaderTestConstants(std::span<float> block, float a, float b)
{
    if (block.size() < 28)
        return;
    const float head[4] = {70.0f, 1.0f, 0.45f, a};
    const float tail[16] = {0.18f, 1.0f, 0.55f, b,    0.55f, 0.22f, 1.0f, 0.72f,
                            0.0f,  0.0f, 0.0f,  0.0f, 0.5f,  0.6f,  1.0f, 0.0f};
    std::copy(std::begin(head), std::end(head), block.begin());
    std::copy(std::begin(tail), std::end(tail), block.begin() + 12);
}
