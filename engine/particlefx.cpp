#include "engine/particlefx.h"

#include "gpu/shadercompiler.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/shader.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kDegToRad = 0.017453292f;
constexpr double kIdleSeconds = 30.0;
constexpr double kCollectEverySeconds = 2.0;

double steadyNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

GfxBlendDesc blendFor(bool additive)
{
    GfxBlendDesc b;
    b.enabled = true;
    b.srcColor = GfxBlendFactor::One;
    b.destColor = additive ? GfxBlendFactor::One : GfxBlendFactor::InvSrcAlpha;
    b.srcAlpha = GfxBlendFactor::One;
    b.destAlpha = additive ? GfxBlendFactor::One : GfxBlendFactor::InvSrcAlpha;
    return b;
}

void vec4(float *v, float x, float y, float z, float w)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

int roundUp64(int n)
{
    return (n + 63) / 64 * 64;
}

} // namespace

const char *const ParticleFx::kEntryPoints[9] = {"csScan", "csEmit", "csSim", "vsPart", "psPart",
                                                 "csBolt", "csPlex", "vsSeg", "psSeg"};

ParticleFx::ParticleFx(std::function<double()> steadySeconds)
    : m_steadySeconds(steadySeconds ? std::move(steadySeconds) : std::function<double()>(steadyNow))
{
}

ParticleFx::~ParticleFx()
{
    releaseAll();
}

QByteArray ParticleFx::particleFxShaderSource()
{
    static const QByteArray text = [] {
        QFile file(QStringLiteral(":/engine/shaders/particlefx.glsl"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return text;
}

int ParticleFx::particleCapacityFor(int amount)
{
    return roundUp64(std::clamp(amount, 1024, 1000000));
}

int ParticleFx::segmentCapacityFor(int count)
{
    return roundUp64(std::clamp(count, 64, 400000));
}

int ParticleFx::birthCount(float dt, float rate, float *carry, int capacity)
{
    const float dtc = std::clamp(dt, 0.0f, 0.1f);
    const float ratec = rate < 0.0f ? 0.0f : std::min(rate, 100000.0f);
    float a = ratec * dtc + *carry;
    if (!(a >= 0.0f) || !std::isfinite(a))
        a = 0.0f;
    const int n = int(a);
    *carry = a - float(n);
    return std::clamp(n, 0, capacity / 4);
}

float ParticleFx::advanceStrike(BoltClock &clock, float dt, const LightningParams &p)
{
    const float dtc = std::clamp(dt, 0.0f, 0.25f);
    clock.age += dtc;
    clock.timer -= dtc;
    if (clock.timer <= 0.0f) {
        clock.age = 0.0f;
        clock.seed = (clock.seed * 1664525u + 1013904223u) | 1u;
        const float r = 2.0f * float((clock.seed >> 8) & 0xffffu) / 65535.0f - 1.0f;
        clock.timer = std::max(0.02f, (1.0f + r * p.intervalvar) * std::max(0.001f, p.interval));
    }
    const float life = std::max(0.001f, p.duration);
    if (clock.age > life)
        return 0.0f;
    const float u = clock.age / life;
    const float flicker = std::sin(float(clock.seed & 0xffu) + clock.age * 97.0f);
    const float intensity =
        (u < 0.06f ? 1.0f : (1.0f - u) * (1.0f - u) * (0.55f + 0.45f * flicker)) * p.opacity;
    return intensity > 0.003f ? intensity : 0.0f;
}

void ParticleFx::lightningLimits(const LightningParams &p, int *segments, int *bolts, int *branches)
{
    *segments = p.segments < 8 ? 48 : std::min(p.segments, 128);
    *bolts = std::clamp(p.bolts, 1, 64);
    *branches = std::clamp(p.branches, 0, 16);
}

void ParticleFx::latticeLimits(const LatticeParams &p, int *points, int *links)
{
    *points = p.points < 64 ? 900 : std::min(p.points, 4000);
    *links = std::clamp(p.links, 1, 8);
}

void ParticleFx::boltEnds(quint32 s, const LightningParams &p, int width, int height,
                          float start[2], float end[2])
{
    const float w = float(width);
    const float h = float(height);
    const float e = float((s >> 13) & 0xffffu) / 65535.0f;
    switch (p.origin) {
    case 1:
        start[0] = e * w;
        start[1] = h;
        break;
    case 2:
        start[0] = 0;
        start[1] = e * h;
        break;
    case 3:
        start[0] = w;
        start[1] = e * h;
        break;
    case 4: {
        const int edge = int(e * 4.0f) & 3;
        const float k = float((s >> 3) & 0xffffu) / 65535.0f;
        const float points[4][2] = {{k * w, 0}, {k * w, h}, {0, k * h}, {w, k * h}};
        start[0] = points[edge][0];
        start[1] = points[edge][1];
        break;
    }
    default:
        start[0] = e * w;
        start[1] = 0;
        break;
    }
    if (p.target == 0) {
        end[0] = float((s >> 5) & 0xffffu) / 65535.0f * w;
        end[1] = float(s >> 19) / 8191.0f * h;
    } else {
        end[0] = w / 2.0f;
        end[1] = h / 2.0f;
    }
}

bool ParticleFx::ensureParticleResources(GfxDevice *device)
{
    if (m_particleReady)
        return true;
    if (!device)
        return false;
    const QByteArray text = particleFxShaderSource();
    if (text.isEmpty())
        return false;
    const char *src = text.constData();
    m_csScan = createComputeShader(device, src, "csScan");
    m_csEmit = createComputeShader(device, src, "csEmit");
    m_csSim = createComputeShader(device, src, "csSim");
    m_vsPart = createVertexShader(device, src, "vsPart");
    m_psPart = createPixelShader(device, src, "psPart");
    GfxBufferDesc cb;
    cb.byteWidth = 160;
    cb.usage = GfxUsage::Dynamic;
    cb.bindFlags = GfxBindConstantBuffer;
    cb.cpuAccessFlags = GfxCpuAccessWrite;
    if (!m_pfxCB)
        createTrackedBuffer(__FILE__, device, &cb, nullptr, &m_pfxCB);
    GfxBufferDesc count;
    count.byteWidth = 16;
    count.usage = GfxUsage::Default;
    count.bindFlags = GfxBindShaderResource;
    if (!m_countBuffer)
        createTrackedBuffer(__FILE__, device, &count, nullptr, &m_countBuffer);
    m_particleReady =
        m_csScan && m_csEmit && m_csSim && m_vsPart && m_psPart && m_pfxCB && m_countBuffer;
    return m_particleReady;
}

bool ParticleFx::ensureSegmentResources(GfxDevice *device)
{
    if (!ensureParticleResources(device))
        return false;
    if (m_segmentReady)
        return true;
    const QByteArray text = particleFxShaderSource();
    const char *src = text.constData();
    m_csBolt = createComputeShader(device, src, "csBolt");
    m_csPlex = createComputeShader(device, src, "csPlex");
    m_vsSeg = createVertexShader(device, src, "vsSeg");
    m_psSeg = createPixelShader(device, src, "psSeg");
    GfxBufferDesc cb;
    cb.byteWidth = 160;
    cb.usage = GfxUsage::Dynamic;
    cb.bindFlags = GfxBindConstantBuffer;
    cb.cpuAccessFlags = GfxCpuAccessWrite;
    if (!m_boltCB)
        createTrackedBuffer(__FILE__, device, &cb, nullptr, &m_boltCB);
    m_segmentReady = m_csBolt && m_csPlex && m_vsSeg && m_psSeg && m_boltCB;
    return m_segmentReady;
}

bool ParticleFx::ensureScanBuffer(GfxDevice *device, int width, int height)
{
    const qint64 cells = qint64(height / 2 + 1) * (width / 2 + 1);
    if (m_scanBuffer && m_scanCapacity >= cells)
        return true;
    m_scanBuffer.reset();
    m_scanCapacity = 0;
    if (!device || cells * 8 > std::numeric_limits<qint32>::max())
        return false;
    GfxBufferDesc desc;
    desc.byteWidth = cells * 8;
    desc.usage = GfxUsage::Default;
    desc.bindFlags = GfxBindShaderResource | GfxBindUnorderedAccess;
    desc.miscFlags = GfxMiscBufferStructured | GfxMiscBufferAppendCounter;
    desc.structureByteStride = 8;
    if (gfxFailed(createTrackedBuffer(__FILE__, device, &desc, nullptr, &m_scanBuffer)))
        return false;
    m_scanCapacity = int(cells);
    return true;
}

GfxBufferPtr ParticleFx::makePoolBuffer(GfxDevice *device, GfxContext *context, int capacity,
                                        int stride)
{
    GfxBufferDesc desc;
    desc.byteWidth = qint64(capacity) * stride;
    desc.usage = GfxUsage::Default;
    desc.bindFlags = GfxBindShaderResource | GfxBindUnorderedAccess;
    desc.miscFlags = GfxMiscBufferStructured;
    desc.structureByteStride = stride;
    GfxBufferPtr buffer;
    if (gfxFailed(createTrackedBuffer(__FILE__, device, &desc, nullptr, &buffer)))
        return {};
    if (gfxFailed(context->clearBuffer(buffer, 0)))
        return {};
    return buffer;
}

ParticleFx::ParticlePool *ParticleFx::particlePool(GfxDevice *device, GfxContext *context,
                                                   quint64 key, int amount)
{
    const int capacity = particleCapacityFor(amount);
    auto it = m_particlePools.find(key);
    if (it != m_particlePools.end() && it->capacity == capacity) {
        it->lastUsed = m_steadySeconds();
        return &*it;
    }
    if (it != m_particlePools.end())
        m_particlePools.erase(it);
    ParticlePool pool;
    pool.buffer = makePoolBuffer(device, context, capacity, 64);
    if (!pool.buffer)
        return nullptr;
    pool.capacity = capacity;
    pool.lastUsed = m_steadySeconds();
    return &*m_particlePools.insert(key, pool);
}

ParticleFx::SegmentPool *ParticleFx::segmentPool(GfxDevice *device, GfxContext *context,
                                                 quint64 key, int count)
{
    const int capacity = segmentCapacityFor(count);
    auto it = m_segmentPools.find(key);
    if (it != m_segmentPools.end() && it->capacity == capacity) {
        it->lastUsed = m_steadySeconds();
        return &*it;
    }
    SegmentPool pool;
    if (it != m_segmentPools.end()) {
        pool.clock = it->clock;
        if (pool.clock.seed == 0)
            pool.clock.seed = 1;
        m_segmentPools.erase(it);
    }
    pool.buffer = makePoolBuffer(device, context, capacity, 32);
    if (!pool.buffer)
        return nullptr;
    pool.capacity = capacity;
    pool.lastUsed = m_steadySeconds();
    return &*m_segmentPools.insert(key, pool);
}

int ParticleFx::particlePoolCapacity(quint64 key) const
{
    const auto it = m_particlePools.constFind(key);
    return it == m_particlePools.constEnd() ? 0 : it->capacity;
}

int ParticleFx::segmentPoolCapacity(quint64 key) const
{
    const auto it = m_segmentPools.constFind(key);
    return it == m_segmentPools.constEnd() ? 0 : it->capacity;
}

bool ParticleFx::writeConstants(GfxContext *context, const GfxBufferPtr &buffer,
                                const float (&v)[40])
{
    GfxMappedSubresource mapped;
    if (gfxFailed(context->map(buffer, 0, GfxMapType::WriteDiscard, {}, &mapped)) || !mapped.data)
        return false; // the buffer keeps what it held; the frame goes on
    std::memcpy(mapped.data, v, sizeof v);
    context->unmap(buffer, 0);
    return true;
}

void ParticleFx::runScan(GfxContext *context, const GfxTextureViewPtr &source, int width,
                         int height)
{
    context->setConstantBuffer(0, m_pfxCB);
    context->setComputeShader(m_csScan->program());
    context->setShaderResource(0, source);
    context->setAppendBuffer(1, m_scanBuffer, 0);
    context->dispatch(std::max(1, (width / 2 + 7) / 8), std::max(1, (height / 2 + 7) / 8), 1);
    context->setAppendBuffer(1, nullptr);
    context->setShaderResource(0, nullptr);
    context->copyStructureCount(m_countBuffer, 0, m_scanBuffer);
}

void ParticleFx::scanKeyedPoints(GfxContext *context, const GfxTextureViewPtr &source, int width,
                                 int height, float keyR, float keyG, float keyB, float tolerance)
{
    if (!context || !m_particleReady || !m_scanBuffer)
        return;
    float v[40] = {};
    vec4(v + 0, float(width), float(height), 1.0f / float(width), 1.0f / float(height));
    vec4(v + 4, keyR, keyG, keyB, tolerance);
    v[15] = 2.0f;
    writeConstants(context, m_pfxCB, v);
    runScan(context, source, width, height);
}

void ParticleFx::unbindAll(GfxContext *context)
{
    context->setComputeShader(0);
    for (int slot = 0; slot < 3; ++slot)
        context->setStorageBuffer(slot, nullptr);
    context->setShaderResource(0, nullptr);
    context->setConstantBuffer(0, nullptr);
    context->setConstantBuffer(1, nullptr);
    context->setBlendState(GfxBlendDesc{});
}

bool ParticleFx::drawParticles(GfxDevice *device, GfxContext *context, quint64 key,
                               const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                               int width, int height, float dt, float time, const ParticleParams &p)
{
    if (!device || !context || !source || !target || width <= 0 || height <= 0)
        return false;
    if (!ensureParticleResources(device) || !ensureScanBuffer(device, width, height))
        return false;
    collectIdlePools();
    ParticlePool *pool = particlePool(device, context, key, p.amount);
    if (!pool)
        return false;
    const float dtc = std::clamp(dt, 0.0f, 0.1f);
    const int births = birthCount(dt, p.rate, &pool->carry, pool->capacity);
    ++pool->frame;

    float v[40];
    vec4(v + 0, float(width), float(height), 1.0f / float(width), 1.0f / float(height));
    vec4(v + 4, p.keycolor[0], p.keycolor[1], p.keycolor[2], p.tolerance);
    vec4(v + 8, dtc, time, float(births), float(pool->capacity));
    vec4(v + 12, float(pool->cursor), float(pool->frame), float(m_scanCapacity), 2.0f);
    vec4(v + 16, p.life, p.lifevar, p.size, p.sizevar);
    vec4(v + 20, p.speed, p.speedvar, p.direction * kDegToRad, p.spread * kDegToRad);
    vec4(v + 24, p.gravity, p.wind, p.drag, p.turbulence);
    vec4(v + 28, p.color[0], p.color[1], p.color[2], p.opacity);
    vec4(v + 32, p.colorend[0], p.colorend[1], p.colorend[2], p.sizeend);
    vec4(v + 36, float(p.inherit), float(p.shape), p.streak, p.turbscale);
    writeConstants(context, m_pfxCB, v);

    if (births > 0) {
        runScan(context, source, width, height);
        context->setComputeShader(m_csEmit->program());
        context->setStorageBuffer(0, pool->buffer);
        context->setStorageBuffer(1, m_scanBuffer);
        context->setStorageBuffer(2, m_countBuffer);
        context->dispatch((births + 63) / 64, 1, 1);
        context->setStorageBuffer(1, nullptr);
        context->setStorageBuffer(2, nullptr);
        pool->cursor = (pool->cursor + births) % pool->capacity;
    }
    context->setConstantBuffer(0, m_pfxCB);
    context->setComputeShader(m_csSim->program());
    context->setStorageBuffer(0, pool->buffer);
    context->dispatch((pool->capacity + 63) / 64, 1, 1);
    context->setComputeShader(0);

    context->setRenderTarget(target);
    context->setBlendState(blendFor(p.blend != 0));
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setInputLayout({});
    context->setVertexShader(m_vsPart->program());
    context->setPixelShader(m_psPart->program());
    context->drawInstanced(4, pool->capacity, 0, 0);
    unbindAll(context);
    return true;
}

bool ParticleFx::drawLightning(GfxDevice *device, GfxContext *context, quint64 key,
                               const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                               int width, int height, float dt, float time,
                               const LightningParams &p)
{
    if (!device || !context || !source || !target || width <= 0 || height <= 0)
        return false;
    if (!ensureSegmentResources(device))
        return false;
    collectIdlePools();
    int segments = 0, bolts = 0, branches = 0;
    lightningLimits(p, &segments, &bolts, &branches);
    const int strands = bolts * (branches + 1);
    SegmentPool *pool = segmentPool(device, context, key, (segments - 1) * strands);
    if (!pool)
        return false;
    const float intensity = advanceStrike(pool->clock, dt, p);
    if (intensity <= 0.0f)
        return false;
    quint32 s = pool->clock.seed;
    if (p.jitter > 0.01f)
        s = quint32(qint64(p.jitter * pool->clock.age)) * 0x85EBCA77u ^ pool->clock.seed;
    float start[2];
    float end[2];
    boltEnds(s, p, width, height, start, end);
    const bool keyed = p.target == 1;
    if (keyed) {
        if (!ensureScanBuffer(device, width, height))
            return false;
        scanKeyedPoints(context, source, width, height, p.keycolor[0], p.keycolor[1], p.keycolor[2],
                        p.tolerance);
    }
    float v[40];
    vec4(v + 0, float(width), float(height), 1.0f / float(width), 1.0f / float(height));
    vec4(v + 4, float(segments), float(strands), float(bolts), float(branches));
    vec4(v + 8, start[0], start[1], end[0], end[1]);
    vec4(v + 12, p.curve, p.wrinkle, float(p.detail), p.wiggle);
    vec4(v + 16, p.width, p.varywidth, p.pointy, p.glowwidth);
    vec4(v + 20, p.branchangle * kDegToRad, p.branchlen, p.varyend, p.reveal);
    vec4(v + 24, float(pool->clock.seed & 0x7fffffu), time, intensity, 0.0f);
    vec4(v + 28, p.core[0], p.core[1], p.core[2], p.glow);
    vec4(v + 32, p.glowcolor[0], p.glowcolor[1], p.glowcolor[2], 1.0f);
    vec4(v + 36, 0.0f, 0.0f, keyed ? 1.0f : 0.0f, 0.0f);
    writeConstants(context, m_boltCB, v);

    buildAndDrawSegments(context, *m_csBolt, *pool, target, p.blend != 0);
    return true;
}

bool ParticleFx::drawLattice(GfxDevice *device, GfxContext *context, quint64 key,
                             const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                             int width, int height, float time, const LatticeParams &p)
{
    if (!device || !context || !source || !target || width <= 0 || height <= 0)
        return false;
    if (!ensureSegmentResources(device) || !ensureScanBuffer(device, width, height))
        return false;
    collectIdlePools();
    int points = 0, links = 0;
    latticeLimits(p, &points, &links);
    SegmentPool *pool = segmentPool(device, context, key, points * links);
    if (!pool)
        return false;
    scanKeyedPoints(context, source, width, height, p.keycolor[0], p.keycolor[1], p.keycolor[2],
                    p.tolerance);
    quint32 seed = 17;
    if (p.speed > 0.01f)
        seed = 17u + quint32(qint64(p.speed * time)) * 2654435761u;
    float v[40] = {};
    vec4(v + 0, float(width), float(height), 1.0f / float(width), 1.0f / float(height));
    vec4(v + 4, float(links), 0, 0, 0);
    vec4(v + 16, 0, 0, 0, p.glowwidth);
    vec4(v + 24, float(seed & 0x7fffffu), time, p.opacity, p.distance);
    vec4(v + 28, p.core[0], p.core[1], p.core[2], p.glow);
    vec4(v + 32, p.glowcolor[0], p.glowcolor[1], p.glowcolor[2], 1.0f);
    vec4(v + 36, float(points), p.dotsize, p.linewidth, 0.0f);
    writeConstants(context, m_boltCB, v);

    buildAndDrawSegments(context, *m_csPlex, *pool, target, p.blend != 0);
    return true;
}

void ParticleFx::buildAndDrawSegments(GfxContext *context, const GfxShader &builder,
                                      const SegmentPool &pool, const GfxTextureViewPtr &target,
                                      bool additive)
{
    // The builder reads the keyed points the scan found and writes the pool's segments.
    context->setConstantBuffer(1, m_boltCB);
    context->setComputeShader(builder.program());
    context->setStorageBuffer(0, pool.buffer);
    context->setStorageBuffer(1, m_scanBuffer);
    context->setStorageBuffer(2, m_countBuffer);
    context->dispatch((pool.capacity + 63) / 64, 1, 1);
    context->setStorageBuffer(1, nullptr);
    context->setStorageBuffer(2, nullptr);
    context->setComputeShader(0);
    drawSegments(context, pool, target, additive);
}

void ParticleFx::drawSegments(GfxContext *context, const SegmentPool &pool,
                              const GfxTextureViewPtr &target, bool additive)
{
    context->setRenderTarget(target);
    context->setBlendState(blendFor(additive));
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setInputLayout({});
    context->setVertexShader(m_vsSeg->program());
    context->setPixelShader(m_psSeg->program());
    context->setConstantBuffer(1, m_boltCB);
    context->setStorageBuffer(0, pool.buffer);
    context->drawInstanced(4, pool.capacity, 0, 0);
    unbindAll(context);
}

void ParticleFx::collectIdlePools()
{
    const double now = m_steadySeconds();
    if (now - m_lastCollect < kCollectEverySeconds)
        return;
    m_lastCollect = now;
    int freed = 0;
    for (auto it = m_particlePools.begin(); it != m_particlePools.end();) {
        if (now - it->lastUsed > kIdleSeconds) {
            it = m_particlePools.erase(it);
            ++freed;
        } else {
            ++it;
        }
    }
    for (auto it = m_segmentPools.begin(); it != m_segmentPools.end();) {
        if (now - it->lastUsed > kIdleSeconds) {
            it = m_segmentPools.erase(it);
            ++freed;
        } else {
            ++it;
        }
    }
    if (freed > 0)
        qInfo("[fxgc] freed %d idle pool(s), %d left", freed, poolCount());
}

void ParticleFx::releaseAll()
{
    m_particlePools.clear();
    m_segmentPools.clear();
    m_csScan.reset();
    m_csEmit.reset();
    m_csSim.reset();
    m_vsPart.reset();
    m_psPart.reset();
    m_csBolt.reset();
    m_csPlex.reset();
    m_vsSeg.reset();
    m_psSeg.reset();
    m_pfxCB.reset();
    m_boltCB.reset();
    m_countBuffer.reset();
    m_scanBuffer.reset();
    m_scanCapacity = 0;
    m_particleReady = false;
    m_segmentReady = false;
}
