#include "bake/bakeaudio.h"

#include "media/avhandles.h"
#include "media/mediainput.h"
#include "media/reloadgeneration.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <QSaveFile>
#include <QVariantMap>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>

namespace
{

constexpr int mixRate = 48000;
// Beyond this the RIFF size field (data size + 36) no longer fits 32 bits.
constexpr qint64 wavValueBytesLimit = 8589934520LL;

bool isCancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

int interruptCallback(void *opaque)
{
    return isCancelled(static_cast<const std::atomic<bool> *>(opaque)) ? 1 : 0;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

struct AudioJob {
    QString src;
    double start = 0.0;
    double len = 0.0;
    double sourceIn = 0.0;
    std::vector<float> env;
};

AudioJob readJob(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    AudioJob job;
    job.src = map.value(QStringLiteral("src")).toString();
    job.start = map.value(QStringLiteral("start")).toDouble();
    job.len = map.value(QStringLiteral("len")).toDouble();
    job.sourceIn = map.value(QStringLiteral("sourceIn")).toDouble();
    const QVariantList env = map.value(QStringLiteral("env")).toList();
    job.env.reserve(size_t(env.size()));
    for (const QVariant &g : env)
        job.env.push_back(g.toFloat());
    return job;
}

// The mix buffer and where one clip goes into it.
struct Mix {
    std::vector<float> &buffer; // interleaved left, right
    qint64 pairs;
    double fps;
};

float gainAt(const std::vector<float> &env, qint64 s, double fps)
{
    if (env.empty())
        return 1.0f;
    if (fps <= 0.0)
        return env.front();
    const double x = double(s) / mixRate * fps;
    const auto k = qint64(x); // toward zero
    if (k < 0)
        return env.front();
    if (k + 1 >= qint64(env.size()))
        return env.back();
    const float f = float(x - double(k));
    return (1.0f - f) * env[size_t(k)] + f * env[size_t(k) + 1];
}

enum class ClipOutcome { Mixed, NoSound, Unreadable, Cancelled };

// Converts from the decoder's own layout, format and rate to 48 kHz interleaved float stereo.
// Streams that change their layout mid-way get a new converter.
struct Converter {
    av::ResamplerPtr context;
    AVChannelLayout layout{};
    int format = -1;
    int rate = 0;

    Converter() = default;
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    ~Converter() { av_channel_layout_uninit(&layout); }

    bool matches(const AVFrame *frame) const
    {
        return context && frame->format == format && frame->sample_rate == rate &&
               av_channel_layout_compare(&frame->ch_layout, &layout) == 0;
    }

    bool setUp(const AVChannelLayout &from, int fromFormat, int fromRate)
    {
        context.reset();
        av_channel_layout_uninit(&layout);
        if (from.nb_channels <= 0 || fromRate <= 0 || fromFormat < 0)
            return false;
        if (from.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, from.nb_channels);
        else if (av_channel_layout_copy(&layout, &from) < 0)
            return false;
        format = fromFormat;
        rate = fromRate;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext *raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, mixRate, &layout,
                                AVSampleFormat(format), rate, 0, nullptr) < 0)
            return false;
        context.reset(raw);
        return swr_init(context.get()) >= 0;
    }
};

// Decodes one clip from its sourceIn to the end of its part (or of the mix) and adds it in.
// Every FFmpeg object it opens is freed when it returns.
ClipOutcome mixClip(const AudioJob &job, const QString &path, Mix &mix, const std::atomic<bool> *cancel)
{
    const AVIOInterruptCB interrupt{&interruptCallback, const_cast<std::atomic<bool> *>(cancel)};
    const av::FormatPtr format = openMediaInput(path.toUtf8(), interrupt, FileNamePattern::Literal);
    if (!format) {
        if (isCancelled(cancel))
            return ClipOutcome::Cancelled;
        qWarning("[bake] audio open fail %s", path.toUtf8().constData());
        return ClipOutcome::Unreadable;
    }
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return isCancelled(cancel) ? ClipOutcome::Cancelled : ClipOutcome::Unreadable;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return ClipOutcome::NoSound;
    AVStream *stream = format->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return ClipOutcome::Unreadable;
    av::CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return ClipOutcome::Unreadable;
    Converter converter;
    if (!converter.setUp(codec->ch_layout, codec->sample_fmt, codec->sample_rate))
        return ClipOutcome::Unreadable;
    av::PacketPtr packet(av_packet_alloc());
    av::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return ClipOutcome::Unreadable;

    const double timeBase = av_q2d(stream->time_base);
    double running = 0.0;
    if (job.sourceIn > 0.01 && timeBase > 0.0) {
        av_seek_frame(format.get(), index, int64_t(job.sourceIn / timeBase), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec.get());
        running = job.sourceIn;
    }

    const qint64 firstQ = std::llround(job.sourceIn * mixRate);
    const qint64 endQ = std::llround((job.sourceIn + job.len) * mixRate);
    std::vector<float> converted;
    bool done = false;
    bool broken = false;

    const auto take = [&](AVFrame *f) {
        if (!converter.matches(f) && !converter.setUp(f->ch_layout, f->format, f->sample_rate)) {
            broken = true;
            return;
        }
        const double p = f->pts != AV_NOPTS_VALUE ? double(f->pts) * timeBase : running;
        const int64_t room = av_rescale_rnd(swr_get_delay(converter.context.get(), f->sample_rate) +
                                                f->nb_samples,
                                            mixRate, f->sample_rate, AV_ROUND_UP);
        if (room < 1)
            return;
        converted.resize(size_t(room) * 2);
        auto *out = reinterpret_cast<uint8_t *>(converted.data());
        const int n = swr_convert(converter.context.get(), &out, int(room),
                                  const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
        if (n < 1)
            return;
        running = p + double(n) / mixRate;
        const qint64 firstOfChunk = std::llround(p * mixRate);
        for (int i = 0; i < n; ++i) {
            const qint64 q = firstOfChunk + i;
            if (q < firstQ)
                continue;
            if (q >= endQ) {
                done = true;
                return;
            }
            const qint64 s = mixTargetSample(job.start, job.sourceIn, p, i, mixRate);
            if (s < 0)
                continue;
            if (s >= mix.pairs) {
                done = true;
                return;
            }
            const float gain = gainAt(job.env, s, mix.fps);
            mix.buffer[size_t(s) * 2] += gain * converted[size_t(i) * 2];
            mix.buffer[size_t(s) * 2 + 1] += gain * converted[size_t(i) * 2 + 1];
        }
    };
    // Frames still in the decoder after the part is complete are received and dropped.
    const auto receiveAll = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (!done && !broken)
                take(frame.get());
            av_frame_unref(frame.get());
        }
    };

    int readError = 0;
    while (!done && !broken) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            if (read == AVERROR_EOF) {
                if (avcodec_send_packet(codec.get(), nullptr) >= 0)
                    receiveAll();
            } else {
                readError = read;
            }
            break;
        }
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            receiveAll();
        av_packet_unref(packet.get());
    }

    if (isCancelled(cancel))
        return ClipOutcome::Cancelled;
    if (broken)
        return ClipOutcome::Unreadable;
    if (readError != 0 && !done) {
        qWarning("[bake] audio read error %d in %s", readError, path.toUtf8().constData());
        return ClipOutcome::Unreadable;
    }
    return ClipOutcome::Mixed;
}

QString unreadableText(const QStringList &names)
{
    QStringList distinct;
    for (const QString &name : names) {
        if (!distinct.contains(name))
            distinct << name;
    }
    const QString more = distinct.size() > 3
                             ? QStringLiteral(" (+%1 more)").arg(distinct.size() - 3)
                             : QString();
    return QStringLiteral("could not read audio from: %1%2")
        .arg(QStringList(distinct.mid(0, 3)).join(QStringLiteral(", ")), more);
}

void putLe32(char *at, quint32 v)
{
    qToLittleEndian(v, at);
}

void putLe16(char *at, quint16 v)
{
    qToLittleEndian(v, at);
}

} // namespace

qint64 mixTargetSample(double start, double sourceIn, double frameTime, qint64 i, int rate)
{
    return std::llround(rate * start) + std::llround(rate * frameTime) + i - std::llround(rate * sourceIn);
}

bool mixBakeAudio(const QVariantList &audioJobs, double seconds, double fps, const QString &wavPath,
                  QString *error, const std::atomic<bool> *cancel)
{
    double exactPairs = 0.0;
    if (std::isfinite(seconds) && seconds > 0.0 && std::isfinite(fps)) {
        if (fps > 0.0) {
            const double frames = std::max(1.0, std::round(fps * seconds));
            exactPairs = std::round(frames * mixRate / fps);
        } else {
            // Without a frame rate there are no frames to match: the length is the seconds.
            exactPairs = std::round(seconds * mixRate);
        }
    }
    if (!(exactPairs >= 1.0)) {
        setError(error, QStringLiteral("audio: zero duration"));
        return false;
    }
    // Far beyond any memory; kept below the range where the count stops being an exact integer.
    const qint64 pairs = exactPairs < 1e15 ? qint64(exactPairs) : std::numeric_limits<qint64>::max() / 4;

    std::vector<float> buffer;
    try {
        if (quint64(pairs) > buffer.max_size() / 2)
            throw std::bad_alloc();
        buffer.assign(size_t(pairs) * 2, 0.0f);
    } catch (const std::bad_alloc &) {
        setError(error, QStringLiteral("audio: not enough memory for %1 min of mix (%2 MB) — bake in parts")
                            .arg(QString::number(seconds / 60.0, 'f', 1))
                            .arg(qint64(double(pairs) * 8.0 / 1048576.0)));
        return false;
    }

    Mix mix{buffer, pairs, fps};
    QStringList unreadable;
    for (const QVariant &value : audioJobs) {
        const AudioJob job = readJob(value);
        if (job.src.isEmpty())
            continue;
        if (isCancelled(cancel)) {
            setError(error, QStringLiteral("cancelled"));
            return false;
        }
        const QString path = stripReloadGeneration(job.src);
        const QString name = path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
        switch (mixClip(job, path, mix, cancel)) {
        case ClipOutcome::Cancelled:
            setError(error, QStringLiteral("cancelled"));
            return false;
        case ClipOutcome::Unreadable:
            unreadable << name;
            break;
        case ClipOutcome::Mixed:
        case ClipOutcome::NoSound:
            break;
        }
        if (isCancelled(cancel)) {
            setError(error, QStringLiteral("cancelled"));
            return false;
        }
    }
    if (!unreadable.isEmpty()) {
        setError(error, unreadableText(unreadable));
        return false;
    }
    return writeWav16(wavPath, buffer, mixRate, error);
}

bool writeWav16(const QString &path, const std::vector<float> &samples, int rate, QString *error)
{
    const auto values = qint64(samples.size());
    if (values * 4 >= wavValueBytesLimit) {
        setError(error, QStringLiteral("WAV: %1 h of audio does not fit a RIFF file (32-bit sizes, ~6 h max) — bake in parts")
                            .arg(QString::number(double(values) / 2.0 / rate / 3600.0, 'f', 1)));
        return false;
    }
    const qint64 dataSize = values * 2;

    // A half-written WAV never stands at the path: the sound is written beside it and moved in.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("WAV: could not open ") + path);
        return false;
    }

    char header[44];
    std::memcpy(header, "RIFF", 4);
    putLe32(header + 4, quint32(dataSize + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe32(header + 16, 16);
    putLe16(header + 20, 1);
    putLe16(header + 22, 2);
    putLe32(header + 24, quint32(rate));
    putLe32(header + 28, quint32(rate) * 4);
    putLe16(header + 32, 4);
    putLe16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, quint32(dataSize));

    std::vector<qint16> pcm;
    try {
        pcm.resize(samples.size());
    } catch (const std::bad_alloc &) {
        file.cancelWriting();
        setError(error, QStringLiteral("WAV: not enough memory for %1 MB of PCM").arg(dataSize / 1048576));
        return false;
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i];
        // NaN would make the conversion undefined; it is silence.
        const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        pcm[i] = qToLittleEndian(qint16(std::nearbyint(clamped * 32767.0f)));
    }

    qint64 written = file.write(header, sizeof header) == qint64(sizeof header) ? 0 : -1;
    if (written == 0)
        written = file.write(reinterpret_cast<const char *>(pcm.data()), dataSize);
    const bool flushed = written == dataSize && file.flush();
    if (!flushed || file.error() != QFileDevice::NoError || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        setError(error, QStringLiteral("WAV: wrote %1 of %2 bytes (disk full?) — %3")
                            .arg(std::max<qint64>(written, 0))
                            .arg(dataSize)
                            .arg(reason));
        return false;
    }
    return true;
}
