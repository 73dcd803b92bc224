#include "media/audiodecode16k.h"

#include "media/avhandles.h"
#include "media/mediainput.h"
#include "media/reloadgeneration.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFileInfo>

#include <cmath>
#include <new>

namespace
{

constexpr int outputRate = 16000;
constexpr size_t sampleLimit = size_t(2) * 3600 * outputRate;
// A damaged header can claim any rate; resampling from hundreds of megahertz takes seconds and
// gigabytes, so rates beyond the fastest real audio are no audio that can be decoded.
constexpr int maxInputRate = 768000;

int cancelCallback(void *opaque)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(opaque);
    return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Why placing one converted run failed, if it did.
enum class Placed { Ok, TooLong, NoMemory };

// Writes `count` samples from position `first` on: below 0 dropped, inside overwritten, past
// the end appended after a gap of silence.
Placed place(std::vector<float> &samples, long long first, const float *from, int count)
{
    for (int i = 0; i < count; ++i) {
        const long long pos = first + i;
        if (pos < 0)
            continue;
        if (size_t(pos) >= sampleLimit)
            return Placed::TooLong;
        if (size_t(pos) < samples.size()) {
            samples[size_t(pos)] = from[i];
            continue;
        }
        try {
            samples.resize(size_t(pos), 0.0f);
            samples.push_back(from[i]);
        } catch (const std::bad_alloc &) {
            return Placed::NoMemory;
        }
    }
    return Placed::Ok;
}

} // namespace

bool decodeAudio16kMono(const QString &path, std::vector<float> &samples, QString &error,
                        const std::atomic<bool> *cancel)
{
    samples.clear();
    error.clear();
    const QString name = QFileInfo(path).fileName();
    const auto fail = [&](const QString &reason) {
        samples.clear();
        error = reason;
        return false;
    };
    const QByteArray opened = stripReloadGeneration(path.toUtf8());

    const AVIOInterruptCB interrupt{&cancelCallback, const_cast<std::atomic<bool> *>(cancel)};
    int openError = 0;
    const av::FormatPtr format =
        opened.isEmpty() ? nullptr
                         : openMediaInput(opened, interrupt, FileNamePattern::Literal, &openError);
    if (!format) {
        if (openError == AVERROR(ENOMEM))
            return fail(QStringLiteral("out of memory"));
        return fail(cancelled(cancel) ? QStringLiteral("cancelled")
                                      : QStringLiteral("cannot open %1").arg(name));
    }
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return fail(cancelled(cancel) ? QStringLiteral("cancelled")
                                      : QStringLiteral("cannot read %1").arg(name));

    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return fail(QStringLiteral("%1 has no audio").arg(name));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream *stream = format->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    av::CodecPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0 || codec->sample_rate <= 0 ||
        codec->sample_rate > maxInputRate)
        return fail(QStringLiteral("no decoder for the audio of %1").arg(name));

    AVChannelLayout in{};
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, codec->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in, &codec->ch_layout);
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    SwrContext *rawResampler = nullptr;
    const int made = swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_FLT, outputRate, &in,
                                         codec->sample_fmt, codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&mono);
    av::ResamplerPtr resampler(rawResampler);
    if (made < 0 || !resampler || swr_init(resampler.get()) < 0)
        return fail(QStringLiteral("audio resampler failed"));

    av::PacketPtr packet(av_packet_alloc());
    av::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(QStringLiteral("out of memory"));

    const double timeBase = av_q2d(stream->time_base);
    bool haveStart = false;
    double t0 = 0;
    double previousEnd = 0;
    std::vector<float> converted;
    QString problem;
    bool flushing = false;
    bool endOfFile = false;
    const int inputChannels = codec->ch_layout.nb_channels;
    const auto receive = [&] {
        while (problem.isEmpty() && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            // A frame whose format changed mid-stream cannot go through this resampler.
            if (frame->format != codec->sample_fmt || frame->sample_rate != codec->sample_rate ||
                frame->ch_layout.nb_channels != inputChannels) {
                av_frame_unref(frame.get());
                continue;
            }
            const double t =
                frame->pts != AV_NOPTS_VALUE ? double(frame->pts) * timeBase : previousEnd;
            if (!haveStart) {
                t0 = t;
                haveStart = true;
            }
            const int64_t delay = swr_get_delay(resampler.get(), outputRate);
            const int64_t room = std::max<int64_t>(
                1, av_rescale_rnd(swr_get_delay(resampler.get(), codec->sample_rate) +
                                      frame->nb_samples,
                                  outputRate, codec->sample_rate, AV_ROUND_UP));
            try {
                converted.resize(size_t(room));
            } catch (const std::bad_alloc &) {
                problem = QStringLiteral("not enough memory for the audio");
                break;
            }
            auto *out = reinterpret_cast<uint8_t *>(converted.data());
            const int got =
                swr_convert(resampler.get(), &out, int(room),
                            const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
            if (got <= 0)
                continue;
            const long long first = std::llround((t - t0) * outputRate) - delay;
            previousEnd = t + double(got) / outputRate;
            const Placed placed = place(samples, first, converted.data(), got);
            if (placed == Placed::TooLong)
                problem = QStringLiteral("audio longer than 2 hours");
            else if (placed == Placed::NoMemory)
                problem = QStringLiteral("not enough memory for the audio");
        }
    };
    bool readError = false;
    while (problem.isEmpty() && !cancelled(cancel)) {
        const int read = flushing ? AVERROR_EOF : av_read_frame(format.get(), packet.get());
        if (read == AVERROR_EOF) {
            if (flushing) {
                endOfFile = true;
                break;
            }
            flushing = true;
            if (avcodec_send_packet(codec.get(), nullptr) >= 0)
                receive();
            continue;
        }
        if (read < 0) {
            readError = true;
            break;
        }
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            receive();
        av_packet_unref(packet.get());
    }
    if (cancelled(cancel))
        return fail(QStringLiteral("cancelled"));
    if (!problem.isEmpty())
        return fail(problem);
    if (readError && !endOfFile)
        return fail(QStringLiteral("read error in %1").arg(name));
    if (samples.empty())
        return fail(QStringLiteral("%1: no audio samples").arg(name));
    return true;
}
