#pragma once

#include "outputs/drawparams.h"
#include "outputs/edgeblend.h"
#include "outputs/outputvertex.h"
#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <memory>
#include <vector>

class GfxShader;

// The small fixed pipeline every draw of one output goes through: the mapper shader program, the
// 32-byte vertex format, a four-vertex quad buffer and a growable buffer for meshes and polygons,
// the constant block of nine vectors, one linear clamping sampler, the 1 x 1 white mask and the
// 1024-entry blend table. It also keeps the output's current blend and sweep vectors, which are
// copied into every draw's constant block.
//
// One per output, created, used and released on that output's present thread (the device's
// owning thread); shaders need a context of the share group current when they are destroyed, so
// call release() there before the device goes.
class MapperPipeline
{
public:
    enum class CreateResult { Ok, ShaderFailed, ObjectFailed };

    MapperPipeline();
    ~MapperPipeline();
    MapperPipeline(const MapperPipeline &) = delete;
    MapperPipeline &operator=(const MapperPipeline &) = delete;

    // Builds every object on `device`. ShaderFailed: the program did not compile (the compiler
    // has logged why); ObjectFailed: a buffer, texture, view or the sampler could not be made.
    // On failure whatever was made stays until release().
    CreateResult create(GfxDevice *device);
    // Frees everything and forgets the blend table's cached curve; safe to call twice.
    void release();
    bool isReady() const;

    // Puts the pipeline on the context: shaders, input layout, the quad buffer as a triangle
    // strip, the constant block at slot 0, the sampler at slots 0..2, the white mask at t1, the
    // blend table at t2 and the alpha blend state. Call after binding the render target.
    void bind(GfxContext *context);

    // Writes the quad, fills the whole constant block, binds `texture` at t0 when given, draws
    // the strip and unbinds t0. Nothing is drawn when the quad buffer cannot be mapped.
    void drawQuad(GfxContext *context, const OutputQuad &quad, const GfxTextureViewPtr &texture,
                  const DrawParams &params);
    // The same for a triangle list through the growable buffer (it grows by replacement and
    // never shrinks); afterwards the strip topology and the quad buffer are bound again.
    void drawTriangleList(GfxContext *context, const std::vector<OutputVertex> &vertices,
                          const GfxTextureViewPtr &texture, const DrawParams &params);
    // Fills the constant block from `params` and the current blend and sweep vectors.
    void writeConstants(GfxContext *context, const DrawParams &params);

    // t1: the slice's mask, or the white texture for null.
    void bindMask(GfxContext *context, const GfxTextureViewPtr &mask);
    const GfxTextureViewPtr &whiteTexture() const { return m_whiteView; }
    const GfxTextureViewPtr &blendTableView() const { return m_blendTableView; }
    qint64 triangleBufferBytes() const;

    // Blend vectors: widths left, top, right, bottom; enable, black level, black power, guide;
    // guide colour red, green, blue, unused.
    struct BlendVectors {
        std::array<float, 4> widths{0, 0, 0, 0};
        std::array<float, 4> params{0, 0, 0, 0};
        std::array<float, 4> colour{0, 0, 0, 0};
    };
    const BlendVectors &blendVectors() const { return m_blend; }
    void setBlendVectors(const BlendVectors &vectors) { m_blend = vectors; }
    void setBlendEnabled(bool on) { m_blend.params[0] = on ? 1.0f : 0.0f; }

    // The table's curve last uploaded; false before the first upload.
    bool blendTableHolds(const BlendCurve &curve) const;
    // Uploads a table of exactly 1024 entries into the blend texture and remembers the curve;
    // false (cache untouched) without a texture or with a table of another size.
    bool uploadBlendTable(GfxContext *context, const BlendTable &table, const BlendCurve &curve);

    // Sweep: mode (0 off), phase, width; the fourth value asks for premultiplied output (the
    // add, screen and multiply blend states want it).
    const std::array<float, 4> &sweepVector() const { return m_sweep; }
    void setSweep(float mode, float phase, float width);
    void clearSweep() { m_sweep[0] = 0; }
    void setPremultipliedOutput(bool on) { m_sweep[3] = on ? 1.0f : 0.0f; }

    // Blend states of the output target.
    static GfxBlendDesc alphaBlendState();
    // Colour = source x src + destination x dst; destination alpha kept.
    static GfxBlendDesc makeBlendState(GfxBlendFactor src, GfxBlendFactor dst);
    static GfxBlendDesc addBlendState();
    static GfxBlendDesc screenBlendState();
    static GfxBlendDesc multiplyBlendState();

    // The program text (GLSL 4.50, entries "vs" and "ps"); empty when the resource is missing.
    static QByteArray shaderSource();
    static QList<GfxVertexAttribute> inputLayout();
    static constexpr int constantBlockBytes = 144;

private:
    GfxDevice *m_device = nullptr;
    std::unique_ptr<GfxShader> m_vertexShader;
    std::unique_ptr<GfxShader> m_pixelShader;
    GfxBufferPtr m_quadBuffer;
    GfxBufferPtr m_triangleBuffer;
    GfxBufferPtr m_constants;
    GfxSamplerPtr m_sampler;
    GfxTextureViewPtr m_whiteView;
    GfxTexturePtr m_blendTable;
    GfxTextureViewPtr m_blendTableView;
    bool m_blendUploaded = false;
    BlendCurve m_blendCurve;
    BlendVectors m_blend;
    std::array<float, 4> m_sweep{0, 0, 0, 0};
};
