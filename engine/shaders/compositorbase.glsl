#version 450 core
// Every compositor draw: one quad of four vertices made from the vertex id, placed by the base
// block. Offscreen pictures hold straight alpha.

layout(std140, binding = 0) uniform BaseBlock {
    vec4 uRect;      // x0, y0, x1, y1 in normalised device coordinates, y up
    vec4 uParams;    // opacity, YCoCg flag, texture-alpha flag, aspect
    vec4 uRot;       // cos, -sin, pivot x, pivot y
    vec4 uUV;        // left, top, right, bottom texture coordinates
    vec4 uFea;       // feather widths left, top, right, bottom
    vec4 uWarp;      // x > 0.5: corners from uV
    vec4 uV[4];      // top-left, top-right, bottom-left, bottom-right (x, y, 0, w)
};

#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vUv;

void vsmain()
{
    const int id = gl_VertexID;
    const bool right = (id & 1) != 0;
    const bool bottom = (id & 2) != 0;
    vUv = vec2(right ? uUV.z : uUV.x, bottom ? uUV.w : uUV.y);
    if (uWarp.x > 0.5) {
        gl_Position = uV[id];
        return;
    }
    vec2 p = vec2(right ? uRect.z : uRect.x, bottom ? uRect.w : uRect.y);
    const float aspect = max(uParams.w, 1e-6);
    vec2 d = p - uRot.zw;
    d.x *= aspect;
    vec2 t = vec2(d.x * uRot.x - d.y * uRot.y, d.x * uRot.y + d.y * uRot.x);
    t.x /= aspect;
    gl_Position = vec4(uRot.zw + t, 0.0, 1.0);
}
#endif

#ifdef ZM_PIXEL
layout(binding = 0) uniform sampler2D tex0;
layout(std140, binding = 2) uniform TintBlock {
    vec4 uTint;
    vec4 uTintMode;
};
layout(std140, binding = 3) uniform LayerCcBlock {
    vec4 lcG;
    vec4 lcB;
    vec4 lcT;
    vec4 lcL;
    vec4 lcOn;
};
layout(std140, binding = 1) uniform FxBlock {
    vec4 ccG;
    vec4 ccB;
    vec4 ccT;
    vec4 ccL;
};
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;

const vec3 lumaWeights = vec3(0.2126, 0.7152, 0.0722);

float featherFactor(vec2 uv)
{
    float a = 1.0;
    const float dist[4] = float[](uv.x - uUV.x, uv.y - uUV.y, uUV.z - uv.x, uUV.w - uv.y);
    for (int i = 0; i < 4; ++i) {
        if (uFea[i] > 0.0001) {
            const float t = clamp(dist[i] / uFea[i], 0.0, 1.0);
            a *= t * t * (3.0 - 2.0 * t);
        }
    }
    return a;
}

// Defined in colourcorrect.glsl, which follows this text: the effect pass uses the same one.
vec3 colourCorrect(vec3 c, vec4 g, vec4 b, vec4 t, vec4 lv);

vec4 layerSample(out float alpha)
{
    const vec4 s = texture(tex0, vUv);
    alpha = uParams.x * featherFactor(vUv);
    if (uParams.y > 0.5) {
        const float y = s.a;
        const float scale = s.b * 255.0 / 8.0 + 1.0;
        const float co = (s.r - 128.0 / 255.0) / scale;
        const float cg = (s.g - 128.0 / 255.0) / scale;
        return vec4(y + co - cg, y + cg, y - co - cg, 1.0);
    }
    if (uParams.z > 0.5)
        alpha *= s.a;
    return vec4(s.rgb, 1.0);
}

// The layer colour correction has entries of its own: a software rasteriser runs a branch on a
// uniform for every pixel whether it is taken or not, and the correction's cost would be paid by
// every quad.
void psmain()
{
    float alpha;
    vec3 c = layerSample(alpha).rgb;
    if (uTintMode.x > 0.5)
        c = uTintMode.x < 1.5 ? uTint.rgb * dot(c, lumaWeights) : uTint.rgb;
    outColor = vec4(c, alpha);
}

void psmainPM()
{
    float alpha;
    vec3 c = layerSample(alpha).rgb;
    outColor = vec4(c * alpha, alpha);
}

void psmainCc()
{
    float alpha;
    vec3 c = layerSample(alpha).rgb;
    if (uTintMode.x > 0.5)
        c = uTintMode.x < 1.5 ? uTint.rgb * dot(c, lumaWeights) : uTint.rgb;
    if (lcOn.x > 0.5)
        c = colourCorrect(c, lcG, lcB, lcT, lcL);
    outColor = vec4(c, alpha);
}

void psmainCcPM()
{
    float alpha;
    vec3 c = layerSample(alpha).rgb;
    if (lcOn.x > 0.5)
        c = colourCorrect(c, lcG, lcB, lcT, lcL);
    outColor = vec4(c * alpha, alpha);
}

void psUyvy()
{
    const ivec2 size = textureSize(tex0, 0);
    const int px = min(int(floor(vUv.x * 2.0 * float(size.x))), 2 * size.x - 1);
    const int py = min(int(floor(vUv.y * float(size.y))), size.y - 1);
    const vec4 s = texelFetch(tex0, ivec2(px / 2, py), 0);
    const float y = (px & 1) == 0 ? s.g : s.a;
    const float u = s.r * 255.0 - 128.0;
    const float v = s.b * 255.0 - 128.0;
    const float c = 1.164 * (y * 255.0 - 16.0);
    const vec3 rgb = vec3(c + 1.793 * v, c - 0.213 * u - 0.533 * v, c + 2.112 * u) / 255.0;
    outColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}

void psInCc()
{
    const vec4 s = texture(tex0, vUv);
    outColor = vec4(colourCorrect(s.rgb, ccG, ccB, ccT, ccL), s.a);
}
#endif
