#include "engine/renderthread.h"

#include "core/processswitches.h"
#include "engine/compositorengine.h"
#include "engine/deckrender.h"
#include "engine/publishlatency.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"
#include "platform/crash/crashhandlers.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"

#include <QSet>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace
{

bool listsEqual(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i]))
            return false; // NaN never equals
    }
    return true;
}

MixValues mixOf(const CompositorValues &values)
{
    MixValues m;
    m.alphaA = float(values.alphaA.load());
    m.alphaB = float(values.alphaB.load());
    m.topB = values.topB.load();
    m.mode = values.mode.load();
    m.prog = float(values.prog.load());
    m.soft = float(values.soft.load());
    m.master = float(values.master.load());
    return m;
}

bool stillMix(const MixValues &m)
{
    auto edge = [](float a) { return a == 0.0f || a == 1.0f; };
    return edge(m.alphaA) && edge(m.alphaB);
}

void releaseDeckSources(EngineState &state)
{
    for (DeckRuntime &deck : state.runtime) {
        for (LayerState &layer : deck.layers) {
            if (layer.source)
                releaseSource(layer.source, QString::fromUtf8(layer.sourceKey));
            layer.source = nullptr;
        }
        deck.layers.clear();
        deck.lastPlayhead = 0;
    }
}

} // namespace

bool StillSignature::operator==(const StillSignature &o) const
{
    for (int i = 0; i < 2; ++i) {
        if (!listsEqual(packed[i], o.packed[i]) || srcs[i] != o.srcs[i] || fx[i] != o.fx[i] ||
            endMode[i] != o.endMode[i] || ended[i] != o.ended[i])
            return false;
    }
    return width == o.width && height == o.height && mix.alphaA == o.mix.alphaA &&
           mix.alphaB == o.mix.alphaB && mix.prog == o.mix.prog && mix.soft == o.mix.soft &&
           mix.master == o.mix.master && mix.topB == o.mix.topB && mix.mode == o.mix.mode &&
           smallPreview == o.smallPreview && atlasGeneration == o.atlasGeneration &&
           cullRects == o.cullRects && cullRole == o.cullRole;
}

bool RenderThread::deckEnded(const DeckCommand &cmd, double position)
{
    return cmd.endMode == DeckEndMode::Black && !cmd.loopEnd && cmd.deckLen > 0.02 &&
           position >= cmd.deckLen - 0.000001;
}

bool RenderThread::deckIsStill(EngineState &state, int deck, const DeckCommand &cmd)
{
    for (const QVariant &entry : cmd.fx) {
        const QVariantMap m = entry.toMap();
        if (!m.value(QStringLiteral("fxops")).toList().isEmpty() ||
            !m.value(QStringLiteral("texts")).toList().isEmpty())
            return false;
    }
    for (const LayerState &layer : state.runtime[deck].layers) {
        if (!layer.source || layer.culled)
            continue;
        IFrameSource *source = layer.source;
        if (source->isLive())
            return false;
        int w = 0, h = 0, seq = 0;
        if (!source->frameInfoAt(layer.sourceTime, w, h, seq))
            return false;
        const SourceTextureEntry *e = state.uploads.entry(source);
        if (!e || !e->uploaded || e->lastSeq != seq)
            return false;
    }
    return true;
}

void RenderThread::shutdownEngineSession(EngineState &state, bool unpublish)
{
    state.releaseAlive.store(false);
    if (state.releaseThread.joinable())
        state.releaseThread.join();
    releaseDeckSources(state);
    state.prewarmed.releaseAll();
    state.uploads.clear();
    state.draw.release();
    state.effects.release();
    state.effectBuffers.release();
    state.history.clear();
    EffectExecutor::releaseRuntimes();
    for (DeckTarget &t : state.deckTargets)
        t.reset();
    for (DeckTarget &t : state.previewTargets)
        t.reset();
    state.viewCache.clear();
    if (unpublish && state.device) {
        CompShare &share = CompShare::instance();
        for (const char *slot : {"progA", "progB", "prog", "prog|pv"})
            share.remove(slot);
        share.releaseProducer(state.device);
    }
    {
        QMutexLocker lock(&state.deviceMutex);
        state.publishedDevice.reset();
    }
    if (state.context) {
        state.context->clearState();
        state.context->flush();
    }
    state.context = nullptr;
    state.device.reset();
}

void RenderThread::run(CompositorValues &values, EngineState &state)
{
    armCrashStackForThisThread();
    // Above normal, as far as the account allows: a late tick is a visible stutter. Without the
    // right to lower the nice value the thread simply stays at the normal one.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -10);
    const GfxFeatureLevel levels[2] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr device;
    GfxFeatureLevel level = GfxFeatureLevel::Level11_0;
    GfxContext *context = nullptr;
    GfxResult r =
        createDeviceOnChosenAdapter(GfxDeviceBgraSupport, levels, 2, &device, &level, &context);
    state.device = device;
    state.context = context;
    if (gfxFailed(r) || !device || !context || !state.draw.load(device.get())) {
        if (gfxSucceeded(r))
            r = GfxErrorFail;
        qWarning("[engine] init FAILED 0x%08lx", static_cast<unsigned long>(quint32(r)));
        shutdownEngineSession(state, true);
        values.running.store(false);
        return;
    }
    // Without the effect shaders the effect ops draw nothing; the engine still runs.
    state.effects.load(device.get());
    state.history.setShortWarning(warnEchoTooShort);
    {
        QMutexLocker lock(&state.deviceMutex);
        state.publishedDevice = device;
    }
    state.releaseAlive.store(true);
    state.releaseThread = std::thread([&state] {
        armCrashStackForThisThread();
        SourceBinding::sourceReleaseLoop(state);
    });
    {
        QMutexLocker lock(&state.engineMutex);
        state.prewarmChanged = true;
    }
    qInfo("[engine] offscreen compositor up (feature 0x%x), timer 1ms", unsigned(level));

    qint64 deadline = monotonicNowNs();
    qint64 lastSecond = deadline;
    int frames = 0;
    qint64 maxLateUs = 0;
    int ticksLeft = 3;
    int stillCount = 0;
    std::optional<StillSignature> previous;
    bool lockLogged = false;
    PublishLatency publishLatency;
    bool phaseLost = false;
    const bool noPhaseLock = envSwitchOn("ZOMO_NO_PHASE_LOCK");
    const bool noStillHold = envSwitchOn("ZOMO_NO_STILL_HOLD");
    qint64 rateCount = 0;
    qint64 rateStart = deadline;
    qint64 uploadTotalUs = 0;
    qint64 lastSmoothLine = 0;

    while (values.running.load()) {
        int fps = values.fps.load();
        if (fps < 1)
            fps = 50;
        const qint64 now0 = monotonicNowNs();
        maxLateUs = std::max(maxLateUs, (now0 - deadline) / 1000);

        const GfxResult removed = device->removedReason();
        if (removed != GfxOk) {
            qWarning("[engine] DEVICE REMOVED 0x%08lx - restarting the engine",
                     static_cast<unsigned long>(quint32(removed)));
            values.running.store(false);
            break;
        }
        state.prewarmed.runIfChanged(state);

        const bool active = values.active.load();
        bool renders = active;
        if (active) {
            ticksLeft = 3;
        } else {
            if (ticksLeft <= 0) {
                state.layersMinFps.store(-1);
                state.layersMaxFps.store(-1);
                state.layersHealthPct.store(-1);
                previous.reset();
                stillCount = 0;
            }
            renders = ticksLeft >= 1;
            --ticksLeft;
        }

        if (renders) {
            const qint64 tickStart = monotonicNowNs();
            const int w = values.width.load();
            const int h = values.height.load();
            if (w != state.lastWidth || h != state.lastHeight) {
                state.viewCache.clear();
                state.lastWidth = w;
                state.lastHeight = h;
            }
            state.compWidth = float(w);
            state.compHeight = float(h);
            state.prevFxTime = state.fxTime;
            state.fxTime += 1.0 / fps;
            if (state.fxTime >= 3600) {
                state.fxTime -= 3600;
                state.prevFxTime -= 3600;
            }
            ++state.tickCounter;
            state.history.endFrame();
            EffectExecutor::collectIdleRuntimes();
            {
                // The per-tick part of the effect ops' inputs; the deck and layer parts are set
                // by the deck render.
                EffectOpInputs &fx = state.effects.inputs();
                fx.time = state.fxTime;
                fx.dt = state.fxTime - state.prevFxTime;
                fx.history = &state.history;
                fx.glow = &state.effectBuffers.active().glow;
            }

            DeckCommand cmds[2];
            QVariantList cullMaps;
            bool routesEmpty = true;
            {
                QMutexLocker lock(&state.engineMutex);
                cmds[0] = state.decks[0];
                cmds[1] = state.decks[1];
                cullMaps = state.cullRegionMaps;
                state.adoptedCullRole = state.cullRole;
                routesEmpty = state.routes.isEmpty() && state.routeJobs.isEmpty();
            }
            state.cullRects.clear();
            for (const QVariant &v : cullMaps) {
                const QVariantMap m = v.toMap();
                const float rw = float(m.value(QStringLiteral("w")).toDouble());
                const float rh = float(m.value(QStringLiteral("h")).toDouble());
                if (rw > 0 && rh > 0)
                    state.cullRects.append(QRectF(m.value(QStringLiteral("x")).toDouble(),
                                                  m.value(QStringLiteral("y")).toDouble(), rw, rh));
            }

            DeckClockTick tick;
            tick.deadlineNs = deadline;
            tick.frameTime = 1.0 / fps;
            tick.globalSpeed = values.globalSpeed.load();
            double positions[2];
            bool ended[2];
            for (int i = 0; i < 2; ++i) {
                positions[i] = state.runtime[i].clock.step(cmds[i], tick);
                cmds[i].playhead = positions[i];
                ended[i] = deckEnded(cmds[i], positions[i]);
                state.deckPos[i].store(positions[i]);
            }
            {
                QMutexLocker lock(&state.positionMutex);
                for (int i = 0; i < 2; ++i) {
                    state.stampedPos[i] = positions[i];
                    state.stampedAtMs[i] = tick.deadlineMs();
                }
            }
            for (int i = 0; i < 2; ++i) {
                state.adoptedEpoch[i].store(state.runtime[i].clock.epoch);
                state.followError[i].store(state.runtime[i].clock.followError);
            }
            state.uploads.tickUploadUs = 0;
            state.uploads.tickUploads = 0;

            SourceBinding::rebindAliasedInputs(state);
            SourceBinding::bindDeckSources(state, state.runtime[0], cmds[0], "progA");
            SourceBinding::bindDeckSources(state, state.runtime[1], cmds[1], "progB");

            QSet<IFrameSource *> used;
            for (const DeckRuntime &deck : state.runtime) {
                for (const LayerState &layer : deck.layers) {
                    if (layer.source)
                        used.insert(layer.source);
                }
            }
            state.uploads.collectUnused(used);

            QList<CompShareRegion> requests;
            bool fullFrame = false;
            CompShare::instance().takeRequests("prog", w, h, 3000, &requests, &fullFrame);
            QList<QRect> rects;
            for (const CompShareRegion &q : requests)
                rects.append(QRect(q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0));
            if (state.atlas.update(w, h, rects, fullFrame, !atlasEnabled.load()))
                state.viewCache.clear();
            state.effectBuffers.publishBytes();
            const qint64 syncEnd = monotonicNowNs();

            const MixValues mix = mixOf(values);
            const bool smallPv = smallPreviewEnabled.load();
            StillSignature sig;
            for (int i = 0; i < 2; ++i) {
                sig.packed[i] = cmds[i].packed;
                sig.srcs[i] = cmds[i].srcs;
                sig.fx[i] = cmds[i].fx;
                sig.endMode[i] = cmds[i].endMode;
                sig.ended[i] = ended[i];
            }
            sig.width = w;
            sig.height = h;
            sig.mix = mix;
            sig.smallPreview = smallPv;
            sig.atlasGeneration = state.atlas.generation();
            sig.cullRects = state.cullRects;
            sig.cullRole = state.adoptedCullRole;
            const bool still = !noStillHold && stillMix(mix) && routesEmpty &&
                               deckIsStill(state, 0, cmds[0]) && deckIsStill(state, 1, cmds[1]) &&
                               previous && *previous == sig;
            stillCount = still ? stillCount + 1 : 0;
            previous = std::move(sig);

            const qint64 renderStart = monotonicNowNs();
            qint64 deckMs[2] = {0, 0};
            if (stillCount < 3) {
                DeckTarget *targets[2] = {nullptr, nullptr};
                static const QByteArray keys[2] = {"progA", "progB"};
                for (int i = 0; i < 2; ++i) {
                    const qint64 t0 = monotonicNowNs();
                    targets[i] =
                        ended[i] ? DeckRenderMix::renderEndedDeck(state, i, w, h)
                                 : DeckRender::renderDeck(state, keys[i], state.runtime[i], w, h);
                    deckMs[i] = (monotonicNowNs() - t0) / 1000000;
                }
                DeckRenderMix::mixAndPublish(state, targets[0], targets[1], mix, w, h, ended[0],
                                             ended[1], smallPv);
                if (state.progPublishedNs >= tickStart)
                    publishLatency.record((state.progPublishedNs - deadline) / 1000);
            }
            if (diagLog.load() &&
                ((mix.alphaA > 0.01f && mix.alphaA < 0.99f) ||
                 (mix.alphaB > 0.01f && mix.alphaB < 0.99f)) &&
                renderStart - lastSmoothLine > 200000000LL) {
                lastSmoothLine = renderStart;
                qInfo("[smooth] xfade aA=%.2f aB=%.2f", mix.alphaA, mix.alphaB);
            }
            ++frames;
            const qint64 end = monotonicNowNs();
            const int tickMs = int((end - tickStart) / 1000000);
            int worst = values.worstTickMs.load();
            while (tickMs > worst && !values.worstTickMs.compare_exchange_weak(worst, tickMs)) {
            }
            if (diagLog.load() && 2 * tickMs > 3 * (1000 / fps))
                qInfo("[stall] engine tick %lld ms (sync %lld, deckA %lld, deckB %lld, mix %lld; "
                      "uploads %d = %lld ms)",
                      qint64(tickMs), (syncEnd - tickStart) / 1000000, deckMs[0], deckMs[1],
                      (end - renderStart) / 1000000, state.uploads.tickUploads,
                      state.uploads.tickUploadUs / 1000);
            uploadTotalUs += state.uploads.tickUploadUs;
        }

        // Timing.
        const qint64 periodUs = 1000000 / fps;
        qint64 now = monotonicNowNs();
        if (active) {
            ++rateCount;
        } else {
            rateCount = 0;
            rateStart = now;
        }
        if (now - rateStart >= 60000000000LL) {
            const double seconds = double(now - rateStart) / 1e9;
            qInfo("[engine] tick rate measured %.3f fps over %.0f s (target %d)",
                  double(rateCount) / seconds, seconds, values.fps.load());
            rateCount = 0;
            rateStart = now;
        }
        if (now - lastSecond > 999999999LL) {
            values.measuredFps.store(frames);
            state.uploadMsPerSec.store(int(uploadTotalUs / 1000));
            uploadTotalUs = 0;
            if (diagLog.load())
                qInfo("[engine] fps=%ld (target=%d) maxLate=%.1fms", long(frames), fps,
                      double(maxLateUs) / 1000.0);
            frames = 0;
            lastSecond = now;
            maxLateUs = 0;
        }
        deadline += periodUs * 1000;
        if (!noPhaseLock && active) {
            const DisplayRefreshRef &ref = displayRefreshRef();
            qint64 correctionUs = 0;
            double errorUs = 0;
            // A tick that overran moved the deadline to an arbitrary phase: taking it back at
            // 0.5 ms a tick would walk the frames across the refresh, so it is taken back at once.
            const PhaseLockStep step = phaseLost ? PhaseLockStep::Reacquire : PhaseLockStep::Slew;
            if (phaseLockCorrectionUs(deadline, periodUs, ref.originNs.load(), ref.periodNs.load(),
                                      ref.stampNs.load(), now, &correctionUs, &errorUs,
                                      publishLatency.shortestUs(), step)) {
                deadline += correctionUs * 1000;
                if (!lockLogged && std::fabs(errorUs) < 1000) {
                    lockLogged = true;
                    qInfo("[engine] tick phase-locked to the display refresh (period %.3f ms): "
                          "frames land between refreshes",
                          double(ref.periodNs.load()) / 1e6);
                }
            }
        }
        now = monotonicNowNs();
        if (active && now >= deadline + periodUs * 1000)
            missedTickCount += quint64((now - deadline) / (periodUs * 1000));
        phaseLost = deadline <= now;
        if (deadline <= now) {
            deadline = now;
        } else {
            // Absolute sleeps in slices, so a stop is noticed within 20 ms at any frame rate.
            while (values.running.load()) {
                const qint64 t = monotonicNowNs();
                if (t >= deadline)
                    break;
                sleepUntilNs(std::min(deadline, t + 20000000LL));
            }
        }
    }
    shutdownEngineSession(state, true);
    qInfo("[engine] offscreen compositor down");
}
