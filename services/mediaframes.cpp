#include "services/mediaframes.h"

#include "services/pendingreplacements.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace
{

struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};
struct DictionaryFreer {
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

constexpr int thumbnailPacketLimit = 500;
constexpr int framePacketLimit = 20000;

FormatPtr openInput(const QByteArray &utf8Path)
{
    if (utf8Path.isEmpty())
        return {};
    // The "file:" prefix keeps a colon in a file name from being read as a protocol, and the
    // whitelist keeps a playlist disguised as a media file from opening anything else.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // A "%" in a picture's name is part of the name, not a frame-number pattern.
    av_dict_set(&options, "pattern_type", "none", 0);
    const QByteArray url = QByteArrayLiteral("file:") + utf8Path;
    AVFormatContext *raw = nullptr;
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    const std::unique_ptr<AVDictionary, DictionaryFreer> leftOver(options);
    if (opened < 0)
        return {};
    FormatPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return {};
    return format;
}

CodecPtr openVideoDecoder(AVFormatContext *format, int *streamIndex)
{
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), format->streams[index]->codecpar) < 0)
        return {};
    codec->pkt_timebase = format->streams[index]->time_base;
    // Slice threads only: frame threads would hold back the first frames of a short clip.
    codec->thread_count = 0;
    codec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};
    *streamIndex = index;
    return codec;
}

// The "J" formats are the full-range twins of the plain YUV formats; swscale wants the plain
// format with the range said separately.
AVPixelFormat plainFormat(AVPixelFormat format, bool *fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        *fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

int matrixOf(const AVFrame *frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
        return frame->colorspace;
    default:
        return SWS_CS_DEFAULT;
    }
}

QImage toRgba(const AVFrame *frame, int width, int height, int filter)
{
    if (frame->width <= 0 || frame->height <= 0 || width < 1 || height < 1)
        return {};
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = plainFormat(AVPixelFormat(frame->format), &fullRange);
    ScalerPtr scaler(sws_getContext(frame->width, frame->height, source, width, height,
                                    AV_PIX_FMT_RGBA, filter, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    // Fails harmlessly for RGB sources, which have no matrix or range to set.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrixOf(frame)), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <=
        0)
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
    // A received version waiting beside a playing file is the one to show.
    FormatPtr format = openInput(resolvePendingMedia(path.toUtf8()));
    if (!format)
        return {};
    QImage picture;
    int index = -1;
    if (CodecPtr codec = openVideoDecoder(format.get(), &index)) {
        const AVStream *stream = format->streams[index];
        if (seconds > 0.05 && stream->time_base.den > 0 && stream->time_base.num > 0) {
            const auto timestamp = int64_t(seconds / av_q2d(stream->time_base));
            if (av_seek_frame(format.get(), index, timestamp, AVSEEK_FLAG_BACKWARD) >= 0)
                avcodec_flush_buffers(codec.get());
        }
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        bool ended = false;
        for (int read = 0; packet && frame && picture.isNull() && read < thumbnailPacketLimit;
             ++read) {
            if (av_read_frame(format.get(), packet.get()) < 0) {
                ended = true;
                break;
            }
            if (packet->stream_index == index &&
                avcodec_send_packet(codec.get(), packet.get()) >= 0 &&
                avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                picture = toRgba(frame.get(), width, height, SWS_BILINEAR);
                av_frame_unref(frame.get());
            }
            av_packet_unref(packet.get());
        }
        // A clip shorter than the decoder's delay has its frames still inside at the end.
        if (ended && picture.isNull() && avcodec_send_packet(codec.get(), nullptr) >= 0) {
            while (picture.isNull() && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                picture = toRgba(frame.get(), width, height, SWS_BILINEAR);
                av_frame_unref(frame.get());
            }
        }
    }
    if (format->duration > 0)
        *halfDuration = double(format->duration) / AV_TIME_BASE * 0.5;
    return picture;
}

} // namespace

QString probeMediaSize(const QString &path)
{
    FormatPtr format = openInput(path.toUtf8());
    if (!format)
        return {};
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return {};
    const AVCodecParameters *parameters = format->streams[index]->codecpar;
    return QStringLiteral("%1x%2").arg(parameters->width).arg(parameters->height);
}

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
    FormatPtr format = openInput(resolvePendingMedia(path.toUtf8()));
    if (!format)
        return {};
    int index = -1;
    CodecPtr codec = openVideoDecoder(format.get(), &index);
    if (!codec)
        return {};
    const AVStream *stream = format->streams[index];
    if (stream->time_base.den <= 0 || stream->time_base.num <= 0)
        return {};
    const double timeBase = av_q2d(stream->time_base);
    const double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * timeBase : 0;
    const double target = (seconds > 0 ? seconds : 0) + start + 0.0001;
    if (av_seek_frame(format.get(), index, int64_t(target / timeBase), AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(codec.get());

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr kept(av_frame_alloc());
    if (!packet || !frame || !kept)
        return {};
    bool haveKept = false;
    bool found = false;
    // Keeps the latest frame at or before the target; a first frame that is already later is
    // kept too, and the first later frame ends the search.
    const auto drain = [&] {
        while (!found && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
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
        if (av_read_frame(format.get(), packet.get()) < 0)
            break;
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    if (!found && avcodec_send_packet(codec.get(), nullptr) >= 0)
        drain();
    if (!haveKept)
        return {};
    return toRgba(kept.get(), kept->width, kept->height, SWS_POINT);
}
