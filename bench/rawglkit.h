#pragma once

// What the raw OpenGL baselines share: a monotonic clock, absolute sleeps, the surfaceless
// display with its OpenGL 4.5 core contexts, shader compiling and the full-frame triangle. None of
// the program's code.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <ctime>

namespace rawgl
{

inline long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

inline void sleepUntil(long long t)
{
    timespec ts{};
    ts.tv_sec = time_t(t / 1000000000LL);
    ts.tv_nsec = long(t % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// Mesa's surfaceless display, initialised, with the OpenGL API bound; EGL_NO_DISPLAY if none.
inline EGLDisplay surfacelessDisplay()
{
    const EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return EGL_NO_DISPLAY;
    eglBindAPI(EGL_OPENGL_API);
    return display;
}

// An OpenGL 4.5 core context without a surface, sharing its objects with `share`.
inline EGLContext coreContext(EGLDisplay display, EGLContext share = EGL_NO_CONTEXT)
{
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, share, attributes);
}

inline GLuint compile(GLenum stage, const char *text)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// One triangle that covers the frame, from gl_VertexID alone.
inline const char *fullFrameVertexText = R"(#version 450
void main() {
    vec2 p = vec2((gl_VertexID & 1) * 4.0 - 1.0, (gl_VertexID & 2) * 2.0 - 1.0);
    gl_Position = vec4(p, 0.0, 1.0);
})";

} // namespace rawgl
