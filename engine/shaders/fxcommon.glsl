#version 450 core
// The effect pass: declarations and helpers every effect mode shares. The psFx text is this
// file, then fxopcodes.glsl (the FX_OP_* modes, written by the build from the effect op code
// table), colourcorrect.glsl, fxprocedural.glsl and fxmodes.glsl (effectShaderText()).

layout(std140, binding = 0) uniform BaseBlock {
    vec4 uRect;
    vec4 uParams;
    vec4 uRot;
    vec4 uUV;
    vec4 uFea;
    vec4 uWarp;
    vec4 uV[4];
};

// The FX block: fxA = (mode, a1, a2, a3), fxB = (1 / width, 1 / height, time, aspect),
// fxC = centre (xy), fxD..fxJ = cols[0..27], fxK = cols[28..95].
layout(std140, binding = 1) uniform FxBlock {
    vec4 fxA;
    vec4 fxB;
    vec4 fxC;
    vec4 fxD;
    vec4 fxE;
    vec4 fxF;
    vec4 fxG;
    vec4 fxH;
    vec4 fxI;
    vec4 fxJ;
    vec4 fxK[17];
};

layout(binding = 0) uniform sampler2D tex;
layout(binding = 1) uniform sampler3D lutTex;
layout(binding = 2) uniform sampler2D audTex;  // 512 x 2: spectrum bands, wave samples
layout(binding = 3) uniform sampler2D histTex; // matte, history frame or referenced layer
layout(binding = 4) uniform sampler2D ringTex; // an older history frame

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

const vec3 fxLumaWeights = vec3(0.2126, 0.7152, 0.0722);

float luma(vec3 c)
{
    return dot(c, fxLumaWeights);
}

float saturate(float x)
{
    return clamp(x, 0.0, 1.0);
}

vec2 saturate(vec2 x)
{
    return clamp(x, 0.0, 1.0);
}

vec3 saturate(vec3 x)
{
    return clamp(x, 0.0, 1.0);
}

vec4 saturate(vec4 x)
{
    return clamp(x, 0.0, 1.0);
}

// HLSL's round-half-up as the looks define it.
float roundHalfUp(float x)
{
    return floor(x + 0.5);
}

float hash21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p = p + dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float vnoise(vec2 p)
{
    const vec2 i = floor(p);
    const vec2 f = fract(p);
    const vec2 w = f * f * (3.0 - 2.0 * f);
    const float a = hash21(i);
    const float b = hash21(i + vec2(1.0, 0.0));
    const float c = hash21(i + vec2(0.0, 1.0));
    const float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

// smoothstep with HLSL's results where GLSL leaves them undefined: equal edges give a step,
// swapped edges a falling ramp.
float fxSmooth(float e0, float e1, float x)
{
    const float span = e1 - e0;
    if (span == 0.0)
        return x > e0 ? 1.0 : 0.0;
    const float t = saturate((x - e0) / span);
    return t * t * (3.0 - 2.0 * t);
}

// Fractal value noise of up to 10 octaves; a fractional octave count fades the last one in.
float tnoise(vec2 q, float oct)
{
    float sum = 0.0;
    float norm = 0.0;
    float amp = 0.5;
    for (int k = 0; k < 10; ++k) {
        const float weight = saturate(oct - float(k));
        if (weight <= 0.0)
            break;
        sum += amp * weight * vnoise(q);
        norm += amp * weight;
        q = q * 2.02 + 17.3;
        amp *= 0.5;
    }
    return norm > 0.0 ? sum / norm : 0.5;
}

vec3 rgb2hsv(vec3 c)
{
    const vec4 k = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    const vec4 p = mix(vec4(c.bg, k.wz), vec4(c.gb, k.xy), step(c.b, c.g));
    const vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    const float d = q.x - min(q.w, q.y);
    const float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsv2rgb(vec3 c)
{
    const vec4 k = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    const vec3 p = abs(fract(c.xxx + k.xyz) * 6.0 - k.www);
    return c.z * mix(k.xxx, clamp(p - k.xxx, 0.0, 1.0), c.y);
}

// Distance of two hues (0..1) around the circle: 0..0.5.
float hueDistance(float a, float b)
{
    const float d = abs(a - b);
    return min(d, 1.0 - d);
}

// One channel of a sample: 0 red, 1 green, 2 blue, 3 alpha, 4 luma, 5 hue, 6 lightness,
// 7 saturation, 8 one, 10 one half, anything else zero.
float channel(vec4 m, int ch, bool premultiplied)
{
    const vec3 x = premultiplied ? m.rgb * m.a : m.rgb;
    const float hi = max(x.r, max(x.g, x.b));
    const float lo = min(x.r, min(x.g, x.b));
    const float lightness = (hi + lo) * 0.5;
    switch (ch) {
    case 0:
        return x.r;
    case 1:
        return x.g;
    case 2:
        return x.b;
    case 3:
        return m.a;
    case 4:
        return luma(x);
    case 5:
        return rgb2hsv(x).x;
    case 6:
        return lightness;
    case 7:
        return (hi - lo) / max(1e-5, 1.0 - abs(2.0 * lightness - 1.0));
    case 8:
        return 1.0;
    case 10:
        return 0.5;
    default:
        return 0.0;
    }
}

// Coverage of a signed distance: a soft ramp of width w, or hard at 0.
float edgeKeep(float d, float w)
{
    return w > 0.0 ? fxSmooth(0.0, w, d) : step(0.0, d);
}

// What drives one card of the card dance: 0 the source's luma, 1 a linear ramp at `angle`
// degrees, 2 a radial ramp, 3 value noise, else the fixed level.
float cardCtrl(vec2 p, int m, float angle, float scale, float t, float level)
{
    switch (m) {
    case 0:
        return luma(textureLod(tex, p, 0.0).rgb);
    case 1: {
        const float r = radians(angle);
        return saturate(dot(p - 0.5, vec2(cos(r), sin(r))) + 0.5);
    }
    case 2:
        return saturate(1.0 - 2.0 * length(p - 0.5));
    case 3:
        return vnoise(p * max(scale, 0.01) + t);
    default:
        return saturate(level);
    }
}

// d turned by `angle` radians.
vec2 turnBy(vec2 d, float angle)
{
    const float c = cos(angle);
    const float s = sin(angle);
    return vec2(d.x * c - d.y * s, d.x * s + d.y * c);
}

