// The phase-lock figure's baseline, with none of the program's code: one raw OpenGL context on
// EGL renders what the phase test's engine renders (a 1920x1080 noise picture drawn into a
// 320x180 frame), 50 times a second, with each tick ideally locked so that its frame lands 0.3 of
// a period after a fake display refresh. It prints the phase test's line for its own frames.
// Where this loop misses the test's limits, the machine (the rasteriser's render-time tail under
// the load of the moment) cannot give the figure, whatever the engine's lock does.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/rawglkit.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

constexpr long long period = 20000000; // ns: 50 frames per second

using rawgl::compile;
using rawgl::nowNs;
using rawgl::sleepUntil;
const char *const vertexText = rawgl::fullFrameVertexText;

const char *noiseText = R"(#version 450
uniform float seed;
out vec4 colour;
float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233)) + seed) * 43758.5453); }
void main() {
    float n = hash(floor(gl_FragCoord.xy));
    colour = vec4(mix(vec3(1.0), vec3(n), 0.05), 1.0);
})";

const char *sampleText = R"(#version 450
layout(binding = 0) uniform sampler2D picture;
out vec4 colour;
void main() { colour = texture(picture, gl_FragCoord.xy / vec2(320.0, 180.0)); })";

struct Gl
{
    GLuint noise = 0, sample = 0, big = 0, small = 0, bigFb = 0, smallFb = 0, vao = 0;
    GLint seed = -1;
};

Gl setUp()
{
    Gl gl;
    gl.noise = glCreateProgram();
    glAttachShader(gl.noise, compile(GL_VERTEX_SHADER, vertexText));
    glAttachShader(gl.noise, compile(GL_FRAGMENT_SHADER, noiseText));
    glLinkProgram(gl.noise);
    gl.seed = glGetUniformLocation(gl.noise, "seed");
    gl.sample = glCreateProgram();
    glAttachShader(gl.sample, compile(GL_VERTEX_SHADER, vertexText));
    glAttachShader(gl.sample, compile(GL_FRAGMENT_SHADER, sampleText));
    glLinkProgram(gl.sample);
    glCreateTextures(GL_TEXTURE_2D, 1, &gl.big);
    glTextureStorage2D(gl.big, 1, GL_RGBA8, 1920, 1080);
    glTextureParameteri(gl.big, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glCreateTextures(GL_TEXTURE_2D, 1, &gl.small);
    glTextureStorage2D(gl.small, 1, GL_RGBA8, 320, 180);
    glCreateFramebuffers(1, &gl.bigFb);
    glNamedFramebufferTexture(gl.bigFb, GL_COLOR_ATTACHMENT0, gl.big, 0);
    glCreateFramebuffers(1, &gl.smallFb);
    glNamedFramebufferTexture(gl.smallFb, GL_COLOR_ATTACHMENT0, gl.small, 0);
    glCreateVertexArrays(1, &gl.vao);
    glBindVertexArray(gl.vao);
    return gl;
}

// One frame: the noise picture at full size, then the small frame from it; finished on return.
void render(const Gl &gl, float seed)
{
    glBindFramebuffer(GL_FRAMEBUFFER, gl.bigFb);
    glViewport(0, 0, 1920, 1080);
    glUseProgram(gl.noise);
    glUniform1f(gl.seed, seed);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.smallFb);
    glViewport(0, 0, 320, 180);
    glUseProgram(gl.sample);
    glBindTextureUnit(0, gl.big);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
}

} // namespace

int main()
{
    const EGLDisplay display = rawgl::surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        std::printf("phase baseline: no EGL display\n");
        return 1;
    }
    const EGLContext context = rawgl::coreContext(display);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        std::printf("phase baseline: no OpenGL 4.5 context\n");
        return 1;
    }
    const Gl gl = setUp();

    // The shortest render of a warm-up second is the lead: the tick starts that long before
    // 0.3 of a period after each refresh (the ideal lock, free of any estimate's error).
    long long lead = period;
    long long tick = nowNs();
    float seed = 0;
    for (int i = 0; i < 50; ++i) {
        tick += period;
        sleepUntil(tick);
        const long long start = nowNs();
        render(gl, seed += 1);
        lead = std::min(lead, nowNs() - start);
    }
    const long long origin = nowNs();
    const long long base = origin + (long long)(0.3 * double(period)) - lead;
    // The first locked tick start after x.
    const auto slotAfter = [base](long long x) {
        const long long k = (x - base) >= 0 ? (x - base) / period + 1 : 0;
        return base + k * period;
    };
    std::vector<long long> stamps;
    const long long end = origin + 2000000000LL;
    long long last = origin;
    while (nowNs() < end) {
        const long long next = slotAfter(last);
        const long long t = nowNs();
        // After an overrun the next tick starts at once, as a render thread does.
        if (next > t) {
            sleepUntil(next);
            last = next;
        } else {
            last = t;
        }
        render(gl, seed += 1);
        stamps.push_back(nowNs());
    }

    double mean = 0, worst = stamps.empty() ? 1.0 : 0.5;
    for (long long q : stamps) {
        const double k = double(((q - origin) % period + period) % period) / double(period);
        const double d = std::min(k, 1 - k);
        mean += d;
        worst = std::min(worst, d);
    }
    mean = stamps.empty() ? 0.0 : mean / double(stamps.size());
    const bool green = stamps.size() > 79 && mean >= 0.25 && worst >= 0.12;
    std::printf("phase baseline: %zu frames in 2 s (render lead %.1f ms) · distance to the "
                "display refresh: mean %.2f, worst %.2f of a period -> %s\n",
                stamps.size(), double(lead) / 1e6, mean, worst, green ? "GREEN" : "RED");
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return green ? 0 : 1;
}
