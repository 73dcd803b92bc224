#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QHash>

#include <functional>
#include <memory>

class GfxShader;

// Parameter records of the three effects, laid out as the effect executor packs them (32-bit
// fields; percentages already fractions, colours 0..1).
struct ParticleParams {
    float keycolor[3] = {};
    float tolerance = 0;
    float rate = 0;
    float life = 0;
    float lifevar = 0;
    float size = 0;
    float sizevar = 0;
    float sizeend = 0;
    float speed = 0;
    float speedvar = 0;
    float direction = 0; // degrees, -90 up
    float spread = 0;    // degrees, the cone's full width
    float gravity = 0;
    float wind = 0;
    float drag = 0;
    float turbulence = 0;
    float turbscale = 0;
    float color[3] = {};
    float colorend[3] = {};
    float opacity = 0;
    qint32 inherit = 0;
    qint32 blend = 0; // non-zero: additive
    qint32 shape = 0; // 0 round, 1 streak, 2 star, 3 square
    float streak = 0;
    qint32 amount = 0;
    qint32 sourceKept = 0;
};
static_assert(sizeof(ParticleParams) == 32 * 4);

struct LightningParams {
    float keycolor[3] = {};
    float tolerance = 0;
    qint32 target = 0; // 0 random point, 1 colour key, 2 centre
    qint32 origin = 0; // 0 top, 1 bottom, 2 left, 3 right, 4 random edge
    float interval = 0;
    float intervalvar = 0;
    float duration = 0;
    qint32 bolts = 0;
    float width = 0;
    float varywidth = 0;
    float pointy = 0;
    float curve = 0;
    float wrinkle = 0;
    qint32 detail = 0;
    float wiggle = 0;
    float jitter = 0;
    qint32 branches = 0;
    float branchangle = 0; // degrees
    float branchlen = 0;
    float varyend = 0;
    float reveal = 0;
    qint32 segments = 0;
    float core[3] = {};
    float glowcolor[3] = {};
    float glow = 0;
    float glowwidth = 0;
    float opacity = 0;
    qint32 blend = 0;
    qint32 sourceKept = 0;
};
static_assert(sizeof(LightningParams) == 35 * 4);

struct LatticeParams {
    float keycolor[3] = {};
    float tolerance = 0;
    qint32 points = 0;
    float distance = 0;
    qint32 links = 0;
    float dotsize = 0;
    float linewidth = 0;
    float core[3] = {};
    float glowcolor[3] = {};
    float glow = 0;
    float glowwidth = 0;
    float opacity = 0;
    float speed = 0;
    qint32 blend = 0;
    qint32 sourceKept = 0;
};
static_assert(sizeof(LatticeParams) == 21 * 4);

// The strike clock of one lightning instance.
struct BoltClock {
    float timer = 0;    // seconds until the next strike
    float age = 1.0e9f; // seconds since the current strike began
    quint32 seed = 1;
};

// The GPU state of the generated effects that live on the graphics card: particles born on the
// pixels of a key colour, lightning bolts and lattices of linked nodes. Everything runs on the
// GPU (compute passes, then one instanced draw); nothing is read back. One object per device,
// used on that device's render thread only. Pools are kept per effect instance key and freed
// after 30 s without a draw.
class ParticleFx
{
public:
    // `steadySeconds`: the steady clock in seconds (tests pass their own).
    explicit ParticleFx(std::function<double()> steadySeconds = {});
    ~ParticleFx();
    ParticleFx(const ParticleFx &) = delete;
    ParticleFx &operator=(const ParticleFx &) = delete;

    // One frame of each effect over what `target` already holds; false when nothing was drawn.
    bool drawParticles(GfxDevice *device, GfxContext *context, quint64 key,
                       const GfxTextureViewPtr &source, const GfxTextureViewPtr &target, int width,
                       int height, float dt, float time, const ParticleParams &params);
    bool drawLightning(GfxDevice *device, GfxContext *context, quint64 key,
                       const GfxTextureViewPtr &source, const GfxTextureViewPtr &target, int width,
                       int height, float dt, float time, const LightningParams &params);
    bool drawLattice(GfxDevice *device, GfxContext *context, quint64 key,
                     const GfxTextureViewPtr &source, const GfxTextureViewPtr &target, int width,
                     int height, float time, const LatticeParams &params);

    // At most every 2 s: frees the pools not drawn for 30 s.
    void collectIdlePools();
    void releaseAll();

    bool ensureParticleResources(GfxDevice *device);
    bool ensureScanBuffer(GfxDevice *device, int width, int height);
    // The layer's pixels near the key colour, on a half-resolution grid, into the scan buffer;
    // their number into the count buffer.
    void scanKeyedPoints(GfxContext *context, const GfxTextureViewPtr &source, int width,
                         int height, float keyR, float keyG, float keyB, float tolerance);

    // The one GLSL text of all nine programs.
    static QByteArray particleFxShaderSource();
    static const char *const kEntryPoints[9];

    // Sizing and timing rules, pure.
    static int particleCapacityFor(int amount);
    static int segmentCapacityFor(int count);
    // Births of one frame: dt limited to 0..0.1 s, the rate to 0..100000/s; `carry` keeps the
    // fraction of a particle not yet born.
    static int birthCount(float dt, float rate, float *carry, int capacity);
    // Advances the strike clock by dt (limited to 0..0.25 s) and answers the strike's intensity
    // (0 when nothing is to be drawn).
    static float advanceStrike(BoltClock &clock, float dt, const LightningParams &params);
    // The segment limits of lightning (segments, bolts, branches) and lattice (points, links).
    static void lightningLimits(const LightningParams &params, int *segments, int *bolts,
                                int *branches);
    static void latticeLimits(const LatticeParams &params, int *points, int *links);
    // Start and end of the bolts for the shape seed `s` (before the colour key and varyend).
    static void boltEnds(quint32 s, const LightningParams &params, int width, int height,
                         float start[2], float end[2]);

    // Tests: the pools held and their capacities (0 when none).
    int particlePoolCapacity(quint64 key) const;
    int segmentPoolCapacity(quint64 key) const;
    int poolCount() const { return int(m_particlePools.size() + m_segmentPools.size()); }
    bool hasResources() const { return m_particleReady; }

private:
    struct ParticlePool {
        GfxBufferPtr buffer;
        int capacity = 0;
        int cursor = 0;
        float carry = 0;
        int frame = 0;
        double lastUsed = 0;
    };
    struct SegmentPool {
        GfxBufferPtr buffer;
        int capacity = 0;
        BoltClock clock;
        double lastUsed = 0;
    };

    bool ensureSegmentResources(GfxDevice *device);
    ParticlePool *particlePool(GfxDevice *device, GfxContext *context, quint64 key, int amount);
    SegmentPool *segmentPool(GfxDevice *device, GfxContext *context, quint64 key, int count);
    GfxBufferPtr makePoolBuffer(GfxDevice *device, GfxContext *context, int capacity, int stride);
    bool writeConstants(GfxContext *context, const GfxBufferPtr &buffer, const float (&v)[40]);
    void runScan(GfxContext *context, const GfxTextureViewPtr &source, int width, int height);
    void buildAndDrawSegments(GfxContext *context, const GfxShader &builder,
                              const SegmentPool &pool, const GfxTextureViewPtr &target,
                              bool additive);
    void drawSegments(GfxContext *context, const SegmentPool &pool, const GfxTextureViewPtr &target,
                      bool additive);
    void unbindAll(GfxContext *context);

    std::function<double()> m_steadySeconds;
    bool m_particleReady = false;
    bool m_segmentReady = false;
    std::unique_ptr<GfxShader> m_csScan, m_csEmit, m_csSim, m_vsPart, m_psPart;
    std::unique_ptr<GfxShader> m_csBolt, m_csPlex, m_vsSeg, m_psSeg;
    GfxBufferPtr m_pfxCB;
    GfxBufferPtr m_boltCB;
    GfxBufferPtr m_countBuffer;
    GfxBufferPtr m_scanBuffer;
    int m_scanCapacity = 0;
    QHash<quint64, ParticlePool> m_particlePools;
    QHash<quint64, SegmentPool> m_segmentPools;
    double m_lastCollect = -1.0e9;
};
