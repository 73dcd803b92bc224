#include "platform/gfx/eglcurrentguard.h"

EglCurrentGuard::EglCurrentGuard()
    : m_api(eglQueryAPI()), m_display(eglGetCurrentDisplay()), m_context(eglGetCurrentContext()),
      m_draw(eglGetCurrentSurface(EGL_DRAW)), m_read(eglGetCurrentSurface(EGL_READ))
{
}

EglCurrentGuard::~EglCurrentGuard()
{
    if (m_context != EGL_NO_CONTEXT)
        eglMakeCurrent(m_display, m_draw, m_read, m_context);
    else if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglBindAPI(m_api);
}
