#pragma once

#include "platform/gfx/gfxtypes.h"

#include <array>
#include <memory>

class GfxShader;
struct LayerState;

// The base constant block (b0) that places every compositor quad: 40 floats.
struct BaseConstants {
    float rect[4] = {-1, 1, 1, -1}; // x0, y0, x1, y1 in NDC, y up
    float opacity = 1;
    float ycocg = 0;
    float texAlpha = 0;
    float aspect = 1;
    float rot[4] = {1, 0, 0, 0}; // cos, -sin, pivot x, pivot y
    float uv[4] = {0, 0, 1, 1};  // left, top, right, bottom
    float feather[4] = {0, 0, 0, 0};
    float warp[4] = {0, 0, 0, 0};
    float corners[4][4] = {}; // top-left, top-right, bottom-left, bottom-right (x, y, 0, w)
};
static_assert(sizeof(BaseConstants) == 160);

// The constants of a quad that copies a whole buffer.
BaseConstants fullFrameConstants(bool texAlpha);

// Which channel of the layer texture carries alpha.
enum class LayerAlphaKind { Opaque, Alpha, YCoCg };

// Projective map of the unit square onto four points (top-left, top-right, bottom-left,
// bottom-right, NDC) as the clip positions of the four corners; affine for a parallelogram or a
// singular system. w is at least 1e-4.
std::array<std::array<float, 4>, 4> quadHomography(const float points[4][2]);

// The layer's rectangle in NDC (x0, y0, x1, y1) from its source size, scale, position and anchor.
std::array<float, 4> layerNdcRect(const LayerState &layer, int sourceWidth, int sourceHeight,
                                  float canvasWidth, float canvasHeight);

// Bounds of a w x h rectangle whose anchor (fractions) lies at (cx, cy), turned by +angle and
// -angle together: min x, min y, max x, max y.
std::array<float, 4> rotatedRectBounds(float cx, float cy, float w, float h, float angleDeg,
                                       float anchorX, float anchorY);

// The constants of one layer draw: crop, feather, rotation about the anchor and corner pin.
// False when the crop leaves nothing to draw.
bool layerQuadConstants(const LayerState &layer, const std::array<float, 4> &rect, float opacity,
                        float rotationDeg, float anchorXPct, float anchorYPct, float canvasWidth,
                        float canvasHeight, LayerAlphaKind alpha, BaseConstants *out);

// The compositor's base shaders and pipeline objects, one set per device.
class LayerDraw
{
public:
    enum class Pixel { Main, MainPM, Uyvy, InCc };
    enum class Blend {
        None,
        Normal,
        Add,
        Screen,
        Multiply,
        AddOver,
        ScreenOver,
        MultiplyOver,
        Dim
    };

    LayerDraw();
    ~LayerDraw();
    LayerDraw(const LayerDraw &) = delete;
    LayerDraw &operator=(const LayerDraw &) = delete;

    // Compiles the shaders and makes the buffers and sampler on `device` (current on this
    // thread). True when vsmain, psmain, the sampler and the base block exist; true at once after
    // an earlier success.
    bool load(GfxDevice *device);
    bool isLoaded() const { return m_loaded; }
    // Drops every object (before the device goes).
    void release();

    static GfxBlendDesc blendDesc(Blend blend);
    // The blend state and pixel shader of a layer blend code (0 normal, 1 add, 2 screen,
    // 3 multiply); `transparent` picks the alpha-building variants.
    static Blend blendForMode(int mode, bool transparent);

    // Binds the base pipeline: vsmain, the pixel shader, the sampler, b0 and the neutral blocks.
    void bindPipeline(GfxContext *context, Pixel pixel, Blend blend);
    void setBlend(GfxContext *context, Blend blend);
    void setPixel(GfxContext *context, Pixel pixel);
    // Writes b0 and draws four vertices with `texture` at slot 0.
    GfxResult drawQuad(GfxContext *context, const BaseConstants &constants,
                       const GfxTextureViewPtr &texture);
    // Writes the layer colour-correction block and draws; the block is switched off afterwards.
    GfxResult drawQuadWithCc(GfxContext *context, const BaseConstants &constants,
                             const GfxTextureViewPtr &texture, const float cc[16]);
    // One full-target pass of the input colour correction: `cc` (16 values) goes to the FX
    // block the pass reads; the block is neutral again afterwards.
    GfxResult drawWithFxValues(GfxContext *context, const BaseConstants &constants,
                               const GfxTextureViewPtr &texture, const float cc[16]);
    bool hasPixel(Pixel pixel) const;

private:
    GfxResult write(GfxContext *context, const GfxBufferPtr &buffer, const void *data, int bytes);

    bool m_loaded = false;
    GfxDevice *m_device = nullptr;
    std::unique_ptr<GfxShader> m_vsmain;
    std::unique_ptr<GfxShader> m_psmain;
    std::unique_ptr<GfxShader> m_psmainPM;
    // psmain and psmainPM with the layer colour correction (drawQuadWithCc).
    std::unique_ptr<GfxShader> m_psmainCc;
    std::unique_ptr<GfxShader> m_psmainCcPM;
    Pixel m_pixel = Pixel::Main; // the last setPixel
    std::unique_ptr<GfxShader> m_psUyvy;
    std::unique_ptr<GfxShader> m_psInCc;
    GfxBufferPtr m_base;    // b0
    GfxBufferPtr m_fx;      // b1 written by a pass
    GfxBufferPtr m_noFx;    // b1 between passes
    GfxBufferPtr m_tint;    // b2, zero: no tint
    GfxBufferPtr m_layerCc; // b3
    GfxBufferPtr m_noCc;    // b3 switched off
    GfxSamplerPtr m_sampler;
};
