#include "outputs/outputpresenter.h"

#include "core/qmltypes.h"
#include "outputs/displaydeviceinfo.h"
#include "outputs/edgeblend.h"
#include "outputs/outputconfig.h"
#include "outputs/outputstate.h"
#include "outputs/outputwatchdog.h"
#include "outputs/outputwindow.h"
#include "outputs/pointerguard.h"
#include "outputs/presentloop.h"
#include "outputs/slicegeometry.h"
#include "outputs/slicemask.h"
#include "outputs/testpatterns.h"
#include "outputs/uiwindowlayer.h"
#include "outputs/zmhotkeyfilter.h"
#include "text/cuedisplay.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <thread>

ZM_QML_TYPE(OutputPresenter);

namespace
{

std::atomic<OutputPresenter *> g_presenter{nullptr};

std::mutex &bpcMutex()
{
    static std::mutex m;
    return m;
}

std::map<int, int> &bpcOverrides()
{
    static std::map<int, int> m;
    return m;
}

// The monitor the interface means, by the display name rules; its whole rectangle.
bool findMonitorRect(const QString &name, int x, int y, QRect *rect)
{
    const QString device = resolveGdiDisplayName(name, x, y);
    if (device.isEmpty())
        return false;
    for (QScreen *s : QGuiApplication::screens()) {
        if (s->name() == device) {
            *rect = s->geometry();
            return true;
        }
    }
    return false;
}

QString outputLabel(const OutputConfig &cfg)
{
    return cfg.name + QStringLiteral(" · Mon %1").arg(cfg.mon + 1);
}

} // namespace

OutputPresenter *currentOutputPresenter()
{
    return g_presenter.load();
}

QVariantMap sliceMapCornerUvs(const QVariantMap &slice)
{
    auto number = [&](const char *key, double fallback) {
        bool ok = false;
        const double v = slice.value(QLatin1String(key)).toDouble(&ok);
        return ok && std::isfinite(v) ? v : fallback;
    };
    const SliceConfig parsed = parseSliceConfig(slice);
    SliceConfig s;
    s.mh = parsed.mh;
    s.mv = parsed.mv;
    s.inRot = float(number("inRot", 0));
    s.outRot = float(number("outRot", 0));
    setCurrentSourceSize(float(number("compW", 1920)), float(number("compH", 1080)));
    const CornerUvs corners = sourceCornerUvs(s, UvRect{});
    QVariantList u, v;
    for (const auto &c : corners) {
        u << double(c[0]);
        v << double(c[1]);
    }
    return {{QStringLiteral("u"), u}, {QStringLiteral("v"), v}};
}

void setOutputBpcOverride(int idx, int bpc)
{
    std::lock_guard lock(bpcMutex());
    if (bpc == 8 || bpc == 10)
        bpcOverrides()[idx] = bpc;
    else
        bpcOverrides().erase(idx);
}

int outputBpcOverride(int idx)
{
    std::lock_guard lock(bpcMutex());
    const auto it = bpcOverrides().find(idx);
    return it == bpcOverrides().end() ? 0 : it->second;
}

OutputPresenter::OutputPresenter(QObject *parent) : QObject(parent)
{
    g_presenter.store(this);
    setReportTarget(this);
    m_pointerGuard = std::make_unique<PointerGuard>();
    m_mouseTimer = new QTimer(this);
    m_mouseTimer->setInterval(16);
    connect(m_mouseTimer, &QTimer::timeout, this, &OutputPresenter::mouseTick);
    m_mouseTimer->start();
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(10);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        if (!watchStoppingOutputs(this))
            m_watchdog->stop();
    });
}

void OutputPresenter::startWatchdog()
{
    if (!m_watchdog->isActive())
        m_watchdog->start();
}

int OutputPresenter::stoppingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_stopping.size());
}

OutputPresenter::~OutputPresenter()
{
    g_presenter.store(nullptr);
    setReportTarget(nullptr);
    // At the end nothing is left to a timer: every output gets its 500 ms here.
    std::vector<std::unique_ptr<OutputState>> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto &r : m_outputs)
            if (r)
                all.push_back(std::move(r));
        m_outputs.clear();
    }
    for (auto &r : all)
        stopOutput(this, std::move(r), StopWait::Blocking);
    while (stoppingCount() > 0) {
        watchStoppingOutputs(this);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_hotkeyFilter) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(m_hotkeyFilter.get());
        m_hotkeyFilter.reset(); // releases the grab
    }
    m_pointerGuard->reset();
    std::lock_guard lock(m_mutex);
    for (auto &record : m_detached) {
        if (record->exited.load())
            record.reset();
        else
            (void)record.release(); // its thread still uses it; left to the end of the process
    }
    m_detached.clear();
}

void OutputPresenter::growTo(int idx)
{
    if (int(m_outputs.size()) < idx + 1)
        m_outputs.resize(size_t(idx) + 1);
}

void OutputPresenter::pointAtSettings(OutputState &r)
{
    r.presenter = this;
    r.settingsKeepAlive = m_settings;
    r.vsyncRef = &m_settings->vsync;
    r.fpsRef = &m_settings->fps;
    r.previewFpsCapRef = &m_settings->previewFpsCap;
    r.masterVideoRef = &m_settings->masterVideo;
    r.busyRef = &m_settings->busy;
}

void OutputPresenter::startThread(OutputState &r)
{
    r.running.store(true);
    OutputState *record = &r;
    r.thread = std::thread([record] { presentLoop(*record); });
}

void OutputPresenter::openOutput(int idx, const QString &monName, int x, int y, int w, int h)
{
    if (idx < 0 || w <= 0 || h <= 0)
        return;
    std::unique_lock lock(m_mutex);
    growTo(idx);
    if (OutputState *cur = m_outputs[size_t(idx)].get()) {
        if (cur->window && cur->running.load() && cur->monitorName == monName && cur->reqX == x &&
            cur->reqY == y && cur->reqW == w && cur->reqH == h)
            return;
        std::unique_ptr<OutputState> old = std::move(m_outputs[size_t(idx)]);
        lock.unlock();
        stopOutput(this, std::move(old));
        lock.lock();
        growTo(idx);
    }
    auto r = std::make_unique<OutputState>();
    r->index = idx;
    r->reqX = x;
    r->reqY = y;
    r->reqW = w;
    r->reqH = h;
    r->monitorName = monName;
    QRect rect;
    if (findMonitorRect(monName, x, y, &rect)) {
        r->x = rect.x();
        r->y = rect.y();
        r->width = rect.width();
        r->height = rect.height();
    } else {
        r->x = x;
        r->y = y;
        r->width = w;
        r->height = h;
        qWarning("[output %d] monitor '%s' not found - falling back to QML coordinates", idx,
                 qUtf8Printable(monName));
    }
    pointAtSettings(*r);
    auto window = std::make_unique<OutputWindow>(idx);
    window->setGeometry(r->x, r->y, r->width, r->height);
    // The interface hears of Esc and close requests later, on its own turn of the event loop.
    window->setCloseRequestHandler([this](int i) {
        QMetaObject::invokeMethod(
            this, [this, i] { emit outputCloseRequested(i); }, Qt::QueuedConnection);
    });
    window->setMovedHandler([this](int i, const QPoint &pos) { onWindowMoved(i, pos); });
    PointerGuard::markOutputWindow(window.get());
    window->create();
    r->nativeWindow = quintptr(window->winId());
    if (!r->nativeWindow) {
        qWarning("[output %d] CreateWindow fail", idx);
        return;
    }
    if (QScreen *screen = window->screen())
        r->screenRefreshHz = screen->refreshRate();
    window->show();
    r->window = std::move(window);
    startThread(*r);
    m_outputs[size_t(idx)] = std::move(r);
}

void OutputPresenter::openHeadless(int idx, int w, int h, bool previewOnly)
{
    if (idx < 0 || w <= 0 || h <= 0)
        return;
    std::unique_lock lock(m_mutex);
    growTo(idx);
    if (OutputState *cur = m_outputs[size_t(idx)].get()) {
        if (cur->running.load()) {
            if (!cur->headless)
                return;
            if (cur->width == w && cur->height == h) {
                if (cur->previewOnly.exchange(previewOnly) != previewOnly)
                    cur->configGen.fetch_add(1);
                return;
            }
        }
        std::unique_ptr<OutputState> old = std::move(m_outputs[size_t(idx)]);
        lock.unlock();
        stopOutput(this, std::move(old));
        lock.lock();
        growTo(idx);
    }
    auto r = std::make_unique<OutputState>();
    r->index = idx;
    r->headless = true;
    r->width = r->reqW = w;
    r->height = r->reqH = h;
    r->previewOnly.store(previewOnly);
    pointAtSettings(*r);
    startThread(*r);
    m_outputs[size_t(idx)] = std::move(r);
}

void OutputPresenter::closeOutput(int idx)
{
    std::unique_ptr<OutputState> record;
    {
        std::lock_guard lock(m_mutex);
        if (idx >= 0 && idx < int(m_outputs.size()))
            record = std::move(m_outputs[size_t(idx)]);
    }
    stopOutput(this, std::move(record));
    reapDetached(this);
}

void OutputPresenter::closeHeadless(int idx)
{
    std::unique_ptr<OutputState> record;
    {
        std::lock_guard lock(m_mutex);
        if (idx >= 0 && idx < int(m_outputs.size()) && m_outputs[size_t(idx)] &&
            m_outputs[size_t(idx)]->headless)
            record = std::move(m_outputs[size_t(idx)]);
    }
    stopOutput(this, std::move(record));
    reapDetached(this);
}

void OutputPresenter::closeAll()
{
    std::vector<std::unique_ptr<OutputState>> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto &r : m_outputs)
            if (r)
                all.push_back(std::move(r));
        m_outputs.clear();
    }
    for (auto &r : all)
        stopOutput(this, std::move(r));
    reapDetached(this);
}

void OutputPresenter::setFps(int fps)
{
    m_settings->fps.store(fps <= 0 ? 50 : fps);
}

void OutputPresenter::setPreviewFpsCap(int fps)
{
    const int v = fps < 1 ? 0 : fps;
    if (m_settings->previewFpsCap.exchange(v) != v)
        qInfo("[output] preview-only outputs: %s",
              v > 0 ? qUtf8Printable(QStringLiteral("at most %1 fps").arg(v)) : "project fps");
}

int OutputPresenter::previewFpsCap() const
{
    return m_settings->previewFpsCap.load();
}

void OutputPresenter::setVsync(bool on)
{
    m_settings->vsync.store(on);
}

void OutputPresenter::setBusy(bool on)
{
    m_settings->busy.store(on);
}

void OutputPresenter::setMasterVideo(float m)
{
    m_settings->masterVideo.store(m);
}

void OutputPresenter::mouseTick()
{
    m_pointerGuard->tick();
}

bool OutputPresenter::mouseHiddenNow() const
{
    return m_pointerGuard->mouseHidden();
}

int OutputPresenter::activateOutputsOnMonitorOf(QObject *uiWindow)
{
    QWindow *ui = UiWindowLayer::windowOf(uiWindow);
    if (!ui)
        return 0;
    QScreen *monitor = UiWindowLayer::nearestScreen(ui);
    int count = 0;
    std::lock_guard lock(m_mutex);
    for (const auto &r : m_outputs) {
        if (!r || !r->window || !r->window->isVisible() ||
            UiWindowLayer::ownScreen(r->window.get()) != monitor)
            continue;
        const bool ok = UiWindowLayer::bringToFront(r->window.get());
        qInfo("[output %d] made active on the interface monitor (taskbar goes behind it): %s",
              r->index, ok ? "ok" : "Windows refused the focus");
        ++count;
    }
    return count;
}

bool OutputPresenter::setUiOnTop(QObject *uiWindow, bool on)
{
    QWindow *ui = UiWindowLayer::windowOf(uiWindow);
    if (!ui)
        return false;
    const bool now = UiWindowLayer::setTopmost(ui, on);
    const bool topmost = now ? on : !on;
    qInfo("[ui] interface %s the output windows", topmost ? "above" : "in the normal layer under");
    return now;
}

bool OutputPresenter::setUiHotkey(bool on)
{
    if (!m_hotkeyFilter) {
        m_hotkeyFilter = std::make_unique<ZmHotkeyFilter>([this] {
            ++m_hotkeyPresses;
            emit uiHotkeyPressed();
        });
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(m_hotkeyFilter.get());
    }
    if (on == m_hotkeyRegistered)
        return m_hotkeyRegistered;
    if (on) {
        m_hotkeyRegistered = m_hotkeyFilter->registerHotkey();
    } else {
        m_hotkeyFilter->unregisterHotkey();
        m_hotkeyRegistered = false;
    }
    return m_hotkeyRegistered;
}

int OutputPresenter::uiHotkeyPresses() const
{
    return m_hotkeyPresses;
}

void OutputPresenter::setOutputConfig(int idx, const QVariantMap &cfg)
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return;
    OutputState &r = *out;
    if (cfg == r.lastCfg)
        return;
    r.lastCfg = cfg;
    OutputConfig c = parseOutputConfig(cfg);
    const QString label = outputLabel(c);
    if (c.test) {
        c.testImage = loadTestCardImage(c.testImg, r.width, r.height);
        if (c.testImage.isNull())
            c.testImage = drawTestCard(r.width, r.height, label);
    }
    for (SliceConfig &s : c.slices) {
        if (s.maskType >= 1 && s.maskImage.isNull())
            s.maskImage = buildMaskImage(s.maskType, s.maskPts);
        if (!s.test)
            continue;
        const QSize card = sliceTestCardSize(s, r.width, r.height);
        s.testImage = loadTestCardImage(s.testImg, card.width(), card.height());
        s.hasTestImage = !s.testImage.isNull();
        if (s.testImage.isNull()) {
            s.testImage =
                s.testPattern < 1
                    ? drawTestCard(card.width(), card.height(),
                                   label + QStringLiteral(" · ") + s.name)
                    : drawTestPattern(card.width(), card.height(), s.testPattern, s.testCellW,
                                      s.testCellH, s.testColA, s.testColB, s.name);
        }
    }
    if (c.actionOn) {
        ++r.actionCounter;
        c.actionSerial = r.actionCounter;
        const int rot = actionRotation(c.action);
        const CueDisplayState state = parseCueDisplayState(c.action);
        // A page turned on its side is laid out for the turned display, then turned to fit.
        const bool portrait = rot == 90 || rot == 270;
        c.actionImage = rotatedImage(portrait ? drawCueDisplay(r.height, r.width, state)
                                              : drawCueDisplay(r.width, r.height, state),
                                     rot);
        if (r.staleOverlay.isNull() || r.staleW != r.width || r.staleH != r.height ||
            r.staleRot != rot) {
            r.staleOverlay = drawCueDisplayStale(r.width, r.height, rot);
            r.staleW = r.width;
            r.staleH = r.height;
            r.staleRot = rot;
        }
        c.staleOverlay = r.staleOverlay;
    }
    if (c.grid)
        c.gridImage = buildGridOverlay(r.width, r.height, gridStepInPixels(c, r.width));
    {
        std::lock_guard configLock(r.configMutex);
        r.config = std::move(c);
    }
    r.configGen.fetch_add(1);
}

void OutputPresenter::setOutputBpc(int idx, int bpc)
{
    setOutputBpcOverride(idx, bpc);
}

OutputState *OutputPresenter::outputAt(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= int(m_outputs.size()))
        return nullptr;
    return m_outputs[size_t(index)].get();
}

int OutputPresenter::outputFps(int idx) const
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return -1;
    return out->outputFps.load();
}

int OutputPresenter::presentFps(int idx) const
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return 0;
    return out->presentFps.load();
}

OutputState *OutputPresenter::recordAt(int idx) const
{
    if (idx < 0 || idx >= int(m_outputs.size()))
        return nullptr;
    return m_outputs[size_t(idx)].get();
}

bool OutputPresenter::outputOnOtherCard(int idx) const
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return false;
    return out->onOtherCard.load();
}

void OutputPresenter::setOutputFrozen(int idx, bool on)
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return;
    if (out->frozen.exchange(on) != on)
        qInfo("[output %d] %s", idx,
              on ? "FROZEN - holding the last frame" : "unfrozen - live again");
}

bool OutputPresenter::outputFrozen(int idx) const
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return false;
    return out->frozen.load();
}

void OutputPresenter::calSetPattern(int idx, int code)
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return;
    out->calRequest.store(code);
}

int OutputPresenter::calFramesShown(int idx, int code) const
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return 0;
    const OutputState &r = *out;
    return r.calShownCode.load() == code ? r.calFramesShown.load() : 0;
}

QVariantMap OutputPresenter::outputSize(int idx) const
{
    std::lock_guard lock(m_mutex);
    QVariantMap m{
        {QStringLiteral("w"), 0}, {QStringLiteral("h"), 0}, {QStringLiteral("open"), false}};
    OutputState *const out = recordAt(idx);
    if (!out)
        return m;
    const OutputState &r = *out;
    if (!r.running.load())
        return m;
    m[QStringLiteral("w")] = r.width;
    m[QStringLiteral("h")] = r.height;
    m[QStringLiteral("open")] = !r.headless;
    return m;
}

QVariantMap OutputPresenter::blendFillFromOverlap(const QVariantMap &self,
                                                  const QVariantList &others) const
{
    return blendFillFromOverlapMaps(self, others);
}

bool OutputPresenter::isCurrentRecord(int index, quint64 recordSerial) const
{
    std::lock_guard lock(m_mutex);
    if (recordSerial == 0)
        return true;
    return index >= 0 && index < int(m_outputs.size()) && m_outputs[size_t(index)] &&
           m_outputs[size_t(index)]->serial == recordSerial;
}

void OutputPresenter::onDeviceLostReport(int index, quint64 recordSerial)
{
    if (isCurrentRecord(index, recordSerial))
        emit outputNeedsReopen(index);
    else
        qInfo("[output %d] device-lost report from a window that is gone - ignored", index);
}

void OutputPresenter::onStallReport(int index, int ms, quint64 recordSerial)
{
    if (isCurrentRecord(index, recordSerial))
        emit outputPresentStalled(index, ms);
    else
        qInfo("[output %d] stall report from a window that is gone - ignored", index);
}

int OutputPresenter::detachedCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_detached.size());
}

void OutputPresenter::onWindowMoved(int idx, const QPoint &pos)
{
    std::lock_guard lock(m_mutex);
    OutputState *const out = recordAt(idx);
    if (!out)
        return;
    OutputState &r = *out;
    if (!r.running.load() || r.headless || r.monitorName.isEmpty() || !r.window)
        return;
    if (pos.x() == r.x && pos.y() == r.y)
        return;
    QRect rect;
    if (findMonitorRect(r.monitorName, r.reqX, r.reqY, &rect)) {
        r.x = pos.x();
        r.y = pos.y();
        return;
    }
    // The display has gone and the window system is moving the window onto another monitor.
    r.window->hide();
    if (!r.vanishedLogged) {
        r.vanishedLogged = true;
        qWarning("[output %d] its display vanished — window hidden before shell relocation (no "
                 "flash on the UI monitor)",
                 idx);
    }
}
