#include "fxpassrunner.h"
#include "fxreference.h"
#include "tests/gpu/mismatchpictures.h"

#include "engine/effectexecutor.h"
#include "engine/shadertext.h"
#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"

#include <QByteArray>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The procedural modes of the effect pass, checked against the looks' formulas evaluated here
// on the CPU at every pixel of tiny frames.

namespace
{

using namespace fxref;


V4 mix4(V4 a, V4 b, float t)
{
    return a + (b - a) * t;
}

V2 floor2(V2 v)
{
    return V2(std::floor(v.x()), std::floor(v.y()));
}

V2 max2(V2 v, float m)
{
    return V2(std::max(v.x(), m), std::max(v.y(), m));
}

// Dot products as the GPU evaluates them: a product, then fused multiply-adds. The hashes below
// amplify the last bit of a float, so the order matters.
float dot2(V2 a, V2 b)
{
    return std::fma(a.y(), b.y(), a.x() * b.x());
}

float dot3(V3 a, V3 b)
{
    return std::fma(a.z(), b.z(), std::fma(a.y(), b.y(), a.x() * b.x()));
}

float hash21(V2 p)
{
    p = fract(p * V2(123.34f, 456.21f));
    const float d = dot2(p, p + V2(45.32f, 45.32f));
    p = p + V2(d, d);
    return fract(p.x() * p.y());
}

float vnoise(V2 p)
{
    const V2 i = floor2(p);
    const V2 f = fract(p);
    const V2 w = f * f * (V2(3, 3) - 2 * f);
    const float a = hash21(i);
    const float b = hash21(i + V2(1, 0));
    const float c = hash21(i + V2(0, 1));
    const float d = hash21(i + V2(1, 1));
    return mixf(mixf(a, b, w.x()), mixf(c, d, w.x()), w.y());
}

float fbm2(V2 p)
{
    float sum = 0;
    float amp = 0.5f;
    for (int i = 0; i < 4; ++i) {
        sum += amp * vnoise(p);
        amp *= 0.5f;
        p *= 2.02f;
    }
    return sum;
}

float hash11(float x)
{
    x = fract(x * 0.1031f);
    x = x * (x + 33.33f);
    x = x * (x + x);
    return fract(x);
}

float vn1(float x)
{
    const float i = std::floor(x);
    const float f = fract(x);
    return mixf(hash11(i), hash11(i + 1), f * f * (3 - 2 * f));
}

V3 fireRamp(float x)
{
    x = saturate(x);
    V3 col(0, 0, 0);
    col = mix3(col, V3(0.75f, 0.06f, 0), smooth(0, 0.28f, x));
    col = mix3(col, V3(1, 0.36f, 0), smooth(0.28f, 0.52f, x));
    col = mix3(col, V3(1, 0.82f, 0.16f), smooth(0.52f, 0.78f, x));
    col = mix3(col, V3(1, 1, 0.9f), smooth(0.78f, 1, x));
    return col;
}

float genNoise(V2 uv, float scale, float t, int oct, float seed)
{
    if (oct <= 0)
        return 0;
    V2 p = uv * std::max(scale, 0.01f) + V2(seed * 13.17f, seed * 7.31f) + V2(t, t);
    float sum = 0, total = 0, amp = 0.5f;
    for (int i = 0; i < oct; ++i) {
        sum += amp * vnoise(p);
        total += amp;
        amp *= 0.5f;
        p *= 2.02f;
    }
    return sum / total;
}

V4 genOut(V3 col, float m, V3 bg, float bgA, V3 src, float srcA, float over, float op)
{
    const V3 x = mix3(bg, col, saturate(m));
    const float a = std::max(bgA, saturate(m));
    if (over > 0.5f)
        return V4(mix3(src, x, a * op), std::max(srcA, a * op));
    return V4(x, a * op);
}

// Every picture has one size: a software rasteriser compiles a shader variant per texture shape.
constexpr int kW = 32;
constexpr int kH = 18;

Picture uniform(int w, int h, V4 colour)
{
    return makePicture(w, h, [colour](int, int) { return colour; });
}

enum { D = 0, E, F, G, H, I, J, K0 };

struct Pass : FxPassBase<Pass> {
    bool audio = false;
};

// What a pass sees besides its values: the source, the frame size and the audio texture.
struct Frame {
    const Picture &src;
    const Pass &pass;
    float aspect() const { return float(src.w) / float(src.h); }
    V2 texel() const { return V2(1.0f / float(src.w), 1.0f / float(src.h)); }
};

// The audio texture's contents: spectrum bands in row 0, wave samples in row 1.
float audioBand(int b)
{
    return float((b * 5) % 64) / 63.0f;
}

float audioSample(int x)
{
    return 0.6f * std::sin(float(x) * 0.05f);
}

float audSpec(float b)
{
    return audioBand(int(std::clamp(b, 0.0f, 63.0f)));
}

float audWave(float x)
{
    return audioSample(int(std::clamp(x, 0.0f, 511.0f)));
}

V4 refGenerator(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const float aspect = f.aspect();
    const V2 g((uv.x() - 0.5f) * aspect + 0.5f, uv.y());
    const V2 gc((p.vec(F).x() - 0.5f) * aspect + 0.5f, p.vec(F).y());
    const V3 A = p.vec(D).toVector3D();
    const V3 B = p.vec(E).toVector3D();
    const float over = p.vec(F).z();
    const V3 c = s.toVector3D();
    if (p.mode == 42 || p.mode == 43) {
        V3 x;
        if (p.mode == 42) {
            const int oct = int(std::max(p.vec(F).x(), 1.0f));
            const float contrast = 1 + 4 * p.vec(D).w();
            const float t = p.time * p.a2;
            const float seed = p.vec(F).y();
            auto chan = [&](float dt, float ds) {
                return saturate((genNoise(g, p.a1, t + dt, oct, seed + ds) - 0.5f) * contrast +
                                0.5f);
            };
            const float n = chan(0, 0);
            V3 nv(n, n, n);
            if (p.vec(F).w() > 0.5f)
                nv = V3(n, chan(11.3f, 3.7f), chan(23.9f, 8.1f));
            x = B + (A - B) * nv;
        } else {
            const V2 q = (g + V2(p.vec(D).w(), p.vec(E).w())) / std::max(p.a1, 0.002f);
            x = fract((std::floor(q.x()) + std::floor(q.y())) * 0.5f) * 2 < 0.5f ? A : B;
        }
        return over > 0.5f ? V4(mix3(c, x, p.a3), s.w()) : V4(x, p.a3);
    }
    float m = 0;
    if (p.mode == 44) {
        const V2 cell = max2(V2(p.a1, p.vec(D).w()), 0.002f);
        const float th = std::max(p.a2, 0.0005f);
        const V2 fl = V2(std::fabs(fract(g.x() / cell.x()) - 0.5f),
                         std::fabs(fract(g.y() / cell.y()) - 0.5f)) *
                      cell;
        const float line = 1 - smooth(th / 2, th, std::min(fl.x(), fl.y()));
        const V2 sub = cell / std::max(p.vec(F).x(), 1.0f);
        const V2 fs =
            V2(std::fabs(fract(g.x() / sub.x()) - 0.5f), std::fabs(fract(g.y() / sub.y()) - 0.5f)) *
            sub;
        const float subLine = (1 - smooth(th / 4, th / 2, std::min(fs.x(), fs.y()))) * 0.45f;
        m = std::max(line, subLine);
    } else if (p.mode == 45) {
        const float r = (g - gc).length();
        const float w = std::fabs(fract(r / std::max(p.a1, 0.005f) - p.time * p.a2) - 0.5f) * 2;
        m = (1 - smooth(0, std::max(p.vec(D).w(), 0.02f), w)) *
            std::exp(-r * std::max(p.vec(F).w(), 0.0f) * 4);
    } else {
        const V2 d = g - gc;
        const float r = d.length();
        const float angle = std::atan2(d.y(), d.x()) + p.vec(G).x() * 3.14159265f / 180.0f;
        const float k = std::fabs(fract(angle / 6.2831853f * std::max(p.a1, 2.0f)) - 0.5f) * 2;
        const float ray = 1 - smooth(0, std::max(p.vec(G).y(), 0.01f), k);
        m = ray * saturate(1 - r / std::max(p.a2, 0.01f)) *
            std::exp(-r * std::max(p.vec(G).z(), 0.0f) * 3);
    }
    return genOut(A, m, B, p.vec(E).w(), c, s.w(), over, p.a3);
}

V4 refAudioMeter(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const float style = p.vec(F).x();
    const float sens = p.a1;
    const float thick = p.vec(D).w();
    float m = 0;
    if (style < 0.5f) {
        const float x = std::floor(uv.x() * 511);
        const float v0 = audWave(x) * sens;
        const float v1 = audWave(x + 1) * sens;
        const float y = (0.5f - uv.y()) * 2;
        const float d = std::max({std::min(v0, v1) - y, y - std::max(v0, v1), 0.0f});
        m = 1 - smooth(0, std::max(thick, 0.002f), d);
    } else if (style < 1.5f) {
        float sum = 0;
        for (int b = 0; b <= 60; b += 4)
            sum += audSpec(float(b));
        const float level = saturate(sum / 16 * sens);
        const V2 q((uv.x() - 0.5f) * f.aspect(), uv.y() - 0.86f);
        const float angle = std::atan2(-q.y(), q.x());
        const float r = q.length();
        const float deg = 3.14159265f / 180.0f;
        const float needleAngle = (135 - 90 * level) * deg;
        float needle = 0;
        if (r >= 0.05f && r <= 0.62f)
            needle = 1 - smooth(0, std::max(thick, 0.004f),
                                std::fabs(angle - needleAngle) * std::max(r, 0.05f));
        float arc = 0;
        if (angle >= 45 * deg && angle <= 135 * deg)
            arc = 1 - smooth(0, 0.006f, std::fabs(r - 0.62f));
        m = saturate(needle + 0.5f * arc);
    } else {
        const float n = std::max(p.vec(F).y(), 2.0f);
        const float bar = std::floor(uv.x() * n);
        const float fr = fract(uv.x() * n);
        if (fr >= 0.07f && fr <= 0.93f) {
            const float h = saturate(audSpec(std::floor(bar / n * 64)) * sens);
            const bool inside =
                p.vec(F).w() > 0.5f ? std::fabs(uv.y() - 0.5f) <= h / 2 : uv.y() >= 1 - h;
            m = inside ? 1 : 0;
        }
    }
    const V4 meter(mix3(p.vec(E).toVector3D(), p.vec(D).toVector3D(), m),
                   std::max(p.vec(E).w(), m));
    const float k = meter.w() * p.a3;
    if (p.vec(F).z() > 0.5f)
        return V4(mix3(s.toVector3D(), meter.toVector3D(), k), std::max(s.w(), k));
    return V4(meter.toVector3D(), k);
}

float segDist(const Pass &p, V2 q, int first, int end, float aspect)
{
    float best = 1e30f;
    for (int e = first; e < end; ++e) {
        const V4 seg = p.vec(K0 + e);
        const V2 lo(std::min(seg.x(), seg.z()) * aspect, std::min(seg.y(), seg.w()));
        const V2 hi(std::max(seg.x(), seg.z()) * aspect, std::max(seg.y(), seg.w()));
        const V2 d(std::max({lo.x() - q.x(), q.x() - hi.x(), 0.0f}),
                   std::max({lo.y() - q.y(), q.y() - hi.y(), 0.0f}));
        best = std::min(best, d.length());
    }
    return best;
}

V4 refSliceEcho(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const float aspect = f.aspect();
    const float px = f.texel().y();
    const int count = std::min(int(roundHalfUp(p.vec(J).x())), 16);
    const int lines = int(std::clamp(roundHalfUp(p.vec(D).w()), 1.0f, 32.0f));
    const int colours = int(std::clamp(roundHalfUp(p.vec(F).w()), 1.0f, 3.0f));
    const float thickness = std::max(p.vec(E).w(), 0.0f);
    const float corner = saturate(p.vec(G).x());
    const float twist = p.vec(G).y();
    const float depth = saturate(p.vec(G).z());
    const float speed = p.vec(G).w();
    const float anchor = p.vec(H).x();
    const V2 offset(p.vec(H).y(), p.vec(H).z());
    const float innerSoft = saturate(p.vec(H).w());
    const float glow = std::max(p.vec(I).x(), 0.0f);
    const float backdropOpacity = saturate(p.vec(I).y());
    const float backdropSize = std::max(p.vec(I).z(), 0.001f);
    const int sliceMask = int(roundHalfUp(p.vec(J).z()));
    const int polygonMask = int(roundHalfUp(p.vec(J).w()));
    const V4 rect = p.vec(K0 + 16);
    const bool moving = std::fabs(speed) > 1e-5f;
    const float phase = moving ? fract(p.time * speed) : 0;
    const V2 P(uv.x() * aspect, uv.y());
    const float w = std::max(thickness / 2, px / 2);
    const float gw = std::max(3 * w, px);
    const float cutOff =
        std::max(w + 1.5f * px, glow > 1.0f / 8192 ? gw * std::log(glow * 8192) : 0.0f);
    V3 colour(0, 0, 0);
    float alpha = 0, backdrop = 0;
    for (int e = 0; e < count; ++e) {
        int end = e + 1;
        if (sliceMask != 0) {
            if (!(sliceMask & (1 << e)))
                continue;
            while (end < count && !(sliceMask & (1 << end)))
                ++end;
        }
        const bool polygon = polygonMask & (1 << e);
        V4 box;
        float polyDist = 0;
        if (polygon) {
            box = V4(1e30f, 1e30f, -1e30f, -1e30f);
            int crossings = 0;
            for (int k = e; k < end; ++k) {
                const V4 seg = p.vec(K0 + k);
                box = V4(
                    std::min({box.x(), seg.x(), seg.z()}), std::min({box.y(), seg.y(), seg.w()}),
                    std::max({box.z(), seg.x(), seg.z()}), std::max({box.w(), seg.y(), seg.w()}));
                if (std::fabs(seg.x() - seg.z()) <= 1e-7f && seg.x() > uv.x() &&
                    uv.y() >= std::min(seg.y(), seg.w()) && uv.y() < std::max(seg.y(), seg.w()))
                    ++crossings;
            }
            if (crossings % 2 == 0)
                continue;
            polyDist = segDist(p, P, e, end, aspect);
        } else {
            box = p.vec(K0 + e);
            if (uv.x() < box.x() || uv.x() > box.z() || uv.y() < box.y() || uv.y() > box.w())
                continue;
        }
        const V2 C((box.x() + box.z()) * 0.5f * aspect, (box.y() + box.w()) * 0.5f);
        const V2 Hs = max2(V2((box.z() - box.x()) * 0.5f * aspect, (box.w() - box.y()) * 0.5f), px);
        const V2 V = C + (V2(0.5f * aspect, 0.5f) - C) * anchor + offset * V2(aspect, 1);
        const V2 place =
            (uv - V2(box.x(), box.y())) / max2(V2(box.z() - box.x(), box.w() - box.y()), 1e-6f);
        const V3 fill = f.src
                            .sample(V2(rect.x(), rect.y()) +
                                    place * V2(rect.z() - rect.x(), rect.w() - rect.y()))
                            .toVector3D();
        const float inner = polygon ? polyDist / std::max(std::min(Hs.x(), Hs.y()), px)
                                    : 1 - std::max(std::fabs(P.x() - C.x()) / Hs.x(),
                                                   std::fabs(P.y() - C.y()) / Hs.y());
        backdrop = std::max(backdrop, backdropOpacity * smooth(0, backdropSize, inner));
        float prevDist = polyDist;
        V2 prevQ = P;
        for (int k = 0; k < lines; ++k) {
            const float fk = (float(k) + phase) / float(lines);
            const float scale = 1 - depth * fk;
            const V2 Ck = V + (C - V) * scale;
            const V2 half = Hs * scale;
            const float turn = twist * fk * 6.2831853f;
            const V2 d0 = P - Ck;
            const V2 q(d0.x() * std::cos(turn) + d0.y() * std::sin(turn),
                       -d0.x() * std::sin(turn) + d0.y() * std::cos(turn));
            float dist;
            if (polygon) {
                const V2 Q = C + q / std::max(scale, 1e-4f);
                if ((prevDist - (Q - prevQ).length()) * scale > cutOff)
                    continue;
                prevDist = segDist(p, Q, e, end, aspect);
                prevQ = Q;
                dist = prevDist * scale;
            } else {
                const float radius = corner * std::min(half.x(), half.y());
                const V2 ed = V2(std::fabs(q.x()), std::fabs(q.y())) - half + V2(radius, radius);
                dist = max2(ed, 0).length() + std::min(std::max(ed.x(), ed.y()), 0.0f) - radius;
            }
            if (std::fabs(dist) > cutOff)
                continue;
            const float m = 1 - smooth(w, w + 1.5f * px, std::fabs(dist));
            float a =
                saturate(m + glow * std::exp(-std::fabs(dist) / gw)) * mixf(1, 1 - fk, innerSoft);
            if (moving) {
                if (k == 0)
                    a *= phase;
                if (k == lines - 1)
                    a *= 1 - phase;
            }
            V3 lc;
            if (p.vec(I).w() > 0.5f)
                lc = fill;
            else if (colours == 1)
                lc = p.vec(D).toVector3D();
            else if (colours == 2)
                lc = mix3(p.vec(D).toVector3D(), p.vec(E).toVector3D(), fk);
            else
                lc = fk < 0.5f ? mix3(p.vec(D).toVector3D(), p.vec(E).toVector3D(), 2 * fk)
                               : mix3(p.vec(E).toVector3D(), p.vec(F).toVector3D(), 2 * fk - 1);
            colour = colour * (1 - a) + lc * a;
            alpha = alpha + a * (1 - alpha);
        }
    }
    const float total = alpha + backdrop * (1 - alpha);
    const V3 out = total > 1e-5f ? colour / total : V3(0, 0, 0);
    if (p.vec(J).y() > 0.5f)
        return V4(mix3(s.toVector3D(), out, total * p.a3), std::max(s.w(), total * p.a3));
    return V4(out, total * p.a3);
}

V4 refFire(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const V3 key = p.vec(D).toVector3D();
    const float speed = p.vec(D).w();
    const float tol = p.a1 * 0.9f + 0.03f;
    const float height = 0.04f + p.a2 * 0.6f;
    const int n =
        int(std::clamp(roundHalfUp((p.vec(E).x() > 0 ? p.vec(E).x() : 1) * 12), 1.0f, 12.0f));
    float flame = 0;
    for (int k = 1; k <= n; ++k) {
        const float fk = float(k) / float(n);
        const float h = fk * height;
        const float sway =
            (fbm2(V2(uv.x() * 6, (uv.y() + h) * 3.5f - p.time * speed * 2.2f)) - 0.5f) * h * 3;
        const V2 at(uv.x() + sway, uv.y() + h);
        if (at.x() < 0 || at.x() > 1 || at.y() > 1)
            continue;
        const V3 sc = f.src.sample(at).toVector3D();
        const float m = 1 - smooth(tol / 2, tol, (sc - key).length());
        const float flicker = 0.55f + 0.9f * fbm2(V2(uv.x() * 9 + sway * 5,
                                                     (uv.y() + h) * 7 - p.time * speed * 3.3f));
        flame += m * flicker * (1 - fk);
    }
    const V3 c = s.toVector3D();
    flame = flame / (float(n) * 0.5f) * p.a3 * 2;
    flame = std::max(flame, (1 - smooth(tol / 2, tol, (c - key).length())) * p.a3);
    const float i = saturate(flame);
    const V3 fc = fireRamp(i);
    const V3 one(1, 1, 1);
    const V3 lit =
        mix3(c, one - (one - c) * (one - fc * i), saturate(1.4f * i)) + fc * i * i * 0.5f;
    return V4(saturate(lit), s.w());
}

V4 refStarfield(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const V2 texel = f.texel();
    const V2 ctr(p.fxC[0], p.fxC[1]);
    const V2 pp = (uv - ctr) / texel;
    const float g = std::max(p.a1, 1.0f);
    const float cell = 19.8f * g;
    const float jitter = std::min(p.a3 / 100, 1.0f) * 0.42f;
    const float radius = std::max(p.a2, 0.0f) / 100 * g * 0.5f;
    const float travel = p.time * p.vec(D).y() * 0.5f + p.vec(D).z() / 360;
    const V3 light = V3(-0.45f, -0.55f, 0.7f).normalized();
    V3 acc(0, 0, 0);
    float sum = 0;
    for (int k = 0; k < 8; ++k) {
        const float fk = float(k);
        const float d = fract(0.125f * fk + hash21(V2(fk, 3.7f)) * 0.06f - travel);
        const float z = mixf(0.25f, 1, d);
        const V2 O(37.7f * fk, 91.3f * fk);
        const V2 w = pp * z + O;
        const V2 ci = floor2(w / cell);
        V3 h3(fract(ci.x() * 0.1031f), fract(ci.y() * 0.1030f),
              fract((ci.x() + 17.3f * fk) * 0.0973f));
        const float dd = dot3(h3, V3(h3.y(), h3.z(), h3.x()) + V3(33.33f, 33.33f, 33.33f));
        h3 += V3(dd, dd, dd);
        const V2 h(fract((h3.x() + h3.y()) * h3.z()) - 0.5f,
                   fract((h3.x() + h3.z()) * h3.y()) - 0.5f);
        const V2 st = (ci + V2(0.5f, 0.5f) + 2 * jitter * h) * cell;
        const V2 v = (w - st) / z;
        const float rs = radius / z;
        const float cover = saturate(rs + 0.5f - v.length());
        if (cover <= 0)
            continue;
        const V2 at = ctr + (st - O) * texel;
        V4 colour(0, 0, 0, 0);
        if (at.x() >= 0 && at.y() >= 0 && at.x() <= 1 && at.y() <= 1)
            colour = f.src.sample(at);
        float m =
            cover * saturate(2 * rs) * colour.w() * (1 - smooth(0.85f, 1, d)) * smooth(0, 0.03f, d);
        if (p.vec(D).x() > 0) {
            const V2 q = v / std::max(rs, 0.001f);
            const V3 normal(q.x(), q.y(), std::sqrt(saturate(1 - V2::dotProduct(q, q))));
            m *= mixf(1, saturate(V3::dotProduct(normal, light) * 1.3f), p.vec(D).x());
        }
        acc += colour.toVector3D() * m;
        sum += m;
    }
    const V4 stars(sum > 1e-5f ? saturate(acc / sum) : V3(0, 0, 0), saturate(sum));
    return mix4(stars, s, saturate(p.vec(D).w()));
}

V4 refAurora(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const float scale = std::max(p.vec(G).z(), 0.05f);
    const float t = p.time * p.vec(D).w();
    const float x = uv.x() * f.aspect() / scale;
    const float height = std::max(p.a2, 0.02f);
    V3 acc(0, 0, 0);
    float sum = 0;
    for (int k = 0; k < 3; ++k) {
        const float fk = float(k);
        const float xs = x * (1 + 0.6f * fk) + 13.7f * fk;
        const float wave = (vn1(0.7f * xs + t * (0.12f + 0.05f * fk)) - 0.5f) * 2 +
                           vn1(1.9f * xs - 0.21f * t + 3.1f * fk) - 0.5f;
        const float base = p.vec(E).w() - 0.05f * fk + wave * p.vec(G).x() * 0.12f;
        const float h = height * (0.75f + 0.3f * fk);
        const float up = (base - uv.y()) / h;
        const float profile = std::exp(-38 * std::max(uv.y() - base, 0.0f)) *
                              std::exp(-1.9f * std::max(up, 0.0f)) * (1 - smooth(1.3f, 1.8f, up));
        const float rays =
            0.6f * vn1(42 * xs + 0.6f * t + 7 * fk) + 0.4f * vn1(13 * xs - 0.3f * t + 3 * fk);
        const float ray = mixf(1, 0.15f + 0.85f * 1.6f * rays * rays, saturate(p.vec(G).y()));
        const float e = profile * ray * (0.55f + 0.45f * vn1(3.3f * xs + 0.35f * t + 2 * fk)) *
                        (1 - 0.25f * fk);
        acc += mix3(p.vec(D).toVector3D(), p.vec(E).toVector3D(), saturate(1.5f * up)) * e *
               (1 + 0.6f * saturate(up));
        sum += e;
    }
    const float strength = std::max(p.a1, 0.0f);
    sum *= strength;
    const V3 colour = sum > 1e-5f ? saturate(acc * strength / sum) : p.vec(D).toVector3D();
    return genOut(colour, 1 - std::exp(-1.6f * sum), p.vec(F).toVector3D(), p.vec(F).w(),
                  s.toVector3D(), s.w(), p.vec(G).w(), saturate(p.a3));
}

V4 refClouds(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const float aspect = f.aspect();
    const float horizon = p.vec(H).y();
    const V3 sun(1, 0.94f, 0.84f);
    const V2 sunAt(p.vec(G).x(), p.vec(G).y());
    const float above = saturate((horizon - uv.y()) / std::max(0.001f, horizon));
    V3 sky = mix3(p.vec(E).toVector3D(), p.vec(D).toVector3D(), std::pow(above, 0.65f));
    const float r = ((uv - sunAt) * V2(aspect, 1)).length();
    const float size = std::max(0.004f, p.vec(D).w());
    sky += sun *
           (2.5f * std::exp(-r * r / (size * size * 0.05f)) + 0.18f * std::exp(-2.2f * r / size)) *
           p.vec(H).x();
    const float hy = std::max(0.015f, horizon - uv.y());
    const V2 q = V2((uv.x() - 0.5f) * aspect / hy, 1 / hy) * std::max(0.05f, p.vec(F).w()) +
                 V2(p.time * p.a2 * 0.5f + p.vec(G).z(), p.time * p.a2 * 0.12f);
    const V2 pw = q + V2(fbm2(q), fbm2(q + V2(5.2f, 5.2f))) * p.vec(G).w() * 2;
    const float d1 = fbm2(pw);
    const float cover = smooth(1 - p.a1, 1.32f - p.a1, d1);
    const float d2 = fbm2(pw + (sunAt - uv + V2(0.0001f, 0.0001f)).normalized() * 0.42f);
    const float lit = saturate((d1 - d2) * 2.6f + 0.5f);
    const V3 cloud = mix3(p.vec(F).toVector3D() * 0.42f, p.vec(F).toVector3D(), lit) +
                     sun * lit * lit * lit * 0.4f;
    const V3 result = uv.y() > horizon ? p.vec(E).toVector3D() * 0.75f
                                       : mix3(sky, cloud, cover * p.vec(E).w() * saturate(7 * hy));
    return V4(saturate(mix3(s.toVector3D(), result, p.a3)), s.w());
}

V4 refOcean(const Frame &f, V2 uv, V4 s)
{
    const Pass &p = f.pass;
    const float aspect = f.aspect();
    const float horizon = p.vec(G).z();
    const V2 sunAt(p.vec(G).x(), p.vec(G).y());
    const V3 sunColour = p.vec(F).toVector3D();
    V3 result;
    if (uv.y() <= horizon) {
        const float ab = saturate((horizon - uv.y()) / std::max(0.001f, horizon));
        const float r = ((uv - sunAt) * V2(aspect, 1)).length();
        const V3 e = p.vec(E).toVector3D();
        result = mix3(e, e * 0.55f + V3(0.12f, 0.12f, 0.12f), std::pow(ab, 0.7f)) +
                 sunColour * std::exp(-r * r / 0.0022f) * 1.6f;
    } else {
        const float depth = (uv.y() - horizon) / std::max(0.001f, 1 - horizon);
        const float dist = 1 / std::max(0.006f, depth);
        const V2 w = V2((uv.x() - 0.5f) * aspect * dist, dist) * std::max(0.02f, p.vec(E).w());
        const float t = p.time * p.a2;
        float height = 0;
        V2 grad(0, 0);
        for (int k = 0; k < 5; ++k) {
            const float fk = float(k);
            const float fr = 1 + 0.85f * fk;
            const V2 dir(std::cos(2.13f * fk + p.vec(D).w()), std::sin(1.71f * fk + p.vec(D).w()));
            const float phase = V2::dotProduct(w, dir) * fr + t * (1 + 0.27f * fk);
            const float amp = std::pow(0.63f, fk);
            height += std::sin(phase) * amp;
            grad += dir * std::cos(phase) * fr * amp;
        }
        height += (fbm2(0.9f * w + V2(0.12f * t, 0.12f * t)) - 0.5f) * p.vec(H).z();
        const V3 normal = V3(-grad.x() * p.a1 * 0.07f, 1, -grad.y() * p.a1 * 0.07f).normalized();
        const float fresnel = std::pow(1 - saturate(0.85f * depth + 0.12f), 4 * p.vec(H).x() + 1);
        result = mix3(p.vec(D).toVector3D(), p.vec(E).toVector3D(), saturate(fresnel));
        const float spec = std::pow(
            saturate(1 -
                     ((sunAt - uv) * V2(aspect, 1) + V2(normal.x(), normal.z()) * 0.3f).length() *
                         1.5f),
            14.0f);
        result += sunColour * spec * p.vec(F).w() * 3;
        const float foam = smooth(0.58f, 0.96f, height) * p.vec(H).y();
        result = mix3(result, V3(1, 1, 1), saturate(foam * depth * 2.2f));
    }
    return V4(saturate(mix3(s.toVector3D(), result, p.a3)), s.w());
}

using Look = std::function<V4(const Frame &, V2 uv, V4 source)>;

struct Case {
    std::string name;
    Pass pass;
    Look look;
    const Picture *source;
    // Pixels allowed to miss: noise looks hash products of large numbers, where the last bit of
    // a float product may differ between the GPU and this CPU.
    int allowedMisses = 0;
};

// One device and executor for the whole suite: a software rasteriser compiles the effect
// shader (and its variants) for each new context, which costs seconds.
class FxProceduralTest : public ::testing::Test
{
protected:
    static FxPassRunner *&shared()
    {
        static FxPassRunner *s = nullptr;
        return s;
    }
    static void SetUpTestSuite()
    {
        auto s = std::make_unique<FxPassRunner>();
        if (s->open())
            shared() = s.release();
    }
    static void TearDownTestSuite()
    {
        std::unique_ptr<FxPassRunner> s(shared());
        shared() = nullptr;
        if (s)
            s->close();
    }
    void SetUp() override
    {
        ASSERT_TRUE(shared()) << "no device, or the effect shader did not load";
        m_device = shared()->device;
        m_context = shared()->context;
    }

    EffectExecutor &executor() { return shared()->executor; }

    GfxTextureViewPtr audioTexture()
    {
        std::vector<float> data(512 * 2, 0.0f);
        for (int b = 0; b < 64; ++b)
            data[size_t(b)] = audioBand(b);
        for (int x = 0; x < 512; ++x)
            data[size_t(512 + x)] = audioSample(x);
        GfxTextureDesc desc;
        desc.width = 512;
        desc.height = 2;
        desc.format = GfxFormat::R32Float;
        desc.bindFlags = GfxBindShaderResource;
        const GfxSubresourceData init{data.data(), 512 * 4, 0};
        GfxTexturePtr t;
        EXPECT_EQ(m_device->createTexture2D(desc, &init, &t), GfxOk);
        GfxTextureViewPtr v;
        EXPECT_EQ(m_device->createShaderResourceView(t, &v), GfxOk);
        return v;
    }

    // One pass over `src`; the output's raw bytes.
    QByteArray runBytes(const Picture &src, const Pass &pass)
    {
        FxPassTextures extra;
        if (pass.audio)
            extra.audio = audioTexture();
        const float fxA[4] = {float(pass.mode), pass.a1, pass.a2, pass.a3};
        float fxB[4];
        EffectExecutor::fxBFor(src.w, src.h, pass.time, fxB);
        return shared()->run(executor().psFx(), src, fxA, fxB, pass.fxC.data(), pass.cols.data(),
                             &extra);
    }

    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            const Picture &src = *c.source;
            const QByteArray out = runBytes(src, c.pass);
            if (out.size() != qsizetype(src.w * src.h * 4))
                continue;
            const Frame frame{src, c.pass};
            int misses = 0;
            Picture expected;
            expected.w = src.w;
            expected.h = src.h;
            for (int y = 0; y < src.h; ++y) {
                for (int x = 0; x < src.w; ++x) {
                    const V2 uv((float(x) + 0.5f) / float(src.w), (float(y) + 0.5f) / float(src.h));
                    V4 want = c.look(frame, uv, src.at(x, y));
                    for (int k = 0; k < 4; ++k)
                        want[k] = saturate(want[k]);
                    expected.px.push_back(want);
                    V4 got;
                    for (int k = 0; k < 4; ++k)
                        got[k] = float(quint8(out[(y * src.w + x) * 4 + k])) / 255.0f;
                    bool ok = true;
                    for (int k = 0; k < 4; ++k)
                        ok = ok && std::fabs(got[k] - want[k]) <= kTolerance + 1e-6f;
                    if (!ok && ++misses > c.allowedMisses && misses <= c.allowedMisses + 4)
                        ADD_FAILURE() << c.name << " at (" << x << ", " << y << "): got "
                                      << text(got) << ", want " << text(want);
                }
            }
            EXPECT_LE(misses, c.allowedMisses) << c.name;
            if (misses > c.allowedMisses)
                writeMismatchPictures(c.name, expected.bytes(), out, src.w, src.h);
        }
    }

    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
};

TEST(FxProcedural, EffectShaderTextCompilesForBothEntries)
{
    GfxValidation::setEnabled(true);
    GfxDevicePtr device;
    ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
    const QByteArray text = effectShaderText();
    ASSERT_FALSE(text.isEmpty());
    for (const char *entry : {"psFx", "psBlur"}) {
        // The per-process cache: the executor's load below finds the compiled code there.
        EXPECT_TRUE(compileHlsl(text.constData(), entry, "ps_5_0"))
            << entry << "\n"
            << compileHlslDiagnostics(text.constData(), entry, "ps_5_0").toStdString();
    }
}

Pass pass(int mode, float a1, float a2, float a3, float time = 0)
{
    Pass p;
    p.mode = mode;
    p.a1 = a1;
    p.a2 = a2;
    p.a3 = a3;
    p.time = time;
    return p;
}

TEST_F(FxProceduralTest, GeneratorsReplaceOrOverlayThePicture)
{
    const Picture src = gradient(kW, kH);
    const V4 red(1, 0, 0, 0.05f), blue(0, 0.2f, 1, 0.3f);
    std::vector<Case> cases;
    auto add = [&](const std::string &name, Pass p, float over, int misses = 0) {
        p.set(D, p.vec(D) == V4() ? red : p.vec(D));
        p.set(E, p.vec(E) == V4() ? blue : p.vec(E));
        V4 f = p.vec(F);
        f.setZ(over);
        p.set(F, f);
        cases.push_back({name, p, refGenerator, &src, misses});
    };
    add("checker replace", pass(43, 0.25f, 0, 0.8f), 0.5f);
    add("checker over", pass(43, 0.125f, 0, 0.6f), 1);
    add("grid replace", pass(44, 0.2f, 0.03f, 1).set(F, V4(2, 0, 0, 0)), 0);
    add("grid over", pass(44, 0.3f, 0.05f, 0.7f).set(D, V4(1, 1, 0, 0.15f)).set(F, V4(3, 0, 0, 0)),
        1);
    add("radiowaves",
        pass(45, 0.15f, 0.5f, 0.9f, 0.3f).set(D, V4(0, 1, 0, 0.3f)).set(F, V4(0.4f, 0.6f, 0, 0.5f)),
        0);
    add("radiowaves over", pass(45, 0.1f, 1, 1, 0.7f).set(F, V4(0.5f, 0.5f, 0, 0)), 1);
    add("starburst",
        pass(46, 6, 0.8f, 1).set(F, V4(0.45f, 0.55f, 0, 0)).set(G, V4(30, 0.3f, 0.5f, 0)), 0);
    add("starburst over",
        pass(46, 9, 0.5f, 0.5f).set(F, V4(0.52f, 0.48f, 0, 0)).set(G, V4(-15, 0.2f, 0, 0)), 1);
    add("gnoise mono",
        pass(42, 3, 0.2f, 0.9f, 1.7f).set(D, V4(1, 0.5f, 0, 0.5f)).set(F, V4(3, 2, 0, 0)), 0, 3);
    add("gnoise colour over", pass(42, 5, 0.4f, 0.75f, 0.9f).set(F, V4(2, 1.5f, 0, 1)), 1, 3);
    check(cases);
}

TEST_F(FxProceduralTest, CheckerCellsAlternate)
{
    // Cells of a quarter of the height, square on the 16:9 frame and centred on the frame's
    // middle column: pixel column 16 lies in cell 2, 21 in cell 3 and 3 in cell -1; rows 1 and 6
    // in cells 0 and 1.
    const Picture src = gradient(kW, kH);
    Pass p = pass(43, 0.25f, 0, 1);
    p.set(D, V4(1, 0, 0, 0)).set(E, V4(0, 0, 1, 0));
    const QByteArray out = runBytes(src, p);
    ASSERT_EQ(out.size(), kW * kH * 4);
    auto red = [&](int x, int y) { return quint8(out[(y * kW + x) * 4]); };
    EXPECT_EQ(red(16, 1), 255);
    EXPECT_EQ(red(21, 1), 0);
    EXPECT_EQ(red(21, 6), 255);
    EXPECT_EQ(red(16, 6), 0);
    EXPECT_EQ(red(3, 1), 0);
    EXPECT_EQ(quint8(out[(1 * kW + 16) * 4 + 3]), 255);
}

Picture sliceSource()
{
    return gradient(kW, kH);
}

TEST_F(FxProceduralTest, SliceEcho)
{
    const Picture src = sliceSource();
    std::vector<Case> cases;
    auto add = [&](const std::string &name, Pass p) {
        cases.push_back({name, p, refSliceEcho, &src, 0});
    };
    const V4 rect(0, 0, 1, 1);

    Pass none = pass(68, 0, 0, 1);
    none.set(K0 + 16, rect);
    add("no entries", none);
    Pass noneOver = none;
    noneOver.set(J, V4(0, 1, 0, 0));
    add("no entries over", noneOver);

    Pass r = pass(68, 0, 0, 1);
    r.set(D, V4(1, 0, 0, 3))
        .set(E, V4(0, 1, 0, 0.03f))
        .set(G, V4(0.3f, 0, 0.5f, 0))
        .set(I, V4(0, 0.5f, 0.3f, 0));
    r.set(J, V4(2, 0, 0, 0))
        .set(K0, V4(0.1f, 0.15f, 0.45f, 0.85f))
        .set(K0 + 1, V4(0.55f, 0.2f, 0.9f, 0.8f));
    r.set(K0 + 16, rect);
    add("rectangles", r);

    Pass moving = r;
    moving.time = 0.37f;
    moving.a3 = 0.8f;
    moving.set(F, V4(0, 0, 1, 3))
        .set(G, V4(0.5f, 0.25f, 0.7f, 0.5f))
        .set(H, V4(1, 0.05f, -0.1f, 0.5f));
    moving.set(I, V4(0.4f, 0.3f, 0.2f, 0)).set(J, V4(2, 1, 0, 0));
    add("rectangles moving over", moving);

    Pass fill = r;
    fill.set(D, V4(1, 0, 0, 5))
        .set(I, V4(0.1f, 0, 0.3f, 1))
        .set(K0 + 16, V4(0.2f, 0.1f, 0.8f, 0.9f));
    add("video fill", fill);

    // An L-shaped polygon as one group of six segments, then a plain rectangle of its own.
    Pass poly = pass(68, 0, 0, 1);
    poly.set(D, V4(1, 1, 0, 4))
        .set(E, V4(0, 0.5f, 1, 0.02f))
        .set(F, V4(0, 0, 0, 2))
        .set(G, V4(0, 0, 0.6f, 0));
    poly.set(H, V4(0.3f, 0, 0, 0)).set(I, V4(0.05f, 0.4f, 0.1f, 0)).set(J, V4(7, 0, 1 + 64, 1));
    poly.set(K0 + 0, V4(0.1f, 0.1f, 0.5f, 0.1f));
    poly.set(K0 + 1, V4(0.5f, 0.1f, 0.5f, 0.5f));
    poly.set(K0 + 2, V4(0.5f, 0.5f, 0.3f, 0.5f));
    poly.set(K0 + 3, V4(0.3f, 0.5f, 0.3f, 0.9f));
    poly.set(K0 + 4, V4(0.3f, 0.9f, 0.1f, 0.9f));
    poly.set(K0 + 5, V4(0.1f, 0.9f, 0.1f, 0.1f));
    poly.set(K0 + 6, V4(0.6f, 0.3f, 0.95f, 0.7f));
    poly.set(K0 + 16, rect);
    add("polygon", poly);
    check(cases);
}

TEST_F(FxProceduralTest, FireStarfieldAuroraCloudsOcean)
{
    const Picture busy = gradient(kW, kH);
    const V4 keyColour(0.1f, 0.8f, 0.2f, 1);
    const Picture keyed = uniform(kW, kH, keyColour);
    const Picture half = makePicture(kW, kH, [keyColour](int x, int y) {
        return x + y < 14 ? keyColour : V4(0.9f, 0.2f, 0.6f, 0.8f);
    });
    const Picture white = uniform(kW, kH, V4(1, 1, 1, 1));
    const Picture tinted = makePicture(kW, kH, [](int x, int y) {
        return V4(0.5f + 0.5f * float(x % 3) / 2, 0.3f + 0.1f * float(y % 5), 0.8f,
                  0.5f + 0.5f * float((x + y) % 2));
    });
    std::vector<Case> cases;
    Pass fire = pass(19, 0.2f, 0.3f, 0.35f, 1.3f)
                    .set(D, V4(keyColour.toVector3D(), 1))
                    .set(E, V4(0.5f, 0, 0, 0));
    cases.push_back({"fire keyed", fire, refFire, &keyed, 3});
    Pass fire2 = pass(19, 0.3f, 0.5f, 0.6f, 0.4f)
                     .set(D, V4(keyColour.toVector3D(), 2))
                     .set(E, V4(0, 0, 0, 0));
    cases.push_back({"fire half keyed", fire2, refFire, &half, 6});
    cases.push_back({"fire off", pass(19, 0.3f, 0.5f, 0, 0.4f).set(D, V4(0.5f, 0.5f, 0.5f, 1)),
                     refFire, &busy, 0});

    // Without jitter: a star's place does not depend on a hash of the last float bits.
    Pass stars = pass(69, 0.6f, 400, 0, 2).set(D, V4(0.5f, 0.3f, 40, 0));
    cases.push_back({"starfield", stars, refStarfield, &white, 0});
    Pass stars2 = pass(69, 1.5f, 250, 0, 0.5f).set(D, V4(0, -0.4f, 0, 0.4f));
    stars2.fxC = {0.4f, 0.6f, 0, 0};
    cases.push_back({"starfield tinted mixed", stars2, refStarfield, &tinted, 0});
    cases.push_back({"starfield passthrough", pass(69, 1, 300, 50, 1).set(D, V4(0, 0.3f, 0, 1)),
                     refStarfield, &tinted, 0});

    Pass aurora = pass(70, 1.5f, 0.3f, 0.9f, 3)
                      .set(D, V4(0, 1, 0.3f, 0.5f))
                      .set(E, V4(0.6f, 0.1f, 0.8f, 0.6f));
    aurora.set(F, V4(0, 0, 0.1f, 0.5f)).set(G, V4(0.8f, 0.6f, 1, 0));
    cases.push_back({"aurora", aurora, refAurora, &busy, 2});
    Pass auroraOver = aurora;
    auroraOver.set(G, V4(1.2f, 0.2f, 0.5f, 1));
    cases.push_back({"aurora over", auroraOver, refAurora, &busy, 2});
    Pass auroraOff = aurora;
    auroraOff.a1 = 0;
    cases.push_back({"aurora without strength", auroraOff, refAurora, &busy, 0});

    Pass clouds = pass(28, 0.6f, 0.2f, 0.85f, 5)
                      .set(D, V4(0.2f, 0.4f, 0.9f, 0.05f))
                      .set(E, V4(0.9f, 0.7f, 0.5f, 0.9f));
    clouds.set(F, V4(1, 1, 1, 0.4f))
        .set(G, V4(0.7f, 0.3f, 0.5f, 0.3f))
        .set(H, V4(0.8f, 0.65f, 0, 0));
    cases.push_back({"clouds", clouds, refClouds, &busy, 4});

    Pass ocean = pass(29, 1.2f, 0.8f, 0.9f, 2)
                     .set(D, V4(0, 0.2f, 0.4f, 0.7f))
                     .set(E, V4(0.5f, 0.7f, 0.9f, 0.3f));
    ocean.set(F, V4(1, 0.9f, 0.6f, 0.5f))
        .set(G, V4(0.6f, 0.35f, 0.4f, 0))
        .set(H, V4(0.5f, 0.8f, 0.6f, 0));
    cases.push_back({"ocean", ocean, refOcean, &busy, 3});
    check(cases);
}

TEST_F(FxProceduralTest, JitteredStarsKeepTheSourceColourAndCoverage)
{
    // Jitter places stars by a hash that amplifies the last bit of a float, so single pixels may
    // differ from the formula evaluated here; the colour and the amount of light may not.
    const V4 colour(0.2f, 0.6f, 0.9f, 1);
    const Picture src = uniform(kW, kH, colour);
    const Pass p = pass(69, 1, 350, 80, 1.5f).set(D, V4(0, 0.25f, 10, 0));
    const QByteArray out = runBytes(src, p);
    ASSERT_EQ(out.size(), kW * kH * 4);
    const Frame frame{src, p};
    double gotLight = 0, wantLight = 0;
    for (int y = 0; y < src.h; ++y) {
        for (int x = 0; x < src.w; ++x) {
            const int i = (y * src.w + x) * 4;
            const float alpha = float(quint8(out[i + 3])) / 255.0f;
            gotLight += alpha;
            const V2 uv((float(x) + 0.5f) / float(src.w), (float(y) + 0.5f) / float(src.h));
            wantLight += refStarfield(frame, uv, colour).w();
            if (alpha > 0.05f) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(float(quint8(out[i + k])) / 255.0f, colour[k], kTolerance)
                        << x << ", " << y;
            }
        }
    }
    EXPECT_GT(wantLight, 20.0);
    EXPECT_NEAR(gotLight, wantLight, wantLight * 0.05);
}

TEST_F(FxProceduralTest, NoiseLooksRepeatForTheSameTime)
{
    const Picture src = makePicture(kW, kH, [](int x, int y) {
        return (x * 3 + y * 5) % 7 < 3 ? V4(0.1f, 0.8f, 0.2f, 1) : V4(0.2f, 0.3f, 0.9f, 1);
    });
    const std::vector<Pass> passes = {
        pass(19, 0.3f, 0.5f, 0.8f, 1.25f).set(D, V4(0.1f, 0.8f, 0.2f, 1)),
        pass(69, 1, 300, 60, 3.5f).set(D, V4(0.5f, 0.2f, 0, 0)),
        pass(42, 4, 0.3f, 1, 2.5f).set(D, V4(1, 1, 1, 0)).set(F, V4(4, 0, 0, 1)),
    };
    for (const Pass &p : passes) {
        const QByteArray first = runBytes(src, p);
        EXPECT_EQ(runBytes(src, p), first) << "mode " << p.mode;
        Pass later = p;
        later.time += 0.5f;
        EXPECT_NE(runBytes(src, later), first) << "mode " << p.mode << " does not move with time";
    }
}

// Last: binding the audio texture makes the rasteriser build another variant of the shader.
TEST_F(FxProceduralTest, AudioMeterStyles)
{
    const Picture src = gradient(kW, kH);
    std::vector<Case> cases;
    auto add = [&](const std::string &name, Pass p) {
        p.audio = true;
        cases.push_back({name, p, refAudioMeter, &src, 0});
    };
    const V4 colour(1, 0.8f, 0, 0.05f), bg(0, 0, 0.5f, 0.25f);
    add("bars", pass(41, 1, 0, 1).set(D, colour).set(E, bg).set(F, V4(2, 8, 0, 0)));
    add("bars below two",
        pass(41, 1.5f, 0, 0.8f).set(D, colour).set(E, bg).set(F, V4(2, 0.5f, 0, 0)));
    add("bars mirrored over",
        pass(41, 1, 0, 0.7f).set(D, colour).set(E, bg).set(F, V4(2, 5, 1, 1)));
    add("waveform", pass(41, 1.2f, 0, 1).set(D, colour).set(E, bg).set(F, V4(0, 0, 0, 0)));
    add("needle",
        pass(41, 0.8f, 0, 1).set(D, V4(1, 1, 1, 0.02f)).set(E, bg).set(F, V4(1, 0, 0, 0)));
    check(cases);
}

TEST_F(FxProceduralTest, BarMeterBelowTwoBarsDrawsTwo)
{
    const Picture src = gradient(kW, kH);
    Pass p = pass(41, 1, 0, 1).set(D, V4(1, 1, 1, 0)).set(E, V4(0, 0, 0, 0)).set(F, V4(2, 1, 0, 0));
    p.audio = true;
    const QByteArray out = runBytes(src, p);
    ASSERT_EQ(out.size(), kW * kH * 4);
    // Bottom row: the left bar shows band 0 (silent), the right one band 32 (about half high);
    // the gap at a bar's edge stays dark.
    auto lit = [&](int x) { return quint8(out[((kH - 1) * kW + x) * 4 + 3]) > 128; };
    EXPECT_FALSE(lit(5));
    EXPECT_TRUE(lit(20));
    EXPECT_FALSE(lit(16));
}

} // namespace
