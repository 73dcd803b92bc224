#include "outputs/presentloop.h"

#include "engine/renderthreadclock.h"
#include "engine/renderthreadstate.h"
#include "gpu/compshare.h"
#include "outputs/mapperpipeline.h"
#include "outputs/outputcomposer.h"
#include "outputs/outputdevice.h"
#include "outputs/outputstate.h"
#include "outputs/outputwatchdog.h"
#include "gpu/framecounters.h"
#include "platform/crash/crashhandlers.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxswapchain.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

constexpr qint64 msNs = 1000000;
constexpr qint64 secNs = 1000000000;
constexpr int eglContextLost = 0x300E;

struct PresentBlock {
    std::mutex mutex;
    std::condition_variable cv;
    int index = -1;
    int waiting = 0;
};

PresentBlock &presentBlock()
{
    static PresentBlock b;
    return b;
}

// Blocks while a test holds this output's presents.
void honourPresentBlock(int index)
{
    PresentBlock &b = presentBlock();
    std::unique_lock lock(b.mutex);
    if (b.index != index)
        return;
    ++b.waiting;
    b.cv.wait(lock, [&] { return b.index != index; });
    --b.waiting;
}

void sleepMs(int ms)
{
    sleepUntilNs(monotonicNowNs() + qint64(ms) * msNs);
}

QByteArray outSlot(int index)
{
    return "out|" + QByteArray::number(index);
}

void addSkipped(quint64 n)
{
    outputSkippedFrames.fetch_add(n, std::memory_order_relaxed);
}

int projectFps(const OutputState &r)
{
    return r.fpsRef ? r.fpsRef->load() : 50;
}

// Calibration accounting of one frame shown (or of a frame without a request).
void countCalibration(OutputState &r, int code, bool shown)
{
    if (code >= 0) {
        if (!shown)
            return;
        if (r.calShownCode.load() == code) {
            r.calFramesShown.fetch_add(1);
        } else {
            r.calShownCode.store(code);
            r.calFramesShown.store(1);
        }
    } else if (r.calShownCode.load() != -2) {
        r.calShownCode.store(-2);
        r.calFramesShown.store(0);
    }
}

bool stillHoldApplies(const OutputState &r, const OutputConfig &cfg)
{
    if (!cfg.route.isEmpty() || cfg.test || cfg.actionOn || cfg.showFps)
        return false;
    for (const SliceConfig &s : cfg.slices)
        if (!s.route.isEmpty())
            return false;
    return true;
}

class PresentThread
{
public:
    explicit PresentThread(OutputState &r) : m_r(r) {}
    void run();

private:
    // What the start of a frame decided: draw it, try again on the next pass, or leave the loop.
    enum class FrameStep { Draw, Skip, Leave };

    void refreshConfig();
    bool iterate(); // false: leave the loop
    bool holdingStill();
    FrameStep headlessTarget(GfxTexturePtr &target);
    FrameStep windowTarget(GfxTexturePtr &target);
    void composeInto(const GfxTextureViewPtr &rtv, int code);
    void publishWindowed();
    void convertBackBufferInto(const GfxTexturePtr &slot);
    void presentWindowed(bool composed, int code);
    void paceHeadless(bool composed, int code);
    void reportRates(qint64 now, bool headless);
    void noteRefresh(qint64 presentStart);

    OutputState &m_r;
    OutputConfig m_cfg;
    int m_heldGen = 0;
    QByteArray m_sourceSlot = "prog";
    int m_renderW = 0;
    int m_renderH = 0;
    quint64 m_lastSeenPubs = 0;
    quint64 m_composePubs = 0;
    qint64 m_composeStartNs = 0; // when this frame took its source frame
    bool m_hasPresented = false;
    quint64 m_presentedPubs = 0;
    int m_presentedCode = -2;
    qint64 m_lastPresentTime = 0;
    int m_slowCount = 0;
    int m_frames = 0;
    int m_newSourceFrames = 0;
    qint64 m_lastReport = 0;
    qint64 m_deadline = 0;
    bool m_lastWasVsync = true;
    // Refresh bookkeeping from the swap: an own refresh count when the driver gives none.
    qint64 m_refreshCount = 0;
    qint64 m_lastVblank = 0;
    bool m_periodBaseSet = false;
    qint64 m_periodBaseCount = 0;
    qint64 m_periodBaseTime = 0;
    qint64 m_periodNs = 0;
    bool m_measureBaseSet = false;
    qint64 m_measureBaseCount = 0;
    qint64 m_measureBaseTime = 0;
    qint64 m_nextMeasure = 0;
    int m_stillHoldOff = 0;
};

void PresentThread::run()
{
    OutputState &r = m_r;
    if (!initOutputDevice(r)) {
        qWarning("[output %d] init FAILED - thread terminated", r.index);
        releaseOutputDevice(r);
        r.running.store(false);
        return;
    }
    if (r.headless)
        qInfo("[output %d] headless preview up (%dx%d -> out|%d)", r.index, r.width, r.height,
              r.index);
    else
        qInfo("[output %d] native present up (%dx%d @ %d,%d) tearing=%s", r.index, r.width,
              r.height, r.x, r.y, r.tearingOk ? "ok" : "no");
    m_renderW = r.width;
    m_renderH = r.height;
    const qint64 start = monotonicNowNs();
    m_lastPresentTime = start;
    m_lastReport = start;
    m_deadline = start;
    m_nextMeasure = start + 60 * secNs;
    m_stillHoldOff = qEnvironmentVariableIntValue("ZOMO_NO_STILL_HOLD");
    while (r.running.load()) {
        if (!iterate())
            break;
    }
    releaseOutputDevice(r);
    qInfo("[output %d] native present down", r.index);
}

void PresentThread::refreshConfig()
{
    OutputState &r = m_r;
    {
        std::lock_guard lock(r.configMutex);
        m_cfg = r.config;
        m_heldGen = r.configGen.load();
    }
    if (r.headless && m_cfg.pixSuper > 1) {
        m_renderW = r.width * m_cfg.pixSuper;
        m_renderH = r.height * m_cfg.pixSuper;
    } else {
        m_renderW = r.width;
        m_renderH = r.height;
        if (r.headless && r.previewOnly.load())
            previewSizeFor(r.width, r.height, &m_renderW, &m_renderH);
    }
    uploadConfigImages(r, m_cfg);
    buildFpsOverlay(r, m_cfg, r.outputFps.load(), projectFps(r) > 0 ? projectFps(r) : 50);
    const QByteArray slot = (m_cfg.route.isEmpty() || m_cfg.route == QLatin1String("black"))
                                ? QByteArray("prog")
                                : "route|" + m_cfg.route.toUtf8();
    if (slot != m_sourceSlot)
        m_lastSeenPubs = 0;
    m_sourceSlot = slot;
}

bool PresentThread::iterate()
{
    OutputState &r = m_r;
    CompShare &share = CompShare::instance();
    if (r.loseDeviceForTest.exchange(false))
        r.device->markLostForTest();
    if (r.frozen.load()) {
        sleepMs(8);
        return true;
    }
    if (holdingStill()) {
        // The rates still follow the clock while nothing is presented.
        reportRates(monotonicNowNs(), false);
        sleepMs(3);
        return true;
    }
    if (r.swapChain && r.queueDepth == 1)
        r.swapChain->waitForLatency(100);
    if (r.configGen.load() != m_heldGen)
        refreshConfig();
    m_composePubs = share.publishCount(m_sourceSlot);
    m_composeStartNs = monotonicNowNs();

    GfxTexturePtr target;
    const FrameStep step = r.headless ? headlessTarget(target) : windowTarget(target);
    if (step != FrameStep::Draw)
        return step == FrameStep::Skip;

    const int code = r.calRequest.load();
    GfxTextureViewPtr rtv;
    bool composed = false;
    if (r.headless)
        r.device->createRenderTargetView(target, &rtv);
    else
        rtv = r.backBufferTarget;
    if (rtv) {
        composeInto(rtv, code);
        composed = true;
    }

    if (r.headless) {
        r.context->setRenderTarget(nullptr);
        rtv.reset();
        share.publish(outSlot(r.index), r.device);
        publishPreview(r, target, m_renderW, m_renderH);
        target.reset();
        paceHeadless(composed, code);
    } else {
        if (composed)
            publishWindowed();
        presentWindowed(composed, code);
    }
    return r.running.load();
}

// A windowed output showing the program alone does not present the same frame again; it waits
// for a new one instead (at most 500 ms, so the window is refreshed now and then).
bool PresentThread::holdingStill()
{
    OutputState &r = m_r;
    return !r.headless && m_stillHoldOff == 0 && m_hasPresented && m_sourceSlot == "prog" &&
           stillHoldApplies(r, m_cfg) && r.calRequest.load() < 0 && m_presentedCode < 0 &&
           r.configGen.load() == m_heldGen &&
           CompShare::instance().publishCount("prog") == m_presentedPubs &&
           monotonicNowNs() - m_lastPresentTime < 500 * msNs;
}

// The ring texture of "out|N" a headless output draws into.
PresentThread::FrameStep PresentThread::headlessTarget(GfxTexturePtr &target)
{
    OutputState &r = m_r;
    if (!r.running.load())
        return FrameStep::Leave;
    target = CompShare::instance().beginWrite(outSlot(r.index), r.device, r.context, m_renderW,
                                              m_renderH, true);
    if (!target) {
        const GfxResult reason = r.device->removedReason();
        if (reason != GfxOk) {
            qWarning("[output %d] headless device removed 0x%08lx", r.index,
                     static_cast<unsigned long>(quint32(reason)));
            r.running.store(false);
            return FrameStep::Leave;
        }
        sleepMs(20);
        return FrameStep::Skip;
    }
    StallInjection &stall = stallInjection();
    int expected = r.index;
    if (stall.index.load() == r.index && stall.index.compare_exchange_strong(expected, -1)) {
        stall.stalling.store(true);
        sleepMs(stall.ms);
        stall.stalling.store(false);
    }
    honourPresentBlock(r.index);
    return FrameStep::Draw;
}

// The window's back buffer; a removed device closes the output for the presenter to reopen.
PresentThread::FrameStep PresentThread::windowTarget(GfxTexturePtr &target)
{
    OutputState &r = m_r;
    const GfxResult reason = r.device->removedReason();
    if (reason != GfxOk || !r.backBuffer) {
        if (reason != GfxOk) {
            qWarning("[output %d] GetBuffer fail + device removed 0x%08lx - auto-reopen", r.index,
                     static_cast<unsigned long>(quint32(reason)));
            r.running.store(false);
            postDeviceLostReport(r.presenter, r.index, &r);
            return FrameStep::Leave;
        }
        sleepMs(4);
        return FrameStep::Skip;
    }
    target = r.backBuffer;
    return FrameStep::Draw;
}

void PresentThread::composeInto(const GfxTextureViewPtr &rtv, int code)
{
    OutputState &r = m_r;
    const int width = r.headless ? m_renderW : r.width;
    const int height = r.headless ? m_renderH : r.height;
    r.context->setRenderTarget(rtv);
    GfxViewport vp;
    vp.width = float(width);
    vp.height = float(height);
    r.context->setViewport(vp);
    r.context->clearRenderTargetView(rtv, {0, 0, 0, 1});
    r.pipeline->bind(r.context);
    r.pipeline->setBlendEnabled(false);
    composeOutputFrame(r, m_cfg, code, width, height);
}

// A windowed output publishes its frame as "out|N" too, for device outputs and previews.
void PresentThread::publishWindowed()
{
    OutputState &r = m_r;
    CompShare &share = CompShare::instance();
    r.context->setRenderTarget(nullptr);
    if (!r.running.load())
        return;
    GfxTexturePtr slot =
        share.beginWrite(outSlot(r.index), r.device, r.context, r.width, r.height, true);
    if (!slot)
        return;
    if (!r.is10Bit)
        r.context->copyResource(slot, r.backBuffer);
    else
        convertBackBufferInto(slot);
    share.publish(outSlot(r.index), r.device);
    publishPreview(r, slot, r.width, r.height);
}

// A 10-bit back buffer cannot be copied into the 8-bit slot; it is drawn into it.
void PresentThread::convertBackBufferInto(const GfxTexturePtr &slot)
{
    OutputState &r = m_r;
    if (!r.backBufferView)
        r.device->createShaderResourceView(r.backBuffer, &r.backBufferView);
    GfxTextureViewPtr slotTarget;
    r.device->createRenderTargetView(slot, &slotTarget);
    if (!slotTarget || !r.backBufferView)
        return;
    r.context->setRenderTarget(slotTarget);
    r.pipeline->setBlendEnabled(false);
    r.pipeline->drawQuad(r.context, fullTargetQuad(), r.backBufferView, DrawParams::neutral());
    r.context->setRenderTarget(nullptr);
}

void PresentThread::paceHeadless(bool composed, int code)
{
    OutputState &r = m_r;
    CompShare &share = CompShare::instance();
    countCalibration(r, code, composed);
    const int cap = r.previewOnly.load() && r.previewFpsCapRef ? r.previewFpsCapRef->load() : 0;
    const int fps = r.fpsRef ? r.fpsRef->load() : 50;
    const int budget = previewBudgetMs(cap, fps);
    // The budget runs from the frame's start, not from the end of its drawing: counted after a
    // slow draw it would skip one more source frame each time and hold the preview below its cap.
    const qint64 start = m_composeStartNs;
    bool configChanged = false;
    // The first wait is for a frame newer than the one just composed: a publish that came while
    // this frame was drawn and published is drawn at once instead of after the 100 ms timeout.
    quint64 g0 = m_composePubs;
    do {
        for (int i = 0; i < 50 && r.running.load(); ++i) {
            if (share.publishCount(m_sourceSlot) != g0)
                break;
            if (r.configGen.load() != m_heldGen) {
                configChanged = true;
                break;
            }
            sleepMs(2);
        }
        g0 = share.publishCount(m_sourceSlot);
    } while (budget > 0 && !configChanged && r.running.load() &&
             monotonicNowNs() - start < qint64(budget) * msNs);
    ++m_frames;
    const quint64 pubs = share.publishCount(m_sourceSlot);
    if (pubs != m_lastSeenPubs)
        ++m_newSourceFrames;
    m_lastSeenPubs = pubs;
    reportRates(monotonicNowNs(), true);
}

void PresentThread::reportRates(qint64 now, bool headless)
{
    OutputState &r = m_r;
    if (now - m_lastReport < secNs)
        return;
    if (headless) {
        const double secs = double(now - m_lastReport) / secNs;
        const long renders = std::lround(m_frames / secs);
        const long pubs = std::lround(m_newSourceFrames / secs);
        r.presentFps.store(int(renders));
        r.outputFps.store(int(pubs));
        if (diagLog.load())
            qInfo("[headless %d] renders/s=%ld srcPubs/s=%ld", r.index, renders, pubs);
    } else {
        r.presentFps.store(m_frames);
        r.outputFps.store(m_newSourceFrames);
        if (m_cfg.showFps && m_newSourceFrames != r.fpsLabelValue)
            buildFpsOverlay(r, m_cfg, m_newSourceFrames, projectFps(r) > 0 ? projectFps(r) : 50);
    }
    m_frames = 0;
    m_newSourceFrames = 0;
    m_lastReport = now;
}

void PresentThread::noteRefresh(qint64 presentStart)
{
    OutputState &r = m_r;
    qint64 vblank = 0, count = 0;
    if (!r.swapChain->syncValues(&vblank, &count)) {
        // Measured swap return times: the swap returned at a refresh, and the refreshes between
        // two swaps are counted from the nominal period.
        const qint64 now = monotonicNowNs();
        const double hz = r.screenRefreshHz > 1 ? r.screenRefreshHz : 60.0;
        const qint64 nominal = qint64(1e9 / hz);
        if (m_lastVblank == 0)
            m_refreshCount = 1;
        else
            m_refreshCount += std::max<qint64>(1, (now - m_lastVblank + nominal / 2) / nominal);
        vblank = now;
        count = m_refreshCount;
    }
    (void)presentStart;
    m_lastVblank = vblank;
    if (!m_periodBaseSet) {
        m_periodBaseSet = true;
        m_periodBaseCount = count;
        m_periodBaseTime = vblank;
    } else if (count - m_periodBaseCount >= 50) {
        const qint64 period = (vblank - m_periodBaseTime) / (count - m_periodBaseCount);
        if (period > 0)
            m_periodNs = period;
        m_periodBaseCount = count;
        m_periodBaseTime = vblank;
    }
    noteDisplayRefresh(vblank, m_periodNs);
    const qint64 now = monotonicNowNs();
    if (!m_measureBaseSet) {
        m_measureBaseSet = true;
        m_measureBaseCount = count;
        m_measureBaseTime = vblank;
    } else if (now >= m_nextMeasure) {
        const double secs = double(vblank - m_measureBaseTime) / secNs;
        if (secs > 5 && count != m_measureBaseCount)
            qInfo("[output %d] display refresh measured %.3f Hz over %.0f s (project %d fps)",
                  r.index, double(count - m_measureBaseCount) / secs, secs,
                  projectFps(r) > 0 ? projectFps(r) : 50);
        m_measureBaseCount = count;
        m_measureBaseTime = vblank;
        m_nextMeasure = now + 60 * secNs;
    }
}

void PresentThread::presentWindowed(bool composed, int code)
{
    OutputState &r = m_r;
    const qint64 presentStart = monotonicNowNs();
    const bool vsync = r.vsyncRef ? r.vsyncRef->load() : true;
    honourPresentBlock(r.index);
    int err = 0;
    bool ok = false;
    if (vsync) {
        m_lastWasVsync = true;
        ok = r.swapChain->present(r.backBuffer, 1, &err);
        if (ok) {
            // A swap that did not wait for the display (a software rasteriser, a virtual
            // screen) is paced to the screen's refresh here, so vsync means one frame a refresh.
            const double hz = r.screenRefreshHz > 1 ? r.screenRefreshHz : 60.0;
            const qint64 period = qint64(1e9 / hz);
            const qint64 now = monotonicNowNs();
            if (now - presentStart < period / 4) {
                const qint64 next = m_lastVblank > 0 ? m_lastVblank + period : now;
                if (next > now && next - now <= period)
                    sleepUntilNs(next);
            }
            noteRefresh(presentStart);
        }
    } else {
        ok = r.swapChain->present(r.backBuffer, 0, &err);
        const int fps = projectFps(r) > 0 ? projectFps(r) : 50;
        const qint64 half = 1000000 / (2 * fps) * 1000;
        const qint64 now = monotonicNowNs();
        if (m_lastWasVsync)
            m_deadline = now;
        m_deadline += half;
        if (m_deadline > now)
            sleepUntilNs(m_deadline);
        else
            m_deadline = now;
        m_lastWasVsync = false;
    }
    if (r.queueDepth == 1)
        r.swapChain->markSwapForLatency();
    const qint64 now = monotonicNowNs();
    if (composed) {
        m_hasPresented = true;
        m_presentedPubs = m_composePubs;
        m_presentedCode = code;
        m_lastPresentTime = now;
    }
    const bool lost = !ok && (err == eglContextLost || r.device->removedReason() != GfxOk);
    if (!lost) {
        const int ms = int((now - presentStart) / msNs);
        if (ms <= 900) {
            m_slowCount = 0;
        } else {
            ++m_slowCount;
            if (m_slowCount < 3) {
                qWarning("[output %d] slow present %d ms (%d/3)", r.index, ms, m_slowCount);
            } else {
                qWarning("[output %d] present stalled %d ms x%d — display sink not responding "
                         "(powered-off node/processor?); closing native output",
                         r.index, ms, m_slowCount);
                r.running.store(false);
                postStallReport(r.presenter, r.index, ms, &r);
                return;
            }
        }
    }
    if (!ok) {
        const GfxResult reason = r.device->removedReason();
        const unsigned long shown =
            reason != GfxOk ? static_cast<unsigned long>(quint32(reason))
                            : static_cast<unsigned long>(quint32(GfxErrorDeviceRemoved));
        qWarning("[output %d] device removed/reset 0x%08lx - auto-reopen", r.index, shown);
        r.running.store(false);
        postDeviceLostReport(r.presenter, r.index, &r);
        return;
    }
    countCalibration(r, code, composed);
    const quint64 pubs = CompShare::instance().publishCount(m_sourceSlot);
    if (m_lastSeenPubs != 0 && pubs > m_lastSeenPubs + 1)
        addSkipped(pubs - m_lastSeenPubs - 1);
    if (pubs != m_lastSeenPubs)
        ++m_newSourceFrames;
    m_lastSeenPubs = pubs;
    ++m_frames;
    reportRates(now, false);
}

} // namespace

void presentLoop(OutputState &record)
{
    armCrashStackForThisThread();
    // `exited` is the watchdog's only sign of life, so it is set on every way out.
    struct MarkExited {
        OutputState &r;
        ~MarkExited() { r.exited.store(true); }
    } markExited{record};
    try {
        PresentThread(record).run();
    } catch (...) {
        record.running.store(false);
    }
}

void previewSizeFor(int w, int h, int *pw, int *ph)
{
    const int longer = std::max(w, h);
    if (longer <= 2560) {
        *pw = w;
        *ph = h;
        return;
    }
    *pw = std::max(1, int(double(w) * 2560 / longer + 0.5));
    *ph = std::max(1, int(double(h) * 2560 / longer + 0.5));
}

int previewBudgetMs(int cap, int fps)
{
    const int f = std::max(fps, 1);
    if (cap > 0 && cap < f)
        return 1000 / cap - 500 / f;
    return 0;
}

void publishPreview(OutputState &r, const GfxTexturePtr &texture, int w, int h)
{
    if (!texture || w <= 0 || h <= 0 || !r.running.load())
        return;
    int pw = 0, ph = 0;
    previewSizeFor(w, h, &pw, &ph);
    const QByteArray name = "out|" + QByteArray::number(r.index) + "|pv";
    CompShare &share = CompShare::instance();
    GfxTexturePtr slot = share.beginWrite(name, r.device, r.context, pw, ph, true);
    if (!slot)
        return;
    if (pw == w && ph == h && texture->format() == slot->format() && texture->width() == pw &&
        texture->height() == ph) {
        // Nothing to scale: a copy gives the same pixels as the neutral draw, at a fraction of
        // the cost.
        r.context->copyResource(slot, texture);
        share.publish(name, r.device);
        return;
    }
    const quint64 key = texture->storageId();
    auto it = r.previewViews.find(key);
    if (it == r.previewViews.end()) {
        if (r.previewViews.size() >= 5)
            r.previewViews.clear();
        GfxTextureViewPtr view;
        r.device->createShaderResourceView(texture, &view);
        if (!view)
            return;
        it = r.previewViews.insert(key, view);
    }
    GfxTextureViewPtr target;
    r.device->createRenderTargetView(slot, &target);
    if (!target)
        return;
    r.context->setRenderTarget(target);
    r.context->clearRenderTargetView(target, {0, 0, 0, 1});
    GfxViewport vp;
    vp.width = float(pw);
    vp.height = float(ph);
    r.context->setViewport(vp);
    r.context->setBlendState(GfxBlendDesc{});
    const MapperPipeline::BlendVectors savedBlend = r.pipeline->blendVectors();
    const std::array<float, 4> savedSweep = r.pipeline->sweepVector();
    r.pipeline->setBlendEnabled(false);
    r.pipeline->clearSweep();
    r.pipeline->setPremultipliedOutput(false);
    r.pipeline->drawQuad(r.context, fullTargetQuad(), it.value(), DrawParams::neutral());
    r.pipeline->setBlendVectors(savedBlend);
    r.pipeline->setSweep(savedSweep[0], savedSweep[1], savedSweep[2]);
    r.pipeline->setPremultipliedOutput(savedSweep[3] > 0.5f);
    r.context->setBlendState(MapperPipeline::alphaBlendState());
    r.context->setRenderTarget(nullptr);
    share.publish(name, r.device);
}

StallInjection &stallInjection()
{
    static StallInjection s;
    return s;
}

void armStall(int index, int ms)
{
    StallInjection &s = stallInjection();
    s.ms = ms;
    s.index.store(index);
}

void blockPresentForTest(int index)
{
    PresentBlock &b = presentBlock();
    std::lock_guard lock(b.mutex);
    b.index = index;
}

int presentsBlockedForTest()
{
    PresentBlock &b = presentBlock();
    std::lock_guard lock(b.mutex);
    return b.waiting;
}

void releasePresentBlockForTest()
{
    PresentBlock &b = presentBlock();
    {
        std::lock_guard lock(b.mutex);
        b.index = -1;
    }
    b.cv.notify_all();
}
