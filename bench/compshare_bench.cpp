// Shared-texture costs at 1920x1080 on the process display:
//  1. publishing a frame and opening it on a second device against the same work done by a raw
//     two-context GL program with none of our code (RawTwoContext: fence + flush, then
//     glWaitSync + glCopyImageSubData on the second context; goal: at most 1.1x), and against a
//     plain glCopyImageSubData of the same texture within one context (goal: at most 1.3x);
//  2. the copy bridge moving frames to a device of another share group against glReadPixels +
//     glTexSubImage2D of the same textures within one context (goal: at least 50 % of its
//     throughput).
// Every frame measured is drawn into a ring texture first, as the program's producers do. On a
// software rasteriser the GPU's memory is the CPU's: a texture copied over and over without being
// drawn stays in the CPU caches, which a ring of four freshly drawn frames cannot. Those cache-hot
// figures are printed as well, but the goals compare like with like. There, a consumer's copy of
// a frame that another core has just written costs more than the same copy in the producer's
// context, more or less with the cores the two threads land on: the raw two-context program
// pays it too, which makes it the baseline of our path on this rasteriser; the plain copy is the
// figure for GPUs, whose memory is not the CPU's caches.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "bench/rawtwocontext.h"
#include "gpu/compshare.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warmUp = 10;
constexpr int frames = 1000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

GfxDevicePtr makeDevice(const GfxDisplayPtr &display)
{
    GfxDevicePtr device;
    if (!display || gfxFailed(GfxDevice::create(display, {}, nullptr, 0, &device)))
        return {};
    return device;
}

GfxTexturePtr makeTexture(const GfxDevicePtr &device, GfxBindFlags bind)
{
    GfxTextureDesc d;
    d.width = width;
    d.height = height;
    d.format = GfxFormat::RGBA8Unorm;
    d.bindFlags = bind;
    std::vector<unsigned char> pixels(size_t(width) * height * 4, 0x7f);
    const GfxSubresourceData initial{pixels.data(), width * 4, 0};
    GfxTexturePtr t;
    device->createTexture2D(d, &initial, &t);
    return t;
}

// Draws frame i into `texture` on the current context and waits for it: a clear to a colour that
// changes every frame, so each frame is freshly written memory.
void drawFrame(const GfxTexturePtr &texture, int i)
{
    const unsigned char colour[4] = {static_cast<unsigned char>(i), 0x40, 0x80, 0xff};
    glClearTexImage(texture->glName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    glFinish();
}

void copyWhole(const GfxTexturePtr &src, const GfxTexturePtr &dst)
{
    glCopyImageSubData(src->glName(), GL_TEXTURE_2D, 0, 0, 0, 0, dst->glName(), GL_TEXTURE_2D, 0, 0,
                       0, 0, width, height, 1);
}

// ms per frame of `transfer`(source, destination) within one context from one texture that is
// never drawn: the cache-hot figure.
template <typename Transfer>
double onUnchangedTexture(const GfxDevicePtr &device, const Transfer &transfer)
{
    const GfxTexturePtr src = makeTexture(device, GfxBindShaderResource | GfxBindRenderTarget);
    const GfxTexturePtr dst = makeTexture(device, GfxBindShaderResource);
    device->makeCurrent();
    Clock::time_point start;
    for (int i = 0; i < warmUp + frames; ++i) {
        if (i == warmUp)
            start = Clock::now();
        transfer(src, dst);
        glFinish();
    }
    return msSince(start) / frames;
}

// ms per frame of `transfer`(ring texture, destination) within the producer's own context, on
// the textures of a slot's ring: each frame is drawn into the texture beginWrite hands out (not
// timed), transferred (timed), then published so the next frame uses the next ring texture.
template <typename Transfer>
double onPublishedFrames(const GfxDevicePtr &producer, const Transfer &transfer)
{
    const QByteArray slot = "bench|baseline";
    CompShare &share = CompShare::instance();
    const GfxTexturePtr dst = makeTexture(producer, GfxBindShaderResource);
    double ms = 0;
    for (int i = 0; i < warmUp + frames; ++i) {
        const GfxTexturePtr target =
            share.beginWrite(slot, producer, producer->immediateContext(), width, height);
        if (!target)
            return -1;
        producer->makeCurrent();
        drawFrame(target, i);
        const Clock::time_point t = Clock::now();
        transfer(target, dst);
        glFinish();
        if (i >= warmUp)
            ms += msSince(t);
        share.publish(slot, producer);
    }
    share.remove(slot);
    return ms / frames;
}

struct CopyAndShare
{
    double plainMs = -1;      // glCopyImageSubData within the producer's context, per frame
    double sharedMs = -1;     // publish + openShared on a second device, both sides' work
    double publishMs = -1;    // of which the producer's publish
    double rawMs = -1;        // the raw two-context program, both sides' work, per frame
    double rawPublishMs = -1; // of which the producer's fence and flush
};

enum class Way { PlainCopy, Ours, Raw };

// Frames 0, 3, 6... are plain copies; of the other two of each three, ours comes first in even
// threes and the raw program first in odd ones, so neither always follows the plain copy.
Way wayOf(int frame)
{
    const int place = frame % 3;
    if (place == 0)
        return Way::PlainCopy;
    const bool oursFirst = (frame / 3) % 2 == 0;
    return (place == 1) == oursFirst ? Way::Ours : Way::Raw;
}

// Gets freshly drawn frames into a second texture in three ways, frame by frame in turn (wayOf)
// so that all three meet the same machine and the same two threads: a plain copy with
// glCopyImageSubData within the producer's context; our path, published and opened by a consumer
// device on a thread of its own (publish timed on the producer; openShared with its wait, copy
// and signal, and a finish, timed on the consumer); the raw two-context program, whose producer
// and consumer contexts are made current on the same two threads (fence and flush timed on the
// producer; wait, copy, fence, flush and finish timed on the consumer). Every frame is drawn
// first and the draw is not timed, nor the hand-over between the threads, nor making a context
// current.
CopyAndShare copyAndShare(const GfxDevicePtr &producer, RawTwoContext &raw)
{
    const QByteArray slot = "bench|publish";
    CompShare &share = CompShare::instance();
    const GfxTexturePtr dst = makeTexture(producer, GfxBindShaderResource);
    constexpr int warmFrames = 12; // whole turns of six frames, so that each way times `frames`
    const int total = warmFrames + 3 * frames;
    std::atomic<int> produced{-1};
    std::atomic<int> consumed{-1};
    int opened = 0;
    int rawCopied = 0;
    double openMs = 0;
    double rawCopyMs = 0;
    std::thread consumerThread([&] {
        const GfxDevicePtr consumer = makeDevice(producer->display());
        for (int i = 0; i < total; ++i) {
            const Way way = wayOf(i);
            if (way == Way::PlainCopy)
                continue;
            while (produced.load(std::memory_order_acquire) < i)
                std::this_thread::yield();
            if (way == Way::Ours) {
                if (consumer && consumer->makeCurrent()) {
                    const Clock::time_point t = Clock::now();
                    int w = 0;
                    int h = 0;
                    if (share.openShared(slot, consumer, consumer->immediateContext(), &w, &h)) {
                        consumer->immediateContext()->finish();
                        ++opened;
                    }
                    if (i >= warmFrames)
                        openMs += msSince(t);
                }
            } else if (raw.makeConsumerCurrent()) {
                const Clock::time_point t = Clock::now();
                if (raw.copyLatest())
                    ++rawCopied;
                if (i >= warmFrames)
                    rawCopyMs += msSince(t);
            }
            consumed.store(i, std::memory_order_release);
        }
        raw.release();
        if (consumer)
            share.releaseConsumer(consumer);
    });
    double copyMs = 0;
    double publishMs = 0;
    double rawPublishMs = 0;
    bool drawn = true;
    for (int i = 0; i < total && drawn; ++i) {
        const Way way = wayOf(i);
        if (way == Way::Raw) {
            drawn = raw.makeProducerCurrent();
            if (drawn)
                raw.draw(i);
            const Clock::time_point t = Clock::now();
            if (drawn)
                raw.publish();
            if (i >= warmFrames)
                rawPublishMs += msSince(t);
        } else {
            producer->makeCurrent();
            const GfxTexturePtr target =
                share.beginWrite(slot, producer, producer->immediateContext(), width, height);
            drawn = target != nullptr;
            if (drawn)
                drawFrame(target, i);
            const Clock::time_point t = Clock::now();
            if (way == Way::PlainCopy) {
                if (drawn) {
                    copyWhole(target, dst);
                    glFinish();
                }
                if (i >= warmFrames)
                    copyMs += msSince(t);
                share.publish(slot, producer);
                continue;
            }
            share.publish(slot, producer);
            if (i >= warmFrames)
                publishMs += msSince(t);
        }
        produced.store(i, std::memory_order_release);
        while (consumed.load(std::memory_order_acquire) < i)
            std::this_thread::yield();
    }
    raw.release();
    produced.store(total); // a failed draw must not leave the consumer waiting
    consumerThread.join();
    share.remove(slot);
    const int perWay = total / 3;
    if (!drawn || opened != perWay || rawCopied != perWay)
        return {};
    return {copyMs / frames, (publishMs + openMs) / frames, publishMs / frames,
            (rawPublishMs + rawCopyMs) / frames, rawPublishMs / frames};
}

// ms per frame of glReadPixels into memory and glTexSubImage2D of it, in one context, on the
// frames of a slot's ring (`published`) or from one texture that is never drawn (cache-hot).
double readAndUpload(const GfxDevicePtr &device, bool published)
{
    device->makeCurrent();
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    const auto transfer = [&](const GfxTexturePtr &src, const GfxTexturePtr &dst) {
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, src->glName(), 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTextureSubImage2D(dst->glName(), 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels.data());
    };
    const double ms =
        published ? onPublishedFrames(device, transfer) : onUnchangedTexture(device, transfer);
    device->makeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return ms;
}

// ms per frame that reached a reader of another share group through the bridge, with the
// producer (publish and the bridge step) and the reader (openShared with its upload) each on its
// own thread, working at the same time as they do in the program; and the frames that arrived.
// The producer draws each frame before publishing it; its drawing time is not counted.
// The producer keeps at most one CPU frame ahead of the reader, as a real one that renders
// between publishes does (one that only publishes would take the slot's lock back at once, and
// frames the reader did not take count as lost).
double bridge(const GfxDevicePtr &producer, const GfxDisplayPtr &otherDisplay, int *arrived)
{
    const QByteArray slot = "bench|bridge";
    CompShare &share = CompShare::instance();
    std::atomic<bool> readerReady{false};
    std::atomic<bool> producing{true};
    std::atomic<bool> timing{false};
    std::atomic<int> delivered{0};
    std::atomic<quint64> uploaded{0};
    std::thread readerThread([&] {
        const GfxDevicePtr reader = makeDevice(otherDisplay);
        readerReady = true;
        quint64 lastSequence = 0;
        while (reader && producing.load()) {
            int w = 0;
            int h = 0;
            const quint64 sequence = share.cpuFrameSequence(slot);
            if (sequence == lastSequence && lastSequence != 0) {
                std::this_thread::yield();
                continue;
            }
            if (share.openShared(slot, reader, reader->immediateContext(), &w, &h)) {
                reader->immediateContext()->flush();
                if (timing.load())
                    ++delivered;
            }
            lastSequence = sequence;
            uploaded = sequence;
        }
        if (reader) {
            reader->immediateContext()->finish();
            share.releaseConsumer(reader);
        }
    });
    while (!readerReady.load())
        std::this_thread::yield();
    double drawMs = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < warmUp + frames; ++i) {
        if (i == warmUp) {
            start = Clock::now();
            timing = true;
        }
        const auto until = Clock::now() + std::chrono::milliseconds(20);
        while (uploaded.load() + 1 < share.cpuFrameSequence(slot) && Clock::now() < until)
            std::this_thread::yield();
        const GfxTexturePtr target =
            share.beginWrite(slot, producer, producer->immediateContext(), width, height);
        if (target) {
            producer->makeCurrent();
            const Clock::time_point drawn = Clock::now();
            drawFrame(target, i);
            if (i >= warmUp)
                drawMs += msSince(drawn);
        }
        share.publish(slot, producer);
    }
    // The last frames are still on their way: give the reader the time one more publish takes.
    producer->immediateContext()->finish();
    producing = false;
    readerThread.join();
    const double ms = msSince(start) - drawMs;
    share.remove(slot);
    *arrived = delivered.load();
    return ms / std::max(1, *arrived);
}

// Other work on the machine shows up as slow rounds: each figure is the best of five, and the
// figures compared are measured in turns, round by round, so a busy spell slows both alike.
constexpr int rounds = 5;

struct Best
{
    double ms = -1;
    void take(double value)
    {
        if (value > 0 && (ms < 0 || value < ms))
            ms = value;
    }
};

template <typename... Fn> void inTurns(Fn &&...measure)
{
    for (int round = 0; round < rounds; ++round)
        (measure(), ...);
}

} // namespace

int main()
{
    const GfxDisplayPtr display = GfxDisplay::instance();
    static GfxDisplayPtr *other = new GfxDisplayPtr(GfxDisplay::openSeparate(nullptr));
    const GfxDevicePtr producer = makeDevice(display);
    if (!producer || !*other) {
        std::printf("no devices - nothing measured\n");
        return 1;
    }

    RawTwoContext raw(width, height);
    if (!raw.isValid()) {
        std::printf("no raw two-context baseline - nothing measured\n");
        return 1;
    }

    Best copy;
    Best hotCopy;
    Best share;
    Best rawShare;
    double publishMs = -1;
    double rawPublishMs = -1;
    // Both ways meet the same frames of a round, so each round's own ratio is printed as well.
    double lowestRatio = -1;
    double highestRatio = -1;
    inTurns(
        [&] {
            const CopyAndShare measured = copyAndShare(producer, raw);
            copy.take(measured.plainMs);
            share.take(measured.sharedMs);
            if (share.ms == measured.sharedMs)
                publishMs = measured.publishMs;
            rawShare.take(measured.rawMs);
            if (rawShare.ms == measured.rawMs)
                rawPublishMs = measured.rawPublishMs;
            if (measured.sharedMs > 0 && measured.rawMs > 0) {
                const double ratio = measured.sharedMs / measured.rawMs;
                lowestRatio = lowestRatio < 0 ? ratio : std::min(lowestRatio, ratio);
                highestRatio = std::max(highestRatio, ratio);
            }
        },
        [&] { hotCopy.take(onUnchangedTexture(producer, copyWhole)); });
    const double copyMs = copy.ms;
    const double hotCopyMs = hotCopy.ms;
    const double shareMs = share.ms;
    const double rawMs = rawShare.ms;
    std::printf("1920x1080 publish + openShared on a second device (both sides' work): %.3f ms "
                "per frame (publish %.3f ms)\n",
                shareMs, publishMs);
    std::printf("1920x1080 raw two-context program, fence + flush, then glWaitSync + "
                "glCopyImageSubData + fence + flush on the second context (both sides' work): "
                "%.3f ms per frame (fence + flush %.3f ms)\n",
                rawMs, rawPublishMs);
    std::printf("ratio ours / raw two-context: %.2fx (goal <= 1.10x) %s; round by round %.2fx to "
                "%.2fx\n",
                shareMs / rawMs,
                shareMs > 0 && rawMs > 0 && shareMs / rawMs <= 1.1 ? "ok" : "MISSED", lowestRatio,
                highestRatio);
    std::printf("1920x1080 glCopyImageSubData of the published texture in one context: %.3f ms "
                "per frame (of one texture never drawn, cache-hot: %.3f ms)\n",
                copyMs, hotCopyMs);
    std::printf("ratio ours / plain copy, the figure for GPUs: %.2fx (goal <= 1.30x) %s; against "
                "the cache-hot copy: %.2fx\n",
                shareMs / copyMs,
                shareMs > 0 && copyMs > 0 && shareMs / copyMs <= 1.3 ? "ok" : "MISSED",
                shareMs / hotCopyMs);

    Best read;
    Best hotRead;
    Best bridged;
    int arrived = 0;
    inTurns([&] { read.take(readAndUpload(producer, true)); },
            [&] { hotRead.take(readAndUpload(producer, false)); },
            [&] {
                int delivered = 0;
                bridged.take(bridge(producer, *other, &delivered));
                arrived = std::max(arrived, delivered);
            });
    const double readMs = read.ms;
    const double hotReadMs = hotRead.ms;
    const double bridgeMs = bridged.ms;
    std::printf("1920x1080 glReadPixels + glTexSubImage2D of the published texture in one "
                "context: %.3f ms per frame (cache-hot: %.3f ms)\n",
                readMs, hotReadMs);
    std::printf("1920x1080 copy bridge to another share group: %.3f ms per delivered frame "
                "(best round: %d of %d publishes delivered)\n",
                bridgeMs, arrived, frames);
    const double throughput = bridgeMs > 0 ? readMs / bridgeMs : 0;
    std::printf("bridge throughput / readback+upload throughput: %.0f %% (goal >= 50 %%) %s; "
                "against the cache-hot one: %.0f %%\n",
                throughput * 100, throughput >= 0.5 ? "ok" : "MISSED",
                bridgeMs > 0 ? hotReadMs / bridgeMs * 100 : 0.0);
    return 0;
}
