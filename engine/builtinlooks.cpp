#include "engine/builtinlooks.h"

#include <algorithm>
#include <cmath>

namespace LookSteps
{

namespace
{
float clamp01(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}
// The blend toward smoothstep that curve() and several looks use.
float smoothPull(float x, float k)
{
    return x + k * ((3.0f - 2.0f * x) * x * x - x);
}
} // namespace

float luma(const float c[3])
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

void sat(float c[3], float s)
{
    const float l = luma(c);
    for (int i = 0; i < 3; ++i)
        c[i] = clamp01(l + (c[i] - l) * s);
}

void curve(float c[3], float k)
{
    for (int i = 0; i < 3; ++i)
        c[i] = clamp01(smoothPull(c[i], k));
}

void warm(float c[3], float t)
{
    const float before = luma(c);
    float w[3] = {c[0] * (1.0f + 0.12f * t), c[1] * (1.0f + 0.02f * t), c[2] * (1.0f - 0.14f * t)};
    const float after = luma(w);
    if (after > 0.00001f) {
        const float k = before / after;
        for (float &x : w)
            x *= k;
    }
    for (int i = 0; i < 3; ++i)
        c[i] = clamp01(w[i]);
}

void gain(float c[3], float a, float b, float cc)
{
    c[0] = clamp01(a * c[0]);
    c[1] = clamp01(b * c[1]);
    c[2] = clamp01(cc * c[2]);
}

void fade(float c[3], float a, float b)
{
    for (int i = 0; i < 3; ++i)
        c[i] = a * c[i] + b;
}

void gamma(float c[3], float g)
{
    const float e = 1.0f / g;
    for (int i = 0; i < 3; ++i)
        c[i] = clamp01(std::pow(clamp01(c[i]), e));
}

void tone(float c[3], float sR, float sG, float sB, float hR, float hG, float hB)
{
    const float l = luma(c);
    const float s = (1.0f - l) * (1.0f - l);
    const float h = l * l;
    c[0] = clamp01(c[0] + sR * s + hR * h);
    c[1] = clamp01(c[1] + sG * s + hG * h);
    c[2] = clamp01(c[2] + sB * s + hB * h);
}

void grey(float c[3], float wR, float wG, float wB)
{
    const float v = clamp01(wR * c[0] + wG * c[1] + wB * c[2]);
    c[0] = c[1] = c[2] = v;
}

void ramp(float c[3], const float mid[3], const float white[3])
{
    const float l = std::min(luma(c), 1.0f);
    for (int i = 0; i < 3; ++i) {
        float x = 0.0f;
        if (l < 0.0f)
            x = 0.0f;
        else if (l < 0.5f)
            x = mid[i] * 2.0f * l;
        else
            x = mid[i] + (white[i] - mid[i]) * (2.0f * l - 1.0f);
        c[i] = clamp01(x);
    }
}

void overlay(float c[3], float k, float lref)
{
    for (int i = 0; i < 3; ++i) {
        const float x = c[i];
        const float o = x < 0.5f ? 2.0f * x * lref : 1.0f - 2.0f * (1.0f - x) * (1.0f - lref);
        c[i] = clamp01(x + k * (o - x));
    }
}

float hueWeight(const float c[3], float centre, float width)
{
    const float mx = std::max({c[0], c[1], c[2]});
    const float mn = std::min({c[0], c[1], c[2]});
    const float spread = mx - mn;
    if (spread < 0.00001f)
        return 0.0f;
    float h = 0.0f;
    if (c[0] == mx)
        h = 60.0f * std::fmod((c[1] - c[2]) / spread, 6.0f);
    else if (c[1] != mx)
        h = 60.0f * ((c[0] - c[1]) / spread + 4.0f);
    else
        h = 60.0f * ((c[2] - c[0]) / spread + 2.0f);
    if (h < 0.0f)
        h += 360.0f;
    float d = std::fabs(h - centre);
    d = std::min(d, 360.0f - d);
    return std::max(0.0f, 1.0f - d / width) * std::min(1.0f, 3.0f * spread);
}

float shoulder(float x, float knee)
{
    if (x <= knee)
        return x;
    return knee + (1.0f - knee) * (1.0f - std::exp(-(x - knee) / (1.0f - knee))) /
                      (1.0f - std::exp(-1.0f));
}

void lift(float c[3], float k)
{
    for (int i = 0; i < 3; ++i) {
        const float x = c[i];
        c[i] = clamp01(x + x * k * (1.0f - x) * (1.0f - x) * 4.0f);
    }
}

void palette(float c[3], const float (*stops)[3], int count)
{
    const float v = float(count - 1) * clamp01(luma(c));
    const int i = std::min(int(v), count - 2);
    const float f = v - float(i);
    for (int ch = 0; ch < 3; ++ch)
        c[ch] = stops[i][ch] + (stops[i + 1][ch] - stops[i][ch]) * f;
}

} // namespace LookSteps

namespace
{

using namespace LookSteps;

float clampUnit(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

float smoothPull(float x, float k)
{
    return x + k * ((3.0f - 2.0f * x) * x * x - x);
}

void setGrey(float c[3], float v)
{
    c[0] = c[1] = c[2] = v;
}

std::vector<Look> makeLooks()
{
    return {
        {"Film", "Teal & Orange",
         [](float c[3]) {
             tone(c, -0.10f, 0.02f, 0.10f, 0.09f, 0.02f, -0.09f);
             curve(c, 0.25f);
             sat(c, 1.1f);
         }},
        {"Film", "Warm Film",
         [](float c[3]) {
             warm(c, 0.6f);
             fade(c, 0.97f, 0.03f);
             curve(c, 0.2f);
             sat(c, 0.95f);
         }},
        {"Film", "Cool Film",
         [](float c[3]) {
             warm(c, -0.6f);
             tone(c, 0.0f, 0.01f, 0.04f, 0.0f, 0.0f, 0.0f);
             curve(c, 0.2f);
             sat(c, 0.9f);
         }},
        {"Film", "Bleach Bypass",
         [](float c[3]) {
             const float lin = luma(c);
             sat(c, 0.45f);
             overlay(c, 0.7f, lin);
             curve(c, 0.3f);
         }},
        {"Film", "Cross Process",
         [](float c[3]) {
             c[0] = clampUnit(smoothPull(c[0], 0.6f));
             c[1] = clampUnit(smoothPull(c[1], 0.3f));
             c[2] = clampUnit(0.72f * c[2] + 0.12f);
             sat(c, 1.15f);
         }},
        {"Film", "Faded Film",
         [](float c[3]) {
             fade(c, 0.87f, 0.08f);
             curve(c, 0.1f);
             sat(c, 0.8f);
         }},
        {"Film", "Vintage 70s",
         [](float c[3]) {
             warm(c, 0.5f);
             tone(c, 0.04f, -0.02f, 0.03f, 0.03f, 0.02f, -0.05f);
             fade(c, 0.91f, 0.06f);
             sat(c, 0.8f);
         }},
        {"Film", "Instant Print",
         [](float c[3]) {
             tone(c, 0.02f, -0.01f, 0.05f, 0.04f, 0.03f, -0.04f);
             fade(c, 0.89f, 0.07f);
             curve(c, 0.2f);
             sat(c, 0.85f);
         }},
        {"Film", "Cinema S-Curve",
         [](float c[3]) {
             curve(c, 0.35f);
             sat(c, 1.05f);
         }},
        {"Film", "Noir Contrast",
         [](float c[3]) {
             sat(c, 0.2f);
             curve(c, 0.6f);
         }},
        {"Mood", "Golden Hour",
         [](float c[3]) {
             warm(c, 1.0f);
             gain(c, 1.04f, 1.0f, 0.92f);
             curve(c, 0.15f);
             sat(c, 1.1f);
         }},
        {"Mood", "Blue Hour",
         [](float c[3]) {
             warm(c, -0.9f);
             tone(c, -0.02f, 0.0f, 0.06f, 0.0f, 0.0f, 0.0f);
             gamma(c, 0.95f);
             sat(c, 0.95f);
         }},
        {"Mood", "Day for Night",
         [](float c[3]) {
             gamma(c, 0.55f);
             sat(c, 0.4f);
             tone(c, -0.02f, 0.0f, 0.05f, -0.03f, 0.0f, 0.06f);
         }},
        {"Mood", "Moonlight",
         [](float c[3]) {
             sat(c, 0.25f);
             gain(c, 0.78f, 0.86f, 1.0f);
             curve(c, 0.2f);
         }},
        {"Mood", "Desert Heat",
         [](float c[3]) {
             warm(c, 0.8f);
             fade(c, 0.97f, 0.03f);
             sat(c, 0.9f);
         }},
        {"Mood", "Arctic",
         [](float c[3]) {
             warm(c, -0.7f);
             tone(c, 0.0f, 0.0f, 0.0f, -0.03f, 0.01f, 0.04f);
             gain(c, 1.04f, 1.05f, 1.06f);
             sat(c, 0.7f);
         }},
        {"Mood", "Forest Green",
         [](float c[3]) {
             gain(c, 0.97f, 1.06f, 0.98f);
             warm(c, -0.2f);
             sat(c, 1.05f);
         }},
        {"Mood", "Neon Night",
         [](float c[3]) {
             tone(c, 0.08f, -0.04f, 0.12f, -0.06f, 0.04f, 0.08f);
             curve(c, 0.3f);
             sat(c, 1.35f);
         }},
        {"Mood", "Cyber Green",
         [](float c[3]) {
             gain(c, 0.85f, 1.05f, 0.92f);
             tone(c, -0.03f, 0.04f, 0.03f, -0.02f, 0.05f, 0.0f);
             sat(c, 0.8f);
             curve(c, 0.35f);
         }},
        {"Mood", "Pastel",
         [](float c[3]) {
             gamma(c, 1.1f);
             fade(c, 0.9f, 0.1f);
             curve(c, -0.2f);
             sat(c, 0.65f);
         }},
        {"Mood", "Matte",
         [](float c[3]) {
             fade(c, 0.82f, 0.1f);
             curve(c, -0.1f);
         }},
        {"Mood", "Punchy",
         [](float c[3]) {
             curve(c, 0.45f);
             sat(c, 1.35f);
         }},
        {"Mood", "Soft Contrast",
         [](float c[3]) {
             curve(c, -0.3f);
             sat(c, 0.95f);
         }},
        {"Mood", "High Key",
         [](float c[3]) {
             gamma(c, 1.35f);
             fade(c, 0.97f, 0.03f);
             sat(c, 0.9f);
         }},
        {"Mood", "Low Key",
         [](float c[3]) {
             gamma(c, 0.7f);
             curve(c, 0.3f);
         }},
        {"Mood", "Muted Earth",
         [](float c[3]) {
             warm(c, 0.3f);
             gain(c, 1.0f, 0.99f, 0.95f);
             fade(c, 0.96f, 0.04f);
             sat(c, 0.6f);
         }},
        {"Mood", "Summer Vibrant",
         [](float c[3]) {
             warm(c, 0.3f);
             gamma(c, 1.05f);
             sat(c, 1.3f);
         }},
        {"Mood", "Autumn",
         [](float c[3]) {
             const float w = hueWeight(c, 100.0f, 60.0f);
             const float r = c[0], g = c[1], b = c[2];
             c[0] = clampUnit(r + 0.6f * w * (g - r));
             c[1] = clampUnit(g - 0.25f * w * (g - b));
             c[2] = clampUnit(b * (1.0f - 0.3f * w));
             warm(c, 0.4f);
             sat(c, 1.1f);
         }},
        {"Mood", "Winter Cold",
         [](float c[3]) {
             warm(c, -1.0f);
             tone(c, -0.01f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f);
             sat(c, 0.75f);
         }},
        {"Mood", "Spring Fresh",
         [](float c[3]) {
             warm(c, -0.1f);
             gain(c, 0.99f, 1.03f, 0.99f);
             gamma(c, 1.1f);
             sat(c, 1.15f);
         }},
        {"B&W", "B&W Neutral", [](float c[3]) { grey(c, 0.2126f, 0.7152f, 0.0722f); }},
        {"B&W", "B&W High Contrast",
         [](float c[3]) {
             grey(c, 0.2126f, 0.7152f, 0.0722f);
             curve(c, 0.7f);
         }},
        {"B&W", "B&W Soft",
         [](float c[3]) {
             grey(c, 0.2126f, 0.7152f, 0.0722f);
             fade(c, 0.88f, 0.06f);
             curve(c, -0.2f);
         }},
        {"B&W", "B&W Red Filter",
         [](float c[3]) {
             grey(c, 0.8f, 0.25f, -0.05f);
             curve(c, 0.2f);
         }},
        {"B&W", "B&W Green Filter", [](float c[3]) { grey(c, 0.15f, 0.9f, -0.05f); }},
        {"B&W", "B&W Blue Filter", [](float c[3]) { grey(c, 0.05f, 0.25f, 0.7f); }},
        {"B&W", "Sepia",
         [](float c[3]) {
             static const float mid[3] = {0.36f, 0.24f, 0.14f};
             static const float white[3] = {1.00f, 0.93f, 0.80f};
             ramp(c, mid, white);
         }},
        {"B&W", "Selenium",
         [](float c[3]) {
             static const float mid[3] = {0.26f, 0.22f, 0.27f};
             static const float white[3] = {0.97f, 0.95f, 0.93f};
             ramp(c, mid, white);
         }},
        {"B&W", "Cyanotype",
         [](float c[3]) {
             static const float mid[3] = {0.05f, 0.20f, 0.42f};
             static const float white[3] = {0.86f, 0.94f, 1.00f};
             ramp(c, mid, white);
         }},
        {"B&W", "Split Tone Teal / Gold",
         [](float c[3]) {
             const float l = luma(c);
             setGrey(c, clampUnit(smoothPull(l, 0.2f)));
             tone(c, -0.06f, 0.03f, 0.08f, 0.08f, 0.04f, -0.08f);
         }},
        {"Stage", "Warmer 1", [](float c[3]) { warm(c, 0.4f); }},
        {"Stage", "Warmer 2", [](float c[3]) { warm(c, 0.9f); }},
        {"Stage", "Cooler 1", [](float c[3]) { warm(c, -0.4f); }},
        {"Stage", "Cooler 2", [](float c[3]) { warm(c, -0.9f); }},
        {"Stage", "Highlight Roll-off",
         [](float c[3]) {
             for (int i = 0; i < 3; ++i)
                 c[i] = 0.97f * shoulder(c[i], 0.7f);
         }},
        {"Stage", "Shadow Lift", [](float c[3]) { lift(c, 0.12f); }},
        {"Stage", "Skin Warmth",
         [](float c[3]) {
             const float w = hueWeight(c, 25.0f, 30.0f);
             float t[3] = {c[0], c[1], c[2]};
             warm(t, 0.5f);
             sat(t, 1.15f);
             for (int i = 0; i < 3; ++i)
                 c[i] = c[i] + (t[i] - c[i]) * w;
         }},
        {"Effect", "Infrared",
         [](float c[3]) {
             const float r = c[0], g = c[1], b = c[2];
             c[0] = clampUnit(0.2f * r + 0.9f * g);
             c[1] = clampUnit(0.5f * r + 0.45f * g);
             c[2] = clampUnit(0.9f * b);
             curve(c, 0.3f);
         }},
        {"Effect", "Thermal",
         [](float c[3]) {
             static const float stops[7][3] = {{0.0f, 0.0f, 0.0f},  {0.1f, 0.0f, 0.45f},
                                               {0.65f, 0.0f, 0.6f}, {0.95f, 0.15f, 0.1f},
                                               {1.0f, 0.65f, 0.0f}, {1.0f, 0.95f, 0.4f},
                                               {1.0f, 1.0f, 1.0f}};
             palette(c, stops, 7);
         }},
        {"Effect", "Night Vision",
         [](float c[3]) {
             float v = std::pow(clampUnit(luma(c)), 1.0f / 1.4f);
             v = clampUnit(smoothPull(v, 0.4f));
             c[0] = 0.35f * v;
             c[1] = v;
             c[2] = 0.3f * v;
         }},
    };
}

} // namespace

const std::vector<Look> &looks()
{
    static const std::vector<Look> table = makeLooks();
    return table;
}

int builtinLookCount()
{
    return int(looks().size());
}

QString builtinLookGroup(int index)
{
    if (index < 0 || index >= builtinLookCount())
        return {};
    return QString::fromUtf8(looks()[size_t(index)].group);
}

QString builtinLookName(int index)
{
    if (index < 0 || index >= builtinLookCount())
        return {};
    return QString::fromUtf8(looks()[size_t(index)].name);
}

void applyBuiltinLook(int index, const float in[3], float out[3])
{
    if (index < 0 || index >= builtinLookCount()) {
        for (int i = 0; i < 3; ++i)
            out[i] = in[i];
        return;
    }
    float c[3] = {clampUnit(in[0]), clampUnit(in[1]), clampUnit(in[2])};
    looks()[size_t(index)].apply(c);
    for (int i = 0; i < 3; ++i)
        out[i] = clampUnit(c[i]);
}

QList<float> buildBuiltinLookTable(int index, int n)
{
    if (index < 0 || index >= builtinLookCount() || n < 2)
        return {};
    QList<float> table;
    table.reserve(qsizetype(n) * n * n * 4);
    const float step = 1.0f / float(n - 1);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const float in[3] = {float(r) * step, float(g) * step, float(b) * step};
                float out[3];
                applyBuiltinLook(index, in, out);
                table << out[0] << out[1] << out[2] << 1.0f;
            }
        }
    }
    return table;
}
