#include "outputs/outputdevice.h"

#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "gpu/zmvramtracker.h"
#include "outputs/mapperpipeline.h"
#include "outputs/outputpresenter.h"
#include "outputs/outputstate.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxswapchain.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <algorithm>

namespace
{

bool envSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

bool makeBackBuffer(OutputState &r, GfxFormat format)
{
    GfxTextureDesc d;
    d.width = r.width;
    d.height = r.height;
    d.format = format;
    d.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    if (gfxFailed(createTrackedTexture("outputpresenter", __LINE__, r.device.get(), &d, nullptr,
                                       &r.backBuffer)))
        return false;
    return gfxSucceeded(r.device->createRenderTargetView(r.backBuffer, &r.backBufferTarget));
}

// The window's swap chain: an EGL surface of 10 bits per channel where the display offers one
// (8 on request or as the fallback), and a latency fence that keeps one frame in flight.
bool makeSwapChain(OutputState &r)
{
    const int idx = r.index;
    const bool waitableWanted = !envSet("ZOMO_NO_WAITABLE");
    const bool force8 = envSet("ZOMO_FORCE_8BIT") || outputBpcOverride(idx) == 8;
    // The X server does not tell the bits per colour of the cable; the visual depth is what we
    // know of the path, and the log lines only report it.
    const unsigned displayBpc = 0;
    int err = 0;
    QString why;
    GfxSwapChainPtr surface;
    auto create = [&](GfxSwapChainDepth depth) {
        r.device->createSwapChain(GfxSwapChainDesc{r.nativeWindow, depth}, &surface, &err, &why);
    };
    if (force8) {
        create(GfxSwapChainDepth::Bits8);
        qInfo("[output %d] 8-bit swapchain on purpose (operator's choice or ZOMO_FORCE_8BIT); "
              "the display carries %u bpc",
              idx, displayBpc);
    } else {
        create(GfxSwapChainDepth::Bits10);
        if (surface) {
            qInfo("[output %d] swapchain is 10-bit (R10G10B10A2, display carries %u bpc) - edge "
                  "blend and fades get 4x the steps",
                  idx, displayBpc);
        } else {
            qWarning("[output %d] 10-bit swapchain refused (0x%08lx) - falling back to 8-bit", idx,
                     static_cast<unsigned long>(err));
            create(GfxSwapChainDepth::Bits8);
        }
    }
    if (!surface) {
        qWarning("[output %d] CreateSwapChainForHwnd 0x%08lx", idx,
                 static_cast<unsigned long>(err));
        qWarning("[output %d] %s", idx, qUtf8Printable(why));
        return false;
    }
    r.is10Bit = surface->depth() == GfxSwapChainDepth::Bits10;
    r.tearingOk = surface->tearingAvailable();
    r.swapChain = std::move(surface);
    // Frames are drawn into a texture of the surface's depth and copied into the window at
    // present; the copy into "out|N" converts 10-bit by drawing.
    if (!makeBackBuffer(r, r.is10Bit ? GfxFormat::RGB10A2Unorm : GfxFormat::RGBA8Unorm))
        return false;
    r.queueDepth = frameLatencyFor(waitableWanted, 1);
    if (r.queueDepth == 1)
        qInfo("[output %d] present queue depth 1 (waitable swapchain) - the frame goes to the "
              "scan-out the moment it is drawn",
              idx);
    else
        qInfo("[output %d] present queue depth %d (default DXGI queue%s) - expect up to %d extra "
              "frames of latency",
              idx, r.queueDepth, ", ZOMO_NO_WAITABLE set", r.queueDepth - 1);
    return true;
}

QByteArray slotName(int index)
{
    return "out|" + QByteArray::number(index);
}

} // namespace

int frameLatencyFor(bool waitableGranted, int requested)
{
    if (!waitableGranted)
        return 3;
    return std::clamp(requested, 1, 16);
}

unsigned swapChainFlags(bool tearingAvailable, bool waitable)
{
    return (tearingAvailable ? swapChainFlagAllowTearing : 0u) |
           (waitable ? swapChainFlagWaitable : 0u);
}

bool initOutputDevice(OutputState &r)
{
    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    const GfxResult hr =
        createDeviceOnChosenAdapter(GfxDeviceBgraSupport, levels, 2, &device, nullptr, &context);
    if (gfxFailed(hr) || !device || !context) {
        qWarning("[output %d] D3D11CreateDevice 0x%08lx", r.index,
                 static_cast<unsigned long>(quint32(hr)));
        return false;
    }
    r.device = device;
    r.context = context;
    {
        std::lock_guard lock(r.producerMutex);
        r.producer = device;
    }
    if (!r.headless) {
        if (!makeSwapChain(r))
            return false;
        // Every output of this program is on the render card; a window on a monitor of another
        // card is copied across by the X server, which we cannot see from here.
        r.onOtherCard.store(false);
    }
    r.pipeline = std::make_unique<MapperPipeline>();
    const MapperPipeline::CreateResult made = r.pipeline->create(r.device.get());
    if (made == MapperPipeline::CreateResult::ShaderFailed) {
        qWarning("[output %d] mapper shaders did not compile - see [shader] above", r.index);
        return false;
    }
    return made == MapperPipeline::CreateResult::Ok && r.pipeline->isReady();
}

void releaseOutputDevice(OutputState &r)
{
    if (r.device) {
        CompShare &share = CompShare::instance();
        share.releaseConsumer(r.device);
        share.removeIfProducer(slotName(r.index), r.device);
        share.removeIfProducer(slotName(r.index) + "|pv", r.device);
    }
    r.previewViews.clear();
    r.fpsLabelView.reset();
    r.fpsLabelW = r.fpsLabelH = 0;
    r.fpsLabelValue = -1;
    r.testImageView.reset();
    r.gridView.reset();
    r.actionView.reset();
    r.actionTexture.reset();
    r.actionW = r.actionH = 0;
    r.actionUploadedSerial = -1;
    r.lastActionSerial = -1;
    r.staleOverlayView.reset();
    r.staleOverlayKey = 0;
    r.sliceTestViews.clear();
    r.sliceMaskViews.clear();
    r.calPatternView.reset();
    r.calPatternCode = -2;
    r.fadeStates.clear();
    r.backBufferView.reset();
    r.backBufferTarget.reset();
    r.backBuffer.reset();
    if (r.pipeline) {
        r.pipeline->release();
        r.pipeline.reset();
    }
    r.swapChain.reset();
    r.frameLatencyWait = nullptr;
    r.queueDepth = 3;
    if (r.context) {
        r.context->clearState();
        r.context->flush();
    }
    r.context = nullptr;
    {
        std::lock_guard lock(r.producerMutex);
        r.producer.reset();
    }
    r.device.reset();
}
