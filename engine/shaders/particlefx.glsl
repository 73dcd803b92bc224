#version 450 core
// Particles, lightning and lattice. Entry points: csScan, csEmit, csSim, vsPart, psPart (particles),
// csBolt, csPlex, vsSeg, psSeg (segments). Positions are target pixels with y downwards.
//
// Bindings: uniform block 0 PfxCB, 1 BoltCB; texture unit 0 the layer image; storage 0 the
// particle or segment pool, 1 the scan buffer (its append counter is atomic counter 1), 2 the
// count buffer.

layout(std140, binding = 0) uniform PfxCB {
    vec4 gRes;    // width, height, 1/width, 1/height
    vec4 gKey;    // key rgb, tolerance
    vec4 gTime;   // dt, time, emit count, pool capacity
    vec4 gEmit;   // write cursor, frame counter, scan capacity, scan step
    vec4 gLife;   // life, lifevar, size, sizevar
    vec4 gMotion; // speed, speedvar, direction, spread (radians)
    vec4 gForce;  // gravity, wind, drag, turbulence
    vec4 gCol0;   // birth rgb, opacity
    vec4 gCol1;   // death rgb, sizeend
    vec4 gOpt;    // inherit, shape, streak, turbscale
};

layout(std140, binding = 1) uniform BoltCB {
    vec4 bRes;
    vec4 bGeom;   // segments, strands, bolts, branches | links per node
    vec4 bA;      // start xy, end xy
    vec4 bShape;  // curve, wrinkle, detail, wiggle
    vec4 bWidth;  // width, varywidth, pointy, glowwidth
    vec4 bBranch; // branch angle, branch length, varyend, reveal
    vec4 bTime;   // seed, time, intensity | opacity, 0 | distance
    vec4 bCore;   // core rgb, glow
    vec4 bGlow;   // glow rgb, 1
    vec4 bPlex;   // nodes, dot size, line width | 0, 0, key target, 0
};

struct Particle {
    vec2 pos;
    vec2 vel;
    float life;
    float maxLife;
    float size;
    float rot;
    vec4 col;
    float seed;
    float pad0;
    float pad1;
    float pad2;
};

struct SrcPt {
    uint xy;
    uint rgba;
};

struct Seg {
    vec2 a;
    vec2 b;
    float wa;
    float wb;
    float alpha;
    float pad;
};

uint hashU(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float rnd(uint s)
{
    return float(hashU(s) & 0xffffffu) / 16777216.0;
}

float vnoise(vec2 p)
{
    const vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    const uint bx = uint(i.x + 1024.0);
    const uint by = uint(i.y + 1024.0);
    const float a = rnd(bx * 1973u + by * 9277u);
    const float b = rnd((bx + 1u) * 1973u + by * 9277u);
    const float c = rnd(bx * 1973u + (by + 1u) * 9277u);
    const float d = rnd((bx + 1u) * 1973u + (by + 1u) * 9277u);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y) * 2.0 - 1.0;
}

float snoise1(float x, uint seed)
{
    const float i = floor(x);
    float f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    const uint b = uint(i + 4096.0) + seed * 7919u;
    return (rnd(b) + (rnd(b + 1u) - rnd(b)) * f) * 2.0 - 1.0;
}

vec2 pixelOf(uint xy)
{
    return vec2(float(xy >> 16), float(xy & 0xffffu));
}

#if defined(csScan)
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D srcTex;
layout(std430, binding = 1) writeonly buffer ScanBuf { SrcPt scanPts[]; };
layout(binding = 1, offset = 0) uniform atomic_uint scanCount;
void csScan()
{
    const int step = max(1, int(gEmit.w));
    const ivec2 xy = ivec2(gl_GlobalInvocationID.xy) * step;
    if (xy.x >= int(gRes.x) || xy.y >= int(gRes.y))
        return;
    const vec4 c = texelFetch(srcTex, xy, 0);
    if (c.a < 0.05)
        return;
    const vec3 d = c.rgb - gKey.rgb;
    if (sqrt(0.30 * d.r * d.r + 0.59 * d.g * d.g + 0.11 * d.b * d.b) > gKey.w)
        return;
    const uint slot = atomicCounterIncrement(scanCount);
    if (slot >= uint(scanPts.length()))
        return;
    const uvec3 bytes = uvec3(clamp(c.rgb, 0.0, 1.0) * 255.0);
    scanPts[slot].xy = uint(xy.x) * 65536u + uint(xy.y);
    scanPts[slot].rgba = bytes.r + bytes.g * 256u + bytes.b * 65536u;
}
#endif

#if defined(csEmit)
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer PoolBuf { Particle parts[]; };
layout(std430, binding = 1) readonly buffer ScanBuf { SrcPt scanPts[]; };
layout(std430, binding = 2) readonly buffer CountBuf { uint counts[]; };
void csEmit()
{
    const uint i = gl_GlobalInvocationID.x;
    const uint count = min(counts[0], uint(scanPts.length()));
    if (i >= uint(gTime.z) || count == 0u)
        return;
    const uint seed = hashU(i * 747796405u + uint(gEmit.y) * 2891336453u);
    const SrcPt pt = scanPts[hashU(seed) % count];
    Particle p;
    p.pos = pixelOf(pt.xy);
    const float r1 = rnd(seed + 1u), r2 = rnd(seed + 2u), r3 = rnd(seed + 3u), r4 = rnd(seed + 4u);
    p.maxLife = max(0.05, gLife.x * (1.0 + (2.0 * r1 - 1.0) * gLife.y));
    p.life = p.maxLife;
    p.size = max(0.5, gLife.z * (1.0 + (2.0 * r2 - 1.0) * gLife.w));
    const float angle = gMotion.z + (2.0 * r3 - 1.0) * gMotion.w * 0.5;
    const float speed = max(0.0, gMotion.x * (1.0 + (2.0 * r4 - 1.0) * gMotion.y));
    p.vel = vec2(cos(angle), sin(angle)) * speed;
    p.rot = rnd(seed + 5u) * 6.2831853;
    p.seed = rnd(seed + 6u);
    vec3 colour = gCol0.rgb;
    if (gOpt.x > 0.5)
        colour = vec3(float(pt.rgba & 0xffu), float((pt.rgba >> 8) & 0xffu),
                      float((pt.rgba >> 16) & 0xffu)) / 255.0;
    p.col = vec4(colour, gCol0.a);
    p.pad0 = 0.0;
    p.pad1 = 0.0;
    p.pad2 = 0.0;
    const uint capacity = uint(parts.length());
    parts[(uint(gEmit.x) + i) % capacity] = p;
}
#endif

#if defined(csSim)
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer PoolBuf { Particle parts[]; };
void csSim()
{
    const uint i = gl_GlobalInvocationID.x;
    if (i >= uint(parts.length()))
        return;
    Particle p = parts[i];
    if (p.life <= 0.0)
        return;
    const float dt = gTime.x;
    vec2 acc = vec2(gForce.y, gForce.x);
    if (gOpt.w > 0.0 && gForce.w != 0.0) {
        const vec2 q = p.pos * gOpt.w + gTime.y * 0.35;
        acc += vec2(vnoise(q + vec2(31.7, 0.0)), vnoise(q + vec2(0.0, 17.3))) * gForce.w;
    }
    p.vel += acc * dt;
    p.vel -= p.vel * clamp(gForce.z * dt, 0.0, 1.0);
    p.pos += p.vel * dt;
    p.life -= dt;
    parts[i] = p;
}
#endif

#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
#endif

#if defined(vsPart)
layout(std430, binding = 0) readonly buffer PoolBuf { Particle parts[]; };
layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vQuad;
void vsPart()
{
    const int v = gl_VertexID;
    const Particle p = parts[gl_InstanceID];
    const vec2 corner = vec2((v == 1 || v == 3) ? 1.0 : -1.0, (v == 2 || v == 3) ? 1.0 : -1.0);
    vQuad = corner;
    if (p.life <= 0.0) {
        gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
        vColour = vec4(0.0);
        return;
    }
    const float t = clamp(1.0 - p.life / max(0.001, p.maxLife), 0.0, 1.0);
    const float s = p.size * (1.0 + (gCol1.w - 1.0) * t);
    vec2 extent = vec2(s, s);
    vec2 dir = vec2(cos(p.rot), sin(p.rot));
    if (int(gOpt.y) == 1) {
        const float speed = length(p.vel);
        if (speed > 1.0) {
            dir = p.vel / speed;
            extent.x *= max(1.0, gOpt.z);
        } else {
            dir = vec2(1.0, 0.0);
        }
    }
    const vec2 perp = vec2(-dir.y, dir.x);
    const vec2 pixel = p.pos + dir * corner.x * extent.x + perp * corner.y * extent.y;
    gl_Position = vec4(pixel.x * 2.0 * gRes.z - 1.0, 1.0 - pixel.y * 2.0 * gRes.w, 0.0, 1.0);
    vColour = vec4(p.col.rgb + (gCol1.rgb - p.col.rgb) * t, p.col.a * (1.0 - t * t));
}
#endif

#if defined(psPart)
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vQuad;
layout(location = 0) out vec4 outColour;
void psPart()
{
    const float r = length(vQuad);
    const int shape = int(gOpt.y);
    float coverage;
    if (shape == 3) {
        coverage = 1.0;
    } else if (shape == 2) {
        const float spikes = abs(cos(2.0 * atan(vQuad.y, vQuad.x)));
        coverage = clamp(1.0 - r / max(0.15, 0.35 + 0.65 * spikes), 0.0, 1.0);
    } else {
        coverage = clamp(1.0 - r, 0.0, 1.0);
    }
    coverage *= coverage;
    const float a = vColour.a * coverage;
    outColour = vec4(vColour.rgb * a, a);
}
#endif

#if defined(csBolt)
layout(local_size_x = 64) in;
layout(std430, binding = 0) writeonly buffer SegBuf { Seg segs[]; };
layout(std430, binding = 1) readonly buffer ScanBuf { SrcPt scanPts[]; };
layout(std430, binding = 2) readonly buffer CountBuf { uint counts[]; };

vec2 boltPoint(float t, vec2 a, vec2 b, uint seed, float curveA, float wrinkA)
{
    const vec2 d = b - a;
    const float len = max(1.0, length(d));
    const vec2 n = d / len;
    const vec2 perp = vec2(-n.y, n.x);
    const float tm = bTime.y * bShape.w;
    float offset = curveA * snoise1(t * 1.7 + tm, seed);
    float amplitude = wrinkA;
    float frequency = 7.0;
    const int octaves = int(bShape.z);
    for (int o = 0; o < octaves; ++o) {
        offset += amplitude * snoise1(t * frequency + tm * 2.0, seed + uint(o) * 131u);
        amplitude *= 0.55;
        frequency *= 2.1;
    }
    const float taper = pow(max(0.0, sin(3.14159265 * clamp(t, 0.0, 1.0))), 0.55);
    return a + d * t + perp * offset * taper;
}

void csBolt()
{
    const uint id = gl_GlobalInvocationID.x;
    const uint perStrand = uint(bGeom.x) - 1u;
    const uint strands = uint(bGeom.y);
    const uint branches = uint(bGeom.w);
    if (id >= strands * perStrand || id >= uint(segs.length()))
        return;
    const uint strand = id / perStrand;
    const uint k = id % perStrand;
    const uint bolt = strand / (1u + branches);
    const uint branch = strand % (1u + branches);
    uint seed = uint(bTime.x) + bolt * 6151u;
    vec2 a = bA.xy;
    vec2 b = bA.zw;
    if (bPlex.z > 0.5) {
        const uint n = min(counts[0], uint(scanPts.length()));
        if (n > 0u)
            b = pixelOf(scanPts[hashU(seed + 7771u) % n].xy);
    }
    const float varyend = bBranch.z;
    if (varyend > 0.0)
        b += vec2(2.0 * rnd(seed + 91u) - 1.0, 2.0 * rnd(seed + 92u) - 1.0) * varyend;
    float curveA = bShape.x;
    float wrinkA = bShape.y;
    float wmul = 1.0;
    if (branch > 0u) {
        const uint bs = seed + branch * 3733u;
        const float tb = 0.12 + 0.76 * rnd(bs);
        const vec2 p = boltPoint(tb, a, b, seed, curveA, wrinkA);
        const vec2 d = b - a;
        const float len = length(d);
        const vec2 n = d / max(1.0, len);
        const float angle = (2.0 * rnd(bs + 1u) - 1.0) * bBranch.x;
        const vec2 n2 = vec2(n.x * cos(angle) - n.y * sin(angle), n.x * sin(angle) + n.y * cos(angle));
        a = p;
        b = p + n2 * len * bBranch.y * (0.5 + rnd(bs + 2u));
        curveA *= 0.5;
        wrinkA *= 0.7;
        wmul = 0.45;
        seed = bs;
    }
    const float t0 = float(k) / float(perStrand);
    const float t1 = float(k + 1u) / float(perStrand);
    Seg s;
    s.a = boltPoint(t0, a, b, seed, curveA, wrinkA);
    s.b = boltPoint(t1, a, b, seed, curveA, wrinkA);
    s.wa = max(0.4, bWidth.x * wmul * (1.0 + (2.0 * rnd(seed + k * 17u) - 1.0) * bWidth.y) *
                        (1.0 - t0 * bWidth.z));
    s.wb = max(0.4, bWidth.x * wmul * (1.0 + (2.0 * rnd(seed + (k + 1u) * 17u) - 1.0) * bWidth.y) *
                        (1.0 - t1 * bWidth.z));
    s.alpha = t1 <= bBranch.w ? bTime.z : 0.0;
    s.pad = 0.0;
    segs[id] = s;
}
#endif

#if defined(csPlex)
layout(local_size_x = 64) in;
layout(std430, binding = 0) writeonly buffer SegBuf { Seg segs[]; };
layout(std430, binding = 1) readonly buffer ScanBuf { SrcPt scanPts[]; };
layout(std430, binding = 2) readonly buffer CountBuf { uint counts[]; };
void csPlex()
{
    const uint id = gl_GlobalInvocationID.x;
    const uint n = uint(bPlex.x);
    const uint maxLinks = uint(bGeom.x);
    if (id >= n * maxLinks || id >= uint(segs.length()))
        return;
    const uint node = id / maxLinks;
    const uint slot = id % maxLinks;
    Seg s;
    s.a = vec2(0.0);
    s.b = vec2(0.0);
    s.wa = 0.0;
    s.wb = 0.0;
    s.alpha = 0.0;
    s.pad = 0.0;
    const uint count = min(counts[0], uint(scanPts.length()));
    if (count == 0u) {
        segs[id] = s;
        return;
    }
    const uint sd = uint(bTime.x);
    const vec2 p = pixelOf(scanPts[hashU(node * 2654435761u + sd) % count].xy);
    uint found = 0u;
    bool linked = false;
    for (uint j = 1u; j <= 48u; ++j) {
        const uint other = (node + 7u * j) % n;
        const vec2 q = pixelOf(scanPts[hashU(other * 2654435761u + sd) % count].xy);
        const float d = length(p - q);
        if (d > 0.5 && d < bTime.w) {
            if (found == slot) {
                s.a = p;
                s.b = q;
                s.wa = bPlex.z;
                s.wb = bPlex.z;
                s.alpha = bTime.z * clamp(1.0 - d / bTime.w, 0.0, 1.0);
                linked = true;
                break;
            }
            found += 1u;
        }
    }
    if (!linked && slot == 0u && found == 0u) {
        s.a = p;
        s.b = p + vec2(0.01, 0.0);
        s.wa = bPlex.y;
        s.wb = bPlex.y;
        s.alpha = bTime.z;
    }
    segs[id] = s;
}
#endif

#if defined(vsSeg)
layout(std430, binding = 0) readonly buffer SegBuf { Seg segs[]; };
layout(location = 0) out float vSide;
layout(location = 1) flat out float vHalf;
layout(location = 2) out float vWidth;
layout(location = 3) flat out float vAlpha;
void vsSeg()
{
    const int v = gl_VertexID;
    const Seg s = segs[gl_InstanceID];
    const float along = (v == 1 || v == 3) ? 1.0 : 0.0;
    const float side = (v == 2 || v == 3) ? 1.0 : -1.0;
    vSide = side;
    vAlpha = s.alpha;
    if (s.alpha <= 0.0) {
        gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
        vHalf = 0.0;
        vWidth = 0.0;
        return;
    }
    const vec2 d = s.b - s.a;
    const float len = max(0.001, length(d));
    const vec2 n = d / len;
    const vec2 perp = vec2(-n.y, n.x);
    const float wq = max(s.wa, s.wb) * max(1.0, bWidth.w);
    const vec2 pixel = s.a + d * along + perp * side * wq;
    gl_Position = vec4(pixel.x * 2.0 * bRes.z - 1.0, 1.0 - pixel.y * 2.0 * bRes.w, 0.0, 1.0);
    vHalf = wq;
    vWidth = s.wa + (s.wb - s.wa) * along;
}
#endif

#if defined(psSeg)
layout(location = 0) in float vSide;
layout(location = 1) flat in float vHalf;
layout(location = 2) in float vWidth;
layout(location = 3) flat in float vAlpha;
layout(location = 0) out vec4 outColour;
void psSeg()
{
    const float dpx = abs(vSide) * vHalf;
    float core = clamp(1.0 - dpx / max(0.4, vWidth), 0.0, 1.0);
    core *= core;
    const float g = exp(-dpx / max(1.0, vWidth * max(1.0, bWidth.w)) * 2.5);
    const vec3 colour = bCore.rgb * core + bGlow.rgb * g * bCore.w;
    const float coverage = clamp(core + g * bCore.w * 0.6, 0.0, 1.0) * vAlpha * bGlow.w;
    outColour = vec4(colour * coverage, coverage);
}
#endif
