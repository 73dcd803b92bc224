#include "media/mediaprobe.h"

#include "core/qmltypes.h"
#include "media/avhandles.h"
#include "media/mediainput.h"
#include "media/reloadgeneration.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <QUrl>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

ZM_QML_TYPE(MediaProbe);

namespace
{

using SteadyClock = std::chrono::steady_clock;
constexpr auto probeTimeLimit = std::chrono::seconds(5);
constexpr int interlaceScanPackets = 300;

// The interrupt callback reads the deadline through the context's opaque pointer, so the
// deadline lives beside the format context and dies with it.
struct ProbeContext {
    SteadyClock::time_point deadline;
    AVFormatContext *format = nullptr;

    ProbeContext() = default;
    ProbeContext(const ProbeContext &) = delete;
    ProbeContext &operator=(const ProbeContext &) = delete;
    ~ProbeContext()
    {
        if (format)
            avformat_close_input(&format);
    }
};
using ProbePtr = std::unique_ptr<ProbeContext>;


int probeDeadlineCallback(void *opaque)
{
    const auto *context = static_cast<const ProbeContext *>(opaque);
    return SteadyClock::now() >= context->deadline ? 1 : 0;
}

// Opens a local file for probing. A dead share or a stuck read gives up once 5 s have passed
// since the open began. A "%" in a file name is not taken as a sequence pattern.
ProbePtr openProbeContext(const QString &localPath, int *error)
{
    auto probe = std::make_unique<ProbeContext>();
    probe->deadline = SteadyClock::now() + probeTimeLimit;
    const AVIOInterruptCB interrupt{&probeDeadlineCallback, probe.get()};
    probe->format =
        openMediaInput(localPath.toUtf8(), interrupt, FileNamePattern::Literal, error).release();
    if (!probe->format)
        return {};
    return probe;
}

// Opens and reads the stream information; null on either failure.
ProbePtr openWithStreams(const QString &path)
{
    int error = 0;
    ProbePtr probe = openProbeContext(localMediaPath(path), &error);
    if (!probe || avformat_find_stream_info(probe->format, nullptr) < 0)
        return {};
    return probe;
}

AVStream *bestStream(AVFormatContext *format, AVMediaType type)
{
    const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    return index >= 0 ? format->streams[index] : nullptr;
}

bool isStill(const AVFormatContext *format, const AVStream *video)
{
    if (video->nb_frames == 1)
        return true;
    const QByteArray demuxer =
        format->iformat && format->iformat->name ? format->iformat->name : "";
    return demuxer.contains("image2") || demuxer.contains("_pipe");
}

double streamFps(const AVStream *video)
{
    AVRational rate = video->avg_frame_rate;
    if (rate.num == 0)
        rate = video->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return double(rate.num) / double(rate.den);
}

double containerSeconds(const AVFormatContext *format)
{
    return format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
}

QString minutesSeconds(double seconds)
{
    const auto whole = qint64(std::floor(seconds));
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString codecName(const AVStream *stream)
{
    return QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id));
}

bool fieldOrderIsInterlaced(int order)
{
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
           order == AV_FIELD_BT;
}

struct ConformState {
    std::mutex mutex;
    QHash<QString, double> table;
    QHash<QString, QString> aliases;
    std::atomic<bool> tableEmpty{true};
};

ConformState &conformState()
{
    static ConformState state;
    return state;
}

} // namespace

QString normaliseMediaPath(const QString &path)
{
    QString n = stripReloadGeneration(path);
    // "file:///home/a.mov" and "/home/a.mov" name the same file, so the root slash stays.
    if (n.size() > 7 && n.startsWith(QLatin1String("file:///")))
        n = n.mid(7);
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (QChar &c : n) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return n;
}

QString localMediaPath(const QString &path)
{
    const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    return stripReloadGeneration(local);
}

double conformFactorFor(const QByteArray &utf8Path)
{
    ConformState &state = conformState();
    if (utf8Path.isEmpty() || state.tableEmpty.load(std::memory_order_acquire))
        return 1.0;
    QString key = normaliseMediaPath(QString::fromUtf8(utf8Path));
    std::lock_guard lock(state.mutex);
    const auto alias = state.aliases.constFind(key);
    if (alias != state.aliases.constEnd())
        key = alias.value();
    return state.table.value(key, 1.0);
}

double conformFactorOf(const QString &path)
{
    return conformFactorFor(path.toUtf8());
}

void setConformAlias(const QString &proxyPath, const QString &mediaPath)
{
    const QString proxy = normaliseMediaPath(proxyPath);
    const QString media = normaliseMediaPath(mediaPath);
    if (proxy == media)
        return;
    ConformState &state = conformState();
    std::lock_guard lock(state.mutex);
    state.aliases.insert(proxy, media);
}

void conformTimes(const QString &path, double a, double b, double *fileA, double *fileB)
{
    const double k = conformFactorOf(path);
    *fileA = a * k;
    *fileB = b * k;
}

void replaceConformTable(QHash<QString, double> table)
{
    ConformState &state = conformState();
    {
        std::lock_guard lock(state.mutex);
        state.table.swap(table);
        state.tableEmpty.store(state.table.isEmpty(), std::memory_order_release);
    }
    // The old table is freed here, outside the lock.
}

bool probeMayHaveAlpha(const QString &path)
{
    const ProbePtr probe = openWithStreams(path);
    if (!probe)
        return true;
    const AVStream *video = bestStream(probe->format, AVMEDIA_TYPE_VIDEO);
    if (!video)
        return true;
    const AVCodecParameters *parameters = video->codecpar;
    if (parameters->codec_id == AV_CODEC_ID_HAP) {
        const unsigned tag = parameters->codec_tag;
        return tag == MKTAG('H', 'a', 'p', '5') || tag == MKTAG('H', 'a', 'p', 'A') ||
               tag == MKTAG('H', 'a', 'p', 'M');
    }
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(parameters->format));
    return !descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

MediaDescription describeMedia(const QString &path)
{
    MediaDescription result;
    const QString dash = QStringLiteral("\u2014");
    int error = 0;
    const ProbePtr probe = openProbeContext(localMediaPath(path), &error);
    if (!probe) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(error, text, sizeof text);
        qWarning("[probe] cannot open %s: %s", qPrintable(path),
                 QByteArray(text).left(64).constData());
        result.info = dash;
        return result;
    }
    AVFormatContext *format = probe->format;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const AVStream *video = bestStream(format, AVMEDIA_TYPE_VIDEO);
        const AVStream *audio = bestStream(format, AVMEDIA_TYPE_AUDIO);
        const QString sep = QStringLiteral(" \u00b7 ");
        if (video) {
            const QString size = QStringLiteral("%1\u00d7%2")
                                     .arg(video->codecpar->width)
                                     .arg(video->codecpar->height);
            if (isStill(format, video)) {
                result.info = size + sep + QStringLiteral("Still") + sep + codecName(video);
            } else {
                const int fps = int(std::lround(streamFps(video)));
                result.duration = containerSeconds(format);
                result.info = size + sep + minutesSeconds(result.duration) + sep +
                              QStringLiteral("%1fps").arg(fps) + sep + codecName(video) + sep +
                              (audio ? QStringLiteral("audio") : QStringLiteral("no audio"));
                if (fieldOrderIsInterlaced(video->codecpar->field_order))
                    result.info += sep + QStringLiteral("interlaced");
            }
        } else if (audio) {
            double seconds = containerSeconds(format);
            if (seconds <= 0 && audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
                seconds = double(audio->duration) * av_q2d(audio->time_base);
            result.duration = seconds > 0 ? seconds : 0;
            const int channels = audio->codecpar->ch_layout.nb_channels;
            const QString layout = channels == 1   ? QStringLiteral("mono")
                                   : channels == 2 ? QStringLiteral("stereo")
                                                   : QStringLiteral("%1 ch").arg(channels);
            result.info = QStringLiteral("Audio") + sep + minutesSeconds(result.duration) + sep +
                          QString::number(audio->codecpar->sample_rate / 1000.0, 'g', 4) +
                          QStringLiteral(" kHz") + sep + layout + sep + codecName(audio);
        }
    }
    if (result.info.isEmpty())
        result.info = dash;
    return result;
}

void probeInterlace(const QString &path, bool *interlaced, int *fieldOrder)
{
    *interlaced = false;
    *fieldOrder = 0;
    const ProbePtr probe = openWithStreams(path);
    if (!probe)
        return;
    AVFormatContext *format = probe->format;
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0)
        return;
    const AVCodecParameters *parameters = format->streams[index]->codecpar;
    switch (parameters->field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_BT: // bottom coded first, top shown first
        *interlaced = true;
        *fieldOrder = 1;
        return;
    case AV_FIELD_BB:
    case AV_FIELD_TB:
        *interlaced = true;
        *fieldOrder = 2;
        return;
    case AV_FIELD_PROGRESSIVE:
        return;
    default:
        break;
    }
    // The container does not say: the first decoded frame does.
    if (!decoder)
        return;
    av::CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return;
    av::PacketPtr packet(av_packet_alloc());
    av::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return;
    for (int read = 0; read < interlaceScanPackets; ++read) {
        if (av_read_frame(format, packet.get()) < 0)
            return;
        const bool ours = packet->stream_index == index;
        const bool sent = ours && avcodec_send_packet(codec.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (sent && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            *interlaced = frame->interlaced_frame != 0;
            if (*interlaced)
                *fieldOrder = frame->top_field_first ? 1 : 2;
            return;
        }
    }
}

double probeFrameRate(const QString &path)
{
    const ProbePtr probe = openWithStreams(path);
    if (!probe)
        return 0;
    const AVStream *video = bestStream(probe->format, AVMEDIA_TYPE_VIDEO);
    if (!video || isStill(probe->format, video))
        return 0;
    return streamFps(video);
}

MediaProbe::MediaProbe(QObject *parent) : QObject(parent) {}

MediaProbe::~MediaProbe() = default;

QString MediaProbe::probeInfo(const QString &path)
{
    return describeMedia(path).info;
}

double MediaProbe::probeDuration(const QString &path)
{
    const ProbePtr probe = openWithStreams(path);
    if (!probe)
        return 0;
    const double seconds = containerSeconds(probe->format);
    return seconds > 0 ? seconds / conformFactorOf(path) : 0;
}

QVariantMap MediaProbe::probeMeta(const QString &path)
{
    const MediaDescription description = describeMedia(path);
    return {{QStringLiteral("info"), description.info},
            {QStringLiteral("dur"), description.duration}};
}

QString MediaProbe::probeSize(const QString &path)
{
    return probeMediaSize(path);
}

QString probeMediaSize(const QString &path)
{
    const ProbePtr probe = openWithStreams(path);
    if (!probe)
        return {};
    const AVStream *video = bestStream(probe->format, AVMEDIA_TYPE_VIDEO);
    if (!video)
        return {};
    return QStringLiteral("%1x%2").arg(video->codecpar->width).arg(video->codecpar->height);
}

bool MediaProbe::probeInterlaced(const QString &path)
{
    bool interlaced = false;
    int order = 0;
    probeInterlace(path, &interlaced, &order);
    return interlaced;
}

int MediaProbe::probeFieldOrder(const QString &path)
{
    bool interlaced = false;
    int order = 0;
    probeInterlace(path, &interlaced, &order);
    return order;
}

double MediaProbe::probeFps(const QString &path)
{
    return probeFrameRate(path);
}

void MediaProbe::setConformTable(const QVariantMap &pathToFps)
{
    QHash<QString, double> table;
    for (auto it = pathToFps.constBegin(); it != pathToFps.constEnd(); ++it) {
        bool ok = false;
        const double target = it.value().toDouble(&ok);
        if (!ok || !(target >= 1.0 && target <= 240.0))
            continue;
        const double own = probeFrameRate(it.key());
        if (own > 0.5 && std::abs(target / own - 1.0) >= 1e-9)
            table.insert(normaliseMediaPath(localMediaPath(it.key())), target / own);
    }
    replaceConformTable(std::move(table));
}

double MediaProbe::conformK(const QString &path)
{
    return conformFactorOf(path);
}
