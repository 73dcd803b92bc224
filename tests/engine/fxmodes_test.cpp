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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace fxref;

constexpr float kPi = 3.14159265358979f;

float luma(V3 c)
{
    return 0.2126f * c.x() + 0.7152f * c.y() + 0.0722f * c.z();
}

V3 rgb2hsv(V3 c)
{
    const float hi = std::max({c.x(), c.y(), c.z()});
    const float lo = std::min({c.x(), c.y(), c.z()});
    const float d = hi - lo;
    float h = 0;
    if (d > 0) {
        if (hi == c.x())
            h = fract((c.y() - c.z()) / d / 6.0f);
        else if (hi == c.y())
            h = (c.z() - c.x()) / d / 6.0f + 1.0f / 3.0f;
        else
            h = (c.x() - c.y()) / d / 6.0f + 2.0f / 3.0f;
    }
    return V3(h, hi > 0 ? d / hi : 0, hi);
}

V3 hsv2rgb(V3 c)
{
    V3 out;
    for (int i = 0; i < 3; ++i) {
        const float k = i == 0 ? 1.0f : (i == 1 ? 2.0f / 3.0f : 1.0f / 3.0f);
        const float p = std::fabs(fract(c.x() + k) * 6.0f - 3.0f);
        out[i] = c.z() * mixf(1.0f, saturate(p - 1.0f), c.y());
    }
    return out;
}

float hueDistance(float a, float b)
{
    const float d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

// Slowly varying: red follows x, green follows y, so a sample's place can be read back.
// A busy picture of many colours and alphas.
Picture colourful(int seed = 0)
{
    return makePicture(16, 16, [seed](int x, int y) {
        const int s = seed * 5;
        return V4(float((x * 37 + y * 11 + s) % 16) / 15.0f,
                  float((x * 7 + y * 29 + 5 + s) % 16) / 15.0f,
                  float((x * 13 + y * 3 + 9 + 2 * s) % 16) / 15.0f,
                  0.4f + 0.6f * float((x * 5 + y * 9 + s) % 8) / 7.0f);
    });
}

struct Pass : FxPassBase<Pass> {
    const Picture *hist = nullptr;
    const Picture *ring = nullptr;
    // psBlur instead of psFx: a1, a2, a3 are then the blur's fxA x, y (direction) and z (radius).
    bool blur = false;
};

enum { D = 0, E, F, G, H, I, J, K0 };

// The expected output at one pixel, or nothing where the look has an edge the test should not
// sit on.
using Expect =
    std::function<std::optional<V4>(const Picture &src, const Pass &pass, V2 uv, int x, int y)>;

struct Case {
    std::string name;
    Pass pass;
    Expect expect;
    const Picture *source = nullptr;
};

class FxModesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_runner.open()); }
    void TearDown() override { m_runner.close(); }

    // One pass of `pass` over `src`; the output picture.
    Picture run(const Picture &src, const Pass &pass)
    {
        FxPassTextures extra;
        QByteArray histData, ringData;
        if (pass.hist) {
            histData = pass.hist->bytes();
            extra.hist = m_runner.view(m_runner.texture(*pass.hist, false, &histData));
        }
        if (pass.ring) {
            ringData = pass.ring->bytes();
            extra.ring = m_runner.view(m_runner.texture(*pass.ring, false, &ringData));
        }
        const float fxA[4] = {pass.blur ? pass.a1 : float(pass.mode), pass.blur ? pass.a2 : pass.a1,
                              pass.blur ? pass.a3 : pass.a2, pass.blur ? 0.0f : pass.a3};
        const float fxB[4] = {1.0f / float(src.w), 1.0f / float(src.h),
                              pass.blur ? 0.0f : pass.time,
                              pass.blur ? 0.0f : float(src.w) / float(src.h)};
        EffectExecutor &executor = m_runner.executor;
        const QByteArray pixels =
            m_runner.run(pass.blur ? executor.psBlur() : executor.psFx(), src, fxA, fxB,
                         pass.fxC.data(), pass.cols.data(), &extra);
        Picture out;
        out.w = src.w;
        out.h = src.h;
        for (qsizetype i = 0; i + 3 < pixels.size(); i += 4)
            out.px.push_back(V4(quint8(pixels[i]), quint8(pixels[i + 1]), quint8(pixels[i + 2]),
                                quint8(pixels[i + 3])) /
                             255.0f);
        EXPECT_EQ(out.px.size(), size_t(src.w * src.h));
        return out;
    }

    // Runs every case and compares every pixel the case has an expectation for.
    void check(const std::vector<Case> &cases, const Picture &defaultSource)
    {
        for (const Case &c : cases) {
            const Picture &src = c.source ? *c.source : defaultSource;
            const Picture out = run(src, c.pass);
            if (out.px.size() != size_t(src.w * src.h))
                continue;
            int failures = 0;
            int checked = 0;
            // Pixels without an expectation show what the GPU gave in both pictures.
            Picture expected = out;
            for (int y = 0; y < src.h; ++y) {
                for (int x = 0; x < src.w; ++x) {
                    const V2 uv((float(x) + 0.5f) / float(src.w), (float(y) + 0.5f) / float(src.h));
                    const std::optional<V4> want = c.expect(src, c.pass, uv, x, y);
                    if (!want)
                        continue;
                    ++checked;
                    V4 w = *want;
                    for (int k = 0; k < 4; ++k)
                        w[k] = saturate(w[k]);
                    expected.px[size_t(y * src.w + x)] = w;
                    const V4 got = out.at(x, y);
                    bool ok = true;
                    for (int k = 0; k < 4; ++k)
                        ok = ok && std::fabs(got[k] - w[k]) <= kTolerance;
                    if (!ok && ++failures <= 4)
                        ADD_FAILURE() << c.name << " at (" << x << ", " << y << "): got "
                                      << text(got) << ", want " << text(w);
                }
            }
            EXPECT_GT(checked, 0) << c.name;
            if (failures > 0)
                writeMismatchPictures(c.name, expected.bytes(), out.bytes(), src.w, src.h);
        }
    }

    FxPassRunner m_runner;
};

float hash21(V2 p)
{
    p = V2(fract(p.x() * 123.34f), fract(p.y() * 456.21f));
    const float d = V2::dotProduct(p, p + V2(45.32f, 45.32f));
    p += V2(d, d);
    return fract(p.x() * p.y());
}

float vnoise(V2 p)
{
    const V2 i(std::floor(p.x()), std::floor(p.y()));
    const V2 f = p - i;
    const V2 w(f.x() * f.x() * (3 - 2 * f.x()), f.y() * f.y() * (3 - 2 * f.y()));
    const float a = hash21(i), b = hash21(i + V2(1, 0)), c = hash21(i + V2(0, 1)),
                d = hash21(i + V2(1, 1));
    return mixf(mixf(a, b, w.x()), mixf(c, d, w.x()), w.y());
}

float tnoise(V2 q, float oct)
{
    float sum = 0, norm = 0;
    for (int k = 0; k < 10; ++k) {
        const float weight = saturate(oct - float(k));
        if (weight <= 0)
            break;
        const float amp = std::pow(0.5f, float(k + 1));
        sum += amp * weight * vnoise(q);
        norm += amp * weight;
        q = q * 2.02f + V2(17.3f, 17.3f);
    }
    return norm > 0 ? sum / norm : 0.5f;
}

V2 turned(V2 d, float angle)
{
    return V2(d.x() * std::cos(angle) - d.y() * std::sin(angle),
              d.x() * std::sin(angle) + d.y() * std::cos(angle));
}

bool inUnit(V2 p)
{
    return p.x() >= 0 && p.y() >= 0 && p.x() <= 1 && p.y() <= 1;
}

// One channel of a sample as the set-matte, dispmap and matte modes read it.
float channelOf(V4 m, int ch, bool premultiplied)
{
    const V3 x = premultiplied ? m.toVector3D() * m.w() : m.toVector3D();
    const float hi = std::max({x.x(), x.y(), x.z()});
    const float lo = std::min({x.x(), x.y(), x.z()});
    const float l = (hi + lo) / 2;
    switch (ch) {
    case 0:
        return x.x();
    case 1:
        return x.y();
    case 2:
        return x.z();
    case 3:
        return m.w();
    case 4:
        return luma(x);
    case 5:
        return rgb2hsv(x).x();
    case 6:
        return l;
    case 7:
        return (hi - lo) / std::max(1e-5f, 1 - std::fabs(2 * l - 1));
    case 8:
        return 1;
    case 10:
        return 0.5f;
    default:
        return 0;
    }
}

float aspectOf(const Picture &src)
{
    return float(src.w) / float(src.h);
}

V2 texelOf(const Picture &src)
{
    return V2(1.0f / float(src.w), 1.0f / float(src.h));
}

V2 vmul(V2 a, V2 b)
{
    return V2(a.x() * b.x(), a.y() * b.y());
}

V2 vdiv(V2 a, V2 b)
{
    return V2(a.x() / b.x(), a.y() / b.y());
}

V2 vfloor(V2 a)
{
    return V2(std::floor(a.x()), std::floor(a.y()));
}

// Expectations that only move the sampling place.
Expect movedTo(std::function<V2(const Picture &, const Pass &, V2)> place)
{
    return [place](const Picture &src, const Pass &pass, V2 uv, int, int) -> std::optional<V4> {
        return src.sample(place(src, pass, uv));
    };
}

std::optional<V4> unchanged(const Picture &src, const Pass &, V2, int x, int y)
{
    return src.at(x, y);
}

// The source at a distorted place, with the clip of step 2.
V4 at(const Picture &src, V2 uv, float clip = 1)
{
    return src.sample(uv) * clip;
}

V4 with(V3 c, float a)
{
    return V4(c, a);
}

TEST(FxModes, EffectShaderCompilesWithoutWarnings)
{
    GfxValidation::setEnabled(true);
    GfxDevicePtr device;
    ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
    const QByteArray text = effectShaderText();
    ASSERT_FALSE(text.isEmpty());
    for (const char *entry : {"psFx", "psBlur"}) {
        const QByteArray code =
            compileHlslBlob(text.constData(), text.size(), entry, "ps_5_0", entry);
        const QString messages = compileHlslDiagnostics(text.constData(), entry, "ps_5_0");
        EXPECT_FALSE(code.isEmpty()) << entry << "\n" << messages.toStdString();
        EXPECT_TRUE(messages.isEmpty()) << entry << "\n" << messages.toStdString();
    }
}

TEST_F(FxModesTest, DistortionsMoveWhereThePassSamples)
{
    const Picture flat = gradient();
    const Picture wide = gradient(16, 8);
    const Picture solidRed = makePicture(16, 16, [](int, int) { return V4(1, 0, 0, 1); });
    const Picture matte = colourful(3);

    auto turbulent = [](int type, int pin) {
        Pass p;
        p.mode = 62;
        p.a1 = 3;
        p.a2 = 4;
        p.a3 = float(type);
        p.set(D, V4(3, 0.5f, 0, 0)).set(E, V4(0.2f, float(pin), 0, 0));
        return p;
    };
    const auto turbulentPlace = [](const Picture &src, const Pass &p, V2 uv) {
        const V2 texel = texelOf(src);
        int type = int(roundHalfUp(p.a3));
        const V4 d4 = p.vec(D);
        const V2 px = vdiv(uv, texel);
        V2 q = (px - vdiv(V2(d4.z(), d4.w()), texel)) / std::max(p.a2, 1.0f);
        float oct = d4.x();
        if (type >= 3 && type <= 5) {
            q *= 0.7f;
            oct = std::max(1.0f, oct - 1);
            type -= 3;
        }
        q += V2(std::cos(d4.y()), std::sin(d4.y())) * 1.7f + V2(13.1f, 7.7f) * p.vec(E).x();
        V2 d;
        if (type == 1 || type == 2) {
            const V2 g = V2(tnoise(q + V2(0.35f, 0), oct) - tnoise(q - V2(0.35f, 0), oct),
                            tnoise(q + V2(0, 0.35f), oct) - tnoise(q - V2(0, 0.35f), oct)) /
                         0.7f;
            d = (type == 1 ? -g : V2(-g.y(), g.x())) * p.a1;
        } else if (type == 8) {
            const float n = (tnoise(q, oct) - 0.5f) * 2;
            d = V2(n, n) * p.a1;
        } else {
            d = V2(tnoise(q, oct) - 0.5f, tnoise(q + V2(31.7f, 31.7f), oct) - 0.5f) * 2 * p.a1;
            if (type == 6)
                d.setX(0);
            if (type == 7)
                d.setY(0);
        }
        const int pin = int(roundHalfUp(p.vec(E).y()));
        const float ex = std::min(uv.x(), 1 - uv.x()), ey = std::min(uv.y(), 1 - uv.y());
        if (pin == 1)
            d *= smooth(0, 0.08f, std::min(ex, ey));
        if (pin == 2)
            d *= smooth(0, 0.08f, ey);
        if (pin == 3)
            d *= smooth(0, 0.08f, ex);
        return uv + vmul(d, texel);
    };

    auto dispmap = [&](float a1, float a2, V2 amount, const Picture *hist) {
        Pass p;
        p.mode = 63;
        p.a1 = a1;
        p.a2 = a2;
        p.set(D, V4(amount.x(), amount.y(), 0, 0));
        p.hist = hist;
        return p;
    };
    const Expect dispmapExpect = [](const Picture &src, const Pass &p, V2 uv, int,
                                    int) -> std::optional<V4> {
        const V4 m = p.hist->sample(uv);
        const int f = int(roundHalfUp(p.a2));
        const float cvf = std::floor((p.a1 + 0.5f) / 16);
        const int cv = int(cvf);
        const int ch = int(roundHalfUp(p.a1) - cvf * 16);
        const float vh = ch == 9 ? 0.5f : mixf(0.5f, saturate(channelOf(m, ch, false)), m.w());
        const float vv = cv == 9 ? 0.5f : mixf(0.5f, saturate(channelOf(m, cv, false)), m.w());
        uv += vmul(V2((2 * vh - 1) * p.vec(D).x(), (2 * vv - 1) * p.vec(D).y()), texelOf(src));
        float clip = 1;
        if (f & 32)
            uv = V2(fract(uv.x()), fract(uv.y()));
        else if (!inUnit(uv))
            clip = 0;
        return at(src, uv, clip);
    };

    Pass pixelateSmall, pixelate4, wave, twirl, randzoom, mirrorLine, mirrorQuad0, mirrorQuad3,
        tileWhole, tileHalf, tiles, tilesRows;
    pixelateSmall.mode = pixelate4.mode = 12;
    pixelateSmall.a1 = 0.5f;
    pixelate4.a1 = 4;
    wave.mode = 14;
    wave.a1 = 0.03f;
    wave.a2 = 9;
    wave.a3 = 0.5f;
    wave.time = 0.3f;
    twirl.mode = 15;
    twirl.a1 = 2;
    twirl.a2 = 0.45f;
    twirl.fxC = {0.45f, 0.55f, 0, 0};
    randzoom.mode = 50;
    randzoom.a1 = 0.5f;
    randzoom.a2 = 0.75f;
    randzoom.set(D, V4(0.4f, 0.6f, 0, 0));
    mirrorLine.mode = mirrorQuad0.mode = mirrorQuad3.mode = 52;
    mirrorLine.a2 = 0.3f;
    mirrorLine.set(D, V4(0.45f, 0.5f, 0, 0));
    mirrorQuad0.a1 = mirrorQuad3.a1 = 1;
    mirrorQuad3.a3 = 3;
    mirrorQuad0.set(D, V4(0.5f, 0.5f, 0, 0));
    mirrorQuad3.set(D, V4(0.4f, 0.5f, 0, 0));
    tileWhole.mode = tileHalf.mode = tiles.mode = tilesRows.mode = 53;
    tileWhole.a1 = tileWhole.a2 = tileHalf.a1 = tileHalf.a2 = 1;
    tileWhole.set(D, V4(0.5f, 0.5f, 1, 1));
    tileHalf.set(D, V4(0.5f, 0.5f, 0.5f, 0.5f));
    tiles.a1 = tiles.a2 = tilesRows.a1 = tilesRows.a2 = 0.5f;
    tiles.a3 = tilesRows.a3 = 0.25f;
    tiles.set(D, V4(0.5f, 0.5f, 1, 1)).set(E, V4(1, 0, 0, 0));
    tilesRows.set(D, V4(0.5f, 0.5f, 1, 1)).set(E, V4(0, 1, 1, 0));

    const auto tilePlace = [](const Pass &p, V2 uv, float *clip) {
        const V4 d = p.vec(D), e = p.vec(E);
        V2 q = vdiv(uv - V2(d.x(), d.y()), V2(p.a1, p.a2)) + V2(0.5f, 0.5f);
        auto odd = [](float i) { return std::fmod(std::fabs(i), 2.0f) >= 0.5f; };
        if (e.y() > 0.5f) {
            if (odd(std::floor(q.y())))
                q.setX(q.x() + p.a3);
        } else if (odd(std::floor(q.x()))) {
            q.setY(q.y() + p.a3);
        }
        const V2 i = vfloor(q);
        V2 f = q - i;
        if (e.x() > 0.5f && odd(i.x()))
            f.setX(1 - f.x());
        if (e.z() > 0.5f && odd(i.y()))
            f.setY(1 - f.y());
        *clip = (std::fabs(uv.x() - 0.5f) > d.z() * 0.5f || std::fabs(uv.y() - 0.5f) > d.w() * 0.5f)
                    ? 0
                    : 1;
        return f;
    };
    const Expect tileExpect = [tilePlace](const Picture &src, const Pass &p, V2 uv, int,
                                          int) -> std::optional<V4> {
        float clip = 1;
        const V2 f = tilePlace(p, uv, &clip);
        return at(src, f, clip);
    };

    const std::vector<Case> cases = {
        {"pixelate below one texel changes nothing", pixelateSmall, unchanged},
        {"pixelate by four texels", pixelate4,
         movedTo([](const Picture &src, const Pass &p, V2 uv) {
             const V2 cell = texelOf(src) * p.a1;
             return vmul(vfloor(vdiv(uv, cell)) + V2(0.5f, 0.5f), cell);
         })},
        {"wave", wave, movedTo([](const Picture &, const Pass &p, V2 uv) {
             uv.setX(uv.x() + std::sin(uv.y() * p.a2 + p.time * p.a3 * 6.2831f) * p.a1);
             uv.setY(uv.y() + std::cos(uv.x() * p.a2 + p.time * p.a3 * 6.2831f) * p.a1);
             return uv;
         })},
        {"twirl on a wide canvas", twirl, movedTo([](const Picture &src, const Pass &p, V2 uv) {
             const V2 ctr(p.fxC[0], p.fxC[1]);
             V2 d = uv - ctr;
             d.setX(d.x() * aspectOf(src));
             const float r = d.length();
             if (r < p.a2)
                 d = turned(d, p.a1 * std::pow((p.a2 - r) / p.a2, 2.0f));
             d.setX(d.x() / aspectOf(src));
             return ctr + d;
         }),
         &wide},
        {"randzoom", randzoom, movedTo([](const Picture &, const Pass &p, V2 uv) {
             return V2(p.vec(D).x(), p.vec(D).y()) + vmul(uv - V2(0.5f, 0.5f), V2(p.a1, p.a2));
         })},
        {"mirror line on a wide canvas", mirrorLine,
         movedTo([](const Picture &src, const Pass &p, V2 uv) {
             const V2 n(std::cos(p.a2), std::sin(p.a2));
             const V2 o(p.vec(D).x(), p.vec(D).y());
             V2 d = uv - o;
             d.setX(d.x() * aspectOf(src));
             const float side = V2::dotProduct(d, n);
             if (side > 0)
                 d -= 2 * side * n;
             d.setX(d.x() / aspectOf(src));
             return o + d;
         }),
         &wide},
        {"mirror quad keeps the top-left quarter", mirrorQuad0,
         movedTo([](const Picture &, const Pass &, V2 uv) {
             return V2(0.5f - std::fabs(uv.x() - 0.5f), 0.5f - std::fabs(uv.y() - 0.5f));
         })},
        {"mirror quad keeps the bottom-right quarter", mirrorQuad3,
         movedTo([](const Picture &, const Pass &, V2 uv) {
             return V2(0.4f + std::fabs(uv.x() - 0.4f), 0.5f + std::fabs(uv.y() - 0.5f));
         })},
        {"motiontile box (1, 1) keeps the whole frame", tileWhole, unchanged},
        {"motiontile box (0.5, 0.5) clears outside the centre", tileHalf,
         [](const Picture &src, const Pass &, V2 uv, int x, int y) -> std::optional<V4> {
             const bool inside =
                 std::fabs(uv.x() - 0.5f) <= 0.25f && std::fabs(uv.y() - 0.5f) <= 0.25f;
             return inside ? src.at(x, y) : V4(0, 0, 0, 0);
         }},
        {"motiontile columns mirrored and shifted", tiles, tileExpect},
        {"motiontile rows shifted and mirrored", tilesRows, tileExpect},
        {"turbulent smooth", turbulent(0, 0), movedTo(turbulentPlace)},
        {"turbulent gradient", turbulent(1, 0), movedTo(turbulentPlace)},
        {"turbulent swirl", turbulent(2, 0), movedTo(turbulentPlace)},
        {"turbulent coarse gradient", turbulent(4, 0), movedTo(turbulentPlace)},
        {"turbulent vertical only, pinned at the edges", turbulent(6, 1), movedTo(turbulentPlace)},
        {"turbulent horizontal only, pinned top and bottom", turbulent(7, 2),
         movedTo(turbulentPlace)},
        {"turbulent diagonal, pinned left and right", turbulent(8, 3), movedTo(turbulentPlace)},
        {"dispmap by red and green", dispmap(16, 0, V2(3, -2), &matte), dispmapExpect},
        {"dispmap leaving the picture is transparent", dispmap(0, 0, V2(40, 0), &solidRed),
         dispmapExpect},
        {"dispmap wraps", dispmap(0, 32, V2(8, 0), &solidRed), dispmapExpect},
        {"dispmap channel 9 is neutral", dispmap(153, 0, V2(5, 5), &matte), unchanged},
    };
    check(cases, flat);
}

using ColourFn = std::function<std::optional<V4>(V3 c, float a, const Picture &src, const Pass &p,
                                                 V2 uv, int x, int y)>;

// Expectations of the colour modes: the source texel at the pixel goes in.
Expect colour(ColourFn fn)
{
    return [fn](const Picture &src, const Pass &p, V2 uv, int x, int y) {
        const V4 s = src.at(x, y);
        return fn(s.toVector3D(), s.w(), src, p, uv, x, y);
    };
}

Pass modePass(int mode, float a1 = 0, float a2 = 0, float a3 = 0)
{
    Pass p;
    p.mode = mode;
    p.a1 = a1;
    p.a2 = a2;
    p.a3 = a3;
    return p;
}

V3 rgbOf(V4 v)
{
    return v.toVector3D();
}

// The layer colour correction with g = (gain rgb, lift red), b = (lift green, blue, gamma,
// temperature), t = (tint, hue in degrees, saturation), lv = (in black, in white, out black, out
// white).
V3 colourCorrected(V3 c, V4 g, V4 b, V4 t, V4 lv)
{
    for (int i = 0; i < 3; ++i)
        c[i] = saturate((c[i] - lv.x()) / std::max(0.0001f, lv.y() - lv.x()));
    c[0] *= 1 + b.w() * 0.3f;
    c[2] *= 1 - b.w() * 0.3f;
    c[1] *= 1 - t.x() * 0.3f;
    c = saturate(V3(c[0] * g.x() + g.w(), c[1] * g.y() + b.x(), c[2] * g.z() + b.y()));
    if (std::fabs(t.y()) > 0.0001f) {
        const float h = t.y() * kPi / 180, k = std::cos(h), s = std::sin(h);
        const float m[3][3] = {{0.213f + k * 0.787f - s * 0.213f, 0.715f - k * 0.715f - s * 0.715f,
                                0.072f - k * 0.072f + s * 0.928f},
                               {0.213f - k * 0.213f + s * 0.143f, 0.715f + k * 0.285f + s * 0.140f,
                                0.072f - k * 0.072f - s * 0.283f},
                               {0.213f - k * 0.213f - s * 0.787f, 0.715f - k * 0.715f + s * 0.715f,
                                0.072f + k * 0.928f + s * 0.072f}};
        V3 r;
        for (int i = 0; i < 3; ++i)
            r[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
        c = r;
    }
    const float l = luma(saturate(c));
    c = mix3(V3(l, l, l), c, t.z());
    c = saturate(c);
    for (int i = 0; i < 3; ++i)
        c[i] = std::pow(c[i], 1 / std::max(0.01f, b.z()));
    return V3(lv.z(), lv.z(), lv.z()) + saturate(c) * (lv.w() - lv.z());
}

TEST_F(FxModesTest, InvertWithZeroCopiesThePictureExactly)
{
    const Picture src = colourful();
    const Picture out = run(src, modePass(3));
    ASSERT_EQ(out.px.size(), src.px.size());
    EXPECT_EQ(out.bytes(), src.bytes());
}

TEST_F(FxModesTest, ColourModesChangeColourAndKeepPlace)
{
    const Picture src = colourful();
    const V3 key = rgbOf(src.at(5, 7));

    Pass layercc = modePass(32);
    layercc.set(D, V4(1.1f, 0.9f, 1.0f, 0.02f))
        .set(E, V4(0.0f, -0.03f, 1.2f, 0.3f))
        .set(F, V4(0.2f, 30, 0.8f, 0))
        .set(G, V4(0.05f, 0.95f, 0.1f, 0.9f));
    Pass chromaExact = modePass(13, 0, 0);
    chromaExact.set(D, V4(key, 0));
    Pass chromaSoft = modePass(13, 0.3f, 0.4f);
    chromaSoft.set(D, V4(0.1f, 0.8f, 0.2f, 0));
    Pass leaveRgb = modePass(57, 1, 0.3f, 0.2f);
    leaveRgb.set(D, V4(1, 0, 0, 0));
    Pass leaveHue = modePass(57, 0.8f, 0.2f, 0.1f);
    leaveHue.set(D, V4(0, 1, 0, 1));
    Pass leaveAll = modePass(57, 1, 1, 0.5f);
    leaveAll.set(D, V4(0, 0, 1, 0));
    Pass tritone = modePass(17, 0.9f);
    tritone.set(D, V4(0.1f, 0, 0.3f, 0)).set(E, V4(0.9f, 0.2f, 0.1f, 0)).set(F, V4(1, 1, 0.7f, 0));
    Pass radial = modePass(16, 0.6f);
    radial.set(D, V4(0.5f, 0, 0, 0));
    radial.fxC = {0.3f, 0.6f, 0, 0};
    Pass streak = modePass(25, 0.3f, 1.5f, 1);
    streak.set(D, V4(1, 0.8f, 0.5f, 0.5f));
    Pass godrays = modePass(26, 0.2f, 0.8f, 0.5f);
    godrays.set(D, V4(0.5f, 0, 0, 0));
    godrays.fxC = {0.3f, 0.4f, 0, 0};
    Pass spill = modePass(27, 0.2f, 1, 0.5f);
    spill.set(D, V4(0, 1, 0, 0)).set(E, V4(0.9f, 0.8f, 0.7f, 0));
    Pass noise = modePass(9, 0.2f);
    noise.time = 0.5f;

    const ColourFn plain = [](V3 c, float a, const Picture &, const Pass &, V2, int,
                              int) -> std::optional<V4> { return with(saturate(c), a); };
    const std::vector<Case> cases = {
        {"brightcontrast", modePass(0, 0.2f, 0.5f),
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             c *= 1 + p.a1;
             c = (c - V3(0.5f, 0.5f, 0.5f)) * (1 + p.a2) + V3(0.5f, 0.5f, 0.5f);
             return with(c, a);
         })},
        {"huesat turns the hue and saturates", modePass(1, 0.25f, 0.3f),
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             V3 hsv = rgb2hsv(saturate(c));
             hsv[0] += p.a1;
             c = hsv2rgb(hsv);
             const float l = luma(saturate(c));
             return with(mix3(V3(l, l, l), c, 1 + p.a2), a);
         })},
        {"huesat -1 is grey", modePass(1, 0, -1),
         colour([](V3 c, float a, auto &, auto &, V2, int, int) -> std::optional<V4> {
             const float l = luma(c);
             return with(V3(l, l, l), a);
         })},
        {"levels", modePass(2, 0.5f, 1.6f),
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             c = saturate(c * std::exp2(p.a1));
             for (int i = 0; i < 3; ++i)
                 c[i] = std::pow(c[i], 1 / std::max(0.04f, p.a2));
             return with(c, a);
         })},
        {"layercc", layercc,
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             const V4 f = p.vec(F);
             return with(
                 colourCorrected(c, p.vec(D), p.vec(E), V4(f.x(), f.y(), f.z(), 0), p.vec(G)), a);
         })},
        {"invert 0.7", modePass(3, 0.7f),
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             return with(mix3(c, V3(1, 1, 1) - c, p.a1), a);
         })},
        {"posterize 1 behaves like 2 levels", modePass(4, 1),
         colour([](V3 c, float a, auto &, auto &, V2, int, int) -> std::optional<V4> {
             return with(V3(std::floor(c.x() * 2), std::floor(c.y() * 2), std::floor(c.z() * 2)),
                         a);
         })},
        {"posterize 4", modePass(4, 4),
         colour([](V3 c, float a, auto &, auto &, V2, int, int) -> std::optional<V4> {
             return with(
                 V3(std::floor(c.x() * 4), std::floor(c.y() * 4), std::floor(c.z() * 4)) / 3, a);
         })},
        {"mono", modePass(5, 1),
         colour([](V3 c, float a, auto &, auto &, V2, int, int) -> std::optional<V4> {
             const float l = luma(c);
             return with(V3(l, l, l), a);
         })},
        {"mono threshold", modePass(5, 0.6f, 0.5f),
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             const float l = luma(c);
             if (std::fabs(l - p.a2) < 1e-3f)
                 return std::nullopt;
             const float b = l >= p.a2 ? 1 : 0;
             return with(mix3(c, V3(b, b, b), p.a1), a);
         })},
        {"sharpen", modePass(6, 0.8f),
         colour([](V3 c, float a, auto &src, auto &p, V2, int x, int y) -> std::optional<V4> {
             const V3 s =
                 rgbOf(src.at(x + 1, y) + src.at(x - 1, y) + src.at(x, y + 1) + src.at(x, y - 1));
             return with(c + p.a1 * (c - s / 4), a);
         })},
        {"edge", modePass(7, 0.5f),
         colour([](V3 c, float a, auto &src, auto &p, V2, int x, int y) -> std::optional<V4> {
             auto l = [&](int dx, int dy) { return luma(rgbOf(src.at(x + dx, y + dy))); };
             const float gx =
                 l(1, -1) + 2 * l(1, 0) + l(1, 1) - l(-1, -1) - 2 * l(-1, 0) - l(-1, 1);
             const float gy =
                 l(-1, 1) + 2 * l(0, 1) + l(1, 1) - l(-1, -1) - 2 * l(0, -1) - l(1, -1);
             const float e = saturate(std::sqrt(gx * gx + gy * gy));
             return with(mix3(c, V3(e, e, e), p.a1), a);
         })},
        {"scanlines", modePass(8, 0.5f, 20),
         colour([](V3 c, float a, auto &, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const float s = 0.5f + 0.5f * std::sin(uv.y() * p.a2 * 3.14159f);
             return with(c * (1 - p.a1 * (1 - s)), a);
         })},
        {"noise", noise,
         colour([](V3 c, float a, auto &, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const float n =
                 (hash21(vmul(uv, V2(1920, 1080)) + V2(1, 1) * (p.time * 13.7f)) - 0.5f) * p.a1;
             return with(c + V3(n, n, n), a);
         })},
        {"noise 0 leaves the picture", modePass(9), colour(plain)},
        {"vignette", modePass(10, 0.8f, 0.2f),
         colour([](V3 c, float a, auto &src, auto &p, V2 uv, int, int) -> std::optional<V4> {
             V2 d = uv - V2(0.5f, 0.5f);
             d.setX(d.x() * aspectOf(src));
             return with(c * (1 - p.a1 * smooth(p.a2, 1, d.length() * 1.4142f)), a);
         })},
        {"rgbshift by whole texels", modePass(11, 2, 0),
         colour([](V3 c, float a, auto &src, auto &, V2, int x, int y) -> std::optional<V4> {
             return with(V3(src.at(x + 2, y).x(), c.y(), src.at(x - 2, y).z()), a);
         })},
        {"rgbshift at an angle", modePass(11, 1.5f, 0.7f),
         colour([](V3 c, float a, auto &src, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const V2 o = vmul(V2(std::cos(p.a2), std::sin(p.a2)), texelOf(src)) * p.a1;
             return with(V3(src.sample(uv + o).x(), c.y(), src.sample(uv - o).z()), a);
         })},
        {"chroma key with no tolerance keys exactly the key's chroma", chromaExact,
         colour([key](V3 c, float a, auto &, auto &, V2, int, int) -> std::optional<V4> {
             auto cbcr = [](V3 x) {
                 return V2(V3::dotProduct(x, V3(-0.1687f, -0.3313f, 0.5f)),
                           V3::dotProduct(x, V3(0.5f, -0.4187f, -0.0813f)));
             };
             const float d = (cbcr(c) - cbcr(key)).length();
             return with(c, d < 1e-6f ? 0.0f : a * smooth(0, 0.002f, d));
         })},
        {"chroma key soft", chromaSoft,
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             auto cbcr = [](V3 x) {
                 return V2(V3::dotProduct(x, V3(-0.1687f, -0.3313f, 0.5f)),
                           V3::dotProduct(x, V3(0.5f, -0.4187f, -0.0813f)));
             };
             const float d = (cbcr(c) - cbcr(rgbOf(p.vec(D)))).length();
             const float tol = p.a1 * 0.5f;
             return with(c, a * smooth(tol, tol + p.a2 * 0.25f + 0.002f, d));
         })},
        {"leavecolor by colour", leaveRgb,
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             const float d = (c - rgbOf(p.vec(D))).length() / 1.7320508f;
             const float keep = 1 - smooth(p.a2, p.a2 + p.a3 * 0.5f + 0.002f, d);
             const float l = luma(c);
             return with(mix3(c, V3(l, l, l), p.a1 * (1 - keep)), a);
         })},
        {"leavecolor by hue", leaveHue,
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             const V3 hs = rgb2hsv(c);
             const float dh = hueDistance(hs.x(), rgb2hsv(rgbOf(p.vec(D))).x()) * 2;
             const float d = mixf(1, dh, smooth(0.03f, 0.15f, hs.y()));
             const float keep = 1 - smooth(p.a2, p.a2 + p.a3 * 0.5f + 0.002f, d);
             const float l = luma(c);
             return with(mix3(c, V3(l, l, l), p.a1 * (1 - keep)), a);
         })},
        {"leavecolor with tolerance 1 keeps everything", leaveAll, colour(plain)},
        {"radial", radial,
         colour([](V3, float, auto &src, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const V2 ctr(p.fxC[0], p.fxC[1]);
             V4 sum;
             for (int i = 0; i < 4; ++i)
                 sum += src.sample(uv + (ctr - uv) * (float(i) / 3.0f) * p.a1);
             return sum / 4;
         })},
        {"tritone", tritone,
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             const float l = luma(c);
             const V3 t = l < 0.5f ? mix3(rgbOf(p.vec(D)), rgbOf(p.vec(E)), 2 * l)
                                   : mix3(rgbOf(p.vec(E)), rgbOf(p.vec(F)), 2 * l - 1);
             return with(mix3(c, t, p.a1), a);
         })},
        {"lumakey", modePass(18, 0.3f, 0.2f, 0),
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             return with(c, a * smooth(p.a1, p.a1 + p.a2 + 0.001f, luma(c)));
         })},
        {"lumakey inverted", modePass(18, 0.3f, 0.2f, 1),
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             return with(c, a * (1 - smooth(p.a1, p.a1 + p.a2 + 0.001f, luma(c))));
         })},
        {"glow bright pass", modePass(201, 0.3f, 2),
         colour([](V3 c, float, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             return with(V3(std::max(c.x() - p.a1, 0.0f), std::max(c.y() - p.a1, 0.0f),
                            std::max(c.z() - p.a1, 0.0f)) *
                             p.a2,
                         1);
         })},
        {"badtv 0 leaves the picture", modePass(21, 0, 1, 1), colour(plain)},
        {"halftone white dots", modePass(22, 3, 1, 0),
         colour([](V3, float a, auto &src, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const V2 cell = texelOf(src) * std::max(2.0f, p.a1);
             const V2 g = vdiv(uv, cell);
             const V3 s = rgbOf(src.sample(vmul(vfloor(g) + V2(0.5f, 0.5f), cell)));
             const float l = luma(s);
             const float dot =
                 1 - smooth(l - 0.15f, l + 0.15f, (g - vfloor(g) - V2(0.5f, 0.5f)).length() * 2);
             return with(V3(dot, dot, dot), a);
         })},
        {"halftone coloured dots half mixed", modePass(22, 3, 0.5f, 1),
         colour([](V3 c, float a, auto &src, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const V2 cell = texelOf(src) * std::max(2.0f, p.a1);
             const V2 g = vdiv(uv, cell);
             const V3 s = rgbOf(src.sample(vmul(vfloor(g) + V2(0.5f, 0.5f), cell)));
             const float l = luma(s);
             const float dot =
                 1 - smooth(l - 0.15f, l + 0.15f, (g - vfloor(g) - V2(0.5f, 0.5f)).length() * 2);
             return with(mix3(c, s * dot, p.a2), a);
         })},
        {"streak", streak,
         colour([](V3 c, float a, auto &src, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const int n = 6;
             V3 acc;
             float weights = 0;
             for (int k = -n; k <= n; ++k) {
                 const float w = 1 - float(std::abs(k)) / float(n + 1);
                 const V3 s = rgbOf(src.sample(V2(
                     saturate(uv.x() + float(k) * (12.0f / n) * texelOf(src).x() * p.a2), uv.y())));
                 acc += s * (std::max(0.0f, luma(s) - p.a1) / std::max(0.001f, 1 - p.a1)) * w;
                 weights += w;
             }
             acc /= std::max(0.001f, weights);
             return with(saturate(c + acc * rgbOf(p.vec(D)) * p.a3), a);
         })},
        {"godrays", godrays,
         colour([](V3 c, float a, auto &src, auto &p, V2 uv, int, int) -> std::optional<V4> {
             const int n = 12;
             const float decay = std::pow(0.94f, 24.0f / n);
             const V2 step = (uv - V2(p.fxC[0], p.fxC[1])) / float(n) * p.a2;
             V2 s = uv;
             float weight = 1;
             V3 acc;
             for (int i = 0; i < n; ++i) {
                 s -= step;
                 const V3 x = rgbOf(src.sample(s));
                 acc += x * (std::max(0.0f, luma(x) - p.a1) / std::max(0.001f, 1 - p.a1)) * weight;
                 weight *= decay;
             }
             return with(saturate(c + acc / float(n) * p.a3 * 3), a);
         })},
        {"spill", spill,
         colour([](V3 c, float a, auto &, auto &p, V2, int, int) -> std::optional<V4> {
             const V3 hs = rgb2hsv(c);
             const float near = 1 - smooth(0, std::max(0.01f, p.a1),
                                           hueDistance(hs.x(), rgb2hsv(rgbOf(p.vec(D))).x()));
             V3 d = c;
             if (near > 0.001f) {
                 const float o = (c.x() + c.y() + c.z() - std::max({c.x(), c.y(), c.z()})) / 2;
                 d = mix3(c, V3(o, o, o), near * p.a2 * hs.y());
                 d = mix3(d, rgbOf(p.vec(E)) * luma(d), near * p.a3);
             }
             return with(saturate(d), a);
         })},
        {"randtime has no pass of its own", modePass(51, 1, 1, 1), colour(plain)},
        {"bodytrack has no pass of its own", modePass(66, 1, 1, 1), colour(plain)},
        {"a mode without a branch returns the picture", modePass(99, 1, 1, 1), colour(plain)},
    };
    check(cases, src);
}

TEST_F(FxModesTest, StrobeFlashesInsideItsRectangles)
{
    const Picture src = colourful(1);
    auto strobe = [](int op, float a3, bool rects) {
        Pass p = modePass(49, 0.7f, float(op), a3);
        p.set(D, V4(0.2f, 0.4f, 0.9f, 0));
        if (rects) {
            p.set(J, V4(2, 1, 0, 0))
                .set(K0, V4(0, 0, 0.5f, 0.5f))
                .set(K0 + 1, V4(0.75f, 0.75f, 1, 1));
            p.set(K0 + 2, V4(0, 0, 1, 1)); // beyond the count: not a rectangle
        }
        return p;
    };
    const Expect expect =
        colour([](V3 c, float a, auto &, auto &p, V2 uv, int, int) -> std::optional<V4> {
            float k = saturate(p.a1);
            if (p.vec(J).y() > 0.5f) {
                bool inside = false;
                for (int i = 0; i < int(roundHalfUp(p.vec(J).x())); ++i) {
                    const V4 r = p.vec(K0 + i);
                    inside = inside || (uv.x() >= r.x() && uv.x() < r.z() && uv.y() >= r.y() &&
                                        uv.y() < r.w());
                }
                if (!inside)
                    k = 0;
            }
            if (p.a3 > 0.5f)
                return with(c, a * (1 - k));
            const V3 f = rgbOf(p.vec(D));
            V3 x;
            for (int i = 0; i < 3; ++i) {
                const float cc = c[i], ff = f[i];
                const float ops[8] = {ff,
                                      cc + ff,
                                      cc - ff,
                                      cc * ff,
                                      1 - (1 - cc) * (1 - ff),
                                      std::fabs(cc - ff),
                                      std::max(cc, ff),
                                      std::min(cc, ff)};
                x[i] = ops[int(p.a2)];
            }
            return with(mix3(c, saturate(x), k), a);
        });
    std::vector<Case> cases;
    for (int op = 0; op < 8; ++op)
        cases.push_back(
            {"strobe operator " + std::to_string(op), strobe(op, 0, op % 2 == 1), expect});
    cases.push_back({"strobe fades alpha in its rectangles", strobe(0, 1, true), expect});
    check(cases, src);
}

TEST_F(FxModesTest, ReshapingColourModesSampleElsewhere)
{
    const Picture src = gradient();
    const Picture wide = gradient(16, 8);

    const Expect kaleido = [](const Picture &src, const Pass &p, V2 uv, int x,
                              int y) -> std::optional<V4> {
        const V2 ctr(p.fxC[0], p.fxC[1]);
        V2 q = uv - ctr;
        q.setX(q.x() * aspectOf(src));
        const float segment = 2 * kPi / std::max(2.0f, p.a1);
        float angle = std::atan2(q.y(), q.x()) + p.a3;
        angle = std::fabs(fract(angle / segment) * segment - segment / 2);
        V2 s = V2(std::cos(angle), std::sin(angle)) * q.length();
        s.setX(s.x() / aspectOf(src));
        s += ctr;
        s = V2(std::fabs(std::fmod(std::fabs(s.x()), 2.0f) - 1),
               std::fabs(std::fmod(std::fabs(s.y()), 2.0f) - 1));
        const V4 c = src.at(x, y);
        return with(mix3(rgbOf(c), rgbOf(src.sample(s)), p.a2), c.w());
    };
    const Expect polar = [](const Picture &src, const Pass &p, V2 uv, int x,
                            int y) -> std::optional<V4> {
        V2 q = uv - V2(0.5f, 0.5f);
        q.setX(q.x() * aspectOf(src));
        V2 s = p.a3 > 0.5f ? V2((std::atan2(q.y(), q.x()) + kPi) / (2 * kPi),
                                saturate(1 - 2 * q.length() + p.a1))
                           : V2(fract(uv.x() + p.a1), saturate(uv.y()));
        s = V2(saturate(s.x()), saturate(s.y()));
        const V4 c = src.at(x, y);
        return with(mix3(rgbOf(c), rgbOf(src.sample(s)), p.a2), c.w());
    };
    const Expect lens = [](const Picture &src, const Pass &p, V2 uv, int x,
                           int y) -> std::optional<V4> {
        V2 q = uv - V2(0.5f, 0.5f);
        q.setX(q.x() * aspectOf(src));
        const float r2 = V2::dotProduct(q, q);
        q *= 1 + p.a1 * r2 + 0.35f * p.a1 * p.a1 * r2 * r2;
        q.setX(q.x() / aspectOf(src));
        q += V2(0.5f, 0.5f);
        auto clamped = [](V2 v) { return V2(saturate(v.x()), saturate(v.y())); };
        const V3 colour(src.sample(clamped(uv + (q - uv) * (1 + p.a2 * 0.02f))).x(),
                        src.sample(clamped(q)).y(),
                        src.sample(clamped(uv + (q - uv) * (1 - p.a2 * 0.02f))).z());
        const float inside = inUnit(q) ? 1 : 0;
        const float a = src.at(x, y).w();
        return with(colour * inside, p.a3 > 0.5f ? a * inside : a);
    };
    const Expect badtv = [](const Picture &src, const Pass &p, V2 uv, int x,
                            int y) -> std::optional<V4> {
        const float row = vnoise(V2(uv.y() * 220, p.time * 9)) - 0.5f;
        const float band = std::floor(uv.y() * 24);
        const float block =
            hash21(V2(band, std::floor(p.time * 12))) >= 0.985f - p.a1 * 0.06f ? 1 : 0;
        const float shift =
            (row * 0.02f + block * (hash21(V2(band, p.time)) - 0.5f) * 0.12f) * p.a1;
        const float sx = saturate(uv.x() + shift);
        const float split = p.a2 * 0.012f * (1 + 3 * block);
        V3 s(src.sample(V2(sx + split, uv.y())).x(), src.sample(V2(sx, uv.y())).y(),
             src.sample(V2(sx - split, uv.y())).z());
        const float n = (hash21(uv * 700 + V2(p.time, p.time)) - 0.5f) * p.a3 * 0.35f;
        s = s * (0.82f + 0.18f * std::sin(uv.y() * 900)) + V3(n, n, n);
        const V4 c = src.at(x, y);
        return with(saturate(mix3(c.toVector3D(), s, saturate(1.5f * p.a1))), c.w());
    };
    Pass badtvOn = modePass(21, 0.6f, 1, 0.2f);
    badtvOn.time = 0.4f;
    Pass kaleido6 = modePass(20, 6, 1, 0.2f);
    Pass kaleido2 = modePass(20, 2, 0.7f, 0);
    kaleido2.fxC = {0.4f, 0.6f, 0, 0};

    const std::vector<Case> cases = {
        {"kaleido of six on a wide canvas", kaleido6, kaleido, &wide},
        {"kaleido of two off centre", kaleido2, kaleido},
        {"polar scroll", modePass(23, 0.3f, 1, 0), polar},
        {"polar tunnel on a wide canvas", modePass(23, 0.1f, 0.8f, 1), polar, &wide},
        {"badtv", badtvOn, badtv},
        {"lens barrel with alpha cut", modePass(24, 0.5f, 1, 1), lens},
        {"lens pincushion on a wide canvas", modePass(24, -0.4f, 2, 0), lens, &wide},
    };
    check(cases, src);
}

// Expectations of the modes that read the second picture at the pixel as well.
using MatteFn = std::function<std::optional<V4>(V3 c, float a, V4 m, const Pass &p, V2 uv)>;

Expect withMatte(MatteFn fn)
{
    return [fn](const Picture &src, const Pass &p, V2 uv, int x, int y) {
        const V4 s = src.at(x, y);
        return fn(s.toVector3D(), s.w(), p.hist ? p.hist->at(x, y) : V4(), p, uv);
    };
}

Pass mattePass(int mode, const Picture *hist, float a1 = 0, float a2 = 0, float a3 = 0)
{
    Pass p = modePass(mode, a1, a2, a3);
    p.hist = hist;
    return p;
}

TEST_F(FxModesTest, MattesKeysAndHistoryModes)
{
    const Picture src = colourful();
    const Picture matte = colourful(2);
    const Picture older = gradient();
    const Picture bright = colourful(4);

    const MatteFn trackmatte = [](V3 c, float a, V4 m, const Pass &p, V2) -> std::optional<V4> {
        const int k = int(roundHalfUp(p.a1));
        float cov = k >= 2 ? luma(saturate(m.toVector3D())) * m.w() : m.w();
        if (k == 1 || k == 3)
            cov = 1 - cov;
        return with(c * cov, a * cov);
    };
    const MatteFn setmatte = [](V3 c, float a, V4 m, const Pass &p, V2) -> std::optional<V4> {
        const int f = int(roundHalfUp(p.a2));
        float v = saturate(channelOf(m, int(roundHalfUp(p.a1)), (f & 4) != 0));
        if (f & 1)
            v = 1 - v;
        return with(c, (f & 2) ? a * v : v);
    };
    const MatteFn echo = [](V3 c, float alpha, V4 e, const Pass &p, V2) -> std::optional<V4> {
        const int o = int(roundHalfUp(p.a2));
        V3 pm = c * alpha;
        float a = alpha;
        if (p.a3 < 0.5f) {
            if (o != 6) {
                pm *= p.a1;
                a *= p.a1;
            }
        } else {
            V3 ep = e.toVector3D() * e.w();
            float ea = e.w();
            if (o == 6) {
                pm = mix3(pm, ep, p.fxC[2]);
                a = mixf(a, ea, p.fxC[2]);
            } else {
                ep *= p.a1;
                ea *= p.a1;
                auto op = [o](float x, float y, float yAlpha, float xAlpha) {
                    switch (o) {
                    case 0:
                        return x + y;
                    case 1:
                        return std::max(x, y);
                    case 2:
                        return std::min(x, y);
                    case 3:
                        return 1 - (1 - x) * (1 - y);
                    case 4:
                        return y + x * (1 - yAlpha);
                    default:
                        return x + y * (1 - xAlpha);
                    }
                };
                const float na = op(a, ea, ea, a);
                pm = V3(op(pm.x(), ep.x(), ea, a), op(pm.y(), ep.y(), ea, a),
                        op(pm.z(), ep.z(), ea, a));
                a = na;
            }
        }
        a = saturate(a);
        pm = saturate(pm);
        return with(a > 1e-5f ? saturate(pm / a) : V3(), a);
    };
    const MatteFn trails = [](V3 c, float alpha, V4 v, const Pass &p, V2) -> std::optional<V4> {
        if (p.a3 > 0.5f)
            return with(c, alpha);
        const float f = saturate(p.a1);
        const V3 prev = v.toVector3D() * v.w() * f;
        float a;
        V3 pm;
        if (p.a2 > 0.5f) {
            a = std::max(alpha, v.w() * f);
            pm = c * alpha;
            pm = V3(std::max(pm.x(), prev.x()), std::max(pm.y(), prev.y()),
                    std::max(pm.z(), prev.z()));
        } else {
            a = mixf(alpha, v.w(), f);
            pm = mix3(c * alpha, v.toVector3D() * v.w(), f);
        }
        return with(pm / std::max(a, 0.0001f), a);
    };
    const Expect timedisplace = [](const Picture &src, const Pass &p, V2, int x,
                                   int y) -> std::optional<V4> {
        const V4 m = p.hist->at(x, y);
        const float lum = mixf(0.5f, luma(saturate(m.toVector3D())), m.w());
        const float off = p.a2 * (2 * lum - 1);
        const float arg = -off * p.a3;
        if (off < 0 && std::fabs(fract(arg) - 0.5f) < 1e-3f)
            return std::nullopt;
        const float level = off >= 0 ? 0 : roundHalfUp(arg);
        return std::fabs(level - p.a1) < 0.5f ? p.ring->at(x, y) : src.at(x, y);
    };
    const Expect venetian = [](const Picture &src, const Pass &p, V2 uv, int x,
                               int y) -> std::optional<V4> {
        const V2 px = vdiv(uv, texelOf(src));
        const float d = V2::dotProduct(px, V2(std::cos(p.a2), std::sin(p.a2)));
        const float w = std::max(p.a3, 1.0f);
        const float f = (d / w - std::floor(d / w)) * w;
        const float edge = p.a1 * w;
        const float soft = p.vec(D).x();
        if (p.a1 > 0 && p.a1 < 1 &&
            (f < 1e-3f || f > w - 1e-3f || (soft <= 0 && std::fabs(f - edge) < 1e-3f)))
            return std::nullopt;
        float keep = p.a1 >= 1 ? 0
                               : (soft > 0 ? smooth(edge - soft / 2, edge + soft / 2, f)
                                           : (f >= edge ? 1 : 0));
        if (p.a1 <= 0)
            keep = 1;
        const V4 s = src.at(x, y);
        return with(s.toVector3D(), s.w() * keep);
    };
    const Expect personmatte = [](const Picture &src, const Pass &p, V2 uv, int x,
                                  int y) -> std::optional<V4> {
        const V4 d = p.vec(D), e = p.vec(E), f = p.vec(F), g = p.vec(G);
        const V2 r = vdiv(uv - V2(d.x(), d.y()),
                          V2(std::max(d.z() - d.x(), 1e-6f), std::max(d.w() - d.y(), 1e-6f)));
        float m = 0;
        if (f.z() > 0.5f && inUnit(r)) {
            const V2 dd = vmul(r, V2(e.x(), e.y())) - V2(e.z(), e.w());
            const float co = std::cos(f.y()), si = std::sin(f.y());
            const V2 q = V2(dd.x() * co + dd.y() * si, -dd.x() * si + dd.y() * co) /
                             std::max(f.x(), 0.001f) +
                         V2(0.5f, 0.5f);
            if (inUnit(q))
                m = p.hist->sample(q).x();
        }
        float v = smooth(f.w() - g.x(), f.w() + g.x() + 0.0001f, m);
        if (g.y() > 0.5f)
            v = 1 - v;
        const V4 s = src.at(x, y);
        return g.z() > 0.5f ? V4(v, v, v, s.w()) : with(s.toVector3D(), s.w() * v);
    };
    auto person = [&](V4 region, V4 place, V4 f, V4 g) {
        Pass p = mattePass(65, &older);
        p.set(D, region).set(E, place).set(F, f).set(G, g);
        return p;
    };

    std::vector<Case> cases;
    for (int k = 0; k < 4; ++k)
        cases.push_back({"trackmatte kind " + std::to_string(k), mattePass(56, &matte, float(k)),
                         withMatte(trackmatte)});
    const int setmatteCases[][2] = {{0, 0}, {3, 2}, {4, 1},  {5, 2}, {6, 0}, {7, 3},
                                    {8, 1}, {9, 0}, {10, 2}, {1, 4}, {4, 7}};
    for (const auto &sc : setmatteCases)
        cases.push_back(
            {"setmatte channel " + std::to_string(sc[0]) + " flags " + std::to_string(sc[1]),
             mattePass(59, &matte, float(sc[0]), float(sc[1])), withMatte(setmatte)});
    cases.push_back(
        {"echo scales the current frame", mattePass(58, nullptr, 0.5f, 0, 0), withMatte(echo)});
    cases.push_back({"echo average leaves the current frame", mattePass(58, nullptr, 0.5f, 6, 0),
                     withMatte(echo)});
    for (int o = 0; o <= 5; ++o)
        cases.push_back({"echo operator " + std::to_string(o),
                         mattePass(58, &matte, 0.6f, float(o), 1), withMatte(echo)});
    Pass echoAverage = mattePass(58, &matte, 0.6f, 6, 1);
    echoAverage.fxC = {0.5f, 0.5f, 0.25f, 0};
    cases.push_back({"echo running average", echoAverage, withMatte(echo)});
    cases.push_back({"trails restart", mattePass(55, &matte, 0.5f, 0, 1), withMatte(trails)});
    cases.push_back({"trails blend", mattePass(55, &matte, 0.4f, 0, 0), withMatte(trails)});
    cases.push_back({"trails lighten", mattePass(55, &matte, 0.7f, 1, 0), withMatte(trails)});
    Pass td = mattePass(64, &bright, 2, 1, 4);
    td.ring = &older;
    cases.push_back({"timedisplace picks the older frame by the map's luma", td, timedisplace});
    Pass tdZero = td;
    tdZero.a1 = 0;
    cases.push_back({"timedisplace level 0", tdZero, timedisplace});
    cases.push_back({"posterizetime shows the held frame", mattePass(60, &matte, 3, 3, 3),
                     [](const Picture &, const Pass &p, V2, int x, int y) -> std::optional<V4> {
                         return p.hist->at(x, y);
                     }});
    Pass venetianSoft = modePass(61, 0.5f, 0, 4);
    venetianSoft.set(D, V4(2, 0, 0, 0));
    cases.push_back({"venetian 0 shows the whole layer", modePass(61, 0, 0.3f, 4), venetian});
    cases.push_back({"venetian 1 hides the whole layer", modePass(61, 1, 0.3f, 4), venetian});
    cases.push_back({"venetian half, hard", modePass(61, 0.5f, 0, 4), venetian});
    cases.push_back({"venetian turned", modePass(61, 0.3f, 0.4f, 5), venetian});
    cases.push_back({"venetian soft", venetianSoft, venetian});
    cases.push_back(
        {"personmatte over the whole frame",
         person(V4(0, 0, 1, 1), V4(1, 1, 0.5f, 0.5f), V4(1, 0, 1, 0.5f), V4(0.1f, 0, 0, 0)),
         personmatte});
    cases.push_back(
        {"personmatte shown as a picture, inverted",
         person(V4(0, 0, 1, 1), V4(1, 1, 0.5f, 0.5f), V4(1, 0, 1, 0.4f), V4(0.2f, 1, 1, 0)),
         personmatte});
    cases.push_back({"personmatte in a region, turned and scaled",
                     person(V4(0.1f, 0.2f, 0.9f, 0.8f), V4(1.2f, 0.8f, 0.6f, 0.4f),
                            V4(0.9f, 0.3f, 1, 0.5f), V4(0.3f, 0, 0, 0)),
                     personmatte});
    cases.push_back(
        {"personmatte without a valid matte hides the layer",
         person(V4(0, 0, 1, 1), V4(1, 1, 0.5f, 0.5f), V4(1, 0, 0, 0.5f), V4(0.1f, 0, 0, 0)),
         personmatte});
    check(cases, src);
}

TEST_F(FxModesTest, GeneratedOverlaysGradientAndCards)
{
    const Picture src = gradient();
    const Picture wide = gradient(16, 8);

    const Expect gradramp = [](const Picture &src, const Pass &p, V2 uv, int x,
                               int y) -> std::optional<V4> {
        const V4 d = p.vec(D), e = p.vec(E), f = p.vec(F);
        const V2 p0(d.w(), e.w());
        const V2 dir = V2(f.x(), f.y()) - p0;
        const V2 stretch(aspectOf(src), 1);
        float g = p.a1 > 0.5f ? saturate(vmul(uv - p0, stretch).length() /
                                         std::max(vmul(dir, stretch).length(), 1e-4f))
                              : saturate(V2::dotProduct(uv - p0, dir) /
                                         std::max(V2::dotProduct(dir, dir), 1e-6f));
        if (p.a2 > 0.001f)
            g = saturate(g + (hash21(vfloor(vdiv(uv, texelOf(src)))) - 0.5f) * p.a2 * 0.25f);
        const V3 colour = mix3(d.toVector3D(), e.toVector3D(), g);
        const V4 s = src.at(x, y);
        return f.z() > 0.5f ? with(mix3(s.toVector3D(), colour, p.a3), s.w()) : with(colour, p.a3);
    };
    auto ramp = [](bool radial, float dither, float over, float amount) {
        Pass p = modePass(47, radial ? 1 : 0, dither, amount);
        p.set(D, V4(1, 0, 0, 0.1f)).set(E, V4(0, 0, 1, 0.3f)).set(F, V4(0.8f, 0.7f, over, 0));
        return p;
    };

    const Expect cards = [](const Picture &src, const Pass &p, V2 uv, int x,
                            int y) -> std::optional<V4> {
        const V4 d = p.vec(D), e = p.vec(E), f = p.vec(F), g = p.vec(G), h = p.vec(H);
        const V2 cells(std::max(h.x(), 1.0f), std::max(h.y(), 1.0f));
        const V2 id = vfloor(vmul(uv, cells));
        V2 local = vmul(uv, cells) - id - V2(0.5f, 0.5f);
        const V2 centre = vdiv(id + V2(0.5f, 0.5f), cells);
        float ctrl;
        switch (int(roundHalfUp(d.x()))) {
        case 0:
            ctrl = luma(src.sample(centre).toVector3D());
            break;
        case 1:
            ctrl =
                saturate(V2::dotProduct(centre - V2(0.5f, 0.5f), V2(std::cos(d.y() * kPi / 180),
                                                                    std::sin(d.y() * kPi / 180))) +
                         0.5f);
            break;
        case 2:
            ctrl = saturate(1 - 2 * (centre - V2(0.5f, 0.5f)).length());
            break;
        case 3:
            ctrl = vnoise(centre * std::max(d.z(), 0.01f) + V2(1, 1) * (p.time * d.w()));
            break;
        default:
            ctrl = saturate(h.z());
            break;
        }
        const float k = ctrl - 0.5f;
        const float z = k * e.z();
        const float scale = std::max(1 + k * f.x() + z, 0.02f);
        local = turned(local, k * e.w() * kPi / 180) / scale;
        const float gap = saturate(f.y()) * 0.5f;
        const V4 s0 = src.at(x, y);
        const bool over = f.z() > 0.5f;
        const float margin = std::max(std::fabs(local.x()), std::fabs(local.y())) - (0.5f - gap);
        if (std::fabs(margin) < 1e-3f)
            return std::nullopt;
        if (margin > 0)
            return over ? with(mix3(s0.toVector3D(), g.toVector3D(), g.w() * p.a3), s0.w())
                        : with(g.toVector3D(), g.w() * p.a3);
        const V4 s = src.sample(centre + vdiv(local, cells) - vdiv(V2(e.x(), e.y()) * k, cells));
        const V3 colour = s.toVector3D() * saturate(1 - std::max(-z, 0.0f) * 1.2f);
        return over ? with(mix3(s0.toVector3D(), colour, s.w() * p.a3),
                           std::max(s0.w(), s.w() * p.a3))
                    : with(colour, s.w() * p.a3);
    };
    auto card = [](V4 d, V4 e, V4 f, V4 g, V4 h, float a3) {
        Pass p = modePass(48, 0, 0, a3);
        p.set(D, d).set(E, e).set(F, f).set(G, g).set(H, h);
        p.time = 0.75f;
        return p;
    };

    const std::vector<Case> cases = {
        {"gradramp linear", ramp(false, 0, 0, 0.8f), gradramp},
        {"gradramp radial over the picture on a wide canvas", ramp(true, 0, 1, 0.6f), gradramp,
         &wide},
        {"gradramp dithered", ramp(false, 0.5f, 0, 1), gradramp},
        {"carddance at rest shows the picture",
         card(V4(4, 0, 0, 0), V4(), V4(), V4(0, 1, 0, 1), V4(4, 4, 0.5f, 0), 1), cards},
        {"carddance grown cards with gaps",
         card(V4(4, 0, 0, 0), V4(), V4(1, 0.6f, 0, 0), V4(0, 1, 0, 1), V4(4, 4, 1, 0), 0.9f),
         cards},
        {"carddance ramp, turned and pushed, over",
         card(V4(1, 30, 0, 0), V4(0.2f, -0.1f, 0.5f, 40), V4(0.5f, 0.1f, 1, 0), V4(1, 0, 1, 0.5f),
              V4(3, 5, 0, 0), 1),
         cards},
        {"carddance radial falls back",
         card(V4(2, 0, 0, 0), V4(0, 0, 1, 0), V4(0, 0.2f, 0, 0), V4(0, 0, 0, 1), V4(4, 2, 0, 0),
              0.7f),
         cards},
        {"carddance by the picture's luma",
         card(V4(0, 0, 0, 0), V4(0, 0, 0.8f, 20), V4(0.3f, 0.1f, 0, 0), V4(0, 0, 0, 0),
              V4(4, 4, 0, 0), 1),
         cards},
    };
    check(cases, src);
}

TEST_F(FxModesTest, MaskAndCropFollowTheLayer)
{
    const Picture src = colourful();
    const Picture wideSrc = makePicture(16, 8, [&](int x, int y) { return src.at(x, y); });

    const auto box = [](const Pass &p, V2 uv, bool turnBack) {
        const V4 f = p.vec(F), g = p.vec(G), h = p.vec(H);
        V2 q = uv;
        if (turnBack) {
            const V2 d((uv.x() - h.x()) * f.w(), uv.y() - h.y());
            q = V2(h.x() + (d.x() * f.z() + d.y() * f.y()) / std::max(f.w(), 0.0001f),
                   h.y() - d.x() * f.y() + d.y() * f.z());
        }
        return vdiv(q - V2(g.x(), g.y()),
                    V2(std::max(g.z() - g.x(), 0.0001f), std::max(g.w() - g.y(), 0.0001f)));
    };
    const Expect mask = [box](const Picture &src, const Pass &p, V2 uv, int x,
                              int y) -> std::optional<V4> {
        const V4 d = p.vec(D), e = p.vec(E), g = p.vec(G);
        const V2 n = box(p, uv, true);
        const V2 l = vdiv(V2(std::max(g.z() - g.x(), 0.0001f), std::max(g.w() - g.y(), 0.0001f)),
                          texelOf(src));
        const V2 q = vmul(n - V2(d.x(), d.y()), l);
        const V2 half(std::max(d.z() * l.x() * 0.5f, 0.5f), std::max(d.w() * l.y() * 0.5f, 0.5f));
        float sd;
        if (e.z() > 0.5f) {
            sd = (vdiv(q, half).length() - 1) * std::min(half.x(), half.y());
        } else {
            const V2 o(std::fabs(q.x()) - half.x(), std::fabs(q.y()) - half.y());
            sd = V2(std::max(o.x(), 0.0f), std::max(o.y(), 0.0f)).length() +
                 std::min(std::max(o.x(), o.y()), 0.0f);
        }
        sd -= e.y();
        if (e.x() <= 0 && std::fabs(sd) < 1e-3f)
            return std::nullopt;
        float cover = e.x() > 0 ? 1 - smooth(-e.x() / 2, e.x() / 2, sd) : (sd <= 0 ? 1 : 0);
        if (p.a2 > 0.5f)
            cover = 1 - cover;
        const float keep = cover * saturate(p.a1);
        const V4 s = src.at(x, y);
        return s * keep;
    };
    const Expect crop = [box](const Picture &src, const Pass &p, V2 uv, int x,
                              int y) -> std::optional<V4> {
        const V4 d = p.vec(D), e = p.vec(E), in = p.vec(I);
        const V2 n = box(p, uv, p.vec(F).x() < 0.5f);
        const float args[4] = {(n.x() - d.x()) + std::tan(e.x()) * (n.y() - 0.5f),
                               (n.y() - d.y()) + std::tan(e.y()) * (n.x() - 0.5f),
                               ((1 - d.z()) - n.x()) + std::tan(e.z()) * (n.y() - 0.5f),
                               ((1 - d.w()) - n.y()) + std::tan(e.w()) * (n.x() - 0.5f)};
        float keep = 1;
        for (int i = 0; i < 4; ++i) {
            if (in[i] <= 0 && std::fabs(args[i]) < 1e-3f)
                return std::nullopt;
            keep *= in[i] > 0 ? smooth(0, in[i], args[i]) : (args[i] >= 0 ? 1 : 0);
        }
        return src.at(x, y) * keep;
    };
    const float s30 = std::sin(30 * kPi / 180), c30 = std::cos(30 * kPi / 180);
    const float s20 = std::sin(-20 * kPi / 180), c20 = std::cos(-20 * kPi / 180);
    auto layerPass = [](int mode, float a1, float a2, V4 d, V4 e, V4 f, V4 g, V4 h, V4 i = V4()) {
        Pass p = modePass(mode, a1, a2, mode == 54 ? e.z() : 0);
        p.set(D, d).set(E, e).set(F, f).set(G, g).set(H, h).set(I, i);
        return p;
    };
    const std::vector<Case> cases = {
        {"mask box in the middle",
         layerPass(54, 1, 0, V4(0.5f, 0.5f, 0.5f, 0.5f), V4(0, 0, 0, 0), V4(0, 0, 1, 1),
                   V4(0, 0, 1, 1), V4(0.5f, 0.5f, 0, 0)),
         mask},
        {"mask ellipse, feathered, grown and inverted",
         layerPass(54, 0.8f, 1, V4(0.4f, 0.6f, 0.5f, 0.3f), V4(3, 1, 1, 0), V4(0, 0, 1, 1),
                   V4(0, 0, 1, 1), V4(0.5f, 0.5f, 0, 0)),
         mask},
        {"mask on a turned layer of a wide canvas",
         layerPass(54, 1, 0, V4(0.5f, 0.5f, 0.6f, 0.4f), V4(1, 0, 0, 0), V4(0, s30, c30, 2),
                   V4(0.2f, 0.1f, 0.8f, 0.9f), V4(0.5f, 0.5f, 0, 0)),
         mask, &wideSrc},
        {"crop in canvas space",
         layerPass(31, 1, 0, V4(0.25f, 0, 0, 0.5f), V4(), V4(1, 0, 1, 1), V4(0, 0, 1, 1),
                   V4(0.5f, 0.5f, 0, 0)),
         crop},
        {"crop of a turned layer with slanted soft edges",
         layerPass(31, 0, 0, V4(0.1f, 0.2f, 0.15f, 0.05f), V4(0.2f, 0, -0.1f, 0),
                   V4(0, s20, c20, 2), V4(0.1f, 0.1f, 0.9f, 0.9f), V4(0.4f, 0.5f, 0, 0),
                   V4(0.05f, 0, 0.1f, 0)),
         crop, &wideSrc},
    };
    check(cases, src);
}

TEST_F(FxModesTest, BlurIsASeparableThirteenTapGaussian)
{
    const Picture src = colourful();
    const Expect blur = [](const Picture &src, const Pass &p, V2 uv, int,
                           int) -> std::optional<V4> {
        static const float w[7] = {0.196482f, 0.174677f, 0.122178f, 0.065934f,
                                   0.027692f, 0.009052f, 0.002309f};
        const V2 step = vmul(V2(p.a1, p.a2), texelOf(src)) * (p.a3 / 6);
        V4 sum;
        for (int k = -6; k <= 6; ++k)
            sum += src.sample(uv + step * float(k)) * w[std::abs(k)];
        return sum;
    };
    auto pass = [](float x, float y, float radius) {
        Pass p;
        p.blur = true;
        p.a1 = x;
        p.a2 = y;
        p.a3 = radius;
        return p;
    };
    const std::vector<Case> cases = {
        {"horizontal, one texel a tap", pass(1, 0, 6), blur},
        {"vertical, one and a half texels a tap", pass(0, 1, 9), blur},
        {"horizontal, a third of a texel a tap", pass(1, 0, 2), blur},
    };
    check(cases, src);
}

} // namespace
