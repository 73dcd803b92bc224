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

// Gives back every source, the textures and the engine's session, then tells the job.
void releaseLayerSources(EngineState &state, DeckRuntime &deck, BakeTargets &targets, BakeJob &job,
                         bool ok)
{
    for (LayerState &layer : deck.layers) {
        if (layer.source)
            SourceBinding::queueSourceRelease(state, layer.source, true,
                                              QString::fromUtf8(layer.sourceKey));
        layer.source = nullptr;
    }
    deck.layers.clear();
    targets.render.reset();
    targets.staging.reset();
    RenderThread::shutdownEngineSession(state, false);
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

} // namespace

void bakeRenderLoop(BakeJob &job)
{
    armCrashStackForThisThread();
    auto engine = std::make_unique<EngineState>();
    EngineState &state = *engine;
    RenderSession &session = state.session;
    DeckRuntime deck;
    BakeTargets targets;

    const GfxFeatureLevel levels[2] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    const GfxResult r =
        createDeviceOnChosenAdapter(GfxDeviceBgraSupport, levels, 2, &device, nullptr, &context);
    session.device = device;
    session.context = context;
    if (gfxFailed(r) || !device || !context || !session.draw.load(device.get())) {
        job.setError(QStringLiteral("bake: D3D init failed"));
        RenderThread::shutdownEngineSession(state, false);
        job.done.store(true);
        return;
    }
    session.effects.load(device.get());
    state.releases.alive.store(true);
    state.releases.thread = std::thread([&state] {
        armCrashStackForThisThread();
        SourceBinding::sourceReleaseLoop(state);
    });

    const int w = job.w;
    const int h = job.h;
    const bool straightAlpha = job.hapFmt == QLatin1String("hap_alpha");
    if (!makeTargets(state, w, h, targets)) {
        job.setError(QStringLiteral("bake: render/staging textures were not created"));
        releaseLayerSources(state, deck, targets, job, false);
        return;
    }
    session.compWidth = float(w);
    session.compHeight = float(h);

    QString tempWav;
    if (!job.verifyOnly && !job.audioJobs.isEmpty() && !job.cancel.load() &&
        (job.pieces.empty() || !job.wavPath.isEmpty())) {
        job.stage.store(0);
        tempWav = (job.pieces.empty() ? job.outPath : job.wavPath) + QStringLiteral(".tmp.wav");
        const double seconds = job.fps > 0 ? job.totalFrames / job.fps : job.lenSec;
        QString error;
        if (!mixBakeAudio(job.audioJobs, seconds, job.fps, tempWav, &error, &job.cancel)) {
            qWarning("[bake] audio mix failed: %s - continuing WITHOUT sound", qUtf8Printable(error));
            job.setError(error);
            QFile::remove(tempWav);
            tempWav.clear();
        }
    }

    job.stage.store(1);
    std::unique_ptr<BakeEncoder> encoder;
    if (!job.verifyOnly) {
        encoder = std::make_unique<BakeEncoder>();
        if (!encoder->start(job.encoderPath, BakeEncoder::bakeArguments(job, tempWav))) {
            job.setError(QStringLiteral("bake: ffmpeg did not start (") + job.encoderPath +
                         QLatin1Char(')'));
            removeFile(tempWav);
            releaseLayerSources(state, deck, targets, job, false);
            return;
        }
    }

    bool ok = true;
    QByteArray straight;
    for (int n = 0; n < job.totalFrames; ++n) {
        BakeFrame frame;
        if (!takeFrame(job, frame)) {
            ok = false;
            break;
        }
        DeckCommand cmd;
        cmd.setBlock(std::move(frame.packed), std::move(frame.srcs), std::move(frame.fx));
        cmd.playhead = n / job.fps;
        cmd.playing = false;
        cmd.deckLen = 0.0;
        cmd.loopEnd = false;
        SourceBinding::bindDeckSources(state, deck, cmd, "bake");

        if (anyLayerAwaitingFirstFrame(deck.layers)) {
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(8);
            while (anyLayerAwaitingFirstFrame(deck.layers) && !job.cancel.load() &&
                   Clock::now() < deadline)
                sleepMs(2);
            SourceBinding::bindDeckSources(state, deck, cmd, "bake");
        }
        for (const LayerState &layer : deck.layers)
            if (layer.source && layer.sourceTime >= 0.0)
                layer.source->seek(layer.sourceTime);
        catchUp(job, deck.layers, n);

        // Each source goes up once, at the time of the first layer that shows it.
        QHash<IFrameSource *, double> times;
        QList<IFrameSource *> order;
        QSet<IFrameSource *> used;
        for (const LayerState &layer : deck.layers) {
            if (!layer.source || times.contains(layer.source))
                continue;
            times.insert(layer.source, layer.sourceTime);
            order.append(layer.source);
            used.insert(layer.source);
        }
        for (IFrameSource *source : order)
            session.uploads.upload(session.device.get(), session.context, &session.draw, source,
                                 times.value(source));

        session.prevFxTime = session.fxTime;
        session.history.endFrame();
        session.uploads.collectUnused(used);
        session.fxTime = double(float(n / job.fps));
        ++state.published.tickCounter;
        {
            EffectOpInputs &fx = session.effects.inputs();
            fx.time = session.fxTime;
            fx.dt = session.fxTime - session.prevFxTime;
            fx.history = &session.history;
            fx.glow = &session.effectBuffers.active().glow;
            fx.bake = true;
        }
        DeckRender::renderDeckLayers(session, deck.layers, targets.render, w, h, straightAlpha);

        GfxMappedSubresource mapped;
        if (gfxFailed(session.context->copyResource(targets.staging, targets.render.texture)) ||
            gfxFailed(session.context->map(targets.staging, 0, GfxMapType::Read, {}, &mapped)) ||
            !mapped.data) {
            job.setError(QStringLiteral("bake: staging Map failed"));
            ok = false;
            break;
        }
        const uchar *pixels = static_cast<const uchar *>(mapped.data);
        qsizetype pitch = mapped.rowPitch;
        bool mappedNow = true;
        if (straightAlpha) {
            unpremultiply(pixels, pitch, w, h, straight);
            session.context->unmap(targets.staging, 0);
            mappedNow = false;
            pixels = reinterpret_cast<const uchar *>(straight.constData());
            pitch = qsizetype(w) * 4;
        }
        bool encoderAlive = true;
        if (job.verifyOnly)
            verifyFrame(job, n, pixels, pitch);
        else
            encoderAlive = encoder->writeFrame(pixels, pitch, qsizetype(w) * 4, h);
        if (mappedNow)
            session.context->unmap(targets.staging, 0);
        if (!encoderAlive) {
            job.setError(QStringLiteral("bake: ffmpeg crashed mid-render: ") + encoder->tailText());
            ok = false;
            break;
        }
        job.framesDone.store(n + 1);
    }

    if (encoder) {
        const QString error = encoder->finish();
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
        settleFiles(job, ok, tempWav);
    releaseLayerSources(state, deck, targets, job, ok);
}
