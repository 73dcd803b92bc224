// The baseline of the effects bench: the same nine full-screen passes as the engine's layer
// (the generator, colour, blur as two 13-tap passes, glow as a bright pass, two 13-tap passes and
// an additive draw, a 33^3 LUT) drawn with raw EGL and OpenGL on a thread of their own: one small
// program per pass, a ping-pong pair of 1080p RGBA8 textures, glFinish per frame.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/effectsbaseline.h"
#include "bench/effectsgenerator.h"

#include "bench/rawglkit.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

const char *const header = R"(#version 450
layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler3D lut;
layout(location = 0) uniform vec2 size;
layout(location = 1) uniform vec2 dir;
layout(location = 2) uniform float time;
out vec4 colour;
vec2 uv() { return gl_FragCoord.xy / size; }
)";

const char *const colourText = R"(
vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
void main() {
    vec4 s = texture(src, uv());
    vec3 hsv = rgb2hsv(clamp(s.rgb, 0.0, 1.0));
    hsv.x += 0.1;
    vec3 c = hsv2rgb(hsv);
    float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
    colour = vec4(clamp(mix(vec3(l), c, 1.2), 0.0, 1.0), s.a);
})";

const char *const blurText = R"(
void main() {
    const float w[7] = float[](0.196482, 0.174677, 0.122178, 0.065934, 0.027692, 0.009052, 0.002309);
    vec2 stride = dir / size * (8.0 / 6.0);
    vec4 sum = vec4(0.0);
    for (int k = -6; k <= 6; ++k)
        sum += textureLod(src, uv() + float(k) * stride, 0.0) * w[abs(k)];
    colour = sum;
})";

const char *const brightText = R"(
void main() {
    vec4 s = texture(src, uv());
    colour = vec4(max(s.rgb - 0.6, vec3(0.0)) * 1.5, 1.0);
})";

const char *const copyText = R"(
void main() { colour = texture(src, uv()); })";

const char *const lutText = R"(
void main() {
    vec4 s = texture(src, uv());
    vec3 c = clamp(s.rgb, 0.0, 1.0);
    vec3 coord = c * (32.0 / 33.0) + 0.5 / 33.0;
    colour = vec4(clamp(mix(c, textureLod(lut, coord, 0.0).rgb, 1.0), 0.0, 1.0), s.a);
})";

GLuint program(const std::string &body)
{
    const GLuint p = glCreateProgram();
    const std::string text = std::string(header) + body;
    glAttachShader(p, rawgl::compile(GL_VERTEX_SHADER, rawgl::fullFrameVertexText));
    glAttachShader(p, rawgl::compile(GL_FRAGMENT_SHADER, text.c_str()));
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok)
        std::printf("effects baseline: a program did not link\n");
    return p;
}

GLuint texture2D(int width, int height)
{
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, GL_RGBA8, width, height);
    glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

void run(int frames, int width, int height, std::vector<double> *out)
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
    const GLuint generatorP = program(std::string(benchGeneratorFunction()) +
                                      "void main() { colour = generate(uv(), time); }\n");
    const GLuint colourP = program(colourText);
    const GLuint blurP = program(blurText);
    const GLuint brightP = program(brightText);
    const GLuint copyP = program(copyText);
    const GLuint lutP = program(lutText);

    GLuint pair[2] = {texture2D(width, height), texture2D(width, height)};
    GLuint glow[2] = {texture2D(width, height), texture2D(width, height)};
    GLuint fbo[4];
    glCreateFramebuffers(4, fbo);
    const GLuint all[4] = {pair[0], pair[1], glow[0], glow[1]};
    for (int i = 0; i < 4; ++i)
        glNamedFramebufferTexture(fbo[i], GL_COLOR_ATTACHMENT0, all[i], 0);
    const unsigned char grey[4] = {150, 120, 90, 255};
    glClearTexImage(pair[0], 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);

    const int n = 33;
    std::vector<float> table(size_t(n * n * n * 4));
    for (int k = 0; k < n * n * n; ++k) {
        table[size_t(k * 4)] = float(k % n) / float(n - 1);
        table[size_t(k * 4 + 1)] = float(k / n % n) / float(n - 1);
        table[size_t(k * 4 + 2)] = float(k / (n * n)) / float(n - 1);
        table[size_t(k * 4 + 3)] = 1.0f;
    }
    GLuint lut = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &lut);
    glTextureStorage3D(lut, 1, GL_RGBA32F, n, n, n);
    glTextureSubImage3D(lut, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, table.data());
    glTextureParameteri(lut, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(lut, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTextureUnit(1, lut);
    glViewport(0, 0, width, height);

    int current = 0;
    auto pass = [&](GLuint prog, GLuint from, GLuint toFbo, float dx, float dy) {
        glUseProgram(prog);
        glUniform2f(0, float(width), float(height));
        glUniform2f(1, dx, dy);
        glBindTextureUnit(0, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, toFbo);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    auto step = [&](GLuint prog, float dx = 0, float dy = 0) {
        pass(prog, pair[current], fbo[current ^ 1], dx, dy);
        current ^= 1;
    };
    for (int frame = 0; frame < frames; ++frame) {
        const long long start = rawgl::nowNs();
        current = 0;
        glUseProgram(generatorP);
        glUniform1f(2, float(frame) / 60.0f);
        step(generatorP);
        step(colourP);
        step(blurP, 1, 0);
        step(blurP, 0, 1);
        pass(brightP, pair[current], fbo[3], 0, 0);
        pass(blurP, glow[1], fbo[2], 1, 0);
        pass(blurP, glow[0], fbo[3], 0, 1);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        pass(copyP, glow[1], fbo[current], 0, 0);
        glDisable(GL_BLEND);
        step(lutP);
        glFinish();
        out->push_back(double(rawgl::nowNs() - start) / 1.0e6);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

} // namespace

std::vector<double> measureEffectsBaseline(int frames, int width, int height)
{
    std::vector<double> times;
    std::thread thread(run, frames, width, height, &times);
    thread.join();
    return times;
}
