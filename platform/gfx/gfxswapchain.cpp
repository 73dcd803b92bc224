#include "platform/gfx/gfxswapchain.h"

#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxentrypoints_p.h"
#include "platform/gfx/gfxgl_p.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxvalidation.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

namespace
{

// An X connection the swap chain opened for itself; closed after everything made on it.
class XConnection
{
public:
    XConnection() = default;
    ~XConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool open()
    {
        m_display = XOpenDisplay(nullptr);
        return m_display != nullptr;
    }
    Display *get() const { return m_display; }

private:
    Display *m_display = nullptr;
};

// An EGL display the swap chain initialised on its own X connection.
class OwnEglDisplay
{
public:
    OwnEglDisplay() = default;
    ~OwnEglDisplay()
    {
        if (m_display != EGL_NO_DISPLAY)
            eglTerminate(m_display);
    }
    OwnEglDisplay(const OwnEglDisplay &) = delete;
    OwnEglDisplay &operator=(const OwnEglDisplay &) = delete;

    // False with the EGL error left for eglGetError().
    bool open(Display *x)
    {
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
            return false;
        m_display = display;
        return true;
    }
    EGLDisplay get() const { return m_display; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
};

// A context of the swap chain's own; released from the thread before it goes.
class EglContextHandle
{
public:
    EglContextHandle() = default;
    ~EglContextHandle()
    {
        if (m_context == EGL_NO_CONTEXT)
            return;
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    EglContextHandle(const EglContextHandle &) = delete;
    EglContextHandle &operator=(const EglContextHandle &) = delete;

    void reset(EGLDisplay display, EGLContext context)
    {
        m_display = display;
        m_context = context;
    }
    EGLContext get() const { return m_context; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// The window surface. When it is still the current draw surface, the current context stays
// current without it (the device's context goes on with its framebuffers), so the surface is
// really gone and not only marked for deletion.
class EglSurfaceHandle
{
public:
    EglSurfaceHandle() = default;
    ~EglSurfaceHandle()
    {
        if (m_surface == EGL_NO_SURFACE)
            return;
        if (eglGetCurrentSurface(EGL_DRAW) == m_surface) {
            EGLContext context = eglGetCurrentContext();
            if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
                eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroySurface(m_display, m_surface);
    }
    EglSurfaceHandle(const EglSurfaceHandle &) = delete;
    EglSurfaceHandle &operator=(const EglSurfaceHandle &) = delete;

    void reset(EGLDisplay display, EGLSurface surface)
    {
        m_display = display;
        m_surface = surface;
    }
    EGLSurface get() const { return m_surface; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
};

// A GL object of one context (framebuffers are never shared; the hand-over texture lives in the
// swap chain's own context). Deleted with that context current; abandoned when the context went
// first and took it along.
template <void (*Delete)(GLsizei, const GLuint *)> class GlName
{
public:
    GlName() = default;
    ~GlName()
    {
        if (m_name)
            Delete(1, &m_name);
    }
    GlName(const GlName &) = delete;
    GlName &operator=(const GlName &) = delete;

    GLuint get() const { return m_name; }
    GLuint *put()
    {
        reset();
        return &m_name;
    }
    void reset()
    {
        if (m_name)
            Delete(1, &m_name);
        m_name = 0;
    }
    void abandon() { m_name = 0; }

private:
    GLuint m_name = 0;
};

void deleteFramebuffers(GLsizei n, const GLuint *names)
{
    glDeleteFramebuffers(n, names);
}

void deleteTextures(GLsizei n, const GLuint *names)
{
    glDeleteTextures(n, names);
}

// Lowers the device's count of live swap chains when the surface is gone.
class LiveTicket
{
public:
    explicit LiveTicket(std::shared_ptr<std::atomic<int>> count) : m_count(std::move(count))
    {
        if (m_count)
            m_count->fetch_add(1);
    }
    ~LiveTicket()
    {
        if (m_count)
            m_count->fetch_sub(1);
    }
    LiveTicket(const LiveTicket &) = delete;
    LiveTicket &operator=(const LiveTicket &) = delete;

private:
    std::shared_ptr<std::atomic<int>> m_count;
};

// Whether the X window exists, asked on a connection of our own: Mesa's window-surface path
// crashes on a window that is gone instead of failing, and an error reply on this connection
// reaches no Xlib error handler. True when there is no X server to ask (EGL then says more).
bool windowExists(quintptr window)
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return true;
    xcb_generic_error_t *rawError = nullptr;
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(connection.get(),
                               xcb_get_geometry(connection.get(), xcb_drawable_t(window)),
                               &rawError),
        &std::free);
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(rawError, &std::free);
    return reply != nullptr;
}

int configAttrib(EGLDisplay dpy, EGLConfig config, EGLint name)
{
    EGLint v = 0;
    eglGetConfigAttrib(dpy, config, name, &v);
    return v;
}

// Window configs of exactly `bits` per colour channel, fewest alpha bits first, so the window's
// own visual (no alpha) is tried before the others.
std::vector<EGLConfig> windowConfigs(EGLDisplay dpy, int bits)
{
    const EGLint attrs[] = {
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, bits,
        EGL_GREEN_SIZE,   bits,           EGL_BLUE_SIZE,       bits,           EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(dpy, attrs, nullptr, 0, &count) || count <= 0)
        return {};
    std::vector<EGLConfig> all(static_cast<size_t>(count));
    eglChooseConfig(dpy, attrs, all.data(), count, &count);
    all.resize(size_t(count));
    std::vector<EGLConfig> exact;
    for (EGLConfig c : all)
        if (configAttrib(dpy, c, EGL_RED_SIZE) == bits &&
            configAttrib(dpy, c, EGL_GREEN_SIZE) == bits &&
            configAttrib(dpy, c, EGL_BLUE_SIZE) == bits)
            exact.push_back(c);
    std::stable_sort(exact.begin(), exact.end(), [dpy](EGLConfig a, EGLConfig b) {
        return configAttrib(dpy, a, EGL_ALPHA_SIZE) < configAttrib(dpy, b, EGL_ALPHA_SIZE);
    });
    return exact;
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// Everything the swap chain holds of EGL, X and GL, declared so that it goes in the right order:
// the GL objects with their context current, then the surface, the own context, the own display
// and last the X connection. Whoever destroys it does so on the device's owning thread, or after
// the device is gone.
struct GfxSwapChain::Parts {
    LiveTicket ticket;
    XConnection x;
    OwnEglDisplay ownDisplay;
    EglContextHandle ownContext;
    EglSurfaceHandle surface;
    // The display and context that draw into the surface: the device's, or the own ones.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GlName<deleteFramebuffers> readFramebuffer;
    GlName<deleteTextures> handOverTexture;

    explicit Parts(std::shared_ptr<std::atomic<int>> liveCount) : ticket(std::move(liveCount)) {}
    ~Parts()
    {
        if (!readFramebuffer.get() && !handOverTexture.get())
            return;
        if (context == EGL_NO_CONTEXT ||
            (eglGetCurrentContext() != context &&
             !eglMakeCurrent(display, surface.get(), surface.get(), context)))
            abandonGl();
    }
    void abandonGl()
    {
        readFramebuffer.abandon();
        handOverTexture.abandon();
    }
};

GfxSwapChain::GfxSwapChain(MadeHere) {}

GfxResult GfxSwapChain::create(const GfxDevicePtr &device, const GfxSwapChainDesc &desc,
                               std::shared_ptr<std::atomic<int>> liveCount, GfxSwapChainPtr *out,
                               int *eglError, QString *reason)
{
    auto fail = [&](int error, const QString &why, GfxResult result = GfxErrorFail) {
        if (eglError)
            *eglError = error;
        if (reason)
            *reason = why;
        return result;
    };
    if (!desc.window)
        return fail(EGL_BAD_NATIVE_WINDOW, QStringLiteral("no window"), GfxErrorInvalidArg);
    auto parts = std::make_unique<Parts>(std::move(liveCount));
    // Only Qt's display shows X windows; a surfaceless display and one on an EGL device (another
    // card, or a separate share group) have no window configs at all.
    const bool handOver = device->display()->kind() != GfxDisplay::Kind::Adopted;
    EGLDisplay dpy = EGLDisplay(device->display()->eglDisplay());
    if (handOver) {
        if (!parts->x.open())
            return fail(EGL_BAD_DISPLAY, QStringLiteral("no X display for the window"));
        if (!parts->ownDisplay.open(parts->x.get()))
            return fail(eglGetError(), QStringLiteral("no EGL display on the X connection"));
        dpy = parts->ownDisplay.get();
    }
    if (!windowExists(desc.window))
        return fail(EGL_BAD_NATIVE_WINDOW, QStringLiteral("the window does not exist"),
                    GfxErrorInvalidArg);
    const std::vector<EGLConfig> configs =
        windowConfigs(dpy, desc.depth == GfxSwapChainDepth::Bits10 ? 10 : 8);
    if (configs.empty())
        return fail(EGL_BAD_CONFIG, QStringLiteral("no window config of that depth"),
                    GfxErrorUnsupported);
    EGLConfig chosen = nullptr;
    EGLint lastError = EGL_SUCCESS;
    for (EGLConfig c : configs) {
        EGLSurface s = eglCreateWindowSurface(dpy, c, EGLNativeWindowType(desc.window), nullptr);
        if (s != EGL_NO_SURFACE) {
            parts->surface.reset(dpy, s);
            chosen = c;
            break;
        }
        lastError = eglGetError();
    }
    if (parts->surface.get() == EGL_NO_SURFACE)
        return fail(lastError, QStringLiteral("eglCreateWindowSurface refused every config"));
    EGLContext ctx = EGLContext(device->eglContext());
    if (handOver) {
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                4,
                                EGL_CONTEXT_MINOR_VERSION,
                                5,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                EGL_NONE};
        EGLContext own = eglCreateContext(dpy, chosen, EGL_NO_CONTEXT, attrs);
        if (own == EGL_NO_CONTEXT)
            return fail(eglGetError(), QStringLiteral("no GL context for the window"));
        parts->ownContext.reset(dpy, own);
        ctx = own;
    }
    if (!eglMakeCurrent(dpy, parts->surface.get(), parts->surface.get(), ctx))
        return fail(eglGetError(), QStringLiteral("eglMakeCurrent with the window surface failed"));
    parts->display = dpy;
    parts->context = ctx;
    glCreateFramebuffers(1, parts->readFramebuffer.put());

    auto chain = std::make_shared<GfxSwapChain>(MadeHere());
    chain->m_device = device;
    chain->m_deviceId = device->id();
    chain->m_gfxDisplay = device->display();
    chain->m_desc = desc;
    chain->m_handOver = handOver;
    chain->m_minInterval = configAttrib(dpy, chosen, EGL_MIN_SWAP_INTERVAL);
    chain->m_hasSyncValues =
        gfxEntryPoints().eglGetSyncValues &&
        gfxHasWord(eglQueryString(dpy, EGL_EXTENSIONS), "EGL_CHROMIUM_sync_control");
    chain->m_parts = std::move(parts);
    // The device's calls make its own context current again by themselves; do it now so the
    // caller finds the thread as it left it.
    if (handOver)
        device->makeCurrent();
    if (eglError)
        *eglError = EGL_SUCCESS;
    *out = std::move(chain);
    return GfxOk;
}

GfxSwapChain::~GfxSwapChain()
{
    dropLatencyFence();
    if (!m_parts)
        return;
    const GfxDevicePtr device = m_device.lock();
    if (device && !device->isOwnedByCurrentThread()) {
        GfxValidation::fail(
            QStringLiteral("swap chain of device #%1 released on a thread that does not own the "
                           "device; its surface goes at the device's next call on its owner")
                .arg(m_deviceId));
        device->deferRelease(std::shared_ptr<void>(std::move(m_parts)));
        return;
    }
    // Drawn by the device's context, which went with the device and took the framebuffer along.
    if (!device && !m_handOver)
        m_parts->abandonGl();
    m_parts.reset();
    if (device && m_handOver)
        device->makeCurrent();
}

bool GfxSwapChain::onOwnerThread(const char *what) const
{
    const GfxDevicePtr device = m_device.lock();
    if (device && device->isOwnedByCurrentThread())
        return true;
    GfxValidation::fail(
        QStringLiteral("swap chain of device #%1: %2 called on a thread that does not own the "
                       "device")
            .arg(m_deviceId)
            .arg(QLatin1String(what)));
    return false;
}

void GfxSwapChain::dropLatencyFence()
{
    if (m_latencyFence && m_gfxDisplay)
        m_gfxDisplay->releaseGlObject(GfxDisplay::GlObject::Sync, quintptr(m_latencyFence));
    m_latencyFence = nullptr;
}

bool GfxSwapChain::uploadForHandOver(const GfxTexturePtr &frame)
{
    const GfxDevicePtr device = m_device.lock();
    QByteArray pixels;
    if (!device || gfxFailed(device->immediateContext()->readSubresource(frame, 0, &pixels)))
        return false;
    Parts &p = *m_parts;
    eglMakeCurrent(p.display, p.surface.get(), p.surface.get(), p.context);
    const int w = frame->width(), h = frame->height();
    const bool tenBit = frame->format() == GfxFormat::RGB10A2Unorm;
    if (!p.handOverTexture.get() || w != m_handOverWidth || h != m_handOverHeight) {
        glCreateTextures(GL_TEXTURE_2D, 1, p.handOverTexture.put());
        glTextureStorage2D(p.handOverTexture.get(), 1, tenBit ? GL_RGB10_A2 : GL_RGBA8, w, h);
        m_handOverWidth = w;
        m_handOverHeight = h;
        m_attachedName = 0;
    }
    if (tenBit)
        glTextureSubImage2D(p.handOverTexture.get(), 0, 0, 0, w, h, GL_RGBA,
                            GL_UNSIGNED_INT_2_10_10_10_REV, pixels.constData());
    else
        glTextureSubImage2D(p.handOverTexture.get(), 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels.constData());
    return true;
}

void GfxSwapChain::surfaceSize(int *width, int *height) const
{
    EGLint w = 0, h = 0;
    eglQuerySurface(m_parts->display, m_parts->surface.get(), EGL_WIDTH, &w);
    eglQuerySurface(m_parts->display, m_parts->surface.get(), EGL_HEIGHT, &h);
    *width = w;
    *height = h;
}

bool GfxSwapChain::present(const GfxTexturePtr &framePtr, int interval, int *eglError)
{
    auto refuse = [eglError](EGLint error) {
        if (eglError)
            *eglError = error;
        return false;
    };
    if (!onOwnerThread("present"))
        return refuse(EGL_BAD_ACCESS);
    if (!framePtr)
        return refuse(EGL_BAD_PARAMETER);
    Parts &p = *m_parts;
    const GfxTexture &frame = *framePtr;
    quint32 source = frame.glName();
    if (m_handOver) {
        if (!uploadForHandOver(framePtr))
            return refuse(EGL_BAD_ACCESS);
        source = p.handOverTexture.get();
    } else if (const GfxDevicePtr device = m_device.lock()) {
        // The blit reads the frame as any copy of the device would.
        device->immediateContext()->checkOwnership(frame, "present");
        device->immediateContext()->checkRead(frame, "presents");
    }
    if (eglGetCurrentSurface(EGL_DRAW) != p.surface.get())
        eglMakeCurrent(p.display, p.surface.get(), p.surface.get(), p.context);
    const bool attached =
        m_attachedName == source && (m_handOver || m_attachedStorage.lock() == frame.storage());
    if (!attached) {
        glNamedFramebufferTexture(p.readFramebuffer.get(), GL_COLOR_ATTACHMENT0, source, 0);
        m_attachedName = source;
        m_attachedStorage = m_handOver ? std::weak_ptr<GfxTextureStorage>() : frame.storage();
    }
    int w = 0, h = 0;
    surfaceSize(&w, &h);
    if (w < 1 || h < 1) {
        w = frame.width();
        h = frame.height();
    }
    glDisable(GL_SCISSOR_TEST); // a blit obeys the scissor; the next draw sets it again
    // A configless context starts with the front buffer as its window draw buffer (it had no
    // double-buffered config to take GL_BACK from); the swap shows the back buffer.
    glNamedFramebufferDrawBuffer(0, GL_BACK);
    // The frame's bytes are what the display shows: the device's sRGB encoding of writes stays
    // off for this copy.
    const bool srgbWrites = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBlitNamedFramebuffer(p.readFramebuffer.get(), 0, 0, 0, frame.width(), frame.height(), 0, h, w,
                           0, GL_COLOR_BUFFER_BIT,
                           (w == frame.width() && h == frame.height()) ? GL_NEAREST : GL_LINEAR);
    if (srgbWrites)
        glEnable(GL_FRAMEBUFFER_SRGB);
    if (interval < m_minInterval)
        interval = m_minInterval;
    if (interval != m_interval) {
        eglSwapInterval(p.display, interval);
        m_interval = interval;
    }
    const bool swapped = eglSwapBuffers(p.display, p.surface.get());
    const EGLint swapError = swapped ? EGL_SUCCESS : eglGetError();
    if (m_handOver) {
        dropLatencyFence();
        if (const GfxDevicePtr device = m_device.lock())
            device->makeCurrent();
    }
    if (eglError)
        *eglError = swapError;
    return swapped;
}

bool GfxSwapChain::syncValues(qint64 *vblankNs, qint64 *refreshCount) const
{
    if (!m_hasSyncValues)
        return false;
    EGLuint64KHR ust = 0, msc = 0, sbc = 0;
    if (!gfxEntryPoints().eglGetSyncValues(m_parts->display, m_parts->surface.get(), &ust, &msc,
                                           &sbc) ||
        ust == 0)
        return false;
    // The UST is CLOCK_MONOTONIC in microseconds on Mesa's X11 platform.
    const qint64 ns = qint64(ust) * 1000;
    const qint64 now = monotonicNs();
    if (ns > now + 1000000000 || ns < now - 60000000000LL)
        return false; // another clock: not usable as a refresh instant
    *vblankNs = ns;
    *refreshCount = qint64(msc);
    return true;
}

void GfxSwapChain::markSwapForLatency()
{
    if (m_handOver)
        return; // the hand-over's read-back already waited for the frame
    if (!onOwnerThread("markSwapForLatency"))
        return;
    dropLatencyFence();
    m_latencyFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void GfxSwapChain::waitForLatency(int timeoutMs)
{
    if (!m_latencyFence || !onOwnerThread("waitForLatency"))
        return;
    glClientWaitSync(GLsync(m_latencyFence), GL_SYNC_FLUSH_COMMANDS_BIT,
                     GLuint64(timeoutMs) * 1000000u);
    dropLatencyFence();
}
