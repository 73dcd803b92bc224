#include "engine/renderthread.h"

#include "core/processswitches.h"
#include "engine/compositorengine.h"
#include "engine/deckrender.h"
#include "engine/publishlatency.h"
#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "gpu/compshare.h"
#include "gpu/compsharetypes.h"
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

void releaseDeckSources(RenderSession &session)
{
    for (DeckRuntime &deck : session.runtime) {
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
    for (const DeckFxRecord &entry : cmd.fx) {
        if (entry.moving)
            return false;
    }
    for (const LayerState &layer : state.session.runtime[deck].layers) {
        if (!layer.source || layer.culled)
            continue;
        IFrameSource *source = layer.source;
        if (source->isLive())
            return false;
        int w = 0, h = 0, seq = 0;
        if (!source->frameInfoAt(layer.sourceTime, w, h, seq))
            return false;
        const SourceTextureEntry *e = state.session.uploads.entry(source);
        if (!e || !e->uploaded || e->lastSeq != seq)
            return false;
    }
    return true;
}

void RenderThread::shutdownEngineSession(EngineState &state, bool unpublish)
{
    RenderSession &session = state.session;
    state.releases.alive.store(false);
    if (state.releases.thread.joinable())
        state.releases.thread.join();
    releaseDeckSources(session);
    session.routes.releaseAll(unpublish && session.device);
    session.prewarmed.releaseAll();
    session.uploads.clear();
    session.titles.clear();
    session.draw.release();
    session.effects.release();
    session.effectBuffers.release();
    session.history.clear();
    EffectExecutor::releaseRuntimes();
    for (DeckTarget &t : session.deckTargets)
        t.reset();
    for (DeckTarget &t : session.previewTargets)
        t.reset();
    session.viewCache.clear();
    session.trackCanvas.reset();
    if (unpublish && session.device) {
        CompShare &share = CompShare::instance();
        for (const char *slot : {"progA", "progB", "prog", "prog|pv"})
            share.remove(slot);
        share.releaseProducer(session.device);
    }
    {
        QMutexLocker lock(&state.published.deviceMutex);
        state.published.publishedDevice.reset();
    }
    if (session.context) {
        session.context->clearState();
        session.context->flush();
    }
    session.context = nullptr;
    session.device.reset();
}

void RenderThread::run(CompositorValues &values, EngineState &state)
{
    armCrashStackForThisThread();
    // Above normal, as far as the account allows: a late tick is a visible stutter. Without the
    // right to lower the nice value the thread simply stays at the normal one.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -10);
    RenderThread thread(values, state);
    if (!thread.startSession())
        return;
    while (values.running.load()) {
        if (!thread.tick())
            break;
    }
    shutdownEngineSession(state, true);
    qInfo("[engine] offscreen compositor down");
}

RenderThread::RenderThread(CompositorValues &values, EngineState &state)
    : m_values(values), m_state(state)
{
}

bool RenderThread::startSession()
{
    RenderSession &session = m_state.session;
    const GfxFeatureLevel levels[2] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr device;
    GfxFeatureLevel level = GfxFeatureLevel::Level11_0;
    GfxContext *context = nullptr;
    GfxResult r =
        createDeviceOnChosenAdapter(GfxDeviceBgraSupport, levels, 2, &device, &level, &context);
    session.device = device;
    session.context = context;
    if (gfxFailed(r) || !device || !context || !session.draw.load(device.get())) {
        if (gfxSucceeded(r))
            r = GfxErrorFail;
        qWarning("[engine] init FAILED 0x%08lx", static_cast<unsigned long>(quint32(r)));
        shutdownEngineSession(m_state, true);
        m_values.running.store(false);
        return false;
    }
    // Without the effect shaders the effect ops draw nothing; the engine still runs.
    session.effects.load(device.get());
    session.history.setShortWarning(warnEchoTooShort);
    {
        QMutexLocker lock(&m_state.published.deviceMutex);
        m_state.published.publishedDevice = device;
    }
    m_state.releases.alive.store(true);
    EngineState &state = m_state;
    m_state.releases.thread = std::thread([&state] {
        armCrashStackForThisThread();
        SourceBinding::sourceReleaseLoop(state);
    });
    {
        QMutexLocker lock(&m_state.inbox.mutex);
        m_state.inbox.prewarmChanged = true;
    }
    qInfo("[engine] offscreen compositor up (feature 0x%x), timer 1ms", unsigned(level));
    m_deadlineNs = m_lastSecondNs = m_rateStartNs = monotonicNowNs();
    m_noPhaseLock = envSwitchOn("ZOMO_NO_PHASE_LOCK");
    m_noStillHold = envSwitchOn("ZOMO_NO_STILL_HOLD");
    return true;
}

bool RenderThread::tick()
{
    const qint64 cpuStartNs = threadCpuNowNs();
    int fps = m_values.fps.load();
    if (fps < 1)
        fps = 50;
    m_maxLateUs = std::max(m_maxLateUs, (monotonicNowNs() - m_deadlineNs) / 1000);
    if (!deviceAlive())
        return false;
    m_state.session.prewarmed.runIfChanged(m_state);

    const bool active = m_values.active.load();
    Frame frame;
    const bool renders = stepActivity(active);
    if (renders) {
        frame.fps = fps;
        renderTick(frame);
    }
    pace(fps, active);
    if (renders) {
        EngineStatistics &published = m_state.published;
        published.tickCpuNs += threadCpuNowNs() - cpuStartNs - frame.drawCpuNs;
        ++published.tickCpuTicks;
    }
    return true;
}

bool RenderThread::deviceAlive()
{
    const GfxResult removed = m_state.session.device->removedReason();
    if (removed == GfxOk)
        return true;
    qWarning("[engine] DEVICE REMOVED 0x%08lx - restarting the engine",
             static_cast<unsigned long>(quint32(removed)));
    m_values.running.store(false);
    return false;
}

bool RenderThread::stepActivity(bool active)
{
    if (active) {
        m_ticksLeft = 3;
        return true;
    }
    if (m_ticksLeft <= 0) {
        EngineStatistics &published = m_state.published;
        published.layersMinFps.store(-1);
        published.layersMaxFps.store(-1);
        published.layersHealthPct.store(-1);
        m_previous.reset();
        m_stillCount = 0;
    }
    const bool renders = m_ticksLeft >= 1;
    --m_ticksLeft;
    return renders;
}

void RenderThread::renderTick(Frame &f)
{
    f.tickStartNs = monotonicNowNs();
    beginFrame(f);
    takeCommands(f);
    stepClocks(f);
    bindSources(f);
    prepareTitles(f);
    prepareTargets(f);
    f.syncEndNs = monotonicNowNs();
    decideStill(f);
    f.renderStartNs = monotonicNowNs();
    if (!f.held) {
        const qint64 cpu0 = threadCpuNowNs();
        renderDecks(f);
        f.drawCpuNs = threadCpuNowNs() - cpu0;
    }
    publishStatistics(f);
}

void RenderThread::beginFrame(Frame &f)
{
    RenderSession &session = m_state.session;
    f.width = m_values.width.load();
    f.height = m_values.height.load();
    if (f.width != session.lastWidth || f.height != session.lastHeight) {
        session.viewCache.clear();
        session.lastWidth = f.width;
        session.lastHeight = f.height;
    }
    session.compWidth = float(f.width);
    session.compHeight = float(f.height);
    session.prevFxTime = session.fxTime;
    session.fxTime += 1.0 / f.fps;
    if (session.fxTime >= 3600) {
        session.fxTime -= 3600;
        session.prevFxTime -= 3600;
    }
    ++m_state.published.tickCounter;
    session.history.endFrame();
    EffectExecutor::collectIdleRuntimes();
    EffectExecutor::endVisionFrame();
    // The per-tick part of the effect ops' inputs; the deck and layer parts are set by the deck
    // render.
    EffectOpInputs &fx = session.effects.inputs();
    fx.time = session.fxTime;
    fx.dt = session.fxTime - session.prevFxTime;
    fx.history = &session.history;
    fx.glow = &session.effectBuffers.active().glow;
}

void RenderThread::takeCommands(Frame &f)
{
    RenderSession &session = m_state.session;
    CommandInbox &inbox = m_state.inbox;
    QMutexLocker lock(&inbox.mutex);
    f.cmds[0] = inbox.decks[0];
    f.cmds[1] = inbox.decks[1];
    session.cullRects = inbox.cullRects;
    session.adoptedCullRole = inbox.cullRole;
    f.routesEmpty = inbox.routes.isEmpty() && inbox.routeJobs.isEmpty();
    f.routes = inbox.routes;
    f.routeJobs = inbox.routeJobs;
}

void RenderThread::stepClocks(Frame &f)
{
    RenderSession &session = m_state.session;
    EngineStatistics &published = m_state.published;
    DeckClockTick tick;
    tick.deadlineNs = m_deadlineNs;
    tick.frameTime = 1.0 / f.fps;
    tick.globalSpeed = m_values.globalSpeed.load();
    double positions[2];
    for (int i = 0; i < 2; ++i) {
        positions[i] = session.runtime[i].clock.step(f.cmds[i], tick);
        f.cmds[i].playhead = positions[i];
        f.ended[i] = deckEnded(f.cmds[i], positions[i]);
        published.deckPos[i].store(positions[i]);
    }
    {
        QMutexLocker lock(&published.positionMutex);
        for (int i = 0; i < 2; ++i) {
            published.stampedPos[i] = positions[i];
            published.stampedAtMs[i] = tick.deadlineMs();
        }
    }
    for (int i = 0; i < 2; ++i) {
        published.adoptedEpoch[i].store(session.runtime[i].clock.epoch);
        published.followError[i].store(session.runtime[i].clock.followError);
    }
    session.uploads.tickUploadUs = 0;
    session.uploads.tickUploads = 0;
}

void RenderThread::bindSources(Frame &f)
{
    RenderSession &session = m_state.session;
    SourceBinding::rebindAliasedInputs(m_state);
    SourceBinding::bindDeckSources(m_state, session.runtime[0], f.cmds[0], "progA");
    SourceBinding::bindDeckSources(m_state, session.runtime[1], f.cmds[1], "progB");
    session.routes.updateRouteSources(m_state, f.routes);
}

void RenderThread::prepareTitles(Frame &f)
{
    RenderSession &session = m_state.session;
    for (const DeckRuntime &deck : session.runtime)
        session.titles.prefetchDeckTitles(session.device.get(), deck.layers, f.width, f.height);
    FrameUpload::uploadStagedTitles(session.device.get(), session.context, session.titles);
}

void RenderThread::prepareTargets(Frame &f)
{
    RenderSession &session = m_state.session;
    QSet<IFrameSource *> used;
    for (const DeckRuntime &deck : session.runtime) {
        for (const LayerState &layer : deck.layers) {
            if (layer.source)
                used.insert(layer.source);
        }
    }
    used.unite(session.routes.sources());
    session.uploads.collectUnused(used);

    QList<QString> titleKeys;
    for (const DeckRuntime &deck : session.runtime)
        TitleTextures::appendStyleKeys(deck.layers, titleKeys);
    session.titles.collectUnused(titleKeys);
    m_state.published.titleTextures.store(session.titles.cachedCount());
    m_state.published.titlesStaged.store(session.titles.stagedCount());

    QList<CompShareRegion> requests;
    bool fullFrame = false;
    CompShare::instance().takeRequests("prog", f.width, f.height, 3000, &requests, &fullFrame);
    QList<QRect> rects;
    for (const CompShareRegion &q : requests)
        rects.append(QRect(q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0));
    if (session.atlas.update(f.width, f.height, rects, fullFrame, !atlasEnabled.load()))
        session.viewCache.clear();

    EffectTiles::Inputs tiles;
    tiles.width = f.width;
    tiles.height = f.height;
    tiles.routeJobsRendered = !f.routeJobs.isEmpty();
    tiles.switchedOn = fxTilesEnabled.load();
    tiles.atlasOn = session.atlas.isOn();
    if (tiles.atlasOn) {
        for (const CompShareRegionItem &r : session.atlas.layout().regions)
            tiles.regions.append(QRect(r.x, r.y, r.w, r.h));
    }
    tiles.decks[0] = &session.runtime[0].layers;
    tiles.decks[1] = &session.runtime[1].layers;
    tiles.activeSetTiled = session.effectBuffers.active().tiled;
    session.effectBuffers.tiles().decide(session.device.get(), tiles);
    session.effectBuffers.publishBytes();
}

void RenderThread::decideStill(Frame &f)
{
    RenderSession &session = m_state.session;
    f.mix = mixOf(m_values);
    f.smallPreview = smallPreviewEnabled.load();
    StillSignature sig;
    for (int i = 0; i < 2; ++i) {
        sig.packed[i] = f.cmds[i].packed;
        sig.srcs[i] = f.cmds[i].srcs;
        sig.fx[i] = f.cmds[i].fx;
        sig.endMode[i] = f.cmds[i].endMode;
        sig.ended[i] = f.ended[i];
    }
    sig.width = f.width;
    sig.height = f.height;
    sig.mix = f.mix;
    sig.smallPreview = f.smallPreview;
    sig.atlasGeneration = session.atlas.generation();
    sig.cullRects = session.cullRects;
    sig.cullRole = session.adoptedCullRole;
    const bool still = !m_noStillHold && stillMix(f.mix) && f.routesEmpty &&
                       deckIsStill(m_state, 0, f.cmds[0]) && deckIsStill(m_state, 1, f.cmds[1]) &&
                       m_previous && *m_previous == sig;
    m_stillCount = still ? m_stillCount + 1 : 0;
    m_previous = std::move(sig);
    f.held = m_stillCount >= 3;
}

void RenderThread::renderDecks(Frame &f)
{
    RenderSession &session = m_state.session;
    DeckTarget *targets[2] = {nullptr, nullptr};
    static const QByteArray keys[2] = {"progA", "progB"};
    for (int i = 0; i < 2; ++i) {
        const qint64 t0 = monotonicNowNs();
        targets[i] = f.ended[i] ? DeckRenderMix::renderEndedDeck(session, i, f.width, f.height)
                                : DeckRender::renderDeck(m_state, keys[i], session.runtime[i],
                                                         f.width, f.height);
        f.deckMs[i] = (monotonicNowNs() - t0) / 1000000;
    }
    DeckRenderMix::mixAndPublish(session, targets[0], targets[1], f.mix, f.width, f.height,
                                 f.ended[0], f.ended[1], f.smallPreview);
    if (session.progPublishedNs >= f.tickStartNs)
        m_publishLatency.record((session.progPublishedNs - m_deadlineNs) / 1000);
    session.routes.renderRouteJobs(m_state, f.routeJobs, m_values.globalSpeed.load());
}

void RenderThread::publishStatistics(const Frame &f)
{
    const MixValues &mix = f.mix;
    if (diagLog.load() &&
        ((mix.alphaA > 0.01f && mix.alphaA < 0.99f) ||
         (mix.alphaB > 0.01f && mix.alphaB < 0.99f)) &&
        f.renderStartNs - m_lastSmoothLineNs > 200000000LL) {
        m_lastSmoothLineNs = f.renderStartNs;
        qInfo("[smooth] xfade aA=%.2f aB=%.2f", mix.alphaA, mix.alphaB);
    }
    ++m_frames;
    const qint64 end = monotonicNowNs();
    const int tickMs = int((end - f.tickStartNs) / 1000000);
    int worst = m_values.worstTickMs.load();
    while (tickMs > worst && !m_values.worstTickMs.compare_exchange_weak(worst, tickMs)) {
    }
    const FrameUpload &uploads = m_state.session.uploads;
    if (diagLog.load() && 2 * tickMs > 3 * (1000 / f.fps))
        qInfo("[stall] engine tick %lld ms (sync %lld, deckA %lld, deckB %lld, mix %lld; "
              "uploads %d = %lld ms)",
              qint64(tickMs), (f.syncEndNs - f.tickStartNs) / 1000000, f.deckMs[0], f.deckMs[1],
              (end - f.renderStartNs) / 1000000, uploads.tickUploads, uploads.tickUploadUs / 1000);
    m_uploadTotalUs += uploads.tickUploadUs;
}

void RenderThread::measureRates(int fps, bool active, qint64 now)
{
    if (active) {
        ++m_rateCount;
    } else {
        m_rateCount = 0;
        m_rateStartNs = now;
    }
    if (now - m_rateStartNs >= 60000000000LL) {
        const double seconds = double(now - m_rateStartNs) / 1e9;
        qInfo("[engine] tick rate measured %.3f fps over %.0f s (target %d)",
              double(m_rateCount) / seconds, seconds, m_values.fps.load());
        m_rateCount = 0;
        m_rateStartNs = now;
    }
    if (now - m_lastSecondNs > 999999999LL) {
        m_values.measuredFps.store(m_frames);
        m_state.published.uploadMsPerSec.store(int(m_uploadTotalUs / 1000));
        m_uploadTotalUs = 0;
        if (diagLog.load())
            qInfo("[engine] fps=%ld (target=%d) maxLate=%.1fms", long(m_frames), fps,
                  double(m_maxLateUs) / 1000.0);
        m_frames = 0;
        m_lastSecondNs = now;
        m_maxLateUs = 0;
    }
}

void RenderThread::pace(int fps, bool active)
{
    const qint64 periodUs = 1000000 / fps;
    const qint64 now = monotonicNowNs();
    measureRates(fps, active, now);
    m_deadlineNs += periodUs * 1000;
    if (!m_noPhaseLock && active)
        phaseLock(periodUs, now);
    waitForDeadline(periodUs, active);
}

void RenderThread::phaseLock(qint64 periodUs, qint64 nowNs)
{
    const DisplayRefreshRef &ref = displayRefreshRef();
    qint64 correctionUs = 0;
    double errorUs = 0;
    // A tick that overran moved the deadline to an arbitrary phase: taking it back at 0.5 ms a
    // tick would walk the frames across the refresh, so it is taken back at once.
    const PhaseLockStep step = m_phaseLost ? PhaseLockStep::Reacquire : PhaseLockStep::Slew;
    if (!phaseLockCorrectionUs(m_deadlineNs, periodUs, ref.originNs.load(), ref.periodNs.load(),
                               ref.stampNs.load(), nowNs, &correctionUs, &errorUs,
                               m_publishLatency.shortestUs(), step))
        return;
    m_deadlineNs += correctionUs * 1000;
    if (!m_lockLogged && std::fabs(errorUs) < 1000) {
        m_lockLogged = true;
        qInfo("[engine] tick phase-locked to the display refresh (period %.3f ms): frames land "
              "between refreshes",
              double(ref.periodNs.load()) / 1e6);
    }
}

void RenderThread::waitForDeadline(qint64 periodUs, bool active)
{
    const qint64 now = monotonicNowNs();
    if (active && now >= m_deadlineNs + periodUs * 1000)
        missedTickCount += quint64((now - m_deadlineNs) / (periodUs * 1000));
    m_phaseLost = m_deadlineNs <= now;
    if (m_deadlineNs <= now) {
        m_deadlineNs = now;
        return;
    }
    // Absolute sleeps in slices, so a stop is noticed within 20 ms at any frame rate.
    while (m_values.running.load()) {
        const qint64 t = monotonicNowNs();
        if (t >= m_deadlineNs)
            break;
        sleepUntilNs(std::min(m_deadlineNs, t + 20000000LL));
    }
}
