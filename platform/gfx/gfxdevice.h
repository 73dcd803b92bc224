#pragma once

#include "platform/gfx/gfxcapabilities.h"
#include "platform/gfx/gfxtypes.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class GfxContext;
class GfxDeviceObjects;

// A device: one GL 4.5 core context of a display's share group, owned by one thread. It is made
// current on its owning thread when created (or attached) and stays current there; every call
// checks the thread and fails loudly (a critical log line, GfxErrorInvalidCall) when made from
// another one. All rendering goes into textures through framebuffers; only a swap chain's present
// touches a window's default framebuffer. Coordinates follow Direct3D: clip control is upper-left with depth 0..1, so
// memory row 0 is the top row and normalised y = +1 lands there.
//
// Resources are shared in the share group, so a texture, buffer or fence of one device can be
// used by another device of the same display; the layer still keeps Direct3D's rules: only
// textures created with GfxMiscShared may be opened on other devices (openSharedTexture), and
// under validation a read of another device's write must follow a fence wait (GfxValidation).
class GfxDevice : public std::enable_shared_from_this<GfxDevice>
{
public:
    // Creates a device on `display` owned by the calling thread. `featureLevels` are tried in order
    // (null and 0: 11_0 down to 9_1); GL 4.5 core offers every level up to 11_1, so the first of
    // those is reached, and a list without one of them is refused (GfxErrorUnsupported).
    static GfxResult create(const GfxDisplayPtr &display, GfxDeviceFlags flags,
                            const GfxFeatureLevel *featureLevels, int featureLevelCount,
                            GfxDevicePtr *outDevice, GfxFeatureLevel *outFeatureLevel = nullptr);

    ~GfxDevice();
    GfxDevice(const GfxDevice &) = delete;
    GfxDevice &operator=(const GfxDevice &) = delete;

    GfxContext *immediateContext() const { return m_context.get(); }
    const GfxCapabilities &capabilities() const { return m_caps; }
    const GfxDisplayPtr &display() const { return m_display; }
    GfxFeatureLevel featureLevel() const { return m_featureLevel; }
    GfxDeviceFlags flags() const { return m_flags; }
    // The LUID of the adapter (share group) the device sits on; see GfxDisplay::luid().
    quint64 adapterLuid() const;
    // Unique for the life of the process; resources remember the device by it.
    quint64 id() const { return m_id; }
    void *eglContext() const { return m_eglContext; }

    // Thread ownership. makeCurrent() is what every call does first: on the owning thread it
    // makes the context current when something else was made current meanwhile and answers true;
    // on another thread it logs and answers false.
    bool isOwnedByCurrentThread() const;
    // The device whose context the layer last made current on this thread; null when none (or
    // when it is gone).
    static GfxDevicePtr currentOnThisThread();
    bool makeCurrent();
    // Hands the device to another thread: detach on the owner (the context is released), then
    // attach on the new owner.
    void detachFromThread();
    bool attachToCurrentThread();

    // Resource creation, on the owning thread.
    GfxResult createTexture2D(const GfxTextureDesc &desc, const GfxSubresourceData *initialData,
                              GfxTexturePtr *outTexture);
    // A 3D texture (desc.depth slices of width x height; one mip level, default or immutable
    // usage, sampled only). Initial data: one entry whose rowPitch and slicePitch are the
    // distances between rows and between slices (0: packed).
    GfxResult createTexture3D(const GfxTextureDesc &desc, const GfxSubresourceData *initialData,
                              GfxTexturePtr *outTexture);
    // The commitment page of a tiled texture of `format` in texels; false (and 0) without
    // sparse textures.
    bool sparsePageSize(GfxFormat format, int *pageWidth, int *pageHeight);
    // A GPU timer (GfxContext::beginTimer/endTimer); GfxErrorUnsupported without timer queries.
    GfxResult createTimerQuery(GfxTimerQueryPtr *outQuery);
    GfxResult createBuffer(const GfxBufferDesc &desc, const GfxSubresourceData *initialData,
                           GfxBufferPtr *outBuffer);
    // Views of a texture; each holds a reference to its texture. Null range arguments take the
    // whole texture: all mips for shader resources, mip 0 for render targets and UAVs.
    GfxResult createShaderResourceView(const GfxTexturePtr &texture, GfxTextureViewPtr *outView,
                                       int mostDetailedMip = 0, int mipLevels = -1);
    GfxResult createRenderTargetView(const GfxTexturePtr &texture, GfxTextureViewPtr *outView,
                                     int mipSlice = 0, int arraySlice = 0);
    GfxResult createUnorderedAccessView(const GfxTexturePtr &texture, GfxTextureViewPtr *outView,
                                        int mipSlice = 0);
    GfxResult createSampler(const GfxSamplerDesc &desc, GfxSamplerPtr *outSampler);
    // A fence with a 64-bit value that only grows. `shared`: other devices of the share group may
    // open it (openSharedFence).
    enum class FenceSharing { Private, Shared };
    GfxResult createFence(quint64 initialValue, FenceSharing sharing, GfxFencePtr *outFence);

    // Opens on this device a texture created with GfxMiscShared by another device of the same
    // share group. The result refers to the same storage (and keeps it alive) but is not booked
    // in the video-memory ledger again. Refused for a texture that is not shared
    // (GfxErrorInvalidArg) and for one of another display (GfxErrorUnsupported: another adapter).
    GfxResult openSharedTexture(const GfxTexturePtr &shared, GfxTexturePtr *outTexture);
    GfxResult openSharedFence(const GfxFencePtr &shared, GfxFencePtr *outFence);

    // A swap chain on the X window `desc.window` (see GfxSwapChain), made current on this thread
    // with the device's context. On failure `eglError` holds the EGL error (0x3005,
    // EGL_BAD_CONFIG, when the display has no window config of that depth; EGL_BAD_NATIVE_WINDOW
    // without a window or when the window does not exist) and `reason` says why in a few words;
    // the result is GfxErrorInvalidArg for the window, GfxErrorUnsupported without a config, else
    // GfxErrorFail (or the device's refusal: a wrong thread, a lost device).
    GfxResult createSwapChain(const GfxSwapChainDesc &desc, GfxSwapChainPtr *outSwapChain,
                              int *eglError = nullptr, QString *reason = nullptr);
    // Swap chains of this device whose window surface still exists (one released on another
    // thread counts until the device deleted it on its own thread).
    int swapChainCount() const { return m_liveSwapChains->load(); }

    // Device loss. removedReason() is GfxOk while the device works, else why it stopped
    // (GfxErrorDeviceReset, GfxErrorDeviceHung, GfxErrorDeviceRemoved); it asks the driver when
    // called on the owning thread. A lost device refuses every further call with that code.
    GfxResult removedReason();
    bool isLost() const { return m_lostReason.load() != GfxOk; }
    // Marks the device lost as a GPU reset would; for tests of the loss paths.
    void markLostForTest(GfxResult reason = GfxErrorDeviceRemoved);

    // Per-context GL objects of this device (framebuffers per render target, the vertex array).
    GfxDeviceObjects &objects() const { return *m_objects; }
    // Checks the thread and the loss state, makes the context current and drains the display's
    // deletion queue. Every operation of the device and its context starts with it; `what` names
    // the call in the log line of a refusal.
    GfxResult begin(const char *what);

private:
    // Only the factories make these; the key is private, the constructor public for make_shared.
    struct MadeHere {
        explicit MadeHere() = default;
    };

public:
    explicit GfxDevice(MadeHere);

private:
    friend class GfxSwapChain;
    friend class GfxTimerQuery;

    bool initialise(QString *error);
    void fillCapabilities();
    GfxResult noteLost(GfxResult reason);
    // Objects of this device's context released on another thread; dropped on the owning thread
    // at the next call (begin) or when the device goes.
    void deferRelease(std::shared_ptr<void> objects);
    void dropDeferred();

    GfxDisplayPtr m_display;
    void *m_eglContext = nullptr;
    GfxDeviceFlags m_flags;
    GfxFeatureLevel m_featureLevel = GfxFeatureLevel::Level11_0;
    GfxCapabilities m_caps;
    quint64 m_id = 0;
    std::atomic<std::thread::id> m_owner;
    std::atomic<GfxResult> m_lostReason{GfxOk};
    std::unique_ptr<GfxContext> m_context;
    std::unique_ptr<GfxDeviceObjects> m_objects;
    std::shared_ptr<std::atomic<int>> m_liveSwapChains = std::make_shared<std::atomic<int>>(0);
    QMutex m_deferredMutex; // guards m_deferred
    std::vector<std::shared_ptr<void>> m_deferred;
    std::atomic<bool> m_hasDeferred{false};
};
