// Modes that draw pictures of their own. `c` and `a` are the source colour and alpha at `uv`.
// True when `mode` is one of them; `result` is then the pass's output.

// Octave loops take their count from op values; a count far past what 8 bits can show would
// only stall the GPU.
const int fxpMaxOctaves = 16;

float fbm2(vec2 p)
{
    float sum = 0.0;
    float amp = 0.5;
    for (int i = 0; i < 4; ++i) {
        sum += amp * vnoise(p);
        amp *= 0.5;
        p *= 2.02;
    }
    return sum;
}

float hash11(float x)
{
    x = fract(x * 0.1031);
    x = x * (x + 33.33);
    x = x * (x + x);
    return fract(x);
}

float vn1(float x)
{
    const float i = floor(x);
    const float f = fract(x);
    return mix(hash11(i), hash11(i + 1.0), f * f * (3.0 - 2.0 * f));
}

vec3 fireRamp(float x)
{
    x = saturate(x);
    vec3 col = vec3(0.0);
    col = mix(col, vec3(0.75, 0.06, 0.0), smoothstep(0.0, 0.28, x));
    col = mix(col, vec3(1.0, 0.36, 0.0), smoothstep(0.28, 0.52, x));
    col = mix(col, vec3(1.0, 0.82, 0.16), smoothstep(0.52, 0.78, x));
    col = mix(col, vec3(1.0, 1.0, 0.9), smoothstep(0.78, 1.0, x));
    return col;
}

float genNoise(vec2 uv, float scale, float t, int oct, float seed)
{
    if (oct <= 0)
        return 0.0;
    vec2 p = uv * max(scale, 0.01) + vec2(seed * 13.17, seed * 7.31) + t;
    float sum = 0.0;
    float total = 0.0;
    float amp = 0.5;
    const int n = min(oct, fxpMaxOctaves);
    for (int i = 0; i < n; ++i) {
        sum += amp * vnoise(p);
        total += amp;
        amp *= 0.5;
        p *= 2.02;
    }
    return sum / total;
}

vec4 genOut(vec3 col, float m, vec3 bg, float bgA, vec3 src, float srcA, float over, float op)
{
    const vec3 x = mix(bg, col, saturate(m));
    const float a = max(bgA, saturate(m));
    if (over > 0.5)
        return vec4(mix(src, x, a * op), max(srcA, a * op));
    return vec4(x, a * op);
}

float audSpec(float b)
{
    return texelFetch(audTex, ivec2(int(clamp(b, 0.0, 63.0)), 0), 0).r;
}

float audWave(float x)
{
    return texelFetch(audTex, ivec2(int(clamp(x, 0.0, 511.0)), 1), 0).r;
}

// Slice entries are fxK[0..15]; a polygon group is the entries [first, end).
float seSegDist(vec2 q, int first, int end)
{
    const float aspect = fxB.w;
    float best = 1e30;
    for (int s = first; s < end; ++s) {
        const vec4 seg = fxK[s];
        const vec2 lo = vec2(min(seg.x, seg.z) * aspect, min(seg.y, seg.w));
        const vec2 hi = vec2(max(seg.x, seg.z) * aspect, max(seg.y, seg.w));
        best = min(best, length(max(max(lo - q, q - hi), 0.0)));
    }
    return best;
}

vec4 audioMeter(vec2 uv, float style, float sens, float thick, vec3 colour, vec3 bg, float bgA,
                float bars, float mirror)
{
    float m = 0.0;
    if (style < 0.5) {
        const float x = floor(uv.x * 511.0);
        const float v0 = audWave(x) * sens;
        const float v1 = audWave(x + 1.0) * sens;
        const float y = (0.5 - uv.y) * 2.0;
        const float d = max(max(min(v0, v1) - y, y - max(v0, v1)), 0.0);
        m = 1.0 - smoothstep(0.0, max(thick, 0.002), d);
    } else if (style < 1.5) {
        float sum = 0.0;
        for (int b = 0; b < 64; b += 4)
            sum += audSpec(float(b));
        const float level = saturate(sum / 16.0 * sens);
        const vec2 p = vec2((uv.x - 0.5) * fxB.w, uv.y - 0.86);
        const float r = length(p);
        const float angle = r > 0.0 ? atan(-p.y, p.x) : 0.0;
        const float needleAngle = radians(135.0 - 90.0 * level);
        float needle = 0.0;
        if (r >= 0.05 && r <= 0.62)
            needle =
                1.0 - smoothstep(0.0, max(thick, 0.004), abs(angle - needleAngle) * max(r, 0.05));
        float arc = 0.0;
        if (angle >= radians(45.0) && angle <= radians(135.0))
            arc = 1.0 - smoothstep(0.0, 0.006, abs(r - 0.62));
        m = saturate(needle + 0.5 * arc);
    } else {
        const float n = max(bars, 2.0);
        const float bar = floor(uv.x * n);
        const float f = fract(uv.x * n);
        if (f >= 0.07 && f <= 0.93) {
            const float h = saturate(audSpec(floor(bar / n * 64.0)) * sens);
            const bool inside = mirror > 0.5 ? abs(uv.y - 0.5) <= h / 2.0 : uv.y >= 1.0 - h;
            m = inside ? 1.0 : 0.0;
        }
    }
    return vec4(mix(bg, colour, m), max(bgA, m));
}

// Pattern generators 42..46 on the aspect-corrected coordinate g.
vec4 fxpGenerator(int mode, vec2 uv, vec3 c, float a)
{
    const float aspect = fxB.w;
    const float time = fxB.z;
    const vec2 g = vec2((uv.x - 0.5) * aspect + 0.5, uv.y);
    const vec2 gc = vec2((fxF.x - 0.5) * aspect + 0.5, fxF.y);
    const vec3 colA = fxD.rgb;
    const vec3 colB = fxE.rgb;
    const float over = fxF.z;
    const float a1 = fxA.y;
    const float a2 = fxA.z;
    const float a3 = fxA.w;

    if (mode == FX_OP_GNOISE || mode == FX_OP_CHECKER) {
        vec3 x;
        if (mode == FX_OP_GNOISE) {
            const int oct = int(min(max(fxF.x, 1.0), float(fxpMaxOctaves)));
            const float contrast = 1.0 + 4.0 * fxD.w;
            const float t = time * a2;
            vec3 n = vec3(saturate((genNoise(g, a1, t, oct, fxF.y) - 0.5) * contrast + 0.5));
            if (fxF.w > 0.5) {
                n.g =
                    saturate((genNoise(g, a1, t + 11.3, oct, fxF.y + 3.7) - 0.5) * contrast + 0.5);
                n.b =
                    saturate((genNoise(g, a1, t + 23.9, oct, fxF.y + 8.1) - 0.5) * contrast + 0.5);
            }
            x = mix(colB, colA, n);
        } else {
            const vec2 q = (g + vec2(fxD.w, fxE.w)) / max(a1, 0.002);
            x = fract((floor(q.x) + floor(q.y)) * 0.5) * 2.0 < 0.5 ? colA : colB;
        }
        return over > 0.5 ? vec4(mix(c, x, a3), a) : vec4(x, a3);
    }

    float m = 0.0;
    if (mode == FX_OP_GRID) {
        const vec2 cell = max(vec2(a1, fxD.w), vec2(0.002));
        const float th = max(a2, 0.0005);
        const vec2 f = abs(fract(g / cell) - 0.5) * cell;
        const float line = 1.0 - smoothstep(th / 2.0, th, min(f.x, f.y));
        const vec2 subCell = cell / max(fxF.x, 1.0);
        const vec2 fs = abs(fract(g / subCell) - 0.5) * subCell;
        const float subLine = (1.0 - smoothstep(th / 4.0, th / 2.0, min(fs.x, fs.y))) * 0.45;
        m = max(line, subLine);
    } else if (mode == FX_OP_RADIO_WAVES) {
        const float r = length(g - gc);
        const float w = abs(fract(r / max(a1, 0.005) - time * a2) - 0.5) * 2.0;
        m = (1.0 - smoothstep(0.0, max(fxD.w, 0.02), w)) * exp(-r * max(fxF.w, 0.0) * 4.0);
    } else {
        const vec2 d = g - gc;
        const float r = length(d);
        const float angle = (r > 0.0 ? atan(d.y, d.x) : 0.0) + radians(fxG.x);
        const float k = abs(fract(angle / 6.2831853 * max(a1, 2.0)) - 0.5) * 2.0;
        const float ray = 1.0 - smoothstep(0.0, max(fxG.y, 0.01), k);
        m = ray * saturate(1.0 - r / max(a2, 0.01)) * exp(-r * max(fxG.z, 0.0) * 3.0);
    }
    return genOut(colA, m, colB, fxE.w, c, a, over, a3);
}

// Nested outlines travelling inside the slice rectangles or polygons toward a vanishing point.
vec4 fxpSliceEcho(vec2 uv, vec3 c, float a)
{
    const float aspect = fxB.w;
    const float px = fxB.y;
    const int count = int(clamp(roundHalfUp(fxJ.x), 0.0, 16.0));
    const int lines = int(clamp(roundHalfUp(fxD.w), 1.0, 32.0));
    const int colours = int(clamp(roundHalfUp(fxF.w), 1.0, 3.0));
    const float thickness = max(fxE.w, 0.0);
    const float corner = saturate(fxG.x);
    const float twist = fxG.y;
    const float depth = saturate(fxG.z);
    const float speed = fxG.w;
    const float anchor = fxH.x;
    const vec2 offset = fxH.yz;
    const float innerSoft = saturate(fxH.w);
    const float glow = max(fxI.x, 0.0);
    const float backdropOpacity = saturate(fxI.y);
    const float backdropSize = max(fxI.z, 0.001);
    const bool videoFill = fxI.w > 0.5;
    const float over = fxJ.y;
    // Masks beyond the exact float integers have no meaning; clamping keeps the conversion defined.
    const int sliceMask = int(clamp(roundHalfUp(fxJ.z), -16777216.0, 16777216.0));
    const int polygonMask = int(clamp(roundHalfUp(fxJ.w), -16777216.0, 16777216.0));
    const vec4 layerRect = fxK[16];
    const bool moving = abs(speed) > 1e-5;
    const float phase = moving ? fract(fxB.z * speed) : 0.0;
    const vec2 P = vec2(uv.x * aspect, uv.y);

    const float w = max(thickness / 2.0, px / 2.0);
    const float gw = max(3.0 * w, px);
    const float cutOff = max(w + 1.5 * px, glow > 1.0 / 8192.0 ? gw * log(glow * 8192.0) : 0.0);

    vec3 colour = vec3(0.0);
    float alpha = 0.0;
    float backdrop = 0.0;

    for (int s = 0; s < count; ++s) {
        int end = s + 1;
        if (sliceMask != 0) {
            if ((sliceMask & (1 << s)) == 0)
                continue;
            while (end < count && (sliceMask & (1 << end)) == 0)
                ++end;
        }
        const bool polygon = (polygonMask & (1 << s)) != 0;
        vec4 box;
        float polyDist = 0.0;
        if (polygon) {
            box = vec4(1e30, 1e30, -1e30, -1e30);
            int crossings = 0;
            for (int e = s; e < end; ++e) {
                const vec4 seg = fxK[e];
                box.xy = min(box.xy, min(seg.xy, seg.zw));
                box.zw = max(box.zw, max(seg.xy, seg.zw));
                if (abs(seg.x - seg.z) <= 1e-7 && seg.x > uv.x && uv.y >= min(seg.y, seg.w) &&
                    uv.y < max(seg.y, seg.w))
                    ++crossings;
            }
            if ((crossings & 1) == 0)
                continue;
            polyDist = seSegDist(P, s, end);
        } else {
            box = fxK[s];
            if (uv.x < box.x || uv.x > box.z || uv.y < box.y || uv.y > box.w)
                continue;
        }

        const vec2 C = vec2((box.x + box.z) * 0.5 * aspect, (box.y + box.w) * 0.5);
        const vec2 Hs = max(vec2((box.z - box.x) * 0.5 * aspect, (box.w - box.y) * 0.5), vec2(px));
        const vec2 V = mix(C, vec2(0.5 * aspect, 0.5), anchor) + offset * vec2(aspect, 1.0);
        const vec2 place = (uv - box.xy) / max(box.zw - box.xy, vec2(1e-6));
        const vec3 fill =
            textureLod(tex, layerRect.xy + place * (layerRect.zw - layerRect.xy), 0.0).rgb;
        const float innerDepth = polygon ? polyDist / max(min(Hs.x, Hs.y), px)
                                         : 1.0 - max(abs(P.x - C.x) / Hs.x, abs(P.y - C.y) / Hs.y);
        backdrop = max(backdrop, backdropOpacity * smoothstep(0.0, backdropSize, innerDepth));

        float prevDist = polyDist;
        vec2 prevQ = P;
        for (int k = 0; k < lines; ++k) {
            const float f = (float(k) + phase) / float(lines);
            const float scale = 1.0 - depth * f;
            const vec2 Ck = V + (C - V) * scale;
            const vec2 halfSize = Hs * scale;
            const float turn = twist * f * 6.2831853;
            const float ct = cos(turn);
            const float st = sin(turn);
            const vec2 d0 = P - Ck;
            const vec2 q = vec2(d0.x * ct + d0.y * st, -d0.x * st + d0.y * ct);
            float dist;
            if (polygon) {
                const vec2 Q = C + q / max(scale, 1e-4);
                if ((prevDist - length(Q - prevQ)) * scale > cutOff)
                    continue;
                prevDist = seSegDist(Q, s, end);
                prevQ = Q;
                dist = prevDist * scale;
            } else {
                const float radius = corner * min(halfSize.x, halfSize.y);
                const vec2 e = abs(q) - halfSize + radius;
                dist = length(max(e, 0.0)) + min(max(e.x, e.y), 0.0) - radius;
            }
            if (abs(dist) > cutOff)
                continue;
            const float m = 1.0 - smoothstep(w, w + 1.5 * px, abs(dist));
            float la = saturate(m + glow * exp(-abs(dist) / gw)) * mix(1.0, 1.0 - f, innerSoft);
            if (moving) {
                if (k == 0)
                    la *= phase;
                if (k == lines - 1)
                    la *= 1.0 - phase;
            }
            vec3 lineColour;
            if (videoFill)
                lineColour = fill;
            else if (colours == 1)
                lineColour = fxD.rgb;
            else if (colours == 2)
                lineColour = mix(fxD.rgb, fxE.rgb, f);
            else
                lineColour =
                    f < 0.5 ? mix(fxD.rgb, fxE.rgb, 2.0 * f) : mix(fxE.rgb, fxF.rgb, 2.0 * f - 1.0);
            colour = colour * (1.0 - la) + lineColour * la;
            alpha = alpha + la * (1.0 - alpha);
        }
    }

    const float total = alpha + backdrop * (1.0 - alpha);
    const vec3 outColour = total > 1e-5 ? colour / total : vec3(0.0);
    const float a3 = fxA.w;
    if (over > 0.5)
        return vec4(mix(c, outColour, total * a3), max(a, total * a3));
    return vec4(outColour, total * a3);
}

vec4 fxpFire(vec2 uv, vec3 c, float a)
{
    const vec3 key = fxD.rgb;
    const float speed = fxD.w;
    const float time = fxB.z;
    const float a3 = fxA.w;
    const float tol = fxA.y * 0.9 + 0.03;
    const float height = 0.04 + fxA.z * 0.6;
    const int n = int(clamp(roundHalfUp((fxE.x > 0.0 ? fxE.x : 1.0) * 12.0), 1.0, 12.0));
    float flame = 0.0;
    for (int k = 1; k <= n; ++k) {
        const float f = float(k) / float(n);
        const float h = f * height;
        const float sway =
            (fbm2(vec2(uv.x * 6.0, (uv.y + h) * 3.5 - time * speed * 2.2)) - 0.5) * h * 3.0;
        const vec2 at = vec2(uv.x + sway, uv.y + h);
        if (at.x < 0.0 || at.x > 1.0 || at.y > 1.0)
            continue;
        const vec3 s = textureLod(tex, at, 0.0).rgb;
        const float m = 1.0 - smoothstep(tol / 2.0, tol, distance(s, key));
        const float flicker =
            0.55 + 0.9 * fbm2(vec2(uv.x * 9.0 + sway * 5.0, (uv.y + h) * 7.0 - time * speed * 3.3));
        flame += m * flicker * (1.0 - f);
    }
    flame = flame / (float(n) * 0.5) * a3 * 2.0;
    flame = max(flame, (1.0 - smoothstep(tol / 2.0, tol, distance(c, key))) * a3);
    const float i = saturate(flame);
    const vec3 fc = fireRamp(i);
    const vec3 lit = mix(c, 1.0 - (1.0 - c) * (1.0 - fc * i), saturate(1.4 * i)) + fc * i * i * 0.5;
    return vec4(saturate(lit), a);
}

vec4 fxpStarfield(vec2 uv, vec3 c, float a)
{
    const vec2 texel = fxB.xy;
    const vec2 ctr = fxC.xy;
    const vec2 p = (uv - ctr) / max(texel, vec2(1e-6));
    const float g = max(fxA.y, 1.0);
    const float cell = 19.8 * g;
    const float jitter = min(fxA.w / 100.0, 1.0) * 0.42;
    const float radius = max(fxA.z, 0.0) / 100.0 * g * 0.5;
    const float travel = fxB.z * fxD.y * 0.5 + fxD.z / 360.0;
    const vec3 light = normalize(vec3(-0.45, -0.55, 0.7));
    vec3 acc = vec3(0.0);
    float sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        const float fk = float(k);
        const float d = fract(0.125 * fk + hash21(vec2(fk, 3.7)) * 0.06 - travel);
        const float z = mix(0.25, 1.0, d);
        const vec2 O = vec2(37.7 * fk, 91.3 * fk);
        const vec2 w = p * z + O;
        const vec2 ci = floor(w / cell);
        vec3 h3 = fract(vec3(ci.x, ci.y, ci.x + 17.3 * fk) * vec3(0.1031, 0.1030, 0.0973));
        h3 += dot(h3, h3.yzx + 33.33);
        const vec2 h = fract((h3.xx + h3.yz) * h3.zy) - 0.5;
        const vec2 s = (ci + 0.5 + 2.0 * jitter * h) * cell;
        const vec2 v = (w - s) / z;
        const float rs = radius / z;
        const float cover = saturate(rs + 0.5 - length(v));
        if (cover <= 0.0)
            continue;
        const vec2 at = ctr + (s - O) * texel;
        vec4 colour = vec4(0.0);
        if (all(greaterThanEqual(at, vec2(0.0))) && all(lessThanEqual(at, vec2(1.0))))
            colour = textureLod(tex, at, 0.0);
        float m = cover * saturate(2.0 * rs) * colour.a * (1.0 - smoothstep(0.85, 1.0, d)) *
                  smoothstep(0.0, 0.03, d);
        if (fxD.x > 0.0) {
            const vec2 q = v / max(rs, 0.001);
            const vec3 normal = vec3(q, sqrt(saturate(1.0 - dot(q, q))));
            m *= mix(1.0, saturate(dot(normal, light) * 1.3), fxD.x);
        }
        acc += colour.rgb * m;
        sum += m;
    }
    const vec4 stars = vec4(sum > 1e-5 ? saturate(acc / sum) : vec3(0.0), saturate(sum));
    return mix(stars, vec4(c, a), saturate(fxD.w));
}

vec4 fxpAurora(vec2 uv, vec3 c, float a)
{
    const float scale = max(fxG.z, 0.05);
    const float t = fxB.z * fxD.w;
    const float x = uv.x * fxB.w / scale;
    const float height = max(fxA.z, 0.02);
    vec3 acc = vec3(0.0);
    float sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        const float fk = float(k);
        const float xs = x * (1.0 + 0.6 * fk) + 13.7 * fk;
        const float wave = (vn1(0.7 * xs + t * (0.12 + 0.05 * fk)) - 0.5) * 2.0 +
                           vn1(1.9 * xs - 0.21 * t + 3.1 * fk) - 0.5;
        const float base = fxE.w - 0.05 * fk + wave * fxG.x * 0.12;
        const float h = height * (0.75 + 0.3 * fk);
        const float up = (base - uv.y) / h;
        const float profile = exp(-38.0 * max(uv.y - base, 0.0)) * exp(-1.9 * max(up, 0.0)) *
                              (1.0 - smoothstep(1.3, 1.8, up));
        const float rays =
            0.6 * vn1(42.0 * xs + 0.6 * t + 7.0 * fk) + 0.4 * vn1(13.0 * xs - 0.3 * t + 3.0 * fk);
        const float ray = mix(1.0, 0.15 + 0.85 * 1.6 * rays * rays, saturate(fxG.y));
        const float e =
            profile * ray * (0.55 + 0.45 * vn1(3.3 * xs + 0.35 * t + 2.0 * fk)) * (1.0 - 0.25 * fk);
        acc += mix(fxD.rgb, fxE.rgb, saturate(1.5 * up)) * e * (1.0 + 0.6 * saturate(up));
        sum += e;
    }
    const float strength = max(fxA.y, 0.0);
    sum *= strength;
    const vec3 colour = sum > 1e-5 ? saturate(acc * strength / sum) : fxD.rgb;
    return genOut(colour, 1.0 - exp(-1.6 * sum), fxF.rgb, fxF.w, c, a, fxG.w, saturate(fxA.w));
}

vec4 fxpClouds(vec2 uv, vec3 c, float a)
{
    const float aspect = fxB.w;
    const float time = fxB.z;
    const float a1 = fxA.y;
    const float a2 = fxA.z;
    const float horizon = fxH.y;
    const vec3 sunColour = vec3(1.0, 0.94, 0.84);
    const float above = saturate((horizon - uv.y) / max(0.001, horizon));
    vec3 sky = mix(fxE.rgb, fxD.rgb, pow(above, 0.65));
    const float r = length((uv - fxG.xy) * vec2(aspect, 1.0));
    const float size = max(0.004, fxD.w);
    sky += sunColour * (2.5 * exp(-r * r / (size * size * 0.05)) + 0.18 * exp(-2.2 * r / size)) *
           fxH.x;
    const float hy = max(0.015, horizon - uv.y);
    const vec2 p = vec2((uv.x - 0.5) * aspect / hy, 1.0 / hy) * max(0.05, fxF.w) +
                   vec2(time * a2 * 0.5 + fxG.z, time * a2 * 0.12);
    const vec2 pw = p + vec2(fbm2(p), fbm2(p + 5.2)) * fxG.w * 2.0;
    const float d1 = fbm2(pw);
    const float cover = smoothstep(1.0 - a1, 1.32 - a1, d1);
    const float d2 = fbm2(pw + normalize(fxG.xy - uv + 0.0001) * 0.42);
    const float lit = saturate((d1 - d2) * 2.6 + 0.5);
    const vec3 cloud = mix(fxF.rgb * 0.42, fxF.rgb, lit) + sunColour * lit * lit * lit * 0.4;
    const vec3 result =
        uv.y > horizon ? fxE.rgb * 0.75 : mix(sky, cloud, cover * fxE.w * saturate(7.0 * hy));
    return vec4(saturate(mix(c, result, fxA.w)), a);
}

vec4 fxpOcean(vec2 uv, vec3 c, float a)
{
    const float aspect = fxB.w;
    const float a1 = fxA.y;
    const float horizon = fxG.z;
    vec3 result;
    if (uv.y <= horizon) {
        const float ab = saturate((horizon - uv.y) / max(0.001, horizon));
        const float r = length((uv - fxG.xy) * vec2(aspect, 1.0));
        result = mix(fxE.rgb, fxE.rgb * 0.55 + 0.12, pow(ab, 0.7)) +
                 fxF.rgb * exp(-r * r / 0.0022) * 1.6;
    } else {
        const float depth = (uv.y - horizon) / max(0.001, 1.0 - horizon);
        const float dist = 1.0 / max(0.006, depth);
        const vec2 w = vec2((uv.x - 0.5) * aspect * dist, dist) * max(0.02, fxE.w);
        const float t = fxB.z * fxA.z;
        float height = 0.0;
        vec2 gradient = vec2(0.0);
        float amp = 1.0;
        for (int k = 0; k < 5; ++k) {
            const float fk = float(k);
            const float f = 1.0 + 0.85 * fk;
            const vec2 dir = vec2(cos(2.13 * fk + fxD.w), sin(1.71 * fk + fxD.w));
            const float phase = dot(w, dir) * f + t * (1.0 + 0.27 * fk);
            height += sin(phase) * amp;
            gradient += dir * cos(phase) * f * amp;
            amp *= 0.63;
        }
        height += (fbm2(0.9 * w + 0.12 * t) - 0.5) * fxH.z;
        const vec3 normal = normalize(vec3(-gradient.x * a1 * 0.07, 1.0, -gradient.y * a1 * 0.07));
        const float fresnel = pow(max(1.0 - saturate(0.85 * depth + 0.12), 0.0), 4.0 * fxH.x + 1.0);
        result = mix(fxD.rgb, fxE.rgb, saturate(fresnel));
        const float specular =
            pow(saturate(1.0 - length((fxG.xy - uv) * vec2(aspect, 1.0) + normal.xz * 0.3) * 1.5),
                14.0);
        result += fxF.rgb * specular * fxF.w * 3.0;
        const float foam = smoothstep(0.58, 0.96, height) * fxH.y;
        result = mix(result, vec3(1.0), saturate(foam * depth * 2.2));
    }
    return vec4(saturate(mix(c, result, fxA.w)), a);
}

bool fxProcedural(int mode, vec2 uv, vec3 c, float a, out vec4 result)
{
    result = vec4(c, a);
    switch (mode) {
    case FX_OP_AUDIO_METER: {
        const vec4 meter =
            audioMeter(uv, fxF.x, fxA.y, fxD.w, fxD.rgb, fxE.rgb, fxE.w, fxF.y, fxF.w);
        const float k = meter.a * fxA.w;
        result = fxF.z > 0.5 ? vec4(mix(c, meter.rgb, k), max(a, k)) : vec4(meter.rgb, k);
        return true;
    }
    case FX_OP_GNOISE:
    case FX_OP_CHECKER:
    case FX_OP_GRID:
    case FX_OP_RADIO_WAVES:
    case FX_OP_STARBURST:
        result = fxpGenerator(mode, uv, c, a);
        return true;
    case FX_OP_SLICE_ECHO:
        result = fxpSliceEcho(uv, c, a);
        return true;
    case FX_OP_FIRE:
        result = fxpFire(uv, c, a);
        return true;
    case FX_OP_STAR_FIELD:
        result = fxpStarfield(uv, c, a);
        return true;
    case FX_OP_AURORA:
        result = fxpAurora(uv, c, a);
        return true;
    case FX_OP_CLOUDS:
        result = fxpClouds(uv, c, a);
        return true;
    case FX_OP_OCEAN:
        result = fxpOcean(uv, c, a);
        return true;
    default:
        return false;
    }
}
