#include "rawtwocontext.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

namespace
{

const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                    4,
                                    EGL_CONTEXT_MINOR_VERSION,
                                    5,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                    EGL_NONE};

GLsync asSync(void *sync)
{
    return static_cast<GLsync>(sync);
}

// Keeps the calling thread's current context across the setup and teardown.
class CurrentKeeper
{
public:
    CurrentKeeper()
        : m_display(eglGetCurrentDisplay()), m_draw(eglGetCurrentSurface(EGL_DRAW)),
          m_read(eglGetCurrentSurface(EGL_READ)), m_context(eglGetCurrentContext())
    {
    }
    ~CurrentKeeper()
    {
        if (m_display != EGL_NO_DISPLAY)
            eglMakeCurrent(m_display, m_draw, m_read, m_context);
    }
    CurrentKeeper(const CurrentKeeper &) = delete;
    CurrentKeeper &operator=(const CurrentKeeper &) = delete;

private:
    EGLDisplay m_display;
    EGLSurface m_draw;
    EGLSurface m_read;
    EGLContext m_context;
};

} // namespace

RawTwoContext::RawTwoContext(int width, int height) : m_width(width), m_height(height)
{
    const CurrentKeeper keeper;
    EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return;
    m_display = display;
    eglBindAPI(EGL_OPENGL_API);
    m_producer = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (m_producer == EGL_NO_CONTEXT)
        return;
    m_consumer = eglCreateContext(display, EGL_NO_CONFIG_KHR, m_producer, contextAttributes);
    if (m_consumer == EGL_NO_CONTEXT || !makeProducerCurrent())
        return;
    glCreateTextures(GL_TEXTURE_2D, ringSize, m_ring.data());
    for (GLuint texture : m_ring)
        glTextureStorage2D(texture, 1, GL_RGBA8, width, height);
    glCreateTextures(GL_TEXTURE_2D, 1, &m_own);
    glTextureStorage2D(m_own, 1, GL_RGBA8, width, height);
    glFinish();
    m_valid = glGetError() == GL_NO_ERROR;
    release();
}

RawTwoContext::~RawTwoContext()
{
    if (!m_display)
        return;
    const CurrentKeeper keeper;
    if (m_producer && makeProducerCurrent()) {
        for (int k = 0; k < ringSize; ++k) {
            if (void *sync = m_ready[size_t(k)].exchange(nullptr))
                glDeleteSync(asSync(sync));
            if (void *sync = m_copied[size_t(k)].exchange(nullptr))
                glDeleteSync(asSync(sync));
        }
        glDeleteTextures(ringSize, m_ring.data());
        glDeleteTextures(1, &m_own);
        release();
    }
    // The display stays initialised: other contexts of the process live on it.
    if (m_consumer)
        eglDestroyContext(m_display, m_consumer);
    if (m_producer)
        eglDestroyContext(m_display, m_producer);
}

bool RawTwoContext::makeProducerCurrent()
{
    return m_producer &&
           eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_producer) == EGL_TRUE;
}

bool RawTwoContext::makeConsumerCurrent()
{
    return m_consumer &&
           eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_consumer) == EGL_TRUE;
}

void RawTwoContext::release()
{
    if (m_display)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void RawTwoContext::draw(int frame)
{
    const size_t k = size_t(m_writeIndex);
    // The consumer may still be copying the frame this texture held.
    if (void *copied = m_copied[k].exchange(nullptr)) {
        glWaitSync(asSync(copied), 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(asSync(copied));
    }
    // A frame nobody read leaves its fence behind.
    if (void *ready = m_ready[k].exchange(nullptr))
        glDeleteSync(asSync(ready));
    const unsigned char colour[4] = {static_cast<unsigned char>(frame), 0x40, 0x80, 0xff};
    glClearTexImage(m_ring[k], 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    glFinish();
}

void RawTwoContext::publish()
{
    const int k = m_writeIndex;
    GLsync ready = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The consumer's context may wait for the fence at once: it must have reached the driver.
    glFlush();
    m_ready[size_t(k)].store(ready, std::memory_order_relaxed);
    m_latest.store(k, std::memory_order_release);
    m_writeIndex = (k + 1) % ringSize;
}

bool RawTwoContext::copyLatest()
{
    const int k = m_latest.load(std::memory_order_acquire);
    if (k < 0)
        return false;
    void *ready = m_ready[size_t(k)].exchange(nullptr);
    if (!ready)
        return false;
    glWaitSync(asSync(ready), 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(asSync(ready));
    glCopyImageSubData(m_ring[size_t(k)], GL_TEXTURE_2D, 0, 0, 0, 0, m_own, GL_TEXTURE_2D, 0, 0, 0,
                       0, m_width, m_height, 1);
    GLsync copied = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    if (void *older = m_copied[size_t(k)].exchange(copied))
        glDeleteSync(asSync(older));
    glFinish();
    return true;
}
