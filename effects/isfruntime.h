#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <unordered_map>

class GfxContext;
class GfxDevice;
class GfxShader;
struct EffectRuntimeHooks;

// ISF shader effects (op 400) on one device, used only by the device's owning thread. Compiled
// shaders are kept by library id until the library rescans; each effect instance (the key a
// renderer gives one op of one layer) keeps its pass buffers and frame history between frames.
// An instance whose pass buffers would exceed kIsfBufferCapBytes is refused and reported in the
// process-wide budget report.
class IsfRuntime
{
public:
    IsfRuntime();
    ~IsfRuntime();
    IsfRuntime(const IsfRuntime &) = delete;
    IsfRuntime &operator=(const IsfRuntime &) = delete;

    // Draws shader `shaderId` over `source` (straight alpha) into `target` (straight alpha) at
    // width x height. The frame is premultiplied on the way in and back on the way out, so a
    // pass-through shader leaves the layer as it was. False leaves the target untouched; the
    // caller's viewport is the viewport afterwards either way.
    bool draw(GfxDevice *device, GfxContext *context, quint64 key, int shaderId,
              const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
              const GfxShader *vertexShader, const GfxBufferPtr &vertexConstants,
              const GfxSamplerPtr &sampler, int width, int height, double time, double dt,
              const float *values, int valueCount);

    // Once per rendered frame; acts at most every 2 s: drops old refusals and instances not
    // drawn for 30 s.
    void collectIdle();
    void evict(quint64 key);
    // Everything this runtime holds; the owner calls it before its device goes.
    void releaseAll();
    // Texture pairs held (pass buffers and work pairs of every instance).
    int passBufferCount() const;

    // Tests: the steady clock in seconds.
    void setClockForTest(std::function<double()> clock) { m_clock = std::move(clock); }

private:
    struct PassBuffer {
        GfxTexturePtr textures[2];
        GfxTextureViewPtr targets[2];
        GfxTextureViewPtr views[2];
        int width = 0;
        int height = 0;
        bool isFloat = false;
        int current = 0;
        bool exists() const { return bool(textures[0]); }
        void release();
    };
    struct Instance {
        std::vector<PassBuffer> buffers;
        PassBuffer work;
        int shaderId = -1;
        int frameIndex = 0;
        bool refused = false;
        double lastUsed = 0;
        void releaseBuffers();
    };

    // true when the pair is there at that size and format; `made` says it was made now.
    bool ensurePassBuffer(GfxDevice *device, PassBuffer &pair, int width, int height, bool isFloat,
                          bool *made);
    GfxShader *smallShader(GfxDevice *device, int which);
    double now() const;

    std::unordered_map<int, std::unique_ptr<GfxShader>> m_shaders; // null: failed, not retried
    bool m_shadersKnown = false;
    int m_generationSeen = 0;
    std::unordered_map<quint64, Instance> m_instances;
    GfxBufferPtr m_uniforms;
    std::unique_ptr<GfxShader> m_small[3]; // copy, premultiply, unpremultiply
    double m_lastCollect = -1e9;
    std::function<double()> m_clock;
};

// Puts a runtime of its own for every device into the process's effect hooks (ISF draw, idle
// collection, release). The hooks keep one runtime per device, made on that device's thread at
// its first ISF draw.
void installIsfRuntimeHooks(EffectRuntimeHooks &hooks);
