#pragma once

// What the effect-pass tests compute on the CPU to compare with the GPU: the scalar helpers the
// shader text uses and pictures of 8-bit texels with the linear clamp sampler.

#include <QByteArray>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fxref
{

using V2 = QVector2D;
using V3 = QVector3D;
using V4 = QVector4D;

// What every psFx pass of the tests sets: the mode, the scalars, the 96 cols (read by the shader
// as the vectors D (0), E (1), F (2), G (3), H (4), I (5), J (6), K[k] (7 + k)), fxC and the time.
template <typename Self> struct FxPassBase {
    int mode = 0;
    float a1 = 0, a2 = 0, a3 = 0;
    std::array<float, 96> cols{};
    std::array<float, 4> fxC{0.5f, 0.5f, 0, 0};
    float time = 0;

    V4 vec(int i) const
    {
        return V4(cols[size_t(4 * i)], cols[size_t(4 * i + 1)], cols[size_t(4 * i + 2)],
                  cols[size_t(4 * i + 3)]);
    }
    Self &set(int i, V4 v)
    {
        for (int c = 0; c < 4; ++c)
            cols[size_t(4 * i + c)] = v[c];
        return static_cast<Self &>(*this);
    }
};

// Two steps of 8 bits: the output's rounding plus the sampler's filtering weights.
constexpr float kTolerance = 2.0f / 255.0f;

inline float saturate(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

inline V3 saturate(V3 v)
{
    return V3(saturate(v.x()), saturate(v.y()), saturate(v.z()));
}

inline float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}

inline V3 mix3(V3 a, V3 b, float t)
{
    return a + (b - a) * t;
}

inline float smooth(float e0, float e1, float x)
{
    const float t = saturate((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

inline float roundHalfUp(float x)
{
    return std::floor(x + 0.5f);
}

inline float fract(float x)
{
    return x - std::floor(x);
}

inline V2 fract(V2 v)
{
    return V2(fract(v.x()), fract(v.y()));
}

// A picture of 8-bit texels, kept as the values the GPU reads.
struct Picture {
    int w = 16;
    int h = 16;
    std::vector<V4> px;

    V4 at(int x, int y) const
    {
        return px[size_t(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))];
    }
    // The linear clamp sampler.
    V4 sample(V2 uv) const
    {
        const float x = uv.x() * float(w) - 0.5f;
        const float y = uv.y() * float(h) - 0.5f;
        const int x0 = int(std::floor(x));
        const int y0 = int(std::floor(y));
        const float fx = x - float(x0);
        const float fy = y - float(y0);
        const V4 top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        const V4 bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
    QByteArray bytes() const
    {
        QByteArray out;
        for (const V4 &p : px) {
            for (int c = 0; c < 4; ++c)
                out.append(char(quint8(std::lround(saturate(p[c]) * 255.0f))));
        }
        return out;
    }
};

inline Picture makePicture(int w, int h, const std::function<V4(int, int)> &f)
{
    Picture p;
    p.w = w;
    p.h = h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            V4 v = f(x, y);
            for (int c = 0; c < 4; ++c)
                v[c] = float(std::lround(saturate(v[c]) * 255.0f)) / 255.0f;
            p.px.push_back(v);
        }
    }
    return p;
}

// Slowly varying: red follows x, green follows y, so a sample's place can be read back.
inline Picture gradient(int w = 16, int h = 16)
{
    return makePicture(w, h, [w, h](int x, int y) {
        return V4(float(x) / float(w - 1), float(y) / float(h - 1),
                  0.25f + 0.5f * float(x + y) / float(w + h),
                  0.6f + 0.4f * float(y) / float(h - 1));
    });
}

inline std::string text(const V4 &v)
{
    std::ostringstream s;
    s << "(" << v.x() * 255 << ", " << v.y() * 255 << ", " << v.z() * 255 << ", " << v.w() * 255
      << ")";
    return s.str();
}

} // namespace fxref
