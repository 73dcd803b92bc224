#include "media/audiodecode16k.h"

#include "media/avhandles.h"
#include "media/mediainput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace
{

constexpr int outputRate = 16000;
constexpr size_t sampleLimit = size_t(2) * 3600 * outputRate;

using av::ResamplerPtr;

int cancelCallback(void *opaque)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(opaque);
    return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// A resampler for the frame's own layout, rate and format; frames of one stream rarely change
// them, but when they do the resampler is made anew.
struct Resampler {
    ResamplerPtr context;
    AVChannelLayout layout{};
    int rate = 0;
    int format = -1;

    ~Resampler() { av_channel_layout_uninit(&layout); }

    bool matches(const AVFrame *frame) const
    {
        return context && frame->sample_rate == rate && frame->format == format &&
               av_channel_layout_compare(&frame->ch_layout, &layout) == 0;
    }

    bool reset(const AVFrame *frame)
    {
        context.reset();
        av_channel_layout_uninit(&layout);
        if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0)
            return false;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            return false;
        rate = frame->sample_rate;
        format = frame->format;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext *raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, outputRate, &layout,
                                AVSampleFormat(format), rate, 0, nullptr) < 0)
            return false;
        context.reset(raw);
        return swr_init(context.get()) >= 0;
    }
};

// Appends what the resampler gives for `frame` (null: what it still holds).
bool resampleInto(SwrContext *context, const AVFrame *frame, std::vector<float> &samples)
{
    const int inputCount = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(context, inputCount);
    if (room < 0)
        return false;
    if (room == 0)
        return true;
    const size_t before = samples.size();
    samples.resize(before + size_t(room));
    auto *out = reinterpret_cast<uint8_t *>(samples.data() + before);
    const int made = swr_convert(
        context, &out, room, frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
        inputCount);
    if (made < 0) {
        samples.resize(before);
        return false;
    }
    samples.resize(before + size_t(made));
    return true;
}

} // namespace

bool decodeAudio16kMono(const QString &path, std::vector<float> &samples, QString &error,
                        const std::atomic<bool> *cancel)
{
    samples.clear();
    error.clear();
    const auto fail = [&](const QString &reason) {
        samples.clear();
        error = cancelled(cancel) ? QStringLiteral("cancelled") : reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("cannot open the file"));

    const AVIOInterruptCB interrupt{&cancelCallback, const_cast<std::atomic<bool> *>(cancel)};
    int opened = 0;
    const av::FormatPtr format =
        openMediaInput(path.toUtf8(), interrupt, FileNamePattern::Literal, &opened);
    if (!format)
        return fail(opened == AVERROR(ENOMEM) ? QStringLiteral("out of memory")
                                              : QStringLiteral("cannot open the file"));
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return fail(QStringLiteral("cannot read the file"));

    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0)
        return fail(QStringLiteral("no audio"));
    if (!decoder)
        return fail(QStringLiteral("no decoder"));
    av::CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec ||
        avcodec_parameters_to_context(codec.get(), format->streams[index]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return fail(QStringLiteral("no decoder"));

    av::PacketPtr packet(av_packet_alloc());
    av::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(QStringLiteral("out of memory"));
    Resampler resampler;
    QString problem;
    const auto drain = [&] {
        while (problem.isEmpty() && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (!resampler.matches(frame.get()) &&
                ((resampler.context && !resampleInto(resampler.context.get(), nullptr, samples)) ||
                 !resampler.reset(frame.get())))
                problem = QStringLiteral("resampling failed");
            else if (!resampleInto(resampler.context.get(), frame.get(), samples))
                problem = QStringLiteral("resampling failed");
            else if (samples.size() > sampleLimit)
                problem = QStringLiteral("the sound is longer than 2 hours");
            av_frame_unref(frame.get());
        }
    };
    while (problem.isEmpty()) {
        if (cancelled(cancel))
            return fail(QStringLiteral("cancelled"));
        const int read = av_read_frame(format.get(), packet.get());
        if (read == AVERROR_EXIT)
            return fail(QStringLiteral("cancelled"));
        if (read < 0)
            break; // the end, or damage past which nothing more can be read
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    if (problem.isEmpty() && avcodec_send_packet(codec.get(), nullptr) >= 0)
        drain();
    if (problem.isEmpty() && resampler.context &&
        !resampleInto(resampler.context.get(), nullptr, samples))
        problem = QStringLiteral("resampling failed");
    if (cancelled(cancel))
        return fail(QStringLiteral("cancelled"));
    if (!problem.isEmpty())
        return fail(problem);
    return true;
}
