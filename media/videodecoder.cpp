#include "media/videodecoder.h"

#include "media/avhandles.h"
#include "media/decoderservices.h"
#include "media/frameconverter.h"
#include "media/hapdecode.h"
#include "media/mediaprobe.h"
#include "media/thumbnails.h"
#include "platform/crash/crashhandlers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include <QRegularExpression>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// Marks a time of the decode loop as not set.
constexpr double kUnset = -1e9;
constexpr double kKnownDuration = 0.05;
constexpr int kFailedReadsForOffline = 10;
constexpr int kFailedHapFramesForOffline = 10;

bool isSet(double t)
{
    return t > kUnset / 2.0;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE + 64] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text).left(128);
}

int interruptWhenStopped(void *opaque)
{
    return static_cast<const std::atomic<bool> *>(opaque)->load() ? 0 : 1;
}

// One converter thread and the decoded frame handed to it.
struct ConvertWorker {
    FrameConverter converter;
    std::vector<uint8_t> pixels;
    av::FramePtr frame{av_frame_alloc()};
    double time = 0.0;
    double loopOffset = 0.0;
    long ticket = 0;
    bool busy = false; // a frame is handed over and not yet stored or given up
    std::thread thread;
};

// Frames on their way from the decode thread to the ring. Conversion to Rgba8 costs about as much
// as decoding, so two threads convert in turn while the decode thread goes on; tickets keep the
// stores in decode order.
struct ConvertStage {
    static constexpr int kWorkers = 2;

    std::mutex mutex;
    std::condition_variable changed;
    ConvertWorker workers[kWorkers];
    long handedOut = 0; // tickets given to frames so far
    long stored = 0;    // frames stored or given up so far; the next ticket to store
    int next = 0;       // the worker the next frame goes to
    bool quit = false;
    bool started = false;
    bool inlineOnly = false; // no converter thread could be started: the decode thread converts

    ~ConvertStage() { stop(); }

    // Waits until every frame handed over is stored or given up.
    void settle()
    {
        if (!started)
            return;
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return stored == handedOut; });
    }

    bool inFlight()
    {
        if (!started)
            return false;
        std::lock_guard lock(mutex);
        return stored != handedOut;
    }

    void stop()
    {
        if (!started)
            return;
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        for (ConvertWorker &w : workers) {
            if (w.thread.joinable())
                w.thread.join();
        }
        started = false;
    }
};

} // namespace

// Everything one opening of the file keeps; owned by the decode thread alone.
struct VideoDecoder::Opening {
    av::FormatPtr format;
    av::CodecPtr codec;
    av::PacketPtr packet{av_packet_alloc()};
    av::PacketPtr pending{av_packet_alloc()};
    av::FramePtr frame{av_frame_alloc()};
    std::shared_ptr<void> shareLock;
    QString path;          // the file really opened
    QByteArray conformKey; // the file the reference names, before any pending replacement
    int stream = -1;
    bool hap = false;
    double tb = 0.0;
    int periodMs = 40;
    int decodeW = 0;
    int decodeH = 0;

    FrameConverter converter; // frames are converted here only without converter threads
    std::vector<uint8_t> pixels;
    bool converterFailed = false; // read and written in store order
    bool formatSeen = false;
    int lastW = 0;
    int lastH = 0;
    int lastFormat = -1;

    int hapFailures = 0;
    bool hapUnsupportedLogged = false;

    double lastPts = kUnset;
    double firstPtsAfterSeek = kUnset;
    double lastSeekTarget = kUnset;
    double previousTarget = kUnset;
    double lastBackscrubSeek = kUnset;
    double loopOffset = 0.0;
    bool drained = false;
    bool hasPending = false;
    int readFailures = 0;
    Clock::time_point pacing = Clock::now();

    // Targets of the present iteration.
    double wanted = -1.0;
    double target = -1.0;
    double decodeTarget = -1.0;

    void dropPending()
    {
        av_packet_unref(pending.get());
        hasPending = false;
    }

    // Decoding stops here, ahead of a playhead that moved back while a seek was being decoded
    // through (reverse play, scrubbing back). That seek's target will not be reached, so it must
    // not hold back the seek the playhead now needs: without this a reverse play that outran
    // its last seek waits forever with frames that all lie after the playhead.
    void holdAhead() { lastSeekTarget = kUnset; }

    // Called before anything that reads the ring or starts decoding afresh.
    void settle() { stage.settle(); }

    // Seeks the demuxer to a show time; the codec forgets what it held.
    void seekTo(double seconds)
    {
        settle(); // frames still in conversion belong before the seek, and before any pruning after it
        const int64_t ts = tb > 0.0 ? int64_t(std::max(seconds, 0.0) / tb) : 0;
        av_seek_frame(format.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
        if (codec)
            avcodec_flush_buffers(codec.get());
        dropPending();
        drained = false;
    }

    // Last, so the converter threads stop before the state they use goes.
    ConvertStage stage;
};

VideoDecoder::VideoDecoder()
    : m_ring(m_timing)
{
}

VideoDecoder::~VideoDecoder()
{
    close();
}

void VideoDecoder::open(const QString &path)
{
    if (m_running.load())
        return;
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_pathMutex);
        m_path = path;
    }
    m_running = true;
    // Throws std::system_error to the factory's caller when the thread cannot start.
    m_thread = std::thread([this] { decodeLoop(); });
}

void VideoDecoder::close()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

QString VideoDecoder::path() const
{
    std::lock_guard lock(m_pathMutex);
    return m_path;
}

void VideoDecoder::setPathFromThread(const QString &path)
{
    std::lock_guard lock(m_pathMutex);
    m_path = path;
}

QString VideoDecoder::ringPtsText()
{
    return m_ring.ringPtsText();
}

QString VideoDecoder::playbackPathFor(const QString &reference)
{
    QString p = reference;
    if (p.startsWith(QLatin1String("file:///")))
        p = p.mid(8);
    else if (p.startsWith(QLatin1String("file://")))
        p = p.mid(7);
    const qsizetype tag = p.indexOf(QLatin1String("#g"));
    if (tag >= 0) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (digits.match(p.mid(tag + 2)).hasMatch())
            p.truncate(tag);
    }
#ifndef Q_OS_WIN
    // "file:///home/x.mov" names /home/x.mov here; only drive letters lose the slash.
    if (reference.startsWith(QLatin1String("file:///")) && !(p.size() > 1 && p.at(1) == QLatin1Char(':')))
        p.prepend(QLatin1Char('/'));
#endif
    return p;
}

QSize VideoDecoder::clampDecodeSize(int w, int h)
{
    int outW = w;
    int outH = h;
    ::clampDecodeSize(w, h, &outW, &outH); // the rule the thumbnails follow too
    return {outW, outH};
}

bool VideoDecoder::latestFrameInfo(int &w, int &h, int &seq)
{
    return m_ring.latestInfo(w, h, seq);
}

void VideoDecoder::copyLatestFrame(void *dst, int dstPitch, int w, int h)
{
    m_ring.copyLatest(dst, dstPitch, w, h);
}

bool VideoDecoder::frameInfoAt(double t, int &w, int &h, int &seq)
{
    m_timing.wantedTime = t;
    PickedFrame picked;
    if (!m_ring.pick(t, picked, decoderDiagLog()))
        return false;
    w = picked.width;
    h = picked.height;
    seq = picked.sequence;
    m_pickedFormat = picked.format;
    return true;
}

bool VideoDecoder::copyFrameAt(double t, void *dst, int dstPitch, int w, int h)
{
    m_timing.wantedTime = t;
    return m_ring.copyAt(t, m_pickedFormat.load(), dst, dstPitch, w, h);
}

int VideoDecoder::pixelFormat()
{
    return m_pixelFormat.load();
}

int VideoDecoder::pickedPixelFormat()
{
    return m_pickedFormat.load();
}

bool VideoDecoder::hasAlpha()
{
    return m_hasAlpha.load();
}

void VideoDecoder::outputSize(int &w, int &h)
{
    const int rw = m_requestedWidth.load();
    const int rh = m_requestedHeight.load();
    if (rw > 0 && rh > 0) {
        w = rw;
        h = rh;
        return;
    }
    w = m_sourceWidth.load();
    h = m_sourceHeight.load();
}

void VideoDecoder::setDecodeSize(int w, int h)
{
    m_requestedWidth = std::max(w, 0);
    m_requestedHeight = std::max(h, 0);
}

int VideoDecoder::frameCounter()
{
    return m_frameCounter.load();
}

bool VideoDecoder::isOffline()
{
    return m_offline.load();
}

void VideoDecoder::seek(double t)
{
    m_timing.wantedTime = t;
}

void VideoDecoder::setPaused(bool paused)
{
    m_paused = paused;
}

void VideoDecoder::setTime(double t)
{
    m_timing.wantedTime = t;
}

void VideoDecoder::setLoop(bool loop)
{
    m_timing.loop = loop;
}

void VideoDecoder::setReverse(bool reverse)
{
    m_reverse = reverse;
}

void VideoDecoder::setEndWrap(bool endWrap)
{
    m_timing.endWrap = endWrap;
}

void VideoDecoder::setWarming(bool warming)
{
    m_warming = warming;
}

bool VideoDecoder::isFinished()
{
    return m_timing.endReached.load() && !m_timing.loop.load();
}

bool VideoDecoder::isReadyAt(double t)
{
    return m_ring.isReadyAt(t);
}

double VideoDecoder::duration()
{
    return m_timing.duration.load();
}

double VideoDecoder::frameDuration()
{
    return m_timing.frameDuration.load();
}

bool VideoDecoder::hasFrameNear(double t)
{
    return m_ring.hasFrameNear(t);
}

void VideoDecoder::noteStored(int format)
{
    m_pixelFormat = format;
    m_frameCounter.fetch_add(1);
    countDecodedFrame();
}

bool VideoDecoder::storeWithWait(std::vector<uint8_t> &pixels, int w, int h, int format, double pts,
                                 double loopOffset)
{
    const bool wrapped = loopOffset > 0.0;
    for (;;) {
        if (m_ring.storeFrame(pixels, w, h, format, pts, wrapped)) {
            noteStored(format);
            return true;
        }
        if (!m_running.load())
            return false;
        sleepMs(2);
        const double wanted = m_timing.wantedTime.load();
        if (wanted < 0.0)
            continue;
        double c = m_ring.clampTime(wanted);
        if (loopOffset > 0.0 && c < loopOffset / 2.0)
            c += loopOffset;
        const double fd = m_timing.frameDuration.load();
        const bool back = m_timing.backscrub.load();
        const double k1 = back ? 8.0 : 1.5;
        const double k2 = back ? 1.5 : 12.0;
        if (pts < c - k1 * fd || pts > c + k2 * fd)
            return false; // the playhead moved on; this frame would never be shown
        // The playhead went back behind every stored frame (a step back while holding): only a
        // seek back can serve it, which the loop makes once this later frame is given up.
        if (pts > c + fd / 2.0 && !m_ring.hasFrameNear(wanted))
            return false;
    }
}

void VideoDecoder::handOffFrame(Opening &o, AVFrame *frame, double time)
{
    const int w = frame->width > 0 ? frame->width : m_sourceWidth.load();
    const int h = frame->height > 0 ? frame->height : m_sourceHeight.load();
    if (o.decodeW <= 0 || o.decodeH <= 0) {
        // The container did not say how large the picture is; the first frame does.
        if (w <= 0 || h <= 0)
            return;
        m_sourceWidth = w;
        m_sourceHeight = h;
        fixDecodeSize(o, w, h);
    }
    if (!o.formatSeen || w != o.lastW || h != o.lastH || frame->format != o.lastFormat) {
        if (o.formatSeen)
            qWarning("[dec] source changed frame format mid-file: %dx%d fmt %d -> %dx%d fmt %d (%s)", o.lastW,
                     o.lastH, o.lastFormat, w, h, frame->format, qUtf8Printable(o.path));
        o.formatSeen = true;
        o.lastW = w;
        o.lastH = h;
        o.lastFormat = frame->format;
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        m_hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    }

    ConvertStage &stage = o.stage;
    if (!stage.started && !stage.inlineOnly) {
        try {
            for (int i = 0; i < ConvertStage::kWorkers; ++i)
                stage.workers[i].thread = std::thread([this, &o, i] { convertLoop(o, i); });
            stage.started = true;
        } catch (const std::system_error &) {
            stage.started = true; // stop() joins the ones that did start
            stage.stop();
            stage.inlineOnly = true;
        }
    }
    if (stage.inlineOnly) {
        const bool converted =
            o.converter.convert(frame, o.decodeW, o.decodeH, FrameConverter::kBilinear, sizedPixels(o, o.pixels));
        storeConverted(o, converted, frame, o.pixels, time, o.loopOffset);
        return;
    }
    std::unique_lock lock(stage.mutex);
    ConvertWorker &worker = stage.workers[stage.next];
    stage.changed.wait(lock, [&worker] { return !worker.busy; });
    av_frame_move_ref(worker.frame.get(), frame);
    worker.time = time;
    worker.loopOffset = o.loopOffset;
    worker.ticket = stage.handedOut++;
    worker.busy = true;
    stage.next = (stage.next + 1) % ConvertStage::kWorkers;
    lock.unlock();
    stage.changed.notify_all();
}

uint8_t *VideoDecoder::sizedPixels(Opening &o, std::vector<uint8_t> &pixels)
{
    // decodeW / decodeH are fixed before the first hand-off and stay for the opening.
    const size_t needed = size_t(o.decodeW) * size_t(o.decodeH) * 4 + 64;
    if (pixels.size() < needed) {
        std::vector<uint8_t> fresh;
        fresh.reserve(needed);
#ifdef MADV_HUGEPAGE
        // A picture's worth of 4 KiB page faults costs about as much as converting it; large
        // pages take that off the first frames.
        const uintptr_t page = 2u << 20;
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(fresh.data()) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(fresh.data()) + needed) & ~(page - 1);
        if (end > begin)
            madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
        fresh.resize(needed);
        pixels.swap(fresh);
    }
    return pixels.data();
}

void VideoDecoder::convertLoop(Opening &o, int index)
{
    armCrashStackForThisThread();
    ConvertStage &stage = o.stage;
    ConvertWorker &w = stage.workers[index];
    std::unique_lock lock(stage.mutex);
    for (;;) {
        stage.changed.wait(lock, [&] { return w.busy || stage.quit; });
        if (stage.quit)
            break;
        // The decode thread leaves a busy worker's frame alone.
        lock.unlock();
        const bool converted = w.converter.convert(w.frame.get(), o.decodeW, o.decodeH, FrameConverter::kBilinear,
                                                   sizedPixels(o, w.pixels));
        lock.lock();
        stage.changed.wait(lock, [&] { return stage.stored == w.ticket || stage.quit; });
        if (stage.quit)
            break;
        lock.unlock();
        storeConverted(o, converted, w.frame.get(), w.pixels, w.time, w.loopOffset);
        av_frame_unref(w.frame.get());
        lock.lock();
        w.busy = false;
        ++stage.stored;
        stage.changed.notify_all();
    }
    av_frame_unref(w.frame.get());
}

void VideoDecoder::storeConverted(Opening &o, bool converted, const AVFrame *frame, std::vector<uint8_t> &pixels,
                                  double time, double loopOffset)
{
    if (converted) {
        if (o.converterFailed) {
            o.converterFailed = false;
            if (m_offline.exchange(false))
                qInfo("[dec] converter works again: %s", qUtf8Printable(o.path));
        }
        storeWithWait(pixels, o.decodeW, o.decodeH, Rgba8, time, loopOffset);
        return;
    }
    if (!o.converterFailed) {
        o.converterFailed = true;
        qWarning("[dec] no converter for %dx%d fmt %d -> RGBA: %s", frame->width, frame->height, frame->format,
                 qUtf8Printable(o.path));
    }
    m_offline = true;
}

void VideoDecoder::decodeLoop()
{
    armCrashStackForThisThread();
    Opening o;
    if (!o.packet || !o.pending || !o.frame) {
        m_offline = true;
        return;
    }
    const DecoderServices services = decoderServices();

    const QString playback = playbackPathFor(path());
    QByteArray opened = playback.toUtf8();
    if (services.resolvePendingMedia)
        opened = services.resolvePendingMedia(opened);

    const auto openInput = [this](const QByteArray &file) -> av::FormatPtr {
        AVFormatContext *ctx = avformat_alloc_context();
        if (!ctx)
            return nullptr;
        // A blocking read gives up as soon as the decoder is stopped.
        ctx->interrupt_callback.callback = &interruptWhenStopped;
        ctx->interrupt_callback.opaque = &m_running;
        if (avformat_open_input(&ctx, file.constData(), nullptr, nullptr) < 0)
            return nullptr; // avformat_open_input frees the context on failure
        return av::FormatPtr(ctx);
    };
    o.format = openInput(opened);
    if (!o.format && opened != playback.toUtf8()) {
        opened = playback.toUtf8();
        o.format = openInput(opened);
    }
    if (!o.format) {
        m_offline = true;
        return;
    }
    o.path = QString::fromUtf8(opened);
    o.conformKey = playback.toUtf8();
    setPathFromThread(o.path);
    if (services.holdShareLock)
        o.shareLock = services.holdShareLock(opened);

    if (!openStream(o)) {
        m_offline = true;
        return;
    }
    if (o.hap)
        hapDecodeStep(o);
    else
        codecDecodeStep(o);
}

bool VideoDecoder::openStream(Opening &o)
{
    AVFormatContext *fmt = o.format.get();
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return false;
    o.stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (o.stream < 0)
        return false;
    AVStream *st = fmt->streams[o.stream];
    const AVCodecParameters *par = st->codecpar;
    o.hap = par->codec_id == AV_CODEC_ID_HAP;

    if (!o.hap) {
        const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
        if (!decoder)
            return false;
        o.codec.reset(avcodec_alloc_context3(decoder));
        if (!o.codec || avcodec_parameters_to_context(o.codec.get(), par) < 0)
            return false;
        const unsigned cpus = std::thread::hardware_concurrency();
        const int n = cpus == 0 ? 4 : int(cpus);
        const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
        const bool intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
        const bool slices = (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0;
        const bool frames = (decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
        if (intraOnly && slices) {
            o.codec->thread_type = FF_THREAD_SLICE;
            o.codec->thread_count = std::min(n, 8);
        } else if (frames) {
            o.codec->thread_type = FF_THREAD_FRAME;
            o.codec->thread_count = std::min(n, 4);
        } else if (slices) {
            o.codec->thread_type = FF_THREAD_SLICE;
            o.codec->thread_count = std::min(n, 8);
        }
        if (avcodec_open2(o.codec.get(), decoder, nullptr) < 0)
            return false;
        // What the codec really runs with: it may turn threading down for a stream.
        const int kind = o.codec->active_thread_type;
        m_decodeThreadKind = kind == FF_THREAD_FRAME ? 1 : kind == FF_THREAD_SLICE ? 2 : 0;
        m_decodeThreadCount = m_decodeThreadKind.load() != 0 ? std::max(1, o.codec->thread_count) : 1;
    }

    m_sourceWidth = par->width;
    m_sourceHeight = par->height;

    AVRational r = st->avg_frame_rate;
    if (r.num == 0)
        r = st->r_frame_rate;
    const bool known = r.num != 0 && r.den != 0;
    const double fileRate = known ? av_q2d(r) : 0.0;
    const double k = conformFactorFor(o.conformKey);
    const double rate = (known ? fileRate : (o.hap ? 30.0 : 25.0)) * k;
    if (k != 1.0 && !o.hap)
        qInfo("[dec] interpret footage: %.3f fps file plays at %.3f fps (x%.4f in time): %s", fileRate, rate,
              1.0 / k, qUtf8Printable(o.path));
    // The small allowance keeps a conformed 25.000000000000004 fps at 40 ms.
    o.periodMs = rate > 1.0 ? int(std::floor(1000.0 / rate + 1e-9)) : 40;
    m_timing.frameDuration = o.periodMs < 1 ? 0.04 : o.periodMs / 1000.0;
    o.tb = double(st->time_base.num) / double(st->time_base.den) / k;
    if (st->time_base.den == 0)
        o.tb = 0.0;

    double d = 0.0;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE && o.tb > 0.0)
        d = double(st->duration) * o.tb;
    else if (fmt->duration > 0 && fmt->duration != AV_NOPTS_VALUE)
        d = double(fmt->duration) / 1000000.0 / k;
    const QString demuxer = QString::fromUtf8(fmt->iformat ? fmt->iformat->name : "");
    const bool still = st->nb_frames == 1 || demuxer.contains(QLatin1String("image2"))
        || demuxer.contains(QLatin1String("_pipe"));
    m_timing.still = still;
    m_timing.duration = still ? 0.0 : d;

    if (par->width > 0 && par->height > 0)
        fixDecodeSize(o, par->width, par->height);
    return true;
}

void VideoDecoder::fixDecodeSize(Opening &o, int w, int h)
{
    const QSize decodeSize = clampDecodeSize(w, h);
    o.decodeW = decodeSize.width();
    o.decodeH = decodeSize.height();
    if (decodeSize != QSize(w, h))
        qWarning("[dec] %dx%d is larger than a video card texture can be (%d px a side) - decoded at %dx%d: %s", w,
                 h, kMaxTextureSide, o.decodeW, o.decodeH, qUtf8Printable(o.path));
}

void VideoDecoder::codecDecodeStep(Opening &o)
{
    AVFormatContext *fmt = o.format.get();
    AVCodecContext *codec = o.codec.get();
    const std::chrono::milliseconds period(o.periodMs);
    o.pacing = Clock::now();

    while (m_running.load()) {
        if (!planIteration(o))
            continue;
        const double J = o.target;
        const double fd = m_timing.frameDuration.load();
        const bool paused = m_paused.load();
        const bool reverse = m_reverse.load();

        // 7: a decoded frame.
        const int got = avcodec_receive_frame(codec, o.frame.get());
        if (got == 0) {
            AVFrame *frame = o.frame.get();
            const int64_t ts = frame->best_effort_timestamp;
            const double time = ts != AV_NOPTS_VALUE ? double(ts) * o.tb + o.loopOffset
                                                     : (isSet(o.lastPts) ? o.lastPts + fd : 0.0);
            const double window = m_timing.backscrub.load() ? 7.0 : 1.5;
            if (J < 0.0 || time > J - window * fd)
                handOffFrame(o, frame, time);
            av_frame_unref(frame);
            noteFrameDone(o, time, J, period);
            continue;
        }
        // 8: far enough ahead while holding.
        if ((paused || reverse) && J >= 0.0 && isSet(o.lastPts) && o.lastPts > J + 1.5 * fd) {
            o.holdAhead();
            sleepMs(5);
            continue;
        }
        // 9: the packet the codec refused last time.
        if (o.hasPending) {
            if (avcodec_send_packet(codec, o.pending.get()) != AVERROR(EAGAIN))
                o.dropPending();
            continue;
        }
        // 10: the next packet.
        const int read = av_read_frame(fmt, o.packet.get());
        if (read == 0 || read == AVERROR_EOF) {
            if (o.readFailures > 0 && m_offline.load()) {
                m_offline = false;
                qInfo("[dec] media is back: %s", qUtf8Printable(o.path));
            }
            o.readFailures = 0;
        }
        if (read == AVERROR_EOF) {
            // The end is only reached, and looping only decided, with the last frame stored.
            o.settle();
            if (!o.drained) {
                avcodec_send_packet(codec, nullptr); // the codec hands out its last frames
                o.drained = true;
            } else if (J < 0.0) {
                // Free-running play always loops.
                o.seekTo(0.0);
                m_timing.endReached = false;
                o.drained = false;
                o.lastPts = 0.0;
                o.firstPtsAfterSeek = kUnset;
                o.lastSeekTarget = kUnset;
            } else {
                if (m_timing.duration.load() <= kKnownDuration && o.lastPts > kKnownDuration)
                    m_timing.duration = o.lastPts + fd;
                const double dur = m_timing.duration.load();
                if (o.loopOffset == 0.0 && (m_timing.loop.load() || m_timing.endWrap.load())
                    && !m_timing.still.load() && !paused && !reverse && !m_timing.backscrub.load()
                    && dur > kKnownDuration && J > dur / 2.0) {
                    // Decode the start ahead as the next pass.
                    o.seekTo(0.0);
                    o.loopOffset = dur;
                    m_timing.endReached = false;
                    o.drained = false;
                    o.firstPtsAfterSeek = kUnset;
                    o.lastSeekTarget = kUnset;
                } else {
                    m_timing.endReached = true;
                    sleepMs(10);
                }
            }
            continue;
        }
        if (read == 0) {
            AVPacket *packet = o.packet.get();
            if (packet->stream_index == o.stream) {
                if (avcodec_send_packet(codec, packet) == AVERROR(EAGAIN)) {
                    av_packet_move_ref(o.pending.get(), packet);
                    o.hasPending = true;
                }
            }
            av_packet_unref(packet);
            continue;
        }
        if (!m_running.load())
            break;
        waitAfterReadError(o, read, "[dec]");
    }
}

// A frame of this opening was handled: seek bookkeeping, and pacing while free-running (no
// wanted time), so a free-running file plays at its own rate.
void VideoDecoder::noteFrameDone(Opening &o, double time, double wanted,
                                 std::chrono::milliseconds period)
{
    if (!isSet(o.firstPtsAfterSeek))
        o.firstPtsAfterSeek = time;
    if (isSet(o.lastSeekTarget) && time >= o.lastSeekTarget)
        o.lastSeekTarget = kUnset;
    if (wanted < 0.0) {
        o.pacing += period;
        const auto now = Clock::now();
        if (o.pacing < now)
            o.pacing = now;
        else
            std::this_thread::sleep_until(o.pacing);
    }
    o.lastPts = time;
}

// A read that gave no packet: try again soon when FFmpeg only asks to, else count the failure
// (enough in a row mean the file is gone) and back off.
void VideoDecoder::waitAfterReadError(Opening &o, int read, const char *tag)
{
    if (read == AVERROR(EAGAIN)) {
        sleepMs(2);
        return;
    }
    if (++o.readFailures >= kFailedReadsForOffline && !m_offline.load()) {
        m_offline = true;
        qWarning("%s MEDIA GONE: %s (%s) - the layer goes MEDIA OFFLINE", tag, qUtf8Printable(o.path),
                 qUtf8Printable(ffmpegErrorText(read)));
    }
    sleepMs(20);
}

void VideoDecoder::hapDecodeStep(Opening &o)
{
    AVFormatContext *fmt = o.format.get();
    const std::chrono::milliseconds period(o.periodMs);
    const int srcW = m_sourceWidth.load();
    const int srcH = m_sourceHeight.load();
    const int texW = (srcW + 3) / 4 * 4;
    const int texH = (srcH + 3) / 4 * 4;
    if (srcW <= 0 || srcH <= 0) {
        m_offline = true; // a HAP frame cannot be sized without the stream's picture size
        return;
    }
    o.pacing = Clock::now();

    while (m_running.load()) {
        if (!planIteration(o))
            continue;
        const double J = o.target;
        const double fd = m_timing.frameDuration.load();
        const bool paused = m_paused.load();
        const bool reverse = m_reverse.load();

        if ((paused || reverse) && J >= 0.0 && isSet(o.lastPts) && o.lastPts > J + 1.5 * fd) {
            o.holdAhead();
            sleepMs(5);
            continue;
        }
        const int read = av_read_frame(fmt, o.packet.get());
        if (read == 0 || read == AVERROR_EOF) {
            if (o.readFailures > 0 && m_offline.load()) {
                m_offline = false;
                qInfo("[dec/hap] media is back: %s", qUtf8Printable(o.path));
            }
            o.readFailures = 0;
        }
        if (read == AVERROR_EOF) {
            if (J < 0.0) {
                o.seekTo(0.0);
                m_timing.endReached = false;
                o.lastPts = 0.0;
                o.firstPtsAfterSeek = kUnset;
                o.lastSeekTarget = kUnset;
                continue;
            }
            if (m_timing.duration.load() <= kKnownDuration && o.lastPts > kKnownDuration)
                m_timing.duration = o.lastPts + fd;
            const double dur = m_timing.duration.load();
            if (o.loopOffset == 0.0 && (m_timing.loop.load() || m_timing.endWrap.load()) && !m_timing.still.load()
                && !paused && !reverse && !m_timing.backscrub.load() && dur > kKnownDuration && J > dur / 2.0) {
                o.seekTo(0.0);
                o.loopOffset = dur;
                m_timing.endReached = false;
                o.firstPtsAfterSeek = kUnset;
                o.lastSeekTarget = kUnset;
            } else {
                m_timing.endReached = true;
                sleepMs(10);
            }
            continue;
        }
        if (read == 0) {
            AVPacket *packet = o.packet.get();
            if (packet->stream_index != o.stream) {
                av_packet_unref(packet);
                continue;
            }
            const double time = packet->pts != AV_NOPTS_VALUE ? double(packet->pts) * o.tb + o.loopOffset
                                                               : (isSet(o.lastPts) ? o.lastPts + fd : 0.0);
            const double window = m_timing.backscrub.load() ? 7.0 : 1.5;
            if (J < 0.0 || time > J - window * fd) {
                int format = Bc1;
                bool unsupported = false;
                int sectionType = 0;
                if (decodeHapFrame(packet->data, size_t(packet->size), o.pixels, format, srcW, srcH, &unsupported,
                                   &sectionType)) {
                    if (o.hapFailures >= kFailedHapFramesForOffline && m_offline.exchange(false))
                        qInfo("[dec/hap] frames read again: %s", qUtf8Printable(o.path));
                    o.hapFailures = 0;
                    storeWithWait(o.pixels, texW, texH, format, time, o.loopOffset);
                } else if (unsupported) {
                    m_offline = true;
                    if (!o.hapUnsupportedLogged) {
                        o.hapUnsupportedLogged = true;
                        qWarning("[dec/hap] unsupported HAP variant (section type 0x%02X) - the layer goes MEDIA "
                                 "OFFLINE: %s",
                                 unsigned(sectionType) & 0xFFu, qUtf8Printable(o.path));
                    }
                } else if (++o.hapFailures == kFailedHapFramesForOffline) {
                    m_offline = true;
                    qWarning("[dec/hap] frames fail to parse (10 in a row) - the layer goes MEDIA OFFLINE: %s",
                             qUtf8Printable(o.path));
                }
            }
            av_packet_unref(packet);
            noteFrameDone(o, time, J, period);
            continue;
        }
        if (!m_running.load())
            break;
        waitAfterReadError(o, read, "[dec/hap]");
    }
}

// Steps shared by both loops: targets, loop-pass bookkeeping, idling, backscrub detection and the
// reseek. False when the iteration is used up (idled or sought).
bool VideoDecoder::planIteration(Opening &o)
{
    RingTiming &timing = m_timing;
    FrameRing &ring = m_ring;
    const bool paused = m_paused.load();
    const bool reverse = m_reverse.load();
    const bool hap = o.hap;
    double &lastPts = o.lastPts;
    double &firstPtsAfterSeek = o.firstPtsAfterSeek;
    double &lastSeekTarget = o.lastSeekTarget;
    double &previousTarget = o.previousTarget;
    double &lastBackscrubSeek = o.lastBackscrubSeek;
    double &loopOffset = o.loopOffset;
    const double fd = timing.frameDuration.load();
    const double dur = timing.duration.load();
    // Holding, stepping back and the next pass of a loop read or rewrite the stored frames below;
    // the frames in conversion must be among them first. Plain forward play goes on without waiting.
    if (paused || reverse || timing.backscrub.load() || loopOffset > 0.0)
        o.settle();
    // 1: the target.
    const double I = timing.wantedTime.load();
    const double J = I < 0.0 ? -1.0 : timing.still.load() ? 0.0 : ring.clampTime(I);
    o.wanted = I;
    o.target = J;

    // 2: the next pass of a loop.
    if (loopOffset > 0.0) {
        if (J >= 0.0 && J < loopOffset / 2.0) {
            ring.rewrap(true);
            lastPts -= loopOffset;
            if (isSet(firstPtsAfterSeek))
                firstPtsAfterSeek -= loopOffset;
            loopOffset = 0.0;
            lastSeekTarget = kUnset;
        } else if (J < 0.0 || !(timing.loop.load() || timing.endWrap.load()) || reverse) {
            ring.rewrap(false);
            loopOffset = 0.0;
            lastPts = kUnset;
            lastSeekTarget = kUnset;
        }
    }

    // 3: reverse play decodes a little before the target.
    const double M = (reverse && J >= 0.0) ? std::max(J - 2.0 * fd, 0.0) : J;
    o.decodeTarget = M;

    // 4: idle while holding a frame that is already there.
    if ((paused || reverse)
        && (J < 0.0 || (hasFrameNear(I) && (!reverse || hasFrameNear(std::max(I - 2.0 * fd, 0.0)))))) {
        sleepMs(20);
        o.pacing = Clock::now();
        return false;
    }

    // 5: backward scrubbing.
    if (J < 0.0) {
        timing.backscrub = false;
        previousTarget = kUnset;
    } else {
        if (isSet(previousTarget)) {
            const double E = previousTarget;
            const bool wrap = dur > kKnownDuration && E - J > dur / 2.0;
            if (J < E - fd / 2.0 && !wrap)
                timing.backscrub = paused;
            if (J > E + fd / 2.0 || !paused)
                timing.backscrub = false;
        }
        if (reverse)
            timing.backscrub = true;
        previousTarget = J;
    }

    // 6: the reseek.
    if (J < 0.0 || !isSet(lastPts))
        return true;
    const double forwardLimit = hap ? 0.5 : 1.0;
    const double guard = hap ? 0.2 : 0.75;
    bool back = lastPts > M + fd / 2.0 && !ring.hasFrameAtOrBefore(M + fd / 2.0);
    if (back && o.stage.inFlight()) {
        // A frame still in conversion may be the one at or before the target; storing frames in
        // forward play never evicts the kept frame at or before it, so only this answer can change.
        o.settle();
        back = !ring.hasFrameAtOrBefore(M + fd / 2.0);
    }
    const bool far = !isSet(lastSeekTarget) || std::abs(J - lastSeekTarget) > guard;
    const bool mustSeek = (back && isSet(firstPtsAfterSeek) && firstPtsAfterSeek > M + fd / 2.0)
        || ((back || J > lastPts + forwardLimit + 8.0 * fd) && far);
    if (!mustSeek)
        return true;

    const bool backscrub = timing.backscrub.load();
    if (decoderDiagLog()) {
        const long reseekCount = m_reseekCount.fetch_add(1) + 1;
        if (reseekCount <= 5 || reseekCount % 50 == 0) {
            if (hap)
                qInfo("[ring] reseek #%ld %s tgt=%.3f lastPts=%.3f (hap%s)", reseekCount, back ? "back" : "fwd", J,
                      lastPts, backscrub ? " backscrub" : "");
            else
                qInfo("[ring] reseek #%ld %s tgt=%.3f lastPts=%.3f%s", reseekCount, back ? "back" : "fwd", J, lastPts,
                      backscrub ? " (backscrub)" : "");
        }
    }
    double preroll = fd;
    if (backscrub) {
        // Land six frames early so the next steps back come from the ring, unless the playhead
        // jumped well before the previous landing.
        if (!(isSet(lastBackscrubSeek) && lastBackscrubSeek > M + 3.0 * fd))
            preroll = 6.0 * fd;
        lastBackscrubSeek = M;
    } else {
        lastBackscrubSeek = kUnset;
    }
    o.seekTo(M - preroll);
    loopOffset = 0.0;
    timing.endReached = false;
    ring.pruneOutside(M - preroll - 0.5, J + (dur > kKnownDuration ? std::min(dur / 2.0, 3.0) : 3.0));
    firstPtsAfterSeek = kUnset;
    lastSeekTarget = M;
    lastPts = M;
    return false;
}
