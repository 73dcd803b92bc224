#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QString>

#include <memory>

// The swap chain of a windowed output: an EGL window surface on the output window, current on
// the present thread together with the output device's own context (the device's context is
// configless, so it can draw into any surface of its display). Frames are drawn into a texture
// with Direct3D's row order and handed over by present(), which copies them into the window's
// framebuffer upside down (GL's row 0 is the bottom) and swaps. Lives and dies on the present
// thread.
class OutputSurface
{
public:
    enum class Depth { Bits8, Bits10 };

    // Makes the surface for the X window `nativeWindow` on the display of `device` and makes it
    // current with the device's context. Null on failure with the EGL error (or 0x3005,
    // EGL_BAD_CONFIG, when the display has no matching window config) in `eglError` and a reason
    // in `reason`. On a display that can show X windows (Qt's adopted display) the device draws
    // straight into the window; on any other (the surfaceless one of self-test and benchmark
    // runs, one on an EGL device) the surface lives on an X connection of its own and each frame
    // is handed over through the CPU.
    static std::unique_ptr<OutputSurface> create(GfxDevice &device, quintptr nativeWindow,
                                                 Depth depth, int *eglError, QString *reason);
    ~OutputSurface();
    OutputSurface(const OutputSurface &) = delete;
    OutputSurface &operator=(const OutputSurface &) = delete;

    Depth depth() const { return m_depth; }
    // A swap interval of 0 is allowed (the counterpart of tearing presents).
    bool tearingAvailable() const { return m_minInterval == 0; }
    // The surface's size in pixels as EGL sees it now.
    void surfaceSize(int *width, int *height) const;

    // Copies `frame` (whole, stretched to the surface) into the window and swaps with the swap
    // interval. False with the EGL error when the swap failed.
    bool present(const GfxTexturePtr &frame, int interval, int *eglError);

    // Display timing of the last swap where the driver reports it (EGL_CHROMIUM_sync_control):
    // the time of the last vertical blank in CLOCK_MONOTONIC nanoseconds and the refresh count.
    bool syncValues(qint64 *vblankNs, qint64 *refreshCount) const;

    // The frame-latency wait: a fence behind the last swap; waitForLatency waits for it (at most
    // `timeoutMs`) so a new frame starts only when the display took the previous one.
    void markSwapForLatency();
    void waitForLatency(int timeoutMs);

private:
    OutputSurface() = default;
    bool uploadForHandOver(const GfxTexturePtr &frame);

    void *m_display = nullptr;
    void *m_surface = nullptr;
    void *m_context = nullptr;
    Depth m_depth = Depth::Bits8;
    int m_minInterval = 1;
    int m_interval = -1;
    quint32 m_readFbo = 0;
    quint32 m_fboTexture = 0;
    void *m_latencyFence = nullptr;
    bool m_hasSyncValues = false;
    // Hand-over through the CPU: the device, the surface's own X connection, its context and
    // the texture the frame is uploaded into.
    GfxDevice *m_device = nullptr;
    void *m_xDisplay = nullptr;
    bool m_ownDisplay = false;
    quint32 m_handOverTexture = 0;
    int m_handOverW = 0;
    int m_handOverH = 0;
};
