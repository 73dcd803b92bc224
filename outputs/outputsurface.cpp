#include "outputs/outputsurface.h"

#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"

#include <X11/Xlib.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

using GetSyncValuesFn = EGLBoolean (*)(EGLDisplay, EGLSurface, EGLuint64KHR *, EGLuint64KHR *,
                                       EGLuint64KHR *);

// The few GL entry points the hand-over needs; loaded once (they are the same for every context
// of one driver).
struct GlCalls {
    PFNGLCREATEFRAMEBUFFERSPROC createFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLNAMEDFRAMEBUFFERTEXTUREPROC namedFramebufferTexture = nullptr;
    PFNGLBLITNAMEDFRAMEBUFFERPROC blitNamedFramebuffer = nullptr;
    PFNGLDISABLEPROC disable = nullptr;
    PFNGLENABLEPROC enable = nullptr;
    PFNGLNAMEDFRAMEBUFFERDRAWBUFFERPROC namedFramebufferDrawBuffer = nullptr;
    PFNGLFENCESYNCPROC fenceSync = nullptr;
    PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
    PFNGLDELETESYNCPROC deleteSync = nullptr;
    PFNGLCREATETEXTURESPROC createTextures = nullptr;
    PFNGLTEXTURESTORAGE2DPROC textureStorage2D = nullptr;
    PFNGLTEXTURESUBIMAGE2DPROC textureSubImage2D = nullptr;
    PFNGLDELETETEXTURESPROC deleteTextures = nullptr;
    GetSyncValuesFn getSyncValues = nullptr;
    bool ok = false;
};

template <typename T> void load(T &fn, const char *name)
{
    fn = reinterpret_cast<T>(eglGetProcAddress(name));
}

const GlCalls &gl()
{
    static const GlCalls calls = [] {
        GlCalls c;
        load(c.createFramebuffers, "glCreateFramebuffers");
        load(c.deleteFramebuffers, "glDeleteFramebuffers");
        load(c.namedFramebufferTexture, "glNamedFramebufferTexture");
        load(c.blitNamedFramebuffer, "glBlitNamedFramebuffer");
        load(c.disable, "glDisable");
        load(c.enable, "glEnable");
        load(c.namedFramebufferDrawBuffer, "glNamedFramebufferDrawBuffer");
        load(c.fenceSync, "glFenceSync");
        load(c.clientWaitSync, "glClientWaitSync");
        load(c.deleteSync, "glDeleteSync");
        load(c.getSyncValues, "eglGetSyncValuesCHROMIUM");
        load(c.createTextures, "glCreateTextures");
        load(c.textureStorage2D, "glTextureStorage2D");
        load(c.textureSubImage2D, "glTextureSubImage2D");
        load(c.deleteTextures, "glDeleteTextures");
        c.ok = c.createFramebuffers && c.deleteFramebuffers && c.namedFramebufferTexture &&
               c.blitNamedFramebuffer && c.disable && c.enable && c.namedFramebufferDrawBuffer &&
               c.fenceSync && c.clientWaitSync && c.deleteSync && c.createTextures &&
               c.textureStorage2D && c.textureSubImage2D && c.deleteTextures;
        return c;
    }();
    return calls;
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

std::unique_ptr<OutputSurface> OutputSurface::create(GfxDevice &device, quintptr nativeWindow,
                                                     Depth depth, int *eglError, QString *reason)
{
    auto fail = [&](int error, const QString &why) -> std::unique_ptr<OutputSurface> {
        if (eglError)
            *eglError = error;
        if (reason)
            *reason = why;
        return nullptr;
    };
    if (!gl().ok)
        return fail(EGL_BAD_ACCESS, QStringLiteral("the GL driver lacks framebuffer blits"));
    if (!nativeWindow)
        return fail(EGL_BAD_NATIVE_WINDOW, QStringLiteral("no window"));
    // Only Qt's display shows X windows; a surfaceless display and one on an EGL device (another
    // card, or a separate share group) have no window configs at all.
    const bool handOver = device.display()->kind() != GfxDisplay::Kind::Adopted;
    EGLDisplay dpy = EGLDisplay(device.display()->eglDisplay());
    Display *xDisplay = nullptr;
    EGLContext ownContext = EGL_NO_CONTEXT;
    if (handOver) {
        xDisplay = XOpenDisplay(nullptr);
        if (!xDisplay)
            return fail(EGL_BAD_DISPLAY, QStringLiteral("no X display for the window"));
        dpy = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, xDisplay, nullptr);
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
            const EGLint e = eglGetError();
            XCloseDisplay(xDisplay);
            return fail(e, QStringLiteral("no EGL display on the X connection"));
        }
    }
    auto failOwn = [&](int error, const QString &why) {
        if (ownContext != EGL_NO_CONTEXT)
            eglDestroyContext(dpy, ownContext);
        if (xDisplay) {
            eglTerminate(dpy);
            XCloseDisplay(xDisplay);
        }
        return fail(error, why);
    };
    const std::vector<EGLConfig> configs = windowConfigs(dpy, depth == Depth::Bits10 ? 10 : 8);
    if (configs.empty())
        return failOwn(EGL_BAD_CONFIG, QStringLiteral("no window config of that depth"));
    EGLSurface surface = EGL_NO_SURFACE;
    EGLConfig chosen = nullptr;
    EGLint lastError = EGL_SUCCESS;
    for (EGLConfig c : configs) {
        surface = eglCreateWindowSurface(dpy, c, EGLNativeWindowType(nativeWindow), nullptr);
        if (surface != EGL_NO_SURFACE) {
            chosen = c;
            break;
        }
        lastError = eglGetError();
    }
    if (surface == EGL_NO_SURFACE)
        return failOwn(lastError, QStringLiteral("eglCreateWindowSurface refused every config"));
    EGLContext ctx = EGLContext(device.eglContext());
    if (handOver) {
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                4,
                                EGL_CONTEXT_MINOR_VERSION,
                                5,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                EGL_NONE};
        ownContext = eglCreateContext(dpy, chosen, EGL_NO_CONTEXT, attrs);
        if (ownContext == EGL_NO_CONTEXT) {
            const EGLint e = eglGetError();
            eglDestroySurface(dpy, surface);
            return failOwn(e, QStringLiteral("no GL context for the window"));
        }
        ctx = ownContext;
    }
    if (!eglMakeCurrent(dpy, surface, surface, ctx)) {
        const EGLint e = eglGetError();
        eglDestroySurface(dpy, surface);
        return failOwn(e, QStringLiteral("eglMakeCurrent with the window surface failed"));
    }
    std::unique_ptr<OutputSurface> s(new OutputSurface);
    s->m_display = dpy;
    s->m_surface = surface;
    s->m_context = ctx;
    s->m_depth = depth;
    s->m_minInterval = configAttrib(dpy, chosen, EGL_MIN_SWAP_INTERVAL);
    const char *ext = eglQueryString(dpy, EGL_EXTENSIONS);
    s->m_hasSyncValues =
        gl().getSyncValues && ext && std::strstr(ext, "EGL_CHROMIUM_sync_control") != nullptr;
    gl().createFramebuffers(1, &s->m_readFbo);
    if (handOver) {
        s->m_device = &device;
        s->m_xDisplay = xDisplay;
        s->m_ownDisplay = true;
        // The device's calls make its own context current again by themselves.
        device.makeCurrent();
    }
    if (eglError)
        *eglError = EGL_SUCCESS;
    return s;
}

OutputSurface::~OutputSurface()
{
    auto dpy = EGLDisplay(m_display);
    if (m_ownDisplay) {
        eglMakeCurrent(dpy, EGLSurface(m_surface), EGLSurface(m_surface), EGLContext(m_context));
        if (m_latencyFence)
            gl().deleteSync(GLsync(m_latencyFence));
        if (m_readFbo)
            gl().deleteFramebuffers(1, &m_readFbo);
        if (m_handOverTexture)
            gl().deleteTextures(1, &m_handOverTexture);
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(dpy, EGLSurface(m_surface));
        eglDestroyContext(dpy, EGLContext(m_context));
        eglTerminate(dpy);
        XCloseDisplay(static_cast<Display *>(m_xDisplay));
        if (m_device)
            m_device->makeCurrent();
        return;
    }
    if (eglGetCurrentContext() == EGLContext(m_context)) {
        if (m_latencyFence)
            gl().deleteSync(GLsync(m_latencyFence));
        if (m_readFbo)
            gl().deleteFramebuffers(1, &m_readFbo);
        // The device keeps its context current on this thread, without the surface.
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(m_context));
    }
    if (m_surface)
        eglDestroySurface(dpy, EGLSurface(m_surface));
}

bool OutputSurface::uploadForHandOver(const GfxTexturePtr &frame)
{
    QByteArray pixels;
    if (!m_device || gfxFailed(m_device->immediateContext()->readSubresource(frame, 0, &pixels)))
        return false;
    eglMakeCurrent(EGLDisplay(m_display), EGLSurface(m_surface), EGLSurface(m_surface),
                   EGLContext(m_context));
    const int w = frame->width(), h = frame->height();
    if (!m_handOverTexture || w != m_handOverW || h != m_handOverH) {
        if (m_handOverTexture)
            gl().deleteTextures(1, &m_handOverTexture);
        gl().createTextures(GL_TEXTURE_2D, 1, &m_handOverTexture);
        gl().textureStorage2D(m_handOverTexture, 1,
                              frame->format() == GfxFormat::RGB10A2Unorm ? GL_RGB10_A2 : GL_RGBA8,
                              w, h);
        m_handOverW = w;
        m_handOverH = h;
        m_fboTexture = 0;
    }
    if (frame->format() == GfxFormat::RGB10A2Unorm)
        gl().textureSubImage2D(m_handOverTexture, 0, 0, 0, w, h, GL_RGBA,
                               GL_UNSIGNED_INT_2_10_10_10_REV, pixels.constData());
    else
        gl().textureSubImage2D(m_handOverTexture, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                               pixels.constData());
    return true;
}

void OutputSurface::surfaceSize(int *width, int *height) const
{
    EGLint w = 0, h = 0;
    eglQuerySurface(EGLDisplay(m_display), EGLSurface(m_surface), EGL_WIDTH, &w);
    eglQuerySurface(EGLDisplay(m_display), EGLSurface(m_surface), EGL_HEIGHT, &h);
    *width = w;
    *height = h;
}

bool OutputSurface::present(const GfxTexturePtr &framePtr, int interval, int *eglError)
{
    auto dpy = EGLDisplay(m_display);
    auto surface = EGLSurface(m_surface);
    const GfxTexture &frame = *framePtr;
    quint32 source = frame.glName();
    if (m_ownDisplay) {
        if (!uploadForHandOver(framePtr)) {
            if (eglError)
                *eglError = EGL_BAD_ACCESS;
            return false;
        }
        source = m_handOverTexture;
    }
    if (eglGetCurrentSurface(EGL_DRAW) != surface)
        eglMakeCurrent(dpy, surface, surface, EGLContext(m_context));
    if (m_fboTexture != source) {
        gl().namedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, source, 0);
        m_fboTexture = source;
    }
    int w = 0, h = 0;
    surfaceSize(&w, &h);
    if (w < 1 || h < 1) {
        w = frame.width();
        h = frame.height();
    }
    gl().disable(GL_SCISSOR_TEST); // a blit obeys the scissor; the next draw sets it again
    // The device's context was first made current without a surface, which leaves the window's
    // framebuffer drawing into its front buffer: the swap would then show a back buffer nobody
    // drew. The frame's bytes are what the display shows, so the device's sRGB encoding of
    // writes stays off for this copy.
    gl().namedFramebufferDrawBuffer(0, GL_BACK);
    gl().disable(GL_FRAMEBUFFER_SRGB);
    gl().blitNamedFramebuffer(m_readFbo, 0, 0, 0, frame.width(), frame.height(), 0, h, w, 0,
                              GL_COLOR_BUFFER_BIT,
                              (w == frame.width() && h == frame.height()) ? GL_NEAREST : GL_LINEAR);
    if (!m_ownDisplay)
        gl().enable(GL_FRAMEBUFFER_SRGB);
    if (interval < m_minInterval)
        interval = m_minInterval;
    if (interval != m_interval) {
        eglSwapInterval(dpy, interval);
        m_interval = interval;
    }
    const bool swapped = eglSwapBuffers(dpy, surface);
    const EGLint swapError = swapped ? EGL_SUCCESS : eglGetError();
    if (m_ownDisplay) {
        if (m_latencyFence) {
            gl().deleteSync(GLsync(m_latencyFence));
            m_latencyFence = nullptr;
        }
        m_device->makeCurrent();
    }
    if (eglError)
        *eglError = swapError;
    return swapped;
}

bool OutputSurface::syncValues(qint64 *vblankNs, qint64 *refreshCount) const
{
    if (!m_hasSyncValues)
        return false;
    EGLuint64KHR ust = 0, msc = 0, sbc = 0;
    if (!gl().getSyncValues(EGLDisplay(m_display), EGLSurface(m_surface), &ust, &msc, &sbc) ||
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

void OutputSurface::markSwapForLatency()
{
    if (m_ownDisplay)
        return; // the hand-over's read-back already waited for the frame
    if (m_latencyFence)
        gl().deleteSync(GLsync(m_latencyFence));
    m_latencyFence = gl().fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void OutputSurface::waitForLatency(int timeoutMs)
{
    if (!m_latencyFence)
        return;
    gl().clientWaitSync(GLsync(m_latencyFence), GL_SYNC_FLUSH_COMMANDS_BIT,
                        GLuint64(timeoutMs) * 1000000u);
    gl().deleteSync(GLsync(m_latencyFence));
    m_latencyFence = nullptr;
}
