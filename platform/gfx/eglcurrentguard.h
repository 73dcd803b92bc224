#pragma once

#include <EGL/egl.h>

// Saves whatever EGL context, surfaces and API the calling thread had and puts them back on scope
// exit (releasing any context made current meanwhile when there was none), so the layer can
// borrow a caller's thread without disturbing its own context.
class EglCurrentGuard
{
public:
    EglCurrentGuard();
    ~EglCurrentGuard();
    EglCurrentGuard(const EglCurrentGuard &) = delete;
    EglCurrentGuard &operator=(const EglCurrentGuard &) = delete;

private:
    EGLenum m_api;
    EGLDisplay m_display;
    EGLContext m_context;
    EGLSurface m_draw;
    EGLSurface m_read;
};
