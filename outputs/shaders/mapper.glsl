#version 450 core
// Every draw of an output: slices, guides, overlays and patterns. The vertex stage passes its
// inputs through; the pixel stage applies the slice's colour correction, mask, opacity, edge
// blend and test sweep. Entries: "vs" and "ps".

layout(std140, binding = 0) uniform MapperBlock {
    vec4 uGain;    // gain r, g, b
    vec4 uLift;    // lift r, g, b; gamma
    vec4 uMisc;    // temperature, tint, opacity, solid-colour flag
    vec4 uBlendW;  // edge-blend widths left, top, right, bottom (fractions of the slice)
    vec4 uBlendP;  // blend on, black lift level, black lift power, guide flag
    vec4 uBlendC;  // guide colour r, g, b
    vec4 uSweep;   // sweep mode, phase, width; premultiplied output
    vec4 uHueSat;  // hue in degrees, saturation
    vec4 uLevels;  // input black, input white, output black, output white
};

#ifdef ZM_VERTEX
layout(location = 0) in vec4 inPos;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec2 inSuv;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vUv;
layout(location = 1) out vec2 vSuv;

void vs()
{
    gl_Position = inPos;
    vUv = inUv;
    vSuv = inSuv;
}
#endif

#ifdef ZM_PIXEL
layout(binding = 0) uniform sampler2D tex;
layout(binding = 1) uniform sampler2D maskTex;
layout(binding = 2) uniform sampler2D blendLut;
layout(location = 0) in vec2 vUv;
layout(location = 1) in vec2 vSuv;
layout(location = 0) out vec4 outColor;

vec3 zmCcLevelsIn(vec3 c, float inB, float inW)
{
    return clamp((c - inB) / max(0.0001, inW - inB), 0.0, 1.0);
}

vec3 zmCcHueSat(vec3 c, float hue, float sat)
{
    if (abs(hue) > 0.0001) {
        const float a = radians(hue);
        const float s = sin(a);
        const float k = cos(a);
        const vec3 r0 = vec3(0.213 + 0.787 * k - 0.213 * s, 0.715 - 0.715 * k - 0.715 * s,
                             0.072 - 0.072 * k + 0.928 * s);
        const vec3 r1 = vec3(0.213 - 0.213 * k + 0.143 * s, 0.715 + 0.285 * k + 0.140 * s,
                             0.072 - 0.072 * k - 0.283 * s);
        const vec3 r2 = vec3(0.213 - 0.213 * k - 0.787 * s, 0.715 - 0.715 * k + 0.715 * s,
                             0.072 + 0.928 * k + 0.072 * s);
        c = vec3(dot(r0, c), dot(r1, c), dot(r2, c));
    }
    const float l = dot(clamp(c, 0.0, 1.0), vec3(0.2126, 0.7152, 0.0722));
    return mix(vec3(l), c, sat);
}

vec3 zmCcLevelsOut(vec3 c, float outB, float outW)
{
    return outB + clamp(c, 0.0, 1.0) * (outW - outB);
}

vec3 zmCcApply(vec3 c)
{
    c = zmCcLevelsIn(c, uLevels.x, uLevels.y);
    c.r *= 1.0 + 0.3 * uMisc.x;
    c.b *= 1.0 - 0.3 * uMisc.x;
    c.g *= 1.0 - 0.3 * uMisc.y;
    c = clamp(c * uGain.rgb + uLift.rgb, 0.0, 1.0);
    c = zmCcHueSat(c, uHueSat.x, uHueSat.y);
    c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / max(0.01, uLift.w)));
    return zmCcLevelsOut(c, uLevels.z, uLevels.w);
}

float blendEdge(float t, float w)
{
    return w <= 0.0 ? 1.0 : clamp(t / w, 0.0, 1.0);
}

vec3 edgeBlend(vec3 rgb, vec2 suv)
{
    const float t = min(min(blendEdge(suv.x, uBlendW.x), blendEdge(1.0 - suv.x, uBlendW.z)),
                        min(blendEdge(suv.y, uBlendW.y), blendEdge(1.0 - suv.y, uBlendW.w)));
    rgb *= textureLod(blendLut, vec2(t, 0.5), 0.0).rgb;
    if (uBlendP.y > 0.0)
        rgb = max(rgb, vec3(uBlendP.y * pow(t, max(0.01, uBlendP.z))));
    if (uBlendP.w > 0.5 && t > 0.985 && t < 0.999)
        rgb = uBlendC.rgb;
    return rgb;
}

// Halves round away from zero, as the mode number is meant.
int nearestInt(float x)
{
    return int(sign(x) * floor(abs(x) + 0.5));
}

float sweepAmount(vec2 suv, vec4 sweep)
{
    const int mode = nearestInt(sweep.x);
    if (mode <= 0)
        return 0.0;
    const float phase = sweep.y;
    float d;
    if (mode == 1) {
        d = abs(suv.x - phase);
    } else if (mode == 2) {
        d = abs(suv.y - phase);
    } else if (mode == 3) {
        const vec2 p = suv - 0.5;
        const float a = (atan(p.y, p.x) + 3.14159265) / 6.28318531;
        d = abs(fract(a - phase + 0.5) - 0.5);
    } else {
        const float r = length(suv - vec2(0.5)) / 0.7071;
        d = abs(r - phase);
    }
    return clamp(1.0 - d / max(sweep.z, 0.005), 0.0, 1.0);
}

void ps()
{
    const float mask = texture(maskTex, vSuv).a;
    if (uMisc.w > 0.5) {
        outColor = vec4(uLift.rgb, uMisc.z * mask);
        return;
    }
    if (vUv.x < 0.0 || vUv.x > 1.0 || vUv.y < 0.0 || vUv.y > 1.0) {
        outColor = vec4(0.0);
        return;
    }
    const vec4 c = texture(tex, vUv);
    vec3 rgb = zmCcApply(c.rgb);
    if (uBlendP.x > 0.5)
        rgb = edgeBlend(rgb, vSuv);
    rgb += sweepAmount(vSuv, uSweep) * 0.85;
    const float outA = c.a * uMisc.z * mask;
    outColor = uSweep.w > 0.5 ? vec4(rgb * outA, outA) : vec4(rgb, outA);
}
#endif
