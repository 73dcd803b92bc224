#include "bake/bakerenderloop.h"

#include "bake/bakeaudio.h"
#include "bake/bakeencoder.h"
#include "bake/bakejob.h"
#include "engine/deckrender.h"
#include "engine/renderthread.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "gpu/devicechoice.h"
#include "gpu/zmvramtracker.h"
#include "media/iframesource.h"
#include "platform/crash/crashhandlers.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// The bake's textures are booked with the compositor's own.
constexpr const char *textureTag = "compositorengine.cpp";

using Clock = std::chrono::steady_clock;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The render texture (drawn into, then copied) and its staging twin (read by the CPU).
struct BakeTargets {
    DeckTarget render;
    GfxTexturePtr staging;
};

bool makeTargets(EngineState &state, int w, int h, BakeTargets &t)
{
    GfxTextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.usage = GfxUsage::Default;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    GfxDevice *device = state.session.device.get();
    if (gfxFailed(createTrackedTexture(textureTag, __LINE__, device, &desc, nullptr,
                                       &t.render.texture)) ||
        !t.render.texture)
        return false;
    if (gfxFailed(device->createRenderTargetView(t.render.texture, &t.render.renderView)) ||
        gfxFailed(device->createShaderResourceView(t.render.texture, &t.render.shaderView)))
        return false;
    t.render.width = w;
    t.render.height = h;
    GfxTextureDesc stagingDesc = desc;
    stagingDesc.usage = GfxUsage::Staging;
    stagingDesc.bindFlags = {};
    stagingDesc.cpuAccessFlags = GfxCpuAccessRead;
    return gfxSucceeded(
               createTrackedTexture(textureTag, __LINE__, device, &stagingDesc, nullptr, &t.staging)) &&
           t.staging;
}

// Takes the next queued frame, waiting while the queue is empty; false once cancelled.
bool takeFrame(BakeJob &job, BakeFrame &out)
{
    for (;;) {
        {
            QMutexLocker lock(&job.queueMutex);
            if (!job.queue.empty()) {
                out = std::move(job.queue.front());
                job.queue.pop_front();
                return true;
            }
        }
        if (job.cancel.load())
            return false;
        sleepMs(2);
    }
}

// A random-time layer of a file whose length is not known yet cannot place its source time.
bool holdsFirstFrameWait(const LayerState &layer)
{
    if (!layer.source || !(layer.randSegFrames > 0.0) || layer.source->isLive() ||
        layer.source->duration() > 0.0)
        return false;
    int w = 0, h = 0, seq = 0;
    return !layer.source->latestFrameInfo(w, h, seq);
}

bool anyLayerAwaitingFirstFrame(const QList<LayerState> &layers)
{
    for (const LayerState &layer : layers)
        if (holdsFirstFrameWait(layer))
            return true;
    return false;
}

bool layerReady(const LayerState &layer)
{
    IFrameSource *s = layer.source;
    if (layer.randSegFrames > 0.0 || layer.speed < 0.0)
        return s->hasFrameNear(layer.sourceTime);
    return s->isReadyAt(layer.sourceTime);
}

// Media catch up with the frame's source times within one deadline for all layers; a source
// that does not make it is drawn with the frame it has.
void catchUp(BakeJob &job, const QList<LayerState> &layers, int n)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(n == 0 ? 8 : 3);
    for (const LayerState &layer : layers) {
        if (!layer.source || layer.sourceTime < 0.0)
            continue;
        while (!layerReady(layer) && !job.cancel.load() && Clock::now() < deadline)
            sleepMs(1);
        if (!layerReady(layer))
            qWarning("[bake] frame %d: decoder did not keep up (t=%.3f) - taking the nearest", n,
                     layer.sourceTime);
    }
}

// Straight alpha for the HAP Alpha encoder, which stores colour and alpha separately.
void unpremultiply(const uchar *src, qsizetype pitch, int w, int h, QByteArray &out)
{
    out.resize(qsizetype(w) * 4 * h);
    auto *dst = reinterpret_cast<uchar *>(out.data());
    for (int y = 0; y < h; ++y) {
        const uchar *s = src + y * pitch;
        uchar *d = dst + qsizetype(y) * w * 4;
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            const unsigned a = s[3];
            if (a == 255) {
                std::memcpy(d, s, 4);
            } else if (a == 0) {
                std::memset(d, 0, 4);
            } else {
                for (int c = 0; c < 3; ++c)
                    d[c] = uchar(std::min(255u, (s[c] * 255u + a / 2) / a));
                d[3] = uchar(a);
            }
        }
    }
}

quint64 frameDigest(const uchar *data, qsizetype pitch, int w, int h)
{
    quint64 digest = 0x14650FB0739D0383ULL;
    for (int y = 0; y < h; ++y) {
        const uchar *row = data + y * pitch;
        for (qsizetype i = 0; i < qsizetype(w) * 4; ++i) {
            digest ^= row[i];
            digest *= 0x100000001B3ULL;
        }
    }
    return digest;
}

QByteArray packedRows(const uchar *data, qsizetype pitch, int w, int h)
{
    QByteArray out(qsizetype(w) * 4 * h, Qt::Uninitialized);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + qsizetype(y) * w * 4, data + y * pitch, size_t(w) * 4);
    return out;
}

void verifyFrame(BakeJob &job, int n, const uchar *data, qsizetype pitch)
{
    job.frameHashes.push_back(frameDigest(data, pitch, job.w, job.h));
    if (job.captureFrames.count(n))
        job.capturedFrames[n] = packedRows(data, pitch, job.w, job.h);
    if (!job.dumpDir.isEmpty()) {
        const QImage image(data, job.w, job.h, int(pitch), QImage::Format_RGBA8888);
        image.save(QStringLiteral("%1/frame_%2.png").arg(job.dumpDir).arg(n, 4, 10, QLatin1Char('0')));
    }
}

// What the bake thread owns for one bake; the job is what it shares with the interface thread.
struct BakeSession {
    // The engine is large, so it lives on the heap.
    std::unique_ptr<EngineState> engine = std::make_unique<EngineState>();
    EngineState &state = *engine;
    DeckRuntime deck;
    BakeTargets targets;
    // Keeps the device until the bake thread ends, past the engine's shutdown.
    GfxDevicePtr device;
    QString tempWav;     // the mixed sound until it is muxed or moved; empty without sound
    std::unique_ptr<BakeEncoder> encoder;
    QByteArray straight; // the un-premultiplied frame for "hap_alpha"
    int width = 0;
    int height = 0;
    bool straightAlpha = false;
};

// Gives back every source, the textures and the engine's session, then tells the job.
void releaseLayerSources(BakeSession &s, BakeJob &job, bool ok)
{
    for (LayerState &layer : s.deck.layers) {
        if (layer.source)
            SourceBinding::queueSourceRelease(s.state, layer.source, true,
                                              QString::fromUtf8(layer.sourceKey));
        layer.source = nullptr;
    }
    s.deck.layers.clear();
    s.targets.render.reset();
    s.targets.staging.reset();
    RenderThread::shutdownEngineSession(s.state, false);
    job.ok.store(ok);
    job.done.store(true);
}

void removeFile(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Keeps or removes the encoder's files and the sound after the frames.
void settleFiles(BakeJob &job, bool &ok, QString &tempWav)
{
    const bool cancelled = job.cancel.load();
    if (job.pieces.empty()) {
        removeFile(tempWav);
        if (cancelled)
            removeFile(job.outPath);
        return;
    }
    if (!ok || tempWav.isEmpty()) {
        removeFile(tempWav);
        if (!ok) {
            for (const BakePiece &piece : job.pieces)
                removeFile(piece.path);
            removeFile(job.draftPath);
        }
        return;
    }
    QFile::remove(job.wavPath);
    if (!QFile::rename(tempWav, job.wavPath)) {
        job.setError(QStringLiteral("the sound could not be kept as ") + job.wavPath);
        removeFile(tempWav);
    }
}

// A private compositor on a device of its own, with its source-release thread running.
bool startEngine(BakeJob &job, BakeSession &s)
{
    EngineState &state = s.state;
    RenderSession &session = state.session;
    const GfxFeatureLevel levels[2] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr &device = s.device;
    GfxContext *context = nullptr;
    const GfxResult r =
        createDeviceOnChosenAdapter(GfxDeviceBgraSupport, levels, 2, &device, nullptr, &context);
    session.device = device;
    session.context = context;
    if (gfxFailed(r) || !device || !context || !session.draw.load(device.get())) {
        job.setError(QStringLiteral("bake: D3D init failed"));
        RenderThread::shutdownEngineSession(state, false);
        job.done.store(true);
        return false;
    }
    session.effects.load(device.get());
    // A baked frame shows its titles: its first draw waits for their background render.
    session.titles.setFirstDrawWaitMs(-1);
    state.releases.alive.store(true);
    state.releases.thread = std::thread([&state] {
        armCrashStackForThisThread();
        SourceBinding::sourceReleaseLoop(state);
    });
    return true;
}

// Stage 0: the sound is mixed before the first frame; a failed mix leaves the bake silent.
void mixSound(BakeJob &job, BakeSession &s)
{
    if (job.verifyOnly || job.audioJobs.isEmpty() || job.cancel.load() ||
        !(job.pieces.empty() || !job.wavPath.isEmpty()))
        return;
    job.stage.store(0);
    s.tempWav = (job.pieces.empty() ? job.outPath : job.wavPath) + QStringLiteral(".tmp.wav");
    const double seconds = job.fps > 0 ? job.totalFrames / job.fps : job.lenSec;
    QString error;
    if (!mixBakeAudio(job.audioJobs, seconds, job.fps, s.tempWav, &error, &job.cancel)) {
        qWarning("[bake] audio mix failed: %s - continuing WITHOUT sound", qUtf8Printable(error));
        job.setError(error);
        QFile::remove(s.tempWav);
        s.tempWav.clear();
    }
}

// Stage 1 begins with the encoder (none in verification mode).
bool startEncoder(BakeJob &job, BakeSession &s)
{
    job.stage.store(1);
    if (job.verifyOnly)
        return true;
    s.encoder = std::make_unique<BakeEncoder>();
    if (s.encoder->start(job.encoderPath, BakeEncoder::bakeArguments(job, s.tempWav)))
        return true;
    job.setError(QStringLiteral("bake: ffmpeg did not start (") + job.encoderPath +
                 QLatin1Char(')'));
    removeFile(s.tempWav);
    releaseLayerSources(s, job, false);
    return false;
}

// Binds the frame's layers; a random-time layer of a file of unknown length waits up to 8 s for
// its first frame, then the layers are bound again with the lengths now known.
void bindFrame(BakeJob &job, BakeSession &s, BakeFrame &frame, int n)
{
    DeckCommand cmd;
    cmd.setBlock(std::move(frame.packed), std::move(frame.srcs), std::move(frame.fx));
    cmd.playhead = n / job.fps;
    cmd.playing = false;
    cmd.deckLen = 0.0;
    cmd.loopEnd = false;
    SourceBinding::bindDeckSources(s.state, s.deck, cmd, "bake");

    if (anyLayerAwaitingFirstFrame(s.deck.layers)) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(8);
        while (anyLayerAwaitingFirstFrame(s.deck.layers) && !job.cancel.load() &&
               Clock::now() < deadline)
            sleepMs(2);
        SourceBinding::bindDeckSources(s.state, s.deck, cmd, "bake");
    }
}

void seekLayers(const QList<LayerState> &layers)
{
    for (const LayerState &layer : layers)
        if (layer.source && layer.sourceTime >= 0.0)
            layer.source->seek(layer.sourceTime);
}

// Each source goes up once, at the time of the first layer that shows it.
void uploadSources(RenderSession &session, const QList<LayerState> &layers,
                   QSet<IFrameSource *> &used)
{
    QHash<IFrameSource *, double> times;
    QList<IFrameSource *> order;
    for (const LayerState &layer : layers) {
        if (!layer.source || times.contains(layer.source))
            continue;
        times.insert(layer.source, layer.sourceTime);
        order.append(layer.source);
        used.insert(layer.source);
    }
    for (IFrameSource *source : order)
        session.uploads.upload(session.device.get(), session.context, &session.draw, source,
                               times.value(source));
}

// The effects' clock follows the frame index, not the wall clock.
void advanceEffectClock(EngineState &state, const QSet<IFrameSource *> &used, int n, double fps)
{
    RenderSession &session = state.session;
    session.prevFxTime = session.fxTime;
    session.history.endFrame();
    EffectExecutor::endVisionFrame();
    session.uploads.collectUnused(used);
    session.fxTime = double(float(n / fps));
    ++state.published.tickCounter;
    EffectOpInputs &fx = session.effects.inputs();
    fx.time = session.fxTime;
    fx.dt = session.fxTime - session.prevFxTime;
    fx.history = &session.history;
    fx.glow = &session.effectBuffers.active().glow;
    fx.bake = true;
}

// Reads the rendered frame back and gives it to the encoder (or the verification); false ends
// the bake as failed.
bool handOffPixels(BakeJob &job, BakeSession &s, int n)
{
    RenderSession &session = s.state.session;
    const int w = s.width;
    const int h = s.height;
    GfxMappedSubresource mapped;
    if (gfxFailed(session.context->copyResource(s.targets.staging, s.targets.render.texture)) ||
        gfxFailed(session.context->map(s.targets.staging, 0, GfxMapType::Read, {}, &mapped)) ||
        !mapped.data) {
        job.setError(QStringLiteral("bake: staging Map failed"));
        return false;
    }
    const uchar *pixels = static_cast<const uchar *>(mapped.data);
    qsizetype pitch = mapped.rowPitch;
    bool mappedNow = true;
    if (s.straightAlpha) {
        unpremultiply(pixels, pitch, w, h, s.straight);
        session.context->unmap(s.targets.staging, 0);
        mappedNow = false;
        pixels = reinterpret_cast<const uchar *>(s.straight.constData());
        pitch = qsizetype(w) * 4;
    }
    bool encoderAlive = true;
    if (job.verifyOnly)
        verifyFrame(job, n, pixels, pitch);
    else
        encoderAlive = s.encoder->writeFrame(pixels, pitch, qsizetype(w) * 4, h);
    if (mappedNow)
        session.context->unmap(s.targets.staging, 0);
    if (!encoderAlive) {
        job.setError(QStringLiteral("bake: ffmpeg crashed mid-render: ") + s.encoder->tailText());
        return false;
    }
    return true;
}

bool renderFrame(BakeJob &job, BakeSession &s, BakeFrame &frame, int n)
{
    bindFrame(job, s, frame, n);
    seekLayers(s.deck.layers);
    catchUp(job, s.deck.layers, n);
    QSet<IFrameSource *> used;
    uploadSources(s.state.session, s.deck.layers, used);
    advanceEffectClock(s.state, used, n, job.fps);
    DeckRender::renderDeckLayers(s.state.session, s.deck.layers, s.targets.render, s.width,
                                 s.height, s.straightAlpha);
    QList<QString> titleKeys;
    TitleTextures::appendStyleKeys(s.deck.layers, titleKeys);
    s.state.session.titles.collectUnused(titleKeys);
    return handOffPixels(job, s, n);
}

// False when a frame failed or the bake was cancelled while waiting for one.
bool renderFrames(BakeJob &job, BakeSession &s)
{
    for (int n = 0; n < job.totalFrames; ++n) {
        BakeFrame frame;
        if (!takeFrame(job, frame) || !renderFrame(job, s, frame, n))
            return false;
        job.framesDone.store(n + 1);
    }
    return true;
}

// Finishes the encoder, settles the files and releases everything; the job learns the outcome.
void finishBake(BakeJob &job, BakeSession &s, bool ok)
{
    if (s.encoder) {
        const QString error = s.encoder->finish();
        if (!error.isEmpty()) {
            job.setError(error);
            ok = false;
        }
    }
    if (job.cancel.load()) {
        // A verification run reports its cancel only through the ok flag.
        if (!job.verifyOnly)
            job.setError(QStringLiteral("cancelled"));
        ok = false;
    }
    if (!job.verifyOnly)
        settleFiles(job, ok, s.tempWav);
    releaseLayerSources(s, job, ok);
}

} // namespace

void bakeRenderLoop(BakeJob &job)
{
    armCrashStackForThisThread();
    BakeSession s;
    if (!startEngine(job, s))
        return;
    s.width = job.w;
    s.height = job.h;
    s.straightAlpha = job.hapFmt == QLatin1String("hap_alpha");
    if (!makeTargets(s.state, s.width, s.height, s.targets)) {
        job.setError(QStringLiteral("bake: render/staging textures were not created"));
        releaseLayerSources(s, job, false);
        return;
    }
    s.state.session.compWidth = float(s.width);
    s.state.session.compHeight = float(s.height);

    mixSound(job, s);
    if (!startEncoder(job, s))
        return;
    finishBake(job, s, renderFrames(job, s));
}
