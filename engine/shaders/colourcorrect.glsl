// The layer colour correction: levels in, gains and lifts, temperature and tint, hue turn,
// saturation, gamma and levels out. Shared by the layer draw and the effect pass, so the
// in-shader correction and the effect op give the same picture.
vec3 colourCorrect(vec3 c, vec4 g, vec4 b, vec4 t, vec4 lv)
{
    c = clamp((c - lv.x) / max(0.0001, lv.y - lv.x), 0.0, 1.0);
    c.r *= 1.0 + b.w * 0.3;
    c.b *= 1.0 - b.w * 0.3;
    c.g *= 1.0 - t.x * 0.3;
    c = clamp(c * g.xyz + vec3(g.w, b.x, b.y), 0.0, 1.0);
    if (abs(t.y) > 0.0001) {
        const float h = radians(t.y);
        const float k = cos(h);
        const float s = sin(h);
        const mat3 m = transpose(mat3(
            0.213 + k * 0.787 - s * 0.213, 0.715 - k * 0.715 - s * 0.715, 0.072 - k * 0.072 + s * 0.928,
            0.213 - k * 0.213 + s * 0.143, 0.715 + k * 0.285 + s * 0.140, 0.072 - k * 0.072 - s * 0.283,
            0.213 - k * 0.213 - s * 0.787, 0.715 - k * 0.715 + s * 0.715, 0.072 + k * 0.928 + s * 0.072));
        c = m * c;
    }
    const float l = dot(clamp(c, 0.0, 1.0), vec3(0.2126, 0.7152, 0.0722));
    c = mix(vec3(l), c, t.z);
    c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / max(0.01, b.z)));
    return lv.z + clamp(c, 0.0, 1.0) * (lv.w - lv.z);
}
