#include "diagnostics/xpresentbench.h"

#include "diagnostics/crossadapter.h"
#include "diagnostics/selftest.h"
#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/adapters.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxswapchain.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{

constexpr int benchFrames = 250;
constexpr int unmeasuredFrames = 20;

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What every run gets: where the monitor is, the frame size, and the render card's device that
// produces every frame.
struct BenchContext {
    QRect monitor;
    GfxDevicePtr producer;
};

// The bench window: frameless, above the others, exactly over the monitor, shown without taking
// the keyboard. A raster window, so Qt makes no GL surface of its own for it.
void prepareWindow(QWindow &window, const QRect &monitor)
{
    window.setTitle(QStringLiteral("ZOMO present bench"));
    window.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus);
    window.setProperty("_q_showWithoutActivating", true);
    window.setSurfaceType(QSurface::RasterSurface);
    window.setGeometry(monitor);
    window.create();
    window.show();
}

// The swap chain's image the frame is copied into before each present.
GfxTexturePtr makeBackBuffer(const GfxDevicePtr &device, int width, int height)
{
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    GfxTexturePtr texture;
    if (gfxFailed(createTrackedTexture("diagnostics/xpresentbench.cpp", __LINE__, device.get(),
                                       &desc, nullptr, &texture)))
        return {};
    return texture;
}

void runMode(const BenchContext &bench, const char *label, const GfxDevicePtr &device)
{
    const QByteArray slot = QByteArray("xpresent|") + label;
    const int width = bench.monitor.width();
    const int height = bench.monitor.height();
    QWindow window;
    prepareWindow(window, bench.monitor);
    GfxSwapChainPtr swapChain;
    GfxSwapChainDesc desc;
    desc.window = quintptr(window.winId());
    desc.depth = GfxSwapChainDepth::Bits8;
    GfxTexturePtr backBuffer;
    if (gfxSucceeded(device->createSwapChain(desc, &swapChain)) && swapChain) {
        backBuffer = makeBackBuffer(device, width, height);
        if (!backBuffer)
            swapChain.reset();
    }

    GfxContext *ctx = device->immediateContext();
    int shown = 0;
    QList<double> intervals;
    QList<double> presents;
    Clock::time_point previousAfter;
    for (int i = 0; swapChain && i < benchFrames; ++i) {
        const float red = float(i % 50) / 50.0f;
        publishSolidFrame(bench.producer, slot, width, height, {red, 0.2f, 1.0f - red, 1.0f});
        int frameW = 0;
        int frameH = 0;
        if (const GfxTextureViewPtr frame =
                CompShare::instance().openShared(slot, device, ctx, &frameW, &frameH)) {
            const GfxTexturePtr &texture = frame->texture();
            const GfxBox box{
                0, 0, 0, std::min(texture->width(), width), std::min(texture->height(), height), 1};
            if (gfxSucceeded(ctx->copySubresourceRegion(backBuffer, 0, 0, 0, texture, 0, &box)))
                ++shown;
        }
        const Clock::time_point before = Clock::now();
        swapChain->present(backBuffer, 1, nullptr);
        const Clock::time_point after = Clock::now();
        if (i >= unmeasuredFrames) {
            presents.append(msBetween(before, after));
            intervals.append(msBetween(previousAfter, after));
        }
        previousAfter = after;
        QCoreApplication::processEvents();
    }

    const PresentBenchFigures f = presentBenchFigures(intervals, presents);
    qInfo("[xpresentbench] %s: %d frames shown, frame interval avg %.2f / max %.2f ms, %d "
          "intervals over 1.5x avg, Present avg %.2f / max %.2f ms",
          label, shown, f.intervalAvgMs, f.intervalMaxMs, f.slowIntervals, f.presentAvgMs,
          f.presentMaxMs);

    swapChain.reset();
    backBuffer.reset();
    CompShare::instance().releaseConsumer(device);
    CompShare::instance().remove(slot);
    window.destroy();
}

QList<PresentBenchScreen> windowSystemScreens()
{
    QList<PresentBenchScreen> screens;
    for (const QScreen *s : QGuiApplication::screens())
        screens.append({s->name(), s->geometry()});
    return screens;
}

// Only an X window system can show the bench window (the swap chain is an X window's surface).
bool hasWindowSystem()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QGuiApplication::primaryScreen() != nullptr;
}

} // namespace

PresentBenchCards findPresentBenchCards(const QList<GfxAdapterInfo> &adapters,
                                        const QList<GfxOutputInfo> &outputs,
                                        const QList<PresentBenchScreen> &screens)
{
    PresentBenchCards cards;
    for (int i = 0; i < adapters.size(); ++i) {
        if (!isHardwareCard(adapters[i]))
            continue;
        if (cards.render < 0) {
            cards.render = i;
            continue;
        }
        for (const GfxOutputInfo &output : outputs) {
            if (output.adapterLuid == 0 || output.adapterLuid != adapters[i].luid)
                continue;
            for (const PresentBenchScreen &screen : screens) {
                if (sameOutputName(output.name, screen.name)) {
                    cards.monitor = i;
                    cards.monitorRect = screen.geometry;
                    return cards;
                }
            }
        }
    }
    cards.monitor = -1;
    return cards;
}

bool sameOutputName(const QString &connector, const QString &screenName)
{
    if (connector.isEmpty())
        return false;
    if (connector == screenName)
        return true;
    QString xName = connector;
    for (const char *type : {"HDMI-A-", "DVI-A-"}) {
        const QLatin1String prefix(type);
        if (xName.startsWith(prefix)) {
            xName = prefix.left(prefix.size() - 2) + xName.mid(prefix.size());
            break;
        }
    }
    return xName == screenName;
}

PresentBenchFigures presentBenchFigures(const QList<double> &intervalsMs,
                                        const QList<double> &presentsMs)
{
    PresentBenchFigures f;
    if (!intervalsMs.isEmpty()) {
        double sum = 0;
        for (double ms : intervalsMs) {
            sum += ms;
            f.intervalMaxMs = std::max(f.intervalMaxMs, ms);
        }
        f.intervalAvgMs = sum / double(intervalsMs.size());
        for (double ms : intervalsMs)
            f.slowIntervals += ms > 1.5 * f.intervalAvgMs ? 1 : 0;
    }
    if (!presentsMs.isEmpty()) {
        double sum = 0;
        for (double ms : presentsMs) {
            sum += ms;
            f.presentMaxMs = std::max(f.presentMaxMs, ms);
        }
        f.presentAvgMs = sum / double(presentsMs.size());
    }
    return f;
}

// A measurement without a verdict: 0 after the figures (or when there is nothing to measure), 1
// only when the GPU layer or a device cannot be had. Without two hardware cards, the separate
// share group that the cross-adapter test uses stands in for the monitor's card and the X
// screen for its monitor.
int zmRunXPresentBench()
{
    const GfxDisplayPtr processDisplay = GfxDisplay::instance();
    if (!processDisplay) {
        qInfo("[xpresentbench] no DXGI factory");
        return 1;
    }
    const QList<GfxAdapterInfo> adapters = gfxListAdapters();
    const PresentBenchCards cards =
        hasWindowSystem() ? findPresentBenchCards(adapters, gfxListOutputs(), windowSystemScreens())
                          : PresentBenchCards{};
    const bool standIn = !cards.found() && hasWindowSystem();
    if (!cards.found() && !standIn) {
        qInfo("[xpresentbench] needs two hardware cards and a monitor on the second one - nothing "
              "to measure here");
        return 0;
    }

    GfxDisplayPtr renderDisplay;
    GfxDisplayPtr monitorDisplay;
    QString renderName;
    QString monitorName;
    QRect monitor;
    if (standIn) {
        const GfxAdapterInfo *own = gfxFindAdapter(adapters, processDisplay->luid());
        renderName = own ? own->name : QStringLiteral("the process display's adapter");
        monitorName = renderName + QStringLiteral(" - a separate share group standing in for a "
                                                  "second card");
        monitor = QGuiApplication::primaryScreen()->geometry();
        renderDisplay = processDisplay;
        monitorDisplay = standInAdapterDisplay();
    } else {
        const GfxAdapterInfo &render = adapters[cards.render];
        const GfxAdapterInfo &monitorCard = adapters[cards.monitor];
        renderName = render.name;
        monitorName = monitorCard.name;
        monitor = cards.monitorRect;
        renderDisplay = GfxDisplay::forEglDevice(render.eglDevice);
        monitorDisplay = GfxDisplay::forEglDevice(monitorCard.eglDevice);
    }
    qInfo("[xpresentbench] render card: %s | monitor card: %s | monitor %ldx%ld at %ld,%ld",
          qUtf8Printable(renderName), qUtf8Printable(monitorName), long(monitor.width()),
          long(monitor.height()), long(monitor.left()), long(monitor.top()));

    GfxDevicePtr renderDevice = makeCrossAdapterDevice(renderDisplay);
    GfxDevicePtr monitorDevice = renderDevice ? makeCrossAdapterDevice(monitorDisplay) : nullptr;
    if (!renderDevice || !monitorDevice) {
        qInfo("[xpresentbench] device creation failed");
        return 1;
    }

    const BenchContext bench{monitor, renderDevice};
    runMode(bench, "A windows-copy (device on render card)", renderDevice);
    runMode(bench, "B zomo-bridge (device on monitor card)", monitorDevice);

    CompShare::instance().releaseProducer(renderDevice);
    monitorDevice.reset();
    renderDevice.reset();
    qInfo("[xpresentbench] XPRESENTBENCH: DONE (numbers above, no verdict)");
    return 0;
}

ZM_SELF_TEST(zmRunXPresentBench);
