#include "media/audiotrackdecoder.h"

#include "media/audiodeckplan.h"
#include "media/mediainput.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// A damaged header can claim any rate; beyond the fastest real audio the track stays silent
// rather than resample from hundreds of megahertz.
constexpr int maxInputRate = 768000;
} // namespace

struct AudioTrackDecoder::Memory {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    AVIOContext *io = nullptr;

    ~Memory()
    {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int read(void *opaque, uint8_t *buf, int size)
    {
        auto *m = static_cast<Memory *>(opaque);
        const size_t left = m->size - m->pos;
        if (left == 0)
            return AVERROR_EOF;
        const size_t n = std::min(left, size_t(size));
        std::memcpy(buf, m->data + m->pos, n);
        m->pos += n;
        return int(n);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *m = static_cast<Memory *>(opaque);
        if (whence == AVSEEK_SIZE)
            return int64_t(m->size);
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = int64_t(m->pos);
            break;
        case SEEK_END:
            base = int64_t(m->size);
            break;
        default:
            return -1;
        }
        const int64_t to = base + offset;
        if (to < 0 || to > int64_t(m->size))
            return -1;
        m->pos = size_t(to);
        return to;
    }
};

AudioTrackDecoder::AudioTrackDecoder(int outputRate, int outputChannels)
    : m_outRate(outputRate > 0 ? outputRate : 48000),
      m_outChannels(outputChannels > 0 ? outputChannels : 2)
{
}

AudioTrackDecoder::~AudioTrackDecoder()
{
    close();
}

void AudioTrackDecoder::close()
{
    m_resampler.reset();
    m_frame.reset();
    m_packet.reset();
    m_codec.reset();
    m_format.reset();
    m_memory.reset();
    m_stream = -1;
    m_timeBase = 0;
    m_duration = 0;
}

AudioTrackDecoder::Opened AudioTrackDecoder::open(const QByteArray &utf8Path,
                                                  const AVIOInterruptCB &interrupt, double speed)
{
    close();
    m_format = openMediaInput(utf8Path, interrupt, FileNamePattern::Literal);
    if (!m_format || avformat_find_stream_info(m_format.get(), nullptr) < 0) {
        close();
        return Opened::CannotOpen;
    }
    return finishOpen(speed);
}

AudioTrackDecoder::Opened AudioTrackDecoder::openBytes(const uint8_t *data, size_t size,
                                                       double speed)
{
    close();
    m_memory = std::make_unique<Memory>();
    m_memory->data = data;
    m_memory->size = size;
    constexpr int ioSize = 4096;
    auto *buffer = static_cast<uint8_t *>(av_malloc(ioSize));
    if (!buffer)
        return Opened::CannotOpen;
    m_memory->io = avio_alloc_context(buffer, ioSize, 0, m_memory.get(), &Memory::read, nullptr,
                                      &Memory::seek);
    if (!m_memory->io) {
        av_free(buffer);
        close();
        return Opened::CannotOpen;
    }
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) {
        close();
        return Opened::CannotOpen;
    }
    raw->pb = m_memory->io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) {
        close();
        return Opened::CannotOpen;
    }
    m_format.reset(raw);
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0) {
        close();
        return Opened::CannotOpen;
    }
    return finishOpen(speed);
}

AudioTrackDecoder::Opened AudioTrackDecoder::finishOpen(double speed)
{
    const AVCodec *decoder = nullptr;
    m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder) {
        close();
        return Opened::NoAudio;
    }
    const AVStream *stream = m_format->streams[m_stream];
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(m_codec.get(), decoder, nullptr) < 0 || m_codec->sample_rate <= 0 ||
        m_codec->sample_rate > maxInputRate) {
        close();
        return Opened::NoAudio;
    }
    m_speed = speed;
    m_resampler = makeResampler(speed);
    if (!m_resampler) {
        close();
        return Opened::NoAudio;
    }
    m_resampleRate = audioResampleRate(m_outRate, m_speed);
    m_timeBase = av_q2d(stream->time_base);
    m_duration = m_format->duration > 0 ? double(m_format->duration) / AV_TIME_BASE : 0.0;
    if (m_duration < 1e-6)
        m_duration = 0;
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame) {
        close();
        return Opened::NoAudio;
    }
    return Opened::Ok;
}

av::ResamplerPtr AudioTrackDecoder::makeResampler(double speed) const
{
    if (!m_codec)
        return {};
    AVChannelLayout in{};
    if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || m_codec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, m_codec->ch_layout.nb_channels));
    else if (av_channel_layout_copy(&in, &m_codec->ch_layout) < 0)
        return {};
    AVChannelLayout out{};
    av_channel_layout_default(&out, m_outChannels);
    SwrContext *raw = nullptr;
    const int rc =
        swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, audioResampleRate(m_outRate, speed), &in,
                            m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    av::ResamplerPtr resampler(raw);
    if (rc < 0 || !resampler || swr_init(resampler.get()) < 0)
        return {};
    return resampler;
}

bool AudioTrackDecoder::rebuildResampler(double speed)
{
    av::ResamplerPtr fresh = makeResampler(speed);
    if (!fresh)
        return false;
    m_resampler = std::move(fresh);
    m_speed = speed;
    m_resampleRate = audioResampleRate(m_outRate, speed);
    return true;
}

bool AudioTrackDecoder::convert(const AVFrame *frame, const Sink &sink)
{
    const int inRate = m_codec->sample_rate;
    const int64_t capacity =
        av_rescale_rnd(swr_get_delay(m_resampler.get(), inRate) + frame->nb_samples, m_resampleRate,
                       inRate, AV_ROUND_UP);
    if (capacity <= 0 || capacity > (int64_t(1) << 24))
        return false;
    const size_t need = size_t(capacity) * size_t(m_outChannels);
    if (m_scratch.size() < need)
        m_scratch.resize(need, 0.0f);
    auto *out = reinterpret_cast<uint8_t *>(m_scratch.data());
    // The resampler still holds `delay` input samples from before this frame: its output starts
    // that much earlier in the file.
    const int64_t delay = swr_get_delay(m_resampler.get(), inRate);
    const int64_t stamp = frame->best_effort_timestamp;
    const double startSec = stamp != AV_NOPTS_VALUE && m_timeBase > 0
                                ? double(stamp) * m_timeBase - double(delay) / inRate
                                : m_nextSec;
    const int made =
        swr_convert(m_resampler.get(), &out, int(capacity),
                    const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (made > 0) {
        m_nextSec = startSec + double(made) * secondsPerFrame();
        sink(m_scratch.data(), made, startSec);
    }
    return made >= 0;
}

AudioTrackDecoder::Read AudioTrackDecoder::readPacket(const Sink &sink, int *error)
{
    if (!m_format || !m_codec || !m_resampler)
        return Read::Error;
    const int rc = av_read_frame(m_format.get(), m_packet.get());
    if (rc < 0) {
        if (error)
            *error = rc;
        return rc == AVERROR_EOF ? Read::EndOfFile : Read::Error;
    }
    if (m_packet->stream_index == m_stream &&
        avcodec_send_packet(m_codec.get(), m_packet.get()) >= 0) {
        while (avcodec_receive_frame(m_codec.get(), m_frame.get()) >= 0) {
            // A frame whose layout no longer matches the resampler is dropped, not misread.
            if (m_frame->ch_layout.nb_channels == m_codec->ch_layout.nb_channels &&
                m_frame->format == m_codec->sample_fmt)
                convert(m_frame.get(), sink);
            av_frame_unref(m_frame.get());
        }
    }
    av_packet_unref(m_packet.get());
    return Read::Packet;
}

bool AudioTrackDecoder::seekTo(double seconds)
{
    if (!m_format || m_stream < 0)
        return false;
    const int64_t ticks = m_timeBase > 1e-9 ? int64_t(seconds / m_timeBase) : 0;
    const bool ok = av_seek_frame(m_format.get(), m_stream, ticks, AVSEEK_FLAG_BACKWARD) >= 0;
    m_nextSec = std::max(0.0, seconds);
    if (m_codec)
        avcodec_flush_buffers(m_codec.get());
    return ok;
}
