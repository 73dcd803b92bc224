#pragma once

// What the raw OpenGL baselines share: a monotonic clock, absolute sleeps, shader compiling and
// the full-frame triangle. None of the program's code.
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
