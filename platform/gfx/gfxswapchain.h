#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QString>

#include <atomic>
#include <memory>

class GfxTextureStorage;

// The swap chain of a window: an EGL window surface on an X window, made by
// GfxDevice::createSwapChain. Frames are drawn into a texture with Direct3D's row order and
// handed over by present(), which copies them into the window's framebuffer upside down (GL's
// row 0 is the bottom), stretched to the surface's size at that moment, and swaps. The surface
// follows the window's size by itself, so a resized window needs nothing but the next present.
//
// On a display that can show X windows (Qt's adopted display) the device draws straight into the
// window: its context is configless, so it can draw into any surface of its display, and it stays
// current with the surface between presents. On a surfaceless one (self-test and benchmark runs)
// the surface lives on an X connection of its own with a context of its own, and each frame is
// handed over through the CPU.
//
// Like every resource of the layer it belongs to the owning thread of its device: calls that
// touch GL from another thread are refused with a validation failure. Released on another
// thread, its surface and GL objects are left to the device, which deletes them on its own
// thread at its next call; the device counts the swap chains whose surface still exists.
class GfxSwapChain
{
public:
    ~GfxSwapChain();
    GfxSwapChain(const GfxSwapChain &) = delete;
    GfxSwapChain &operator=(const GfxSwapChain &) = delete;

    const GfxSwapChainDesc &desc() const { return m_desc; }
    GfxSwapChainDepth depth() const { return m_desc.depth; }
    quint64 deviceId() const { return m_deviceId; }
    // A swap interval of 0 is allowed (the counterpart of tearing presents).
    bool tearingAvailable() const { return m_minInterval == 0; }
    // True when frames reach the window through the CPU (the device's display is surfaceless).
    bool handsOverThroughCpu() const { return m_handOver; }
    // The surface's size in pixels as EGL sees it now.
    void surfaceSize(int *width, int *height) const;

    // Copies `frame` (whole, stretched to the surface) into the window and swaps with the swap
    // interval. False with the EGL error when the swap failed (EGL_BAD_ACCESS when the frame could
    // not be read or the call came from a thread that does not own the device).
    bool present(const GfxTexturePtr &frame, int interval, int *eglError);

    // Display timing of the last swap where the driver reports it (EGL_CHROMIUM_sync_control):
    // the time of the last vertical blank in CLOCK_MONOTONIC nanoseconds and the refresh count.
    bool syncValues(qint64 *vblankNs, qint64 *refreshCount) const;

    // The frame-latency wait: a fence behind the last swap; waitForLatency waits for it (at most
    // `timeoutMs`) so a new frame starts only when the display took the previous one.
    void markSwapForLatency();
    void waitForLatency(int timeoutMs);

private:
    friend class GfxDevice;
    struct Parts;

    // Only GfxDevice::createSwapChain makes these; the key is private, the constructor public
    // for make_shared.
    struct MadeHere {
        explicit MadeHere() = default;
    };

public:
    explicit GfxSwapChain(MadeHere);

private:
    // The work of GfxDevice::createSwapChain once the device accepted the call. `liveCount` is
    // the device's count of swap chains, held by the surface for as long as it exists.
    static GfxResult create(const GfxDevicePtr &device, const GfxSwapChainDesc &desc,
                            std::shared_ptr<std::atomic<int>> liveCount, GfxSwapChainPtr *out,
                            int *eglError, QString *reason);
    bool onOwnerThread(const char *what) const;
    bool uploadForHandOver(const GfxTexturePtr &frame);
    void dropLatencyFence();

    std::weak_ptr<GfxDevice> m_device;
    quint64 m_deviceId = 0;
    GfxDisplayPtr m_gfxDisplay;
    GfxSwapChainDesc m_desc;
    bool m_handOver = false;
    int m_minInterval = 1;
    int m_interval = -1;
    bool m_hasSyncValues = false;
    // The texture attached to the read framebuffer, by GL name and, for the device's textures,
    // by storage, so a name that was freed and given out again is attached anew.
    quint32 m_attachedName = 0;
    std::weak_ptr<GfxTextureStorage> m_attachedStorage;
    int m_handOverWidth = 0;
    int m_handOverHeight = 0;
    // A GLsync of the share group; deleted through the display, from whichever thread.
    void *m_latencyFence = nullptr;
    std::unique_ptr<Parts> m_parts;
};
