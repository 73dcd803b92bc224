// psFx: one pass of the effect whose mode is round(fxA.x); psBlur: one direction of the
// separable blur of the blur and glow ops. Every picture holds straight alpha.

const float fxPi = 3.14159265358979;

vec4 fxmSample(vec2 p)
{
    return textureLod(tex, p, 0.0);
}

bool fxmInUnit(vec2 p)
{
    return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0)));
}

bool fxmOdd(float i)
{
    return mod(abs(i), 2.0) >= 0.5;
}

// Step 1: where the pass samples its source. `clip` goes to 0 where nothing is to be shown.
vec2 fxmDistort(int mode, vec2 uv, vec4 hist, inout float clip)
{
    const float a1 = fxA.y;
    const float a2 = fxA.z;
    const float a3 = fxA.w;
    const vec2 texel = fxB.xy;
    const float time = fxB.z;
    const float aspect = fxB.w;
    const vec2 ctr = fxC.xy;
    switch (mode) {
    case FX_OP_PIXELATE: {
        const vec2 cell = max(texel * a1, texel);
        return (floor(uv / cell) + 0.5) * cell;
    }
    case FX_OP_WAVE:
        uv.x += sin(uv.y * a2 + time * a3 * 6.2831) * a1;
        uv.y += cos(uv.x * a2 + time * a3 * 6.2831) * a1;
        return uv;
    case FX_OP_TWIRL: {
        vec2 d = uv - ctr;
        d.x *= aspect;
        const float r = length(d);
        if (r < a2) {
            const float k = (a2 - r) / a2;
            d = turnBy(d, a1 * k * k);
        }
        d.x /= aspect;
        return ctr + d;
    }
    case FX_OP_RAND_ZOOM:
        return fxD.xy + (uv - 0.5) * vec2(a1, a2);
    case FX_OP_MIRROR: {
        if (a1 < 0.5) {
            const vec2 n = vec2(cos(a2), sin(a2));
            vec2 d = uv - fxD.xy;
            d.x *= aspect;
            const float side = dot(d, n);
            if (side > 0.0)
                d -= 2.0 * side * n;
            d.x /= aspect;
            return fxD.xy + d;
        }
        const int f = int(roundHalfUp(a3));
        const vec2 d = abs(uv - fxD.xy);
        return vec2((f & 1) != 0 ? fxD.x + d.x : fxD.x - d.x,
                    (f & 2) != 0 ? fxD.y + d.y : fxD.y - d.y);
    }
    case FX_OP_MOTION_TILE: {
        vec2 q = (uv - fxD.xy) / vec2(a1, a2) + 0.5;
        if (fxE.y > 0.5) {
            if (fxmOdd(floor(q.y)))
                q.x += a3;
        } else if (fxmOdd(floor(q.x))) {
            q.y += a3;
        }
        const vec2 i = floor(q);
        vec2 f = q - i;
        if (fxE.x > 0.5 && fxmOdd(i.x))
            f.x = 1.0 - f.x;
        if (fxE.z > 0.5 && fxmOdd(i.y))
            f.y = 1.0 - f.y;
        if (any(greaterThan(abs(uv - 0.5), fxD.zw * 0.5)))
            clip = 0.0;
        return f;
    }
    case FX_OP_TURBULENT: {
        int type = int(roundHalfUp(a3));
        const vec2 px = max(texel, vec2(1e-6));
        vec2 q = (uv / px - fxD.zw / px) / max(a2, 1.0);
        float oct = fxD.x;
        if (type >= 3 && type <= 5) {
            q *= 0.7;
            oct = max(1.0, oct - 1.0);
            type -= 3;
        }
        q += vec2(cos(fxD.y), sin(fxD.y)) * 1.7 + fxE.x * vec2(13.1, 7.7);
        vec2 d;
        if (type == 1 || type == 2) {
            const vec2 g = vec2(tnoise(q + vec2(0.35, 0.0), oct) - tnoise(q - vec2(0.35, 0.0), oct),
                                tnoise(q + vec2(0.0, 0.35), oct) - tnoise(q - vec2(0.0, 0.35), oct))
                           / 0.7;
            d = (type == 1 ? -g : vec2(-g.y, g.x)) * a1;
        } else if (type == 8) {
            const float n = (tnoise(q, oct) - 0.5) * 2.0;
            d = vec2(n) * a1;
        } else {
            d = vec2(tnoise(q, oct) - 0.5, tnoise(q + 31.7, oct) - 0.5) * 2.0 * a1;
            if (type == 6)
                d.x = 0.0;
            if (type == 7)
                d.y = 0.0;
        }
        const int pin = int(roundHalfUp(fxE.y));
        const float ex = min(uv.x, 1.0 - uv.x);
        const float ey = min(uv.y, 1.0 - uv.y);
        if (pin == 1)
            d *= smoothstep(0.0, 0.08, min(ex, ey));
        else if (pin == 2)
            d *= smoothstep(0.0, 0.08, ey);
        else if (pin == 3)
            d *= smoothstep(0.0, 0.08, ex);
        return uv + d * texel;
    }
    case FX_OP_DISP_MAP: {
        const vec4 m = hist;
        const int f = int(roundHalfUp(a2));
        const float cvf = floor((a1 + 0.5) / 16.0);
        const int cv = int(cvf);
        const int ch = int(roundHalfUp(a1) - cvf * 16.0);
        const float vh = ch == 9 ? 0.5 : mix(0.5, saturate(channel(m, ch, false)), m.a);
        const float vv = cv == 9 ? 0.5 : mix(0.5, saturate(channel(m, cv, false)), m.a);
        uv += vec2((2.0 * vh - 1.0) * fxD.x, (2.0 * vv - 1.0) * fxD.y) * texel;
        if ((f & 32) != 0)
            uv = fract(uv);
        else if (!fxmInUnit(uv))
            clip = 0.0;
        return uv;
    }
    default:
        return uv;
    }
}

// The echo's blend of the current picture with a history frame (premultiplied inside).
vec4 fxmEcho(vec3 c, float alpha, vec4 e)
{
    const float a1 = fxA.y;
    const int o = int(roundHalfUp(fxA.z));
    vec3 p = c * alpha;
    float a = alpha;
    if (fxA.w < 0.5) {
        if (o != 6) {
            p *= a1;
            a *= a1;
        }
    } else {
        vec3 ep = e.rgb * e.a;
        float ea = e.a;
        if (o == 6) {
            p = mix(p, ep, fxC.z);
            a = mix(a, ea, fxC.z);
        } else {
            ep *= a1;
            ea *= a1;
            if (o == 0) {
                p += ep;
                a += ea;
            } else if (o == 1) {
                p = max(p, ep);
                a = max(a, ea);
            } else if (o == 2) {
                p = min(p, ep);
                a = min(a, ea);
            } else if (o == 3) {
                p = 1.0 - (1.0 - p) * (1.0 - ep);
                a = 1.0 - (1.0 - a) * (1.0 - ea);
            } else if (o == 4) {
                p = ep + p * (1.0 - ea);
                a = ea + a * (1.0 - ea);
            } else {
                p = p + ep * (1.0 - a);
                a = a + ea * (1.0 - a);
            }
        }
    }
    a = saturate(a);
    p = saturate(p);
    return vec4(a > 1e-5 ? saturate(p / a) : vec3(0.0), a);
}

vec4 fxmCardDance(vec3 c, float alpha, vec2 uv)
{
    const float a3 = fxA.w;
    const vec2 cells = max(fxH.xy, vec2(1.0));
    const vec2 id = floor(uv * cells);
    vec2 local = fract(uv * cells) - 0.5;
    const vec2 centre = (id + 0.5) / cells;
    const float k = cardCtrl(centre, int(roundHalfUp(fxD.x)), fxD.y, fxD.z, fxB.z * fxD.w, fxH.z)
                    - 0.5;
    const float z = k * fxE.z;
    const float scale = max(1.0 + k * fxF.x + z, 0.02);
    local = turnBy(local, radians(k * fxE.w)) / scale;
    const float gap = saturate(fxF.y) * 0.5;
    const bool over = fxF.z > 0.5;
    if (abs(local.x) > 0.5 - gap || abs(local.y) > 0.5 - gap)
        return over ? vec4(mix(c, fxG.rgb, fxG.w * a3), alpha) : vec4(fxG.rgb, fxG.w * a3);
    const vec4 s = fxmSample(centre + local / cells - k * fxE.xy / cells);
    const float shade = saturate(1.0 - max(-z, 0.0) * 1.2);
    const vec3 x = s.rgb * shade;
    return over ? vec4(mix(c, x, s.a * a3), max(alpha, s.a * a3)) : vec4(x, s.a * a3);
}

// Step 3: modes that replace the pass's output outright.
bool fxmReturning(int mode, vec2 uv, vec3 c, float alpha, vec4 hist, out vec4 result)
{
    const float a1 = fxA.y;
    const float a2 = fxA.z;
    const float a3 = fxA.w;
    const vec2 texel = fxB.xy;
    result = vec4(c, alpha);
    switch (mode) {
    case FX_OP_TRACK_MATTE: {
        const vec4 m = hist;
        const int k = int(roundHalfUp(a1));
        float cov = k >= 2 ? luma(saturate(m.rgb)) * m.a : m.a;
        if (k == 1 || k == 3)
            cov = 1.0 - cov;
        result = vec4(c * cov, alpha * cov);
        return true;
    }
    case FX_OP_TIME_DISPLACE: {
        const vec4 m = hist;
        const float lum = mix(0.5, luma(saturate(m.rgb)), m.a);
        const float off = a2 * (2.0 * lum - 1.0);
        const float level = off >= 0.0 ? 0.0 : roundHalfUp(-off * a3);
        if (abs(level - a1) < 0.5)
            result = textureLod(ringTex, uv, 0.0);
        return true;
    }
    case FX_OP_VENETIAN: {
        const vec2 p = uv / max(texel, vec2(1e-6));
        const float d = dot(p, vec2(cos(a2), sin(a2)));
        const float w = max(a3, 1.0);
        const float f = (d / w - floor(d / w)) * w;
        const float edge = a1 * w;
        float keep = a1 >= 1.0 ? 0.0
                               : (fxD.x > 0.0 ? fxSmooth(edge - fxD.x / 2.0, edge + fxD.x / 2.0, f)
                                              : step(edge, f));
        if (a1 <= 0.0)
            keep = 1.0;
        result = vec4(c, alpha * keep);
        return true;
    }
    case FX_OP_PERSON_MATTE: {
        const vec2 r = (uv - fxD.xy) / max(fxD.zw - fxD.xy, vec2(1e-6));
        float m = 0.0;
        if (fxF.z > 0.5 && fxmInUnit(r)) {
            const vec2 dd = r * fxE.xy - fxE.zw;
            const float co = cos(fxF.y);
            const float si = sin(fxF.y);
            const vec2 q = vec2(dd.x * co + dd.y * si, -dd.x * si + dd.y * co) / max(fxF.x, 0.001)
                           + 0.5;
            if (fxmInUnit(q))
                m = textureLod(histTex, q, 0.0).r;
        }
        float v = fxSmooth(fxF.w - fxG.x, fxF.w + fxG.x + 0.0001, m);
        if (fxG.y > 0.5)
            v = 1.0 - v;
        result = fxG.z > 0.5 ? vec4(v, v, v, alpha) : vec4(c, alpha * v);
        return true;
    }
    case FX_OP_POSTERIZE_TIME:
        result = hist;
        return true;
    case FX_OP_SET_MATTE: {
        const vec4 m = hist;
        const int f = int(roundHalfUp(a2));
        float v = saturate(channel(m, int(roundHalfUp(a1)), (f & 4) != 0));
        if ((f & 1) != 0)
            v = 1.0 - v;
        result = vec4(c, (f & 2) != 0 ? alpha * v : v);
        return true;
    }
    case FX_OP_ECHO:
        result = fxmEcho(c, alpha, hist);
        return true;
    case FX_OP_TRAILS: {
        if (a3 > 0.5)
            return true;
        const vec4 v = hist;
        const float f = saturate(a1);
        float a;
        vec3 p;
        if (a2 > 0.5) {
            a = max(alpha, v.a * f);
            p = max(c * alpha, v.rgb * v.a * f);
        } else {
            a = mix(alpha, v.a, f);
            p = mix(c * alpha, v.rgb * v.a, f);
        }
        result = vec4(p / max(a, 0.0001), a);
        return true;
    }
    case FX_OP_GRAD_RAMP: {
        const float aspect = fxB.w;
        const vec2 p0 = vec2(fxD.w, fxE.w);
        const vec2 d = fxF.xy - p0;
        float g;
        if (a1 > 0.5) {
            g = saturate(length((uv - p0) * vec2(aspect, 1.0))
                         / max(length(d * vec2(aspect, 1.0)), 1e-4));
        } else {
            g = saturate(dot(uv - p0, d) / max(dot(d, d), 1e-6));
        }
        if (a2 > 0.001)
            g = saturate(g + (hash21(floor(uv / max(texel, vec2(1e-6)))) - 0.5) * a2 * 0.25);
        const vec3 x = mix(fxD.rgb, fxE.rgb, g);
        result = fxF.z > 0.5 ? vec4(mix(c, x, a3), alpha) : vec4(x, a3);
        return true;
    }
    case FX_OP_CARD_DANCE:
        result = fxmCardDance(c, alpha, uv);
        return true;
    default:
        return false;
    }
}

// The layer's box coordinates of uv for mask and crop: uv turned back about the pivot, then
// placed in the layer's box (0..1).
vec2 fxmLayerBox(vec2 uv, bool turnBack)
{
    vec2 q = uv;
    if (turnBack) {
        const vec2 d = vec2((uv.x - fxH.x) * fxF.w, uv.y - fxH.y);
        q = vec2(fxH.x + (d.x * fxF.z + d.y * fxF.y) / max(fxF.w, 0.0001),
                 fxH.y - d.x * fxF.y + d.y * fxF.z);
    }
    return (q - fxG.xy) / max(fxG.zw - fxG.xy, vec2(0.0001));
}

float fxmMaskKeep(vec2 uv)
{
    const vec2 n = fxmLayerBox(uv, true);
    const vec2 l = max(fxG.zw - fxG.xy, vec2(0.0001)) / max(fxB.xy, vec2(1e-6));
    const vec2 p = (n - fxD.xy) * l;
    const vec2 halfSize = max(fxD.zw * l * 0.5, vec2(0.5));
    float sd;
    if (fxE.z > 0.5) {
        sd = (length(p / halfSize) - 1.0) * min(halfSize.x, halfSize.y);
    } else {
        const vec2 q = abs(p) - halfSize;
        sd = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0);
    }
    sd -= fxE.y;
    float cover = fxE.x > 0.0 ? 1.0 - fxSmooth(-fxE.x / 2.0, fxE.x / 2.0, sd) : step(sd, 0.0);
    if (fxA.z > 0.5)
        cover = 1.0 - cover;
    return cover * saturate(fxA.y);
}

float fxmCropKeep(vec2 uv)
{
    const vec2 n = fxmLayerBox(uv, fxF.x < 0.5);
    return edgeKeep((n.x - fxD.x) + tan(fxE.x) * (n.y - 0.5), fxI.x)
           * edgeKeep((n.y - fxD.y) + tan(fxE.y) * (n.x - 0.5), fxI.y)
           * edgeKeep(((1.0 - fxD.z) - n.x) + tan(fxE.z) * (n.y - 0.5), fxI.z)
           * edgeKeep(((1.0 - fxD.w) - n.y) + tan(fxE.w) * (n.x - 0.5), fxI.w);
}

vec3 fxmStrobe(vec3 c, vec2 uv, inout float alpha)
{
    float k = saturate(fxA.y);
    if (fxJ.y > 0.5) {
        const int count = min(int(roundHalfUp(fxJ.x)), 16);
        bool inside = false;
        for (int i = 0; i < count; ++i) {
            const vec4 r = fxK[i];
            if (uv.x >= r.x && uv.x < r.z && uv.y >= r.y && uv.y < r.w)
                inside = true;
        }
        if (!inside)
            k = 0.0;
    }
    if (fxA.w > 0.5) {
        alpha *= 1.0 - k;
        return c;
    }
    const vec3 f = fxD.rgb;
    vec3 x;
    switch (int(roundHalfUp(fxA.z))) {
    case 1:
        x = c + f;
        break;
    case 2:
        x = c - f;
        break;
    case 3:
        x = c * f;
        break;
    case 4:
        x = 1.0 - (1.0 - c) * (1.0 - f);
        break;
    case 5:
        x = abs(c - f);
        break;
    case 6:
        x = max(c, f);
        break;
    case 7:
        x = min(c, f);
        break;
    default:
        x = f;
        break;
    }
    return mix(c, saturate(x), k);
}


// A software rasteriser runs the texture reads of every branch, taken or not, so modes that
// read the source the same way share their reads: a 3 x 3 neighbourhood, one read per colour
// channel, one read at a computed place, or one loop of reads.
bool fxmShared(int mode, vec2 uv, vec3 c, float alpha, out vec4 result)
{
    const float a1 = fxA.y;
    const float a2 = fxA.z;
    const float a3 = fxA.w;
    const vec2 texel = fxB.xy;
    const float time = fxB.z;
    const float aspect = fxB.w;
    const vec2 ctr = fxC.xy;
    result = vec4(c, alpha);

    if (mode == FX_OP_SHARPEN || mode == FX_OP_EDGE) {
        vec3 n[9];
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i)
                n[j * 3 + i] = fxmSample(uv + vec2(i - 1, j - 1) * texel).rgb;
        }
        vec3 x;
        if (mode == FX_OP_SHARPEN) {
            const vec3 s = n[1] + n[3] + n[5] + n[7];
            x = c + a1 * (c - s / 4.0);
        } else {
            float l[9];
            for (int i = 0; i < 9; ++i)
                l[i] = luma(n[i]);
            const float gx = (l[2] + 2.0 * l[5] + l[8]) - (l[0] + 2.0 * l[3] + l[6]);
            const float gy = (l[6] + 2.0 * l[7] + l[8]) - (l[0] + 2.0 * l[1] + l[2]);
            const float e = saturate(sqrt(gx * gx + gy * gy));
            x = mix(c, vec3(e), saturate(a1));
        }
        result = vec4(saturate(x), alpha);
        return true;
    }

    // A read per colour channel.
    if (mode == FX_OP_RGB_SHIFT || mode == FX_OP_BAD_TV || mode == FX_OP_LENS) {
        vec2 pr = uv;
        vec2 pg = uv;
        vec2 pb = uv;
        float block = 0.0;
        vec2 q = uv;
        if (mode == FX_OP_RGB_SHIFT) {
            const vec2 o = vec2(cos(a2), sin(a2)) * texel * a1;
            pr = uv + o;
            pb = uv - o;
        } else if (mode == FX_OP_BAD_TV) {
            const float row = vnoise(vec2(uv.y * 220.0, time * 9.0)) - 0.5;
            const float band = floor(uv.y * 24.0);
            block = step(0.985 - a1 * 0.06, hash21(vec2(band, floor(time * 12.0))));
            const float shift = (row * 0.02 + block * (hash21(vec2(band, time)) - 0.5) * 0.12) * a1;
            const float x = saturate(uv.x + shift);
            const float split = a2 * 0.012 * (1.0 + 3.0 * block);
            pr = vec2(x + split, uv.y);
            pg = vec2(x, uv.y);
            pb = vec2(x - split, uv.y);
        } else {
            vec2 p = uv - 0.5;
            p.x *= aspect;
            const float r2 = dot(p, p);
            q = p * (1.0 + a1 * r2 + 0.35 * a1 * a1 * r2 * r2);
            q.x /= aspect;
            q += 0.5;
            pr = saturate(mix(uv, q, 1.0 + a2 * 0.02));
            pg = saturate(q);
            pb = saturate(mix(uv, q, 1.0 - a2 * 0.02));
        }
        vec3 s = vec3(fxmSample(pr).r, fxmSample(pg).g, fxmSample(pb).b);
        if (mode == FX_OP_RGB_SHIFT) {
            result = vec4(saturate(vec3(s.r, c.g, s.b)), alpha);
        } else if (mode == FX_OP_BAD_TV) {
            s = s * (0.82 + 0.18 * sin(uv.y * 900.0)) + (hash21(uv * 700.0 + time) - 0.5) * a3 * 0.35;
            result = vec4(saturate(mix(c, s, saturate(1.5 * a1))), alpha);
        } else {
            const float inside = fxmInUnit(q) ? 1.0 : 0.0;
            result = vec4(s * inside, a3 > 0.5 ? alpha * inside : alpha);
        }
        return true;
    }

    // One read at a computed place.
    if (mode == FX_OP_KALEIDO || mode == FX_OP_HALFTONE || mode == FX_OP_POLAR) {
        vec2 place;
        vec2 g = vec2(0.0);
        float size = 1.0;
        if (mode == FX_OP_KALEIDO) {
            vec2 p = uv - ctr;
            p.x *= aspect;
            const float segment = 2.0 * fxPi / max(2.0, a1);
            float angle = atan(p.y, p.x) + a3;
            angle = abs(fract(angle / segment) * segment - segment / 2.0);
            vec2 s = vec2(cos(angle), sin(angle)) * length(p);
            s.x /= aspect;
            s += ctr;
            place = abs(mod(abs(s), 2.0) - 1.0);
        } else if (mode == FX_OP_HALFTONE) {
            size = max(2.0, a1);
            g = uv / (texel * size);
            place = (floor(g) + 0.5) * texel * size;
        } else {
            vec2 p = uv - 0.5;
            p.x *= aspect;
            vec2 s;
            if (a3 > 0.5)
                s = vec2((atan(p.y, p.x) + fxPi) / (2.0 * fxPi), saturate(1.0 - 2.0 * length(p) + a1));
            else
                s = vec2(fract(uv.x + a1), saturate(uv.y));
            place = saturate(s);
        }
        const vec3 s = fxmSample(place).rgb;
        if (mode == FX_OP_HALFTONE) {
            const float l = luma(s);
            const float dots = 1.0 - fxSmooth(l - 0.15, l + 0.15, length(fract(g) - 0.5) * 2.0);
            const vec3 x = dots * (a3 > 0.5 ? s : vec3(1.0));
            result = vec4(mix(c, x, a2), alpha);
        } else {
            result = vec4(mix(c, s, a2), alpha);
        }
        return true;
    }

    // One loop of reads.
    if (mode == FX_OP_RADIAL || mode == FX_OP_STREAK || mode == FX_OP_GOD_RAYS) {
        const float detail = mode == FX_OP_RADIAL ? fxD.x : (mode == FX_OP_STREAK ? fxD.w : fxD.x);
        const float scale = mode == FX_OP_RADIAL ? 8.0 : (mode == FX_OP_STREAK ? 12.0 : 24.0);
        const float lowest = mode == FX_OP_STREAK ? 1.0 : 2.0;
        const int n = int(clamp(roundHalfUp((detail > 0.0 ? detail : 1.0) * scale), lowest, scale));
        const int count = mode == FX_OP_STREAK ? 2 * n + 1 : n;
        const float decay = pow(0.94, 24.0 / float(n));
        const vec2 stride = (uv - ctr) / float(n) * a2;
        vec4 sum = vec4(0.0);
        float weights = 0.0;
        float running = 1.0;
        vec2 marched = uv;
        for (int i = 0; i < count; ++i) {
            vec2 place;
            float w = 1.0;
            if (mode == FX_OP_RADIAL) {
                place = uv + (ctr - uv) * (float(i) / float(n - 1)) * a1;
            } else if (mode == FX_OP_STREAK) {
                const int k = i - n;
                w = 1.0 - float(abs(k)) / float(n + 1);
                place = vec2(saturate(uv.x + float(k) * (12.0 / float(n)) * texel.x * a2), uv.y);
            } else {
                marched -= stride;
                place = marched;
                w = running;
                running *= decay;
            }
            const vec4 s = fxmSample(place);
            const float bright =
                mode == FX_OP_RADIAL ? 1.0 : max(0.0, luma(s.rgb) - a1) / max(0.001, 1.0 - a1);
            sum += (mode == FX_OP_RADIAL ? s : vec4(s.rgb * bright, 0.0)) * w;
            weights += w;
        }
        if (mode == FX_OP_RADIAL)
            result = sum / float(n);
        else if (mode == FX_OP_STREAK)
            result = vec4(saturate(c + sum.rgb / max(0.001, weights) * fxD.rgb * a3), alpha);
        else
            result = vec4(saturate(c + sum.rgb / float(n) * a3 * 3.0), alpha);
        return true;
    }
    return false;
}

// Step 4: colour modes. True when the mode returns `result` itself; otherwise `c` and `alpha`
// hold the changed picture.
bool fxmColour(int mode, vec2 uv, inout vec3 c, inout float alpha, out vec4 result)
{
    const float a1 = fxA.y;
    const float a2 = fxA.z;
    const float a3 = fxA.w;
    const float time = fxB.z;
    const float aspect = fxB.w;
    result = vec4(0.0);
    switch (mode) {
    case FX_OP_BRIGHT_CONTRAST:
        c *= 1.0 + a1;
        c = (c - 0.5) * (1.0 + a2) + 0.5;
        return false;
    case FX_OP_HUE_SAT:
        if (abs(a1) > 0.0009) {
            vec3 hsv = rgb2hsv(saturate(c));
            hsv.x += a1;
            c = hsv2rgb(hsv);
        }
        c = mix(vec3(luma(saturate(c))), c, 1.0 + a2);
        return false;
    case FX_OP_LEVELS:
        c *= exp2(a1);
        c = pow(saturate(c), vec3(1.0 / max(0.04, a2)));
        return false;
    case FX_OP_LAYER_CC:
        c = colourCorrect(c, fxD, fxE, vec4(fxF.xyz, 0.0), fxG);
        return false;
    case FX_OP_INVERT: // a1 = 0: the executor's copy pass
        c = mix(c, 1.0 - c, saturate(a1));
        return false;
    case FX_OP_POSTERIZE: {
        const float n = max(2.0, a1);
        c = floor(c * n) / (n - 1.0);
        return false;
    }
    case FX_OP_MONO: {
        const float l = luma(saturate(c));
        const float b = a2 > 0.001 ? step(a2, l) : l;
        c = mix(c, vec3(b), saturate(a1));
        return false;
    }
    case FX_OP_SCANLINES: {
        const float s = 0.5 + 0.5 * sin(uv.y * a2 * 3.14159);
        c *= 1.0 - a1 * (1.0 - s);
        return false;
    }
    case FX_OP_NOISE:
        c += (hash21(uv * vec2(1920.0, 1080.0) + time * 13.7) - 0.5) * a1;
        return false;
    case FX_OP_VIGNETTE: {
        vec2 d = uv - 0.5;
        d.x *= aspect;
        const float r = length(d) * 1.4142;
        c *= 1.0 - a1 * fxSmooth(a2, 1.0, r);
        return false;
    }
    case FX_OP_CHROMA: {
        const vec3 cb = vec3(-0.1687, -0.3313, 0.5);
        const vec3 cr = vec3(0.5, -0.4187, -0.0813);
        const vec3 s = saturate(c);
        const float d = distance(vec2(dot(s, cb), dot(s, cr)), vec2(dot(fxD.rgb, cb), dot(fxD.rgb, cr)));
        const float tol = a1 * 0.5;
        alpha *= fxSmooth(tol, tol + a2 * 0.25 + 0.002, d);
        return false;
    }
    case FX_OP_LEAVE_COLOR: {
        const vec3 s = saturate(c);
        float d;
        if (fxD.a > 0.5) {
            const vec3 hs = rgb2hsv(s);
            const float dh = hueDistance(hs.x, rgb2hsv(fxD.rgb).x) * 2.0;
            d = mix(1.0, dh, smoothstep(0.03, 0.15, hs.y));
        } else {
            d = distance(s, fxD.rgb) / 1.7320508;
        }
        const float keep = a2 >= 0.999 ? 1.0 : 1.0 - fxSmooth(a2, a2 + a3 * 0.5 + 0.002, d);
        c = mix(c, vec3(luma(s)), saturate(a1) * (1.0 - keep));
        return false;
    }
    case FX_OP_TRITONE: {
        const float l = luma(saturate(c));
        const vec3 t = l < 0.5 ? mix(fxD.rgb, fxE.rgb, 2.0 * l) : mix(fxE.rgb, fxF.rgb, 2.0 * l - 1.0);
        c = mix(c, t, saturate(a1));
        return false;
    }
    case FX_OP_LUMA_KEY: {
        const float k = fxSmooth(a1, a1 + a2 + 0.001, luma(saturate(c)));
        alpha *= a3 > 0.5 ? 1.0 - k : k;
        return false;
    }
    case FX_OP_STROBE:
        c = fxmStrobe(c, uv, alpha);
        return false;
    case FX_OP_GLOW_BRIGHT_PASS:
        result = vec4(max(c - a1, vec3(0.0)) * a2, 1.0);
        return true;
    case FX_OP_MASK: {
        const float keep = fxmMaskKeep(uv);
        result = vec4(c * keep, alpha * keep);
        return true;
    }
    case FX_OP_CROP: {
        const float keep = fxmCropKeep(uv);
        result = vec4(c * keep, alpha * keep);
        return true;
    }
    case FX_OP_SPILL: {
        const vec3 hs = rgb2hsv(saturate(c));
        const float dh = hueDistance(hs.x, rgb2hsv(fxD.rgb).x);
        const float near = 1.0 - fxSmooth(0.0, max(0.01, a1), dh);
        vec3 d = c;
        if (near > 0.001) {
            const float o = (c.r + c.g + c.b - max(c.r, max(c.g, c.b))) / 2.0;
            d = mix(c, vec3(o), near * a2 * hs.y);
            d = mix(d, fxE.rgb * luma(d), near * a3);
        }
        result = vec4(saturate(d), alpha);
        return true;
    }
    case FX_OP_LUT: {
        const float size = max(2.0, a2);
        const vec3 coord = saturate(c) * (size - 1.0) / size + 0.5 / size;
        result = vec4(saturate(mix(c, textureLod(lutTex, coord, 0.0).rgb, a1)), alpha);
        return true;
    }
    default:
        return false;
    }
}

void psFx()
{
#ifdef ZM_FX_MODE
    // A program made for one mode: the compiler drops every other branch, which a software
    // rasteriser would otherwise run.
    const int mode = ZM_FX_MODE;
#else
    const int mode = int(roundHalfUp(fxA.x));
#endif
    float clip = 1.0;
    // The history-reading modes have no distortion step, so one read at the pixel serves them all.
    const vec4 hist = textureLod(histTex, vUv, 0.0);
    const vec2 uv = fxmDistort(mode, vUv, hist, clip);
    const vec4 s = fxmSample(uv);
    vec3 c = s.rgb * clip;
    float alpha = s.a * clip;
    vec4 result;
    if (fxProcedural(mode, uv, c, alpha, result) || fxmReturning(mode, uv, c, alpha, hist, result)
        || fxmShared(mode, uv, c, alpha, result) || fxmColour(mode, uv, c, alpha, result)) {
        outColor = result;
        return;
    }
    outColor = vec4(saturate(c), alpha);
}

void psBlur()
{
    const float weights[7] =
        float[](0.196482, 0.174677, 0.122178, 0.065934, 0.027692, 0.009052, 0.002309);
    const vec2 stride = fxA.xy * fxB.xy * (fxA.z / 6.0);
    vec4 sum = vec4(0.0);
    for (int k = -6; k <= 6; ++k)
        sum += textureLod(tex, vUv + float(k) * stride, 0.0) * weights[abs(k)];
    outColor = sum;
}
