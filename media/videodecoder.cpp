#include "media/videodecoder.h"

#include "media/avhandles.h"
#include "media/decoderservices.h"
#include "media/frameconverter.h"
#include "media/hapdecode.h"
#include "media/mediainput.h"
#include "media/mediaprobe.h"
#include "media/reloadgeneration.h"
#include "media/thumbnails.h"
#include "platform/crash/crashhandlers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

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
        for (ConvertWorker &worker : workers) {
            if (worker.thread.joinable())
                worker.thread.join();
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

    int hapWidth = 0; // the stream's picture size, which every HAP frame has
    int hapHeight = 0;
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

// The playhead as one iteration of the decode loop sees it, read once.
struct VideoDecoder::Playhead {
    double target = -1.0; // media time to show; negative while free-running
    double frameDuration = 0.04;
    bool paused = false;
    bool reverse = false;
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
    p = stripReloadGeneration(p);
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
        double playhead = m_ring.clampTime(wanted);
        if (loopOffset > 0.0 && playhead < loopOffset / 2.0)
            playhead += loopOffset;
        const double frameDuration = m_timing.frameDuration.load();
        const bool back = m_timing.backscrub.load();
        // How many frames behind and ahead of the playhead a frame may still be shown.
        const double framesBehind = back ? 8.0 : 1.5;
        const double framesAhead = back ? 1.5 : 12.0;
        if (pts < playhead - framesBehind * frameDuration || pts > playhead + framesAhead * frameDuration)
            return false; // the playhead moved on; this frame would never be shown
        // The playhead went back behind every stored frame (a step back while holding): only a
        // seek back can serve it, which the loop makes once this later frame is given up.
        if (pts > playhead + frameDuration / 2.0 && !m_ring.hasFrameNear(wanted))
            return false;
    }
}

void VideoDecoder::handOffFrame(Opening &opening, AVFrame *frame, double time)
{
    const int w = frame->width > 0 ? frame->width : m_sourceWidth.load();
    const int h = frame->height > 0 ? frame->height : m_sourceHeight.load();
    if (opening.decodeW <= 0 || opening.decodeH <= 0) {
        // The container did not say how large the picture is; the first frame does.
        if (w <= 0 || h <= 0)
            return;
        m_sourceWidth = w;
        m_sourceHeight = h;
        fixDecodeSize(opening, w, h);
    }
    if (!opening.formatSeen || w != opening.lastW || h != opening.lastH || frame->format != opening.lastFormat) {
        if (opening.formatSeen)
            qWarning("[dec] source changed frame format mid-file: %dx%d fmt %d -> %dx%d fmt %d (%s)", opening.lastW,
                     opening.lastH, opening.lastFormat, w, h, frame->format, qUtf8Printable(opening.path));
        opening.formatSeen = true;
        opening.lastW = w;
        opening.lastH = h;
        opening.lastFormat = frame->format;
        const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        m_hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    }

    ConvertStage &stage = opening.stage;
    if (!stage.started && !stage.inlineOnly) {
        try {
            for (int i = 0; i < ConvertStage::kWorkers; ++i)
                stage.workers[i].thread = std::thread([this, &opening, i] { convertLoop(opening, i); });
            stage.started = true;
        } catch (const std::system_error &) {
            stage.started = true; // stop() joins the ones that did start
            stage.stop();
            stage.inlineOnly = true;
        }
    }
    if (stage.inlineOnly) {
        const bool converted = opening.converter.convert(frame, opening.decodeW, opening.decodeH,
                                                         FrameConverter::kBilinear,
                                                         sizedPixels(opening, opening.pixels));
        storeConverted(opening, converted, frame, opening.pixels, time, opening.loopOffset);
        return;
    }
    std::unique_lock lock(stage.mutex);
    ConvertWorker &worker = stage.workers[stage.next];
    stage.changed.wait(lock, [&worker] { return !worker.busy; });
    av_frame_move_ref(worker.frame.get(), frame);
    worker.time = time;
    worker.loopOffset = opening.loopOffset;
    worker.ticket = stage.handedOut++;
    worker.busy = true;
    stage.next = (stage.next + 1) % ConvertStage::kWorkers;
    lock.unlock();
    stage.changed.notify_all();
}

uint8_t *VideoDecoder::sizedPixels(Opening &opening, std::vector<uint8_t> &pixels)
{
    // decodeW / decodeH are fixed before the first hand-off and stay for the opening.
    const size_t needed = size_t(opening.decodeW) * size_t(opening.decodeH) * 4 + 64;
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

void VideoDecoder::convertLoop(Opening &opening, int index)
{
    armCrashStackForThisThread();
    ConvertStage &stage = opening.stage;
    ConvertWorker &worker = stage.workers[index];
    std::unique_lock lock(stage.mutex);
    for (;;) {
        stage.changed.wait(lock, [&] { return worker.busy || stage.quit; });
        if (stage.quit)
            break;
        // The decode thread leaves a busy worker's frame alone.
        lock.unlock();
        const bool converted =
            worker.converter.convert(worker.frame.get(), opening.decodeW, opening.decodeH,
                                     FrameConverter::kBilinear, sizedPixels(opening, worker.pixels));
        lock.lock();
        stage.changed.wait(lock, [&] { return stage.stored == worker.ticket || stage.quit; });
        if (stage.quit)
            break;
        lock.unlock();
        storeConverted(opening, converted, worker.frame.get(), worker.pixels, worker.time, worker.loopOffset);
        av_frame_unref(worker.frame.get());
        lock.lock();
        worker.busy = false;
        ++stage.stored;
        stage.changed.notify_all();
    }
    av_frame_unref(worker.frame.get());
}

void VideoDecoder::storeConverted(Opening &opening, bool converted, const AVFrame *frame, std::vector<uint8_t> &pixels,
                                  double time, double loopOffset)
{
    if (converted) {
        if (opening.converterFailed) {
            opening.converterFailed = false;
            if (m_offline.exchange(false))
                qInfo("[dec] converter works again: %s", qUtf8Printable(opening.path));
        }
        storeWithWait(pixels, opening.decodeW, opening.decodeH, Rgba8, time, loopOffset);
        return;
    }
    if (!opening.converterFailed) {
        opening.converterFailed = true;
        qWarning("[dec] no converter for %dx%d fmt %d -> RGBA: %s", frame->width, frame->height, frame->format,
                 qUtf8Printable(opening.path));
    }
    m_offline = true;
}

void VideoDecoder::decodeLoop()
{
    armCrashStackForThisThread();
    Opening opening;
    if (!opening.packet || !opening.pending || !opening.frame) {
        m_offline = true;
        return;
    }
    const DecoderServices services = decoderServices();

    const QString playback = playbackPathFor(path());
    QByteArray opened = playback.toUtf8();
    if (services.resolvePendingMedia)
        opened = services.resolvePendingMedia(opened);

    // A blocking read gives up as soon as the decoder is stopped. Picture sequences are named
    // with a pattern ("shot%04d.png").
    const AVIOInterruptCB interrupt{&interruptWhenStopped, &m_running};
    int error = 0;
    opening.format = openMediaInput(opened, interrupt, FileNamePattern::Sequence, &error);
    if (!opening.format && opened != playback.toUtf8()) {
        opened = playback.toUtf8();
        opening.format = openMediaInput(opened, interrupt, FileNamePattern::Sequence, &error);
    }
    if (!opening.format) {
        if (m_running)
            qWarning("[dec] cannot open %s (%s) - the layer goes MEDIA OFFLINE",
                     qUtf8Printable(playback), qUtf8Printable(ffmpegErrorText(error)));
        m_offline = true;
        return;
    }
    opening.path = QString::fromUtf8(opened);
    opening.conformKey = playback.toUtf8();
    setPathFromThread(opening.path);
    if (services.holdShareLock)
        opening.shareLock = services.holdShareLock(opened);

    if (!openStream(opening)) {
        m_offline = true;
        return;
    }
    if (opening.hap && (opening.hapWidth <= 0 || opening.hapHeight <= 0)) {
        m_offline = true; // a HAP frame cannot be sized without the stream's picture size
        return;
    }
    decodeFrames(opening);
}

bool VideoDecoder::openStream(Opening &opening)
{
    AVFormatContext *fmt = opening.format.get();
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return false;
    opening.stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (opening.stream < 0)
        return false;
    const AVStream *video = fmt->streams[opening.stream];
    const AVCodecParameters *params = video->codecpar;
    opening.hap = params->codec_id == AV_CODEC_ID_HAP;
    if (!opening.hap && !openCodec(opening, params))
        return false;

    m_sourceWidth = params->width;
    m_sourceHeight = params->height;
    if (opening.hap) {
        opening.hapWidth = params->width;
        opening.hapHeight = params->height;
    }
    readStreamTiming(opening, video);

    if (params->width > 0 && params->height > 0)
        fixDecodeSize(opening, params->width, params->height);
    return true;
}

bool VideoDecoder::openCodec(Opening &opening, const AVCodecParameters *params)
{
    const AVCodec *decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder)
        return false;
    opening.codec.reset(avcodec_alloc_context3(decoder));
    if (!opening.codec || avcodec_parameters_to_context(opening.codec.get(), params) < 0)
        return false;
    const unsigned cpus = std::thread::hardware_concurrency();
    const int threads = cpus == 0 ? 4 : int(cpus);
    const AVCodecDescriptor *desc = avcodec_descriptor_get(params->codec_id);
    const bool intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    const bool slices = (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0;
    const bool frames = (decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
    if (intraOnly && slices) {
        opening.codec->thread_type = FF_THREAD_SLICE;
        opening.codec->thread_count = std::min(threads, 8);
    } else if (frames) {
        opening.codec->thread_type = FF_THREAD_FRAME;
        opening.codec->thread_count = std::min(threads, 4);
    } else if (slices) {
        opening.codec->thread_type = FF_THREAD_SLICE;
        opening.codec->thread_count = std::min(threads, 8);
    }
    if (avcodec_open2(opening.codec.get(), decoder, nullptr) < 0)
        return false;
    // What the codec really runs with: it may turn threading down for a stream.
    const int kind = opening.codec->active_thread_type;
    m_decodeThreadKind = kind == FF_THREAD_FRAME ? 1 : kind == FF_THREAD_SLICE ? 2 : 0;
    m_decodeThreadCount = m_decodeThreadKind.load() != 0 ? std::max(1, opening.codec->thread_count) : 1;
    return true;
}

// Frame rate, time base, duration and stillness, all in show time (conformed footage included).
void VideoDecoder::readStreamTiming(Opening &opening, const AVStream *video)
{
    const AVFormatContext *fmt = opening.format.get();
    AVRational fileRate = video->avg_frame_rate;
    if (fileRate.num == 0)
        fileRate = video->r_frame_rate;
    const bool known = fileRate.num != 0 && fileRate.den != 0;
    const double fileFps = known ? av_q2d(fileRate) : 0.0;
    const double conformFactor = conformFactorFor(opening.conformKey);
    const double fps = (known ? fileFps : (opening.hap ? 30.0 : 25.0)) * conformFactor;
    if (conformFactor != 1.0 && !opening.hap)
        qInfo("[dec] interpret footage: %.3f fps file plays at %.3f fps (x%.4f in time): %s", fileFps, fps,
              1.0 / conformFactor, qUtf8Printable(opening.path));
    // The small allowance keeps a conformed 25.000000000000004 fps at 40 ms.
    opening.periodMs = fps > 1.0 ? int(std::floor(1000.0 / fps + 1e-9)) : 40;
    m_timing.frameDuration = opening.periodMs < 1 ? 0.04 : opening.periodMs / 1000.0;
    opening.tb = double(video->time_base.num) / double(video->time_base.den) / conformFactor;
    if (video->time_base.den == 0)
        opening.tb = 0.0;

    double duration = 0.0;
    if (video->duration > 0 && video->duration != AV_NOPTS_VALUE && opening.tb > 0.0)
        duration = double(video->duration) * opening.tb;
    else if (fmt->duration > 0 && fmt->duration != AV_NOPTS_VALUE)
        duration = double(fmt->duration) / 1000000.0 / conformFactor;
    const QString demuxer = QString::fromUtf8(fmt->iformat ? fmt->iformat->name : "");
    const bool still = video->nb_frames == 1 || demuxer.contains(QLatin1String("image2"))
        || demuxer.contains(QLatin1String("_pipe"));
    m_timing.still = still;
    m_timing.duration = still ? 0.0 : duration;
}

void VideoDecoder::fixDecodeSize(Opening &opening, int w, int h)
{
    const QSize decodeSize = clampDecodeSize(w, h);
    opening.decodeW = decodeSize.width();
    opening.decodeH = decodeSize.height();
    if (decodeSize != QSize(w, h))
        qWarning("[dec] %dx%d is larger than a video card texture can be (%d px a side) - decoded at %dx%d: %s", w,
                 h, kMaxTextureSide, opening.decodeW, opening.decodeH, qUtf8Printable(opening.path));
}

// One loop for both kinds of stream. A codec first hands out the frames it has finished and takes
// the packet it refused; HAP has no codec: each packet of the stream is a frame.
void VideoDecoder::decodeFrames(Opening &opening)
{
    const char *tag = opening.hap ? "[dec/hap]" : "[dec]";
    opening.pacing = Clock::now();
    while (m_running.load()) {
        if (!planIteration(opening))
            continue;
        const Playhead playhead = readPlayhead(opening.target);
        if (!opening.hap && receiveFrame(opening, playhead))
            continue;
        if (holdAheadOfPlayhead(opening, playhead))
            continue;
        if (!opening.hap && resendPendingPacket(opening))
            continue;
        const int read = av_read_frame(opening.format.get(), opening.packet.get());
        if (read == 0 || read == AVERROR_EOF)
            noteReadWorks(opening, tag);
        if (read == AVERROR_EOF) {
            reachEndOfFile(opening, playhead);
            continue;
        }
        if (read == 0) {
            if (opening.hap)
                takeHapPacket(opening, playhead);
            else
                sendPacket(opening);
            continue;
        }
        if (!m_running.load())
            break;
        waitAfterReadError(opening, read, tag);
    }
}

VideoDecoder::Playhead VideoDecoder::readPlayhead(double target) const
{
    Playhead playhead;
    playhead.target = target;
    playhead.paused = m_paused.load();
    playhead.reverse = m_reverse.load();
    playhead.frameDuration = m_timing.frameDuration.load();
    return playhead;
}

// A frame's show time: its timestamp, else one frame after the previous one.
double VideoDecoder::frameTime(const Opening &opening, int64_t timestamp, const Playhead &playhead)
{
    if (timestamp != AV_NOPTS_VALUE)
        return double(timestamp) * opening.tb + opening.loopOffset;
    return isSet(opening.lastPts) ? opening.lastPts + playhead.frameDuration : 0.0;
}

// Frames further behind the target than this will not be shown; they are not converted (HAP: not
// even parsed). Stepping back keeps a longer tail for the next steps.
bool VideoDecoder::wantsFrameAt(double time, const Playhead &playhead) const
{
    const double window = m_timing.backscrub.load() ? 7.0 : 1.5;
    return playhead.target < 0.0 || time > playhead.target - window * playhead.frameDuration;
}

bool VideoDecoder::receiveFrame(Opening &opening, const Playhead &playhead)
{
    if (avcodec_receive_frame(opening.codec.get(), opening.frame.get()) != 0)
        return false;
    AVFrame *frame = opening.frame.get();
    const double time = frameTime(opening, frame->best_effort_timestamp, playhead);
    if (wantsFrameAt(time, playhead))
        handOffFrame(opening, frame, time);
    av_frame_unref(frame);
    noteFrameDone(opening, time, playhead.target);
    return true;
}

// Holding or playing backwards, decoding stops once it is far enough ahead of the playhead.
bool VideoDecoder::holdAheadOfPlayhead(Opening &opening, const Playhead &playhead)
{
    const bool farAhead = (playhead.paused || playhead.reverse) && playhead.target >= 0.0 &&
                          isSet(opening.lastPts) && opening.lastPts > playhead.target + 1.5 * playhead.frameDuration;
    if (!farAhead)
        return false;
    opening.holdAhead();
    sleepMs(5);
    return true;
}

// The packet the codec refused last time goes first; it is kept while the codec still refuses it.
bool VideoDecoder::resendPendingPacket(Opening &opening)
{
    if (!opening.hasPending)
        return false;
    if (avcodec_send_packet(opening.codec.get(), opening.pending.get()) != AVERROR(EAGAIN))
        opening.dropPending();
    return true;
}

void VideoDecoder::sendPacket(Opening &opening)
{
    AVPacket *packet = opening.packet.get();
    if (packet->stream_index == opening.stream) {
        if (avcodec_send_packet(opening.codec.get(), packet) == AVERROR(EAGAIN)) {
            av_packet_move_ref(opening.pending.get(), packet);
            opening.hasPending = true;
        }
    }
    av_packet_unref(packet);
}

void VideoDecoder::takeHapPacket(Opening &opening, const Playhead &playhead)
{
    AVPacket *packet = opening.packet.get();
    if (packet->stream_index != opening.stream) {
        av_packet_unref(packet);
        return;
    }
    const double time = frameTime(opening, packet->pts, playhead);
    if (wantsFrameAt(time, playhead))
        storeHapFrame(opening, packet, time);
    av_packet_unref(packet);
    noteFrameDone(opening, time, playhead.target);
}

// Parses a HAP frame and stores it block-compressed, at the picture size rounded up to whole
// blocks; frames that do not parse count towards MEDIA OFFLINE.
void VideoDecoder::storeHapFrame(Opening &opening, const AVPacket *packet, double time)
{
    int format = Bc1;
    bool unsupported = false;
    int sectionType = 0;
    if (decodeHapFrame(packet->data, size_t(packet->size), opening.pixels, format, opening.hapWidth, opening.hapHeight,
                       &unsupported, &sectionType)) {
        if (opening.hapFailures >= kFailedHapFramesForOffline && m_offline.exchange(false))
            qInfo("[dec/hap] frames read again: %s", qUtf8Printable(opening.path));
        opening.hapFailures = 0;
        const int textureW = (opening.hapWidth + 3) / 4 * 4;
        const int textureH = (opening.hapHeight + 3) / 4 * 4;
        storeWithWait(opening.pixels, textureW, textureH, format, time, opening.loopOffset);
    } else if (unsupported) {
        m_offline = true;
        if (!opening.hapUnsupportedLogged) {
            opening.hapUnsupportedLogged = true;
            qWarning("[dec/hap] unsupported HAP variant (section type 0x%02X) - the layer goes MEDIA "
                     "OFFLINE: %s",
                     unsigned(sectionType) & 0xFFu, qUtf8Printable(opening.path));
        }
    } else if (++opening.hapFailures == kFailedHapFramesForOffline) {
        m_offline = true;
        qWarning("[dec/hap] frames fail to parse (10 in a row) - the layer goes MEDIA OFFLINE: %s",
                 qUtf8Printable(opening.path));
    }
}

// A packet or the end of the file: reads work, so media that had gone are back.
void VideoDecoder::noteReadWorks(Opening &opening, const char *tag)
{
    if (opening.readFailures > 0 && m_offline.load()) {
        m_offline = false;
        qInfo("%s media is back: %s", tag, qUtf8Printable(opening.path));
    }
    opening.readFailures = 0;
}

// The end of the file. A codec first hands out its last frames. Then free-running play starts
// over, a looping file near its end decodes its start ahead as the next pass, and anything else
// has ended until the playhead moves.
void VideoDecoder::reachEndOfFile(Opening &opening, const Playhead &playhead)
{
    // The end is only reached, and looping only decided, with the last frame stored.
    opening.settle();
    if (!opening.hap && !opening.drained) {
        avcodec_send_packet(opening.codec.get(), nullptr); // the codec hands out its last frames
        opening.drained = true;
        return;
    }
    if (playhead.target < 0.0) {
        // Free-running play always loops.
        opening.seekTo(0.0);
        m_timing.endReached = false;
        opening.lastPts = 0.0;
        opening.firstPtsAfterSeek = kUnset;
        opening.lastSeekTarget = kUnset;
        return;
    }
    if (m_timing.duration.load() <= kKnownDuration && opening.lastPts > kKnownDuration)
        m_timing.duration = opening.lastPts + playhead.frameDuration;
    const double duration = m_timing.duration.load();
    if (opening.loopOffset == 0.0 && (m_timing.loop.load() || m_timing.endWrap.load()) && !m_timing.still.load()
        && !playhead.paused && !playhead.reverse && !m_timing.backscrub.load() && duration > kKnownDuration
        && playhead.target > duration / 2.0) {
        // Decode the start ahead as the next pass.
        opening.seekTo(0.0);
        opening.loopOffset = duration;
        m_timing.endReached = false;
        opening.firstPtsAfterSeek = kUnset;
        opening.lastSeekTarget = kUnset;
    } else {
        m_timing.endReached = true;
        sleepMs(10);
    }
}

// A frame of this opening was handled: seek bookkeeping, and pacing while free-running (no
// wanted time), so a free-running file plays at its own rate.
void VideoDecoder::noteFrameDone(Opening &opening, double time, double target)
{
    if (!isSet(opening.firstPtsAfterSeek))
        opening.firstPtsAfterSeek = time;
    if (isSet(opening.lastSeekTarget) && time >= opening.lastSeekTarget)
        opening.lastSeekTarget = kUnset;
    if (target < 0.0) {
        opening.pacing += std::chrono::milliseconds(opening.periodMs);
        const auto now = Clock::now();
        if (opening.pacing < now)
            opening.pacing = now;
        else
            std::this_thread::sleep_until(opening.pacing);
    }
    opening.lastPts = time;
}

// A read that gave no packet: try again soon when FFmpeg only asks to, else count the failure
// (enough in a row mean the file is gone) and back off.
void VideoDecoder::waitAfterReadError(Opening &opening, int read, const char *tag)
{
    if (read == AVERROR(EAGAIN)) {
        sleepMs(2);
        return;
    }
    if (++opening.readFailures >= kFailedReadsForOffline && !m_offline.load()) {
        m_offline = true;
        qWarning("%s MEDIA GONE: %s (%s) - the layer goes MEDIA OFFLINE", tag, qUtf8Printable(opening.path),
                 qUtf8Printable(ffmpegErrorText(read)));
    }
    sleepMs(20);
}

// Before anything is decoded: the targets, the loop pass, idling while a held frame is there,
// backscrub detection and the reseek. False when the iteration is used up (idled or sought).
bool VideoDecoder::planIteration(Opening &opening)
{
    Playhead playhead = readPlayhead(-1.0);
    const double duration = m_timing.duration.load();
    // Holding, stepping back and the next pass of a loop read or rewrite the stored frames below;
    // the frames in conversion must be among them first. Plain forward play goes on without waiting.
    if (playhead.paused || playhead.reverse || m_timing.backscrub.load() || opening.loopOffset > 0.0)
        opening.settle();
    chooseTargets(opening, playhead);
    followLoopPass(opening, playhead);
    if (holdingFrameInRing(opening, playhead)) {
        sleepMs(20);
        opening.pacing = Clock::now();
        return false;
    }
    detectBackscrub(opening, playhead, duration);
    return !reseekIfNeeded(opening, playhead, duration);
}

// The target is the wanted time as a media time (none while free-running; a still's only frame);
// playing backwards decodes from a little before it.
void VideoDecoder::chooseTargets(Opening &opening, Playhead &playhead)
{
    const double wanted = m_timing.wantedTime.load();
    const double target = wanted < 0.0 ? -1.0 : m_timing.still.load() ? 0.0 : m_ring.clampTime(wanted);
    opening.wanted = wanted;
    opening.target = target;
    playhead.target = target;
    opening.decodeTarget = (playhead.reverse && target >= 0.0) ? std::max(target - 2.0 * playhead.frameDuration, 0.0)
                                                         : target;
}

// While the start is decoded ahead as the next pass: once the playhead has wrapped, those frames
// become the current ones; when the loop is off (or play went free or backwards) they are dropped.
void VideoDecoder::followLoopPass(Opening &opening, const Playhead &playhead)
{
    if (opening.loopOffset <= 0.0)
        return;
    const double target = playhead.target;
    if (target >= 0.0 && target < opening.loopOffset / 2.0) {
        m_ring.rewrap(true);
        opening.lastPts -= opening.loopOffset;
        if (isSet(opening.firstPtsAfterSeek))
            opening.firstPtsAfterSeek -= opening.loopOffset;
        opening.loopOffset = 0.0;
        opening.lastSeekTarget = kUnset;
    } else if (target < 0.0 || !(m_timing.loop.load() || m_timing.endWrap.load()) || playhead.reverse) {
        m_ring.rewrap(false);
        opening.loopOffset = 0.0;
        opening.lastPts = kUnset;
        opening.lastSeekTarget = kUnset;
    }
}

// Holding (or playing backwards) with the frame to show, and in reverse the one to decode from,
// already in the ring: nothing to decode.
bool VideoDecoder::holdingFrameInRing(const Opening &opening, const Playhead &playhead)
{
    if (!(playhead.paused || playhead.reverse))
        return false;
    const double wanted = opening.wanted;
    return playhead.target < 0.0
        || (hasFrameNear(wanted)
            && (!playhead.reverse || hasFrameNear(std::max(wanted - 2.0 * playhead.frameDuration, 0.0))));
}

// The playhead steps back while paused (a jump back of more than half the file is a wrap, not a
// step); playing backwards always counts as stepping back.
void VideoDecoder::detectBackscrub(Opening &opening, const Playhead &playhead, double duration)
{
    const double target = playhead.target;
    if (target < 0.0) {
        m_timing.backscrub = false;
        opening.previousTarget = kUnset;
        return;
    }
    if (isSet(opening.previousTarget)) {
        const double previous = opening.previousTarget;
        const bool wrap = duration > kKnownDuration && previous - target > duration / 2.0;
        if (target < previous - playhead.frameDuration / 2.0 && !wrap)
            m_timing.backscrub = playhead.paused;
        if (target > previous + playhead.frameDuration / 2.0 || !playhead.paused)
            m_timing.backscrub = false;
    }
    if (playhead.reverse)
        m_timing.backscrub = true;
    opening.previousTarget = target;
}

// A seek when the playhead went back behind what the ring and the decoder hold, or jumped too far
// ahead to decode through; true when one was made.
bool VideoDecoder::reseekIfNeeded(Opening &opening, const Playhead &playhead, double duration)
{
    const double target = playhead.target;
    if (target < 0.0 || !isSet(opening.lastPts))
        return false;
    const double frameDuration = playhead.frameDuration;
    const double decodeTarget = opening.decodeTarget;
    const double forwardLimit = opening.hap ? 0.5 : 1.0;
    const double guard = opening.hap ? 0.2 : 0.75;
    bool back = opening.lastPts > decodeTarget + frameDuration / 2.0
        && !m_ring.hasFrameAtOrBefore(decodeTarget + frameDuration / 2.0);
    if (back && opening.stage.inFlight()) {
        // A frame still in conversion may be the one at or before the target; storing frames in
        // forward play never evicts the kept frame at or before it, so only this answer can change.
        opening.settle();
        back = !m_ring.hasFrameAtOrBefore(decodeTarget + frameDuration / 2.0);
    }
    const bool far = !isSet(opening.lastSeekTarget) || std::abs(target - opening.lastSeekTarget) > guard;
    const bool mustSeek =
        (back && isSet(opening.firstPtsAfterSeek) && opening.firstPtsAfterSeek > decodeTarget + frameDuration / 2.0)
        || ((back || target > opening.lastPts + forwardLimit + 8.0 * frameDuration) && far);
    if (!mustSeek)
        return false;
    reseek(opening, playhead, back, duration);
    return true;
}

void VideoDecoder::reseek(Opening &opening, const Playhead &playhead, bool back, double duration)
{
    const double target = playhead.target;
    const double frameDuration = playhead.frameDuration;
    const double decodeTarget = opening.decodeTarget;
    const bool backscrub = m_timing.backscrub.load();
    if (decoderDiagLog()) {
        const long reseekCount = m_reseekCount.fetch_add(1) + 1;
        if (reseekCount <= 5 || reseekCount % 50 == 0) {
            if (opening.hap)
                qInfo("[ring] reseek #%ld %s tgt=%.3f lastPts=%.3f (hap%s)", reseekCount, back ? "back" : "fwd",
                      target, opening.lastPts, backscrub ? " backscrub" : "");
            else
                qInfo("[ring] reseek #%ld %s tgt=%.3f lastPts=%.3f%s", reseekCount, back ? "back" : "fwd", target,
                      opening.lastPts, backscrub ? " (backscrub)" : "");
        }
    }
    double preroll = frameDuration;
    if (backscrub) {
        // Land six frames early so the next steps back come from the ring, unless the playhead
        // jumped well before the previous landing.
        if (!(isSet(opening.lastBackscrubSeek) && opening.lastBackscrubSeek > decodeTarget + 3.0 * frameDuration))
            preroll = 6.0 * frameDuration;
        opening.lastBackscrubSeek = decodeTarget;
    } else {
        opening.lastBackscrubSeek = kUnset;
    }
    opening.seekTo(decodeTarget - preroll);
    opening.loopOffset = 0.0;
    m_timing.endReached = false;
    m_ring.pruneOutside(decodeTarget - preroll - 0.5,
                        target + (duration > kKnownDuration ? std::min(duration / 2.0, 3.0) : 3.0));
    opening.firstPtsAfterSeek = kUnset;
    opening.lastSeekTarget = decodeTarget;
    opening.lastPts = decodeTarget;
}
