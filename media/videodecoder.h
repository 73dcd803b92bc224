#pragma once

#include "media/framering.h"
#include "media/iframesource.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVStream;

// The frame source of a media file: movies of any codec FFmpeg decodes (converted to Rgba8),
// HAP movies (handed on block-compressed as Bc1 / Bc3 / Bc3YCoCg) and stills. One decode thread
// decodes ahead of the wanted time into an eight-frame ring (two converter threads turn its
// frames to Rgba8 meanwhile, stored in decode order), reseeks on jumps, pre-rolls for
// backward scrubbing and reverse play, pre-decodes the start of a looping file before its end,
// and reports lost media as MEDIA OFFLINE. One decoder serves one holder.
class VideoDecoder : public IFrameSource
{
public:
    VideoDecoder();
    ~VideoDecoder() override;

    // Starts the decode thread on the reference (a path or "file://" URL, optionally with a
    // "#g<digits>" reload tag); does nothing while already running.
    void open(const QString &path);
    // Stops and joins the decode thread.
    void close();

    bool latestFrameInfo(int &w, int &h, int &seq) override;
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override;
    bool frameInfoAt(double t, int &w, int &h, int &seq) override;
    bool copyFrameAt(double t, void *dst, int dstPitch, int w, int h) override;
    int pixelFormat() override;
    int pickedPixelFormat() override;
    bool hasAlpha() override;
    void outputSize(int &w, int &h) override;
    void setDecodeSize(int w, int h) override;
    int frameCounter() override;
    bool isOffline() override;
    void seek(double t) override;
    void setPaused(bool paused) override;
    void setTime(double t) override;
    void setLoop(bool loop) override;
    void setReverse(bool reverse) override;
    void setEndWrap(bool endWrap) override;
    void setWarming(bool warming) override;
    bool isFinished() override;
    bool isReadyAt(double t) override;
    double duration() override;
    double frameDuration() override;
    bool hasFrameNear(double t) override;

    // The reference as received, rewritten by the decode thread to the file it really opened.
    QString path() const;
    bool isStill() const { return m_timing.still.load(); }
    // The codec's threading once it is open: the thread count (1 without codec threads; 0 before
    // the codec opened) and the kind (0 none, 1 frame threads, 2 slice threads).
    int decodeThreadCount() const { return m_decodeThreadCount.load(); }
    int decodeThreadKind() const { return m_decodeThreadKind.load(); }
    bool isBackscrubbing() const { return m_timing.backscrub.load(); }
    bool isRunning() const { return m_running.load(); }
    // Size of the video stream; 0 x 0 before it is known.
    QSize sourceSize() const { return {m_sourceWidth.load(), m_sourceHeight.load()}; }
    // Diagnostics and tests: the ring's frame times, "%.2f " each in slot order.
    QString ringPtsText();

    // The file a reference plays: "file:///" or "file://" cut, a trailing "#g<digits>" cut.
    static QString playbackPathFor(const QString &reference);
    // The size frames are decoded at: the stream's, unless a side exceeds 16384 pixels; then
    // the longer side becomes 16384 and the other keeps the aspect (even, at least 2).
    static QSize clampDecodeSize(int w, int h);
    static constexpr int kMaxTextureSide = 16384;

private:
    struct Opening;
    struct Playhead;
    friend struct Opening;

    void decodeLoop();
    // The decode loop of one opening, for codec and HAP streams alike, and its steps.
    void decodeFrames(Opening &opening);
    Playhead readPlayhead(double target) const;
    static double frameTime(const Opening &opening, int64_t timestamp, const Playhead &playhead);
    bool wantsFrameAt(double time, const Playhead &playhead) const;
    bool receiveFrame(Opening &opening, const Playhead &playhead);
    bool holdAheadOfPlayhead(Opening &opening, const Playhead &playhead);
    bool resendPendingPacket(Opening &opening);
    void sendPacket(Opening &opening);
    void takeHapPacket(Opening &opening, const Playhead &playhead);
    void storeHapFrame(Opening &opening, const AVPacket *packet, double time);
    void noteReadWorks(Opening &opening, const char *tag);
    void reachEndOfFile(Opening &opening, const Playhead &playhead);
    void noteFrameDone(Opening &opening, double time, double target);
    void waitAfterReadError(Opening &opening, int read, const char *tag);
    // What an iteration does before decoding; false when it is used up (idled or sought).
    bool planIteration(Opening &opening);
    void chooseTargets(Opening &opening, Playhead &playhead);
    void followLoopPass(Opening &opening, const Playhead &playhead);
    bool holdingFrameInRing(const Opening &opening, const Playhead &playhead);
    void detectBackscrub(Opening &opening, const Playhead &playhead, double duration);
    bool reseekIfNeeded(Opening &opening, const Playhead &playhead, double duration);
    void reseek(Opening &opening, const Playhead &playhead, bool back, double duration);
    bool openStream(Opening &opening);
    bool openCodec(Opening &opening, const AVCodecParameters *params);
    void readStreamTiming(Opening &opening, const AVStream *video);
    void fixDecodeSize(Opening &opening, int w, int h);
    // Decode thread: notes the frame's size and format, then hands it to the next converter
    // thread (waiting while that one is busy) so decoding goes on while it is converted.
    void handOffFrame(Opening &opening, AVFrame *frame, double time);
    // Converter thread: converts its hand-offs to Rgba8 and stores each when its turn comes.
    void convertLoop(Opening &opening, int index);
    static uint8_t *sizedPixels(Opening &opening, std::vector<uint8_t> &pixels);
    void storeConverted(Opening &opening, bool converted, const AVFrame *frame,
                        std::vector<uint8_t> &pixels, double time, double loopOffset);
    // Stores into the ring, waiting while the ring is full until the frame would no longer be
    // shown; false when the frame was dropped.
    bool storeWithWait(std::vector<uint8_t> &pixels, int w, int h, int format, double pts,
                       double loopOffset);
    void noteStored(int format);
    void setPathFromThread(const QString &path);

    RingTiming m_timing;
    FrameRing m_ring;

    mutable std::mutex m_pathMutex;
    QString m_path;

    std::atomic<int> m_pickedFormat{0};
    std::atomic<int> m_pixelFormat{0};
    std::atomic<int> m_sourceWidth{0};
    std::atomic<int> m_sourceHeight{0};
    std::atomic<int> m_requestedWidth{0};
    std::atomic<int> m_requestedHeight{0};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_frameCounter{0};
    std::atomic<bool> m_offline{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_hasAlpha{false};
    std::atomic<bool> m_reverse{false};
    std::atomic<bool> m_warming{false};
    std::atomic<int> m_decodeThreadCount{0};
    std::atomic<int> m_decodeThreadKind{0};
    std::atomic<long> m_reseekCount{0};

    std::thread m_thread;
};
