#include "media/thumbnails.h"

#include "media/avhandles.h"
#include "media/decoderservices.h"
#include "media/frameconverter.h"
#include "media/hapdecode.h"
#include "media/mediainput.h"
#include "media/mediaprobe.h"
#include "media/reloadgeneration.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QColor>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

using SteadyClock = std::chrono::steady_clock;
constexpr int thumbnailPacketLimit = 500;
constexpr int framePacketLimit = 20000;
constexpr int largestDecodeSide = 16384;

using av::CodecPtr;
using av::FramePtr;
using av::PacketPtr;

// An open file with its best video stream's decoder. A file on a share that stops answering
// gives up after 5 s instead of holding an image thread for good.
struct OpenVideo {
    SteadyClock::time_point deadline;
    AVFormatContext *format = nullptr;
    CodecPtr codec;
    int stream = -1;

    OpenVideo() = default;
    OpenVideo(const OpenVideo &) = delete;
    OpenVideo &operator=(const OpenVideo &) = delete;
    ~OpenVideo()
    {
        codec.reset();
        if (format)
            avformat_close_input(&format);
    }
};

int deadlineCallback(void *opaque)
{
    return SteadyClock::now() >= static_cast<const OpenVideo *>(opaque)->deadline ? 1 : 0;
}

QByteArray resolvedPath(const QString &path)
{
    const DecoderServices services = decoderServices();
    if (services.resolvePendingMedia)
        return services.resolvePendingMedia(path.toUtf8());
    return stripReloadGeneration(path).toUtf8();
}

// Opens the file; `decoder` says whether the video decoder could be opened too.
std::unique_ptr<OpenVideo> openVideo(const QByteArray &utf8Path, bool *decoder)
{
    *decoder = false;
    if (utf8Path.isEmpty())
        return {};
    auto video = std::make_unique<OpenVideo>();
    video->deadline = SteadyClock::now() + std::chrono::seconds(5);
    const AVIOInterruptCB interrupt{&deadlineCallback, video.get()};
    // A "%" in a picture's name stays part of the name.
    video->format = openMediaInput(utf8Path, interrupt, FileNamePattern::Literal).release();
    if (!video->format)
        return {};
    if (avformat_find_stream_info(video->format, nullptr) < 0)
        return video;
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(video->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return video;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context ||
        avcodec_parameters_to_context(context.get(), video->format->streams[index]->codecpar) < 0)
        return video;
    context->pkt_timebase = video->format->streams[index]->time_base;
    // Slice threads only: frame threads hold the first pictures back until several are sent.
    context->thread_count = 0;
    context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return video;
    video->codec = std::move(context);
    video->stream = index;
    *decoder = true;
    return video;
}

// The converter lives for this one picture only.
QImage toRgba(const AVFrame *frame, int width, int height, int filter)
{
    if (frame->width <= 0 || frame->height <= 0 || width < 1 || height < 1)
        return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4)
        return {};
    FrameConverter converter;
    if (!converter.convert(frame, width, height, filter, image.bits()))
        return {};
    return image;
}

bool fullyTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x * 4 + 3] != 0)
                return false;
        }
    }
    return true;
}

QImage thumbnailOnce(const QString &path, double seconds, int width, int height,
                     double *halfDuration)
{
    *halfDuration = 0;
    const double k = conformFactorOf(path);
    bool haveDecoder = false;
    const std::unique_ptr<OpenVideo> video = openVideo(resolvedPath(path), &haveDecoder);
    if (!video)
        return {};
    QImage picture;
    if (haveDecoder) {
        AVFormatContext *format = video->format;
        AVCodecContext *codec = video->codec.get();
        const AVStream *stream = format->streams[video->stream];
        if (seconds > 0.05 && stream->time_base.den > 0 && stream->time_base.num > 0) {
            const auto timestamp = int64_t(seconds * k / av_q2d(stream->time_base));
            if (av_seek_frame(format, video->stream, timestamp, AVSEEK_FLAG_BACKWARD) >= 0)
                avcodec_flush_buffers(codec);
        }
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        const auto take = [&] {
            if (frame->width > 0 && frame->height > 0)
                picture = toRgba(frame.get(), width, height, FrameConverter::kBilinear);
            av_frame_unref(frame.get());
        };
        bool ended = false;
        for (int read = 0; packet && frame && picture.isNull() && read < thumbnailPacketLimit;
             ++read) {
            if (av_read_frame(format, packet.get()) < 0) {
                ended = true;
                break;
            }
            if (packet->stream_index == video->stream &&
                avcodec_send_packet(codec, packet.get()) >= 0 &&
                avcodec_receive_frame(codec, frame.get()) >= 0)
                take();
            av_packet_unref(packet.get());
        }
        // A clip shorter than the decoder's delay still holds its pictures at the end.
        if (ended && picture.isNull() && frame && avcodec_send_packet(codec, nullptr) >= 0) {
            while (picture.isNull() && avcodec_receive_frame(codec, frame.get()) >= 0)
                take();
        }
    }
    if (video->format->duration > 0 && k > 0)
        *halfDuration = double(video->format->duration) / AV_TIME_BASE * 0.5 / k;
    return picture;
}

} // namespace

namespace Thumbnails
{

QImage decodeThumbnail(const QString &path, double seconds, int width, int height)
{
    double halfDuration = 0;
    const QImage picture = thumbnailOnce(path, seconds, width, height, &halfDuration);
    if (!picture.isNull() && seconds <= 0.05 && halfDuration > 0.1 && fullyTransparent(picture)) {
        double unused = 0;
        const QImage middle = thumbnailOnce(path, halfDuration, width, height, &unused);
        if (!middle.isNull())
            return middle;
    }
    return picture;
}

QImage decodeFrameImage(const QString &path, double seconds)
{
    const double k = conformFactorOf(path);
    bool haveDecoder = false;
    const std::unique_ptr<OpenVideo> video = openVideo(resolvedPath(path), &haveDecoder);
    if (!video || !haveDecoder)
        return {};
    AVFormatContext *format = video->format;
    AVCodecContext *codec = video->codec.get();
    const AVStream *stream = format->streams[video->stream];
    if (stream->time_base.den <= 0 || stream->time_base.num <= 0)
        return {};
    const double timeBase = av_q2d(stream->time_base);
    const double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * timeBase : 0;
    const double target = (seconds > 0 ? k * seconds : 0) + start + 0.0001;
    if (av_seek_frame(format, video->stream, int64_t(target / timeBase), AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(codec);

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr kept(av_frame_alloc());
    if (!packet || !frame || !kept)
        return {};
    bool haveKept = false;
    bool found = false;
    // Keeps the latest frame at or before the target (or the first one when all are later);
    // the first later frame ends the search.
    const auto drain = [&] {
        while (!found && avcodec_receive_frame(codec, frame.get()) >= 0) {
            int64_t stamp = frame->best_effort_timestamp;
            if (stamp == AV_NOPTS_VALUE)
                stamp = frame->pts;
            const bool later = stamp != AV_NOPTS_VALUE && stamp * timeBase > target;
            if (!later || !haveKept) {
                av_frame_unref(kept.get());
                av_frame_move_ref(kept.get(), frame.get());
                haveKept = true;
            } else {
                av_frame_unref(frame.get());
            }
            found = later;
        }
    };
    for (int read = 0; !found && read < framePacketLimit; ++read) {
        if (av_read_frame(format, packet.get()) < 0)
            break;
        if (packet->stream_index == video->stream && avcodec_send_packet(codec, packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    if (!found && avcodec_send_packet(codec, nullptr) >= 0)
        drain();
    if (!haveKept)
        return {};
    return toRgba(kept.get(), kept->width, kept->height, FrameConverter::kPoint);
}

} // namespace Thumbnails

bool clampDecodeSize(int width, int height, int *outWidth, int *outHeight)
{
    if (width <= largestDecodeSide && height <= largestDecodeSide) {
        *outWidth = width;
        *outHeight = height;
        return false;
    }
    const qint64 larger = std::max(width, height);
    qint64 w = width == larger ? largestDecodeSide : qint64(width) * largestDecodeSide / larger;
    qint64 h = height == larger ? largestDecodeSide : qint64(height) * largestDecodeSide / larger;
    w -= w % 2;
    h -= h % 2;
    *outWidth = w < 1 ? 2 : int(w);
    *outHeight = h < 1 ? 2 : int(h);
    return true;
}

bool hapFrameDecodes(const QByteArray &bytes, int width, int height)
{
    if (bytes.isEmpty() || width <= 0 || height <= 0)
        return false;
    std::vector<uint8_t> scratch;
    int format = 0;
    return decodeHapFrame(reinterpret_cast<const uint8_t *>(bytes.constData()),
                          size_t(bytes.size()), scratch, format, width, height);
}

QImage thumbnailImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const int width = requestedSize.width() > 0 ? requestedSize.width() : 160;
    const int height = requestedSize.height() > 0 ? requestedSize.height() : 90;
    if (size)
        *size = QSize(width, height);
    QImage placeholder(width, height, QImage::Format_RGBA8888);
    placeholder.fill(QColor(20, 30, 44));

    double seconds = -1;
    QString pathPart = id;
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (id.startsWith(QLatin1String("@t")) && slash >= 3) {
        seconds = id.mid(2, slash - 2).toDouble(); // unreadable text reads as 0
        pathPart = id.mid(slash + 1);
    }
    QString path = QUrl::fromPercentEncoding(pathPart.toUtf8());
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    const QImage picture = Thumbnails::decodeThumbnail(path, seconds, width, height);
    return picture.isNull() ? placeholder : picture;
}
