// The GO-to-picture baseline with none of the program's code: two raw OpenGL contexts of one
// share group on EGL, each on its own thread. The producer ticks every 16.667 ms on an absolute
// clock and draws one full-frame textured quad from the current "cue" texture (1920x1080, three
// of them made ahead, as prewarmed sources are) into a ring of three 1920x1080 targets, then
// fences and flushes. The consumer polls every 250 us: for each new frame it waits for the
// frame's fence and reads the centre pixel. A GO switches the cue texture at a random moment;
// its latency is the time until the consumer first reads the new colour.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/onairbaseline.h"

#include "bench/rawglkit.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;
constexpr long long periodNs = 16666667;

using rawgl::compile;
using rawgl::nowNs;
using rawgl::sleepUntil;
const char *const vertexText = rawgl::fullFrameVertexText;

const char *sampleText = R"(#version 450
layout(binding = 0) uniform sampler2D picture;
out vec4 colour;
void main() { colour = texture(picture, gl_FragCoord.xy / vec2(1920.0, 1080.0)); })";

const unsigned char colours[3][4] = {
    {0xe0, 0x20, 0x20, 0xff}, {0x20, 0xe0, 0x20, 0xff}, {0x20, 0x20, 0xe0, 0xff}};

struct Shared {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext producer = EGL_NO_CONTEXT;
    EGLContext consumer = EGL_NO_CONTEXT;
    GLuint targets[3] = {};
    std::mutex mutex;
    GLsync fence = nullptr; // of the newest frame
    int newest = -1;        // ring index of the newest frame
    long long frame = 0;
    std::atomic<int> cue{0};
    std::atomic<int> want{-1};
    std::atomic<long long> goAt{0};
    std::atomic<long long> seenAt{0};
    std::atomic<bool> stop{false};
};

GLuint texture(const unsigned char *rgba)
{
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, GL_RGBA8, width, height);
    if (rgba)
        glClearTexImage(t, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return t;
}

void produce(Shared &s)
{
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.producer);
    GLuint cues[3];
    for (int i = 0; i < 3; ++i)
        cues[i] = texture(colours[i]);
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertexText));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, sampleText));
    glLinkProgram(program);
    GLuint vao = 0, fb = 0;
    glCreateVertexArrays(1, &vao);
    glCreateFramebuffers(1, &fb);
    long long next = nowNs();
    for (long long n = 0; !s.stop; ++n) {
        const int slot = int(n % 3);
        glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, s.targets[slot], 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glViewport(0, 0, width, height);
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindTextureUnit(0, cues[s.cue.load()]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.fence)
                glDeleteSync(s.fence);
            s.fence = fence;
            s.newest = slot;
            ++s.frame;
        }
        next += periodNs;
        if (next < nowNs())
            next = nowNs();
        sleepUntil(next);
    }
    glFinish();
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void consume(Shared &s)
{
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.consumer);
    GLuint fb = 0;
    glCreateFramebuffers(1, &fb);
    long long seen = 0;
    while (!s.stop) {
        GLsync fence = nullptr;
        int slot = -1;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.frame != seen && s.fence) {
                seen = s.frame;
                slot = s.newest;
                fence = s.fence;
                glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
            }
        }
        const int want = s.want.load();
        if (slot >= 0 && want >= 0) {
            unsigned char px[4] = {};
            glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, s.targets[slot], 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
            glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            bool match = true;
            for (int i = 0; i < 3; ++i)
                match = match && std::abs(int(px[i]) - int(colours[want][i])) <= 6;
            if (match) {
                s.seenAt.store(nowNs());
                s.want.store(-1);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

} // namespace

std::vector<double> measureGoBaseline(int gos, int *missed)
{
    std::vector<double> times;
    *missed = 0;
    Shared s;
    s.display = rawgl::surfacelessDisplay();
    if (s.display == EGL_NO_DISPLAY) {
        std::printf("GO baseline: no EGL display\n");
        return times;
    }
    s.producer = rawgl::coreContext(s.display);
    s.consumer = rawgl::coreContext(s.display, s.producer);
    if (s.producer == EGL_NO_CONTEXT || s.consumer == EGL_NO_CONTEXT ||
        !eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.producer)) {
        std::printf("GO baseline: no OpenGL 4.5 context\n");
        return times;
    }
    for (GLuint &t : s.targets)
        t = texture(nullptr);
    glFinish();
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);

    std::thread producer([&] { produce(s); });
    std::thread consumer([&] { consume(s); });
    std::mt19937 random(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int n = 0; n < gos; ++n) {
        const int cue = (n + 1) % 3;
        s.seenAt.store(0);
        const long long at = nowNs();
        s.want.store(cue);
        s.cue.store(cue);
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + int(random() % 17)));
        const long long seen = s.seenAt.load();
        if (seen > 0)
            times.push_back(double(seen - at) / 1e6);
        else
            ++*missed;
    }
    s.stop = true;
    producer.join();
    consumer.join();
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(s.display, s.consumer);
    eglDestroyContext(s.display, s.producer);
    eglTerminate(s.display);
    return times;
}
