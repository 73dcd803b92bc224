#define GL_GLEXT_PROTOTYPES 1
#include "bench/mattebaseline.h"

#include "bench/rawglkit.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSmallWidth = 1280;
constexpr int kSmallHeight = 720;

const char *const sampleText = R"(#version 450
layout(binding = 0) uniform sampler2D src;
layout(location = 0) uniform vec2 size;
out vec4 colour;
void main() {
    vec4 c = texture(src, gl_FragCoord.xy / size);
    colour = vec4(c.rgb * c.a, 1.0);
})";

GLuint texture2D(int width, int height, const void *pixels)
{
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, GL_RGBA8, width, height);
    glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (pixels)
        glTextureSubImage2D(t, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return t;
}

GLuint framebufferOf(GLuint texture)
{
    GLuint fb = 0;
    glCreateFramebuffers(1, &fb);
    glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, texture, 0);
    return fb;
}

void run(int frames, MatteFloor *out)
{
    const EGLDisplay display = rawgl::surfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        return;
    const EGLContext context = rawgl::coreContext(display);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return;
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const GLuint program = glCreateProgram();
    glAttachShader(program, rawgl::compile(GL_VERTEX_SHADER, rawgl::fullFrameVertexText));
    glAttachShader(program, rawgl::compile(GL_FRAGMENT_SHADER, sampleText));
    glLinkProgram(program);
    glUseProgram(program);

    std::vector<unsigned char> picture(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = (unsigned char)((i * 2654435761u) >> 24);
    const GLuint source = texture2D(kWidth, kHeight, picture.data());
    const GLuint layer = texture2D(kWidth, kHeight, nullptr);
    const GLuint small = texture2D(kSmallWidth, kSmallHeight, nullptr);
    const GLuint layerFb = framebufferOf(layer);
    const GLuint smallFb = framebufferOf(small);
    GLuint ring[3] = {};
    glCreateBuffers(3, ring);
    for (GLuint b : ring)
        glNamedBufferStorage(b, GLsizeiptr(kSmallWidth) * kSmallHeight * 4, nullptr,
                             GL_MAP_READ_BIT);
    GLsync fences[3] = {};
    std::vector<unsigned char> rgb(size_t(kSmallWidth) * kSmallHeight * 3);

    for (int set = 0; set < 2; ++set) {
        for (int frame = 0; frame < frames; ++frame) {
            const long long start = rawgl::nowNs();
            glBindFramebuffer(GL_FRAMEBUFFER, layerFb);
            glViewport(0, 0, kWidth, kHeight);
            glBindTextureUnit(0, source);
            glUniform2f(0, float(kWidth), float(kHeight));
            glDrawArrays(GL_TRIANGLES, 0, 3);
            if (set == 1) {
                glBindFramebuffer(GL_FRAMEBUFFER, smallFb);
                glViewport(0, 0, kSmallWidth, kSmallHeight);
                glBindTextureUnit(0, layer);
                glUniform2f(0, float(kSmallWidth), float(kSmallHeight));
                glDrawArrays(GL_TRIANGLES, 0, 3);
                const int i = frame % 3;
                const int j = (frame + 1) % 3;
                if (fences[j] && glClientWaitSync(fences[j], GL_SYNC_FLUSH_COMMANDS_BIT, 0) !=
                                     GL_TIMEOUT_EXPIRED) {
                    const unsigned char *p =
                        static_cast<const unsigned char *>(glMapNamedBufferRange(
                            ring[j], 0, GLsizeiptr(kSmallWidth) * kSmallHeight * 4,
                            GL_MAP_READ_BIT));
                    if (p) {
                        for (size_t k = 0; k < size_t(kSmallWidth) * kSmallHeight; ++k)
                            std::memcpy(&rgb[3 * k], p + 4 * k, 3);
                        glUnmapNamedBuffer(ring[j]);
                    }
                }
                if (fences[j]) {
                    glDeleteSync(fences[j]);
                    fences[j] = nullptr;
                }
                glBindBuffer(GL_PIXEL_PACK_BUFFER, ring[i]);
                glReadPixels(0, 0, kSmallWidth, kSmallHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                if (fences[i])
                    glDeleteSync(fences[i]);
                fences[i] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            }
            glFinish();
            const double ms = double(rawgl::nowNs() - start) / 1e6;
            if (frame >= 2)
                (set == 0 ? out->plain : out->withReadback).push_back(ms);
        }
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

} // namespace

MatteFloor measureMatteFloor(int frames)
{
    MatteFloor out;
    std::thread worker([&] { run(frames + 2, &out); });
    worker.join();
    return out;
}
