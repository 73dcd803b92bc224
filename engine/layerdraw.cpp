#include "engine/layerdraw.h"

#include "engine/layerstate.h"
#include "engine/shadertext.h"
#include "gpu/shadercompiler.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/shader.h"


#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

constexpr float degToRad = 0.01745329252f;

} // namespace

BaseConstants fullFrameConstants(bool texAlpha)
{
    BaseConstants c;
    c.texAlpha = texAlpha ? 1.0f : 0.0f;
    return c;
}

std::array<std::array<float, 4>, 4> quadHomography(const float p[4][2])
{
    // p: top-left (u 0, v 0), top-right (1, 0), bottom-left (0, 1), bottom-right (1, 1).
    const double x0 = p[0][0], y0 = p[0][1], x1 = p[1][0], y1 = p[1][1];
    const double x3 = p[2][0], y3 = p[2][1], x2 = p[3][0], y2 = p[3][1];
    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    double a = x1 - x0, b = x3 - x0, c = x0, d = y1 - y0, e = y3 - y0, f = y0, g = 0, h = 0;
    if (std::fabs(sx) >= 1e-6 || std::fabs(sy) >= 1e-6) {
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double det = dx1 * dy2 - dx2 * dy1;
        if (std::fabs(det) >= 1e-9) {
            g = (sx * dy2 - dx2 * sy) / det;
            h = (dx1 * sy - sx * dy1) / det;
            a = x1 - x0 + g * x1;
            b = x3 - x0 + h * x3;
            d = y1 - y0 + g * y1;
            e = y3 - y0 + h * y3;
        }
    }
    std::array<std::array<float, 4>, 4> out{};
    const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        const double u = uv[i][0], v = uv[i][1];
        const double w = std::max(g * u + h * v + 1.0, 1e-4);
        out[i] = {float(a * u + b * v + c), float(d * u + e * v + f), 0.0f, float(w)};
    }
    return out;
}

std::array<float, 4> layerNdcRect(const LayerState &layer, int sourceWidth, int sourceHeight,
                                  float canvasWidth, float canvasHeight)
{
    const double w = sourceWidth, h = sourceHeight;
    const double sw = w * layer.sx / 100.0, sh = h * layer.sy / 100.0;
    const double left = layer.px - layer.ax / 100.0 * sw;
    const double top = layer.py - layer.ay / 100.0 * sh;
    const double cw = canvasWidth > 0 ? canvasWidth : 1, ch = canvasHeight > 0 ? canvasHeight : 1;
    return {float(left / cw * 2 - 1), float(1 - top / ch * 2), float((left + sw) / cw * 2 - 1),
            float(1 - (top + sh) / ch * 2)};
}

std::array<float, 4> rotatedRectBounds(float cx, float cy, float w, float h, float angleDeg,
                                       float anchorX, float anchorY)
{
    const float left = cx - anchorX * w, right = cx + (1 - anchorX) * w;
    const float top = cy - anchorY * h, bottom = cy + (1 - anchorY) * h;
    if (angleDeg == 0.0f)
        return {std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
    const float a = angleDeg * degToRad;
    const float c = std::cos(a), s = std::sin(a);
    std::array<float, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (float sign : {1.0f, -1.0f}) {
        for (float x : {left, right}) {
            for (float y : {top, bottom}) {
                const float dx = x - cx, dy = y - cy;
                const float rx = cx + dx * c - dy * s * sign;
                const float ry = cy + dx * s * sign + dy * c;
                box[0] = std::min(box[0], rx);
                box[1] = std::min(box[1], ry);
                box[2] = std::max(box[2], rx);
                box[3] = std::max(box[3], ry);
            }
        }
    }
    return box;
}

bool layerQuadConstants(const LayerState &layer, const std::array<float, 4> &rect, float opacity,
                        float rotationDeg, float anchorXPct, float anchorYPct, float canvasWidth,
                        float canvasHeight, LayerAlphaKind alpha, BaseConstants *out)
{
    const float cropL = layer.cropL, cropT = layer.cropT, cropR = layer.cropR, cropB = layer.cropB;
    if (!(cropL + cropR < 0.99f) || !(cropT + cropB < 0.99f))
        return false;
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    BaseConstants c;
    c.rect[0] = x0 + (x1 - x0) * cropL;
    c.rect[1] = y0 + (y1 - y0) * cropT;
    c.rect[2] = x1 - (x1 - x0) * cropR;
    c.rect[3] = y1 - (y1 - y0) * cropB;
    c.opacity = opacity;
    c.ycocg = alpha == LayerAlphaKind::YCoCg ? 1.0f : 0.0f;
    c.texAlpha = alpha == LayerAlphaKind::Alpha ? 1.0f : 0.0f;
    c.aspect = canvasHeight != 0 ? canvasWidth / canvasHeight : 1.0f;
    const float theta = rotationDeg * degToRad;
    c.rot[0] = std::cos(theta);
    c.rot[1] = -std::sin(theta);
    c.rot[2] = x0 + anchorXPct / 100.0f * (x1 - x0);
    c.rot[3] = y0 + anchorYPct / 100.0f * (y1 - y0);
    c.uv[0] = cropL;
    c.uv[1] = cropT;
    c.uv[2] = 1 - cropR;
    c.uv[3] = 1 - cropB;
    c.feather[0] = layer.feaL;
    c.feather[1] = layer.feaT;
    c.feather[2] = layer.feaR;
    c.feather[3] = layer.feaB;
    if (layer.cpOn) {
        const float offsets[4][2] = {{layer.cp0x, layer.cp0y},
                                     {layer.cp1x, layer.cp1y},
                                     {layer.cp2x, layer.cp2y},
                                     {layer.cp3x, layer.cp3y}};
        const float aspect = std::max(c.aspect, 1e-6f);
        float points[4][2];
        for (int i = 0; i < 4; ++i) {
            const float px = (i & 1) ? c.rect[2] : c.rect[0];
            const float py = (i & 2) ? c.rect[3] : c.rect[1];
            const float dx = (px - c.rot[2]) * aspect, dy = py - c.rot[3];
            const float tx = (dx * c.rot[0] - dy * c.rot[1]) / aspect;
            const float ty = dx * c.rot[1] + dy * c.rot[0];
            points[i][0] = c.rot[2] + tx + 2 * offsets[i][0];
            points[i][1] = c.rot[3] + ty - 2 * offsets[i][1];
        }
        const auto corners = quadHomography(points);
        for (int i = 0; i < 4; ++i)
            std::memcpy(c.corners[i], corners[i].data(), sizeof c.corners[i]);
        c.warp[0] = 1;
    }
    *out = c;
    return true;
}

LayerDraw::LayerDraw() = default;

LayerDraw::~LayerDraw()
{
    release();
}

bool LayerDraw::load(GfxDevice *device)
{
    if (m_loaded)
        return true;
    if (!device)
        return false;
    m_device = device;
    const QByteArray text = baseShaderText();
    if (text.isEmpty())
        return false;
    m_vsmain = createVertexShader(device, text.constData(), "vsmain");
    m_psmain = createPixelShader(device, text.constData(), "psmain");
    if (!m_vsmain || !m_psmain)
        return false;
    m_psmainPM = createPixelShader(device, text.constData(), "psmainPM");
    m_psmainCc = createPixelShader(device, text.constData(), "psmainCc");
    m_psmainCcPM = createPixelShader(device, text.constData(), "psmainCcPM");
    m_psUyvy = createPixelShader(device, text.constData(), "psUyvy");
    m_psInCc = createPixelShader(device, text.constData(), "psInCc");

    auto dynamicBuffer = [device](int bytes, GfxBufferPtr *out) {
        GfxBufferDesc desc;
        desc.byteWidth = bytes;
        desc.usage = GfxUsage::Dynamic;
        desc.bindFlags = GfxBindConstantBuffer;
        desc.cpuAccessFlags = GfxCpuAccessWrite;
        createTrackedBuffer(__FILE__, device, &desc, nullptr, out);
    };
    auto zeroBuffer = [device](int bytes, GfxBufferPtr *out) {
        const QByteArray zeros(bytes, '\0');
        GfxBufferDesc desc;
        desc.byteWidth = bytes;
        desc.usage = GfxUsage::Immutable;
        desc.bindFlags = GfxBindConstantBuffer;
        const GfxSubresourceData data{zeros.constData(), 0, 0};
        createTrackedBuffer(__FILE__, device, &desc, &data, out);
    };
    if (!m_base)
        dynamicBuffer(sizeof(BaseConstants), &m_base);
    if (!m_layerCc)
        dynamicBuffer(80, &m_layerCc);
    if (!m_noCc)
        zeroBuffer(80, &m_noCc);
    if (!m_tint)
        zeroBuffer(32, &m_tint);
    if (!m_fx)
        dynamicBuffer(432, &m_fx);
    if (!m_noFx)
        zeroBuffer(432, &m_noFx);
    if (!m_sampler) {
        GfxSamplerDesc desc;
        desc.maxLod = FLT_MAX;
        device->createSampler(desc, &m_sampler);
    }
    m_loaded = m_base && m_sampler && m_noCc && m_tint && m_noFx;
    return m_loaded;
}

void LayerDraw::release()
{
    m_vsmain.reset();
    m_psmain.reset();
    m_psmainPM.reset();
    m_psmainCc.reset();
    m_psmainCcPM.reset();
    m_psUyvy.reset();
    m_psInCc.reset();
    m_base.reset();
    m_fx.reset();
    m_noFx.reset();
    m_tint.reset();
    m_layerCc.reset();
    m_noCc.reset();
    m_sampler.reset();
    m_loaded = false;
    m_device = nullptr;
}

GfxBlendDesc LayerDraw::blendDesc(Blend blend)
{
    using F = GfxBlendFactor;
    GfxBlendDesc d;
    d.enabled = blend != Blend::None;
    auto set = [&d](F sc, F dc, F sa, F da) {
        d.srcColor = sc;
        d.destColor = dc;
        d.srcAlpha = sa;
        d.destAlpha = da;
    };
    switch (blend) {
    case Blend::None:
        break;
    case Blend::Normal:
        set(F::SrcAlpha, F::InvSrcAlpha, F::One, F::InvSrcAlpha);
        break;
    case Blend::Add:
        set(F::One, F::One, F::Zero, F::One);
        break;
    case Blend::Screen:
        set(F::InvDestColor, F::One, F::Zero, F::One);
        break;
    case Blend::Multiply:
        set(F::DestColor, F::InvSrcAlpha, F::Zero, F::One);
        break;
    case Blend::AddOver:
        set(F::One, F::One, F::One, F::InvSrcAlpha);
        break;
    case Blend::ScreenOver:
        set(F::InvDestColor, F::One, F::One, F::InvSrcAlpha);
        break;
    case Blend::MultiplyOver:
        set(F::DestColor, F::InvSrcAlpha, F::One, F::InvSrcAlpha);
        break;
    case Blend::Dim:
        // The layer carries the darkening in its alpha: colour keeps dest x (1 - alpha).
        set(F::Zero, F::InvSrcAlpha, F::Zero, F::One);
        break;
    }
    return d;
}

LayerDraw::Blend LayerDraw::blendForMode(int mode, bool transparent)
{
    switch (mode) {
    case 1:
        return transparent ? Blend::AddOver : Blend::Add;
    case 2:
        return transparent ? Blend::ScreenOver : Blend::Screen;
    case 3:
        return transparent ? Blend::MultiplyOver : Blend::Multiply;
    default:
        return Blend::Normal;
    }
}

bool LayerDraw::hasPixel(Pixel pixel) const
{
    switch (pixel) {
    case Pixel::Main:
        return bool(m_psmain);
    case Pixel::MainPM:
        return bool(m_psmainPM);
    case Pixel::Uyvy:
        return bool(m_psUyvy);
    case Pixel::InCc:
        return bool(m_psInCc);
    }
    return false;
}

void LayerDraw::setPixel(GfxContext *context, Pixel pixel)
{
    m_pixel = pixel;
    const GfxShader *shader = m_psmain.get();
    if (pixel == Pixel::MainPM && m_psmainPM)
        shader = m_psmainPM.get();
    else if (pixel == Pixel::Uyvy && m_psUyvy)
        shader = m_psUyvy.get();
    else if (pixel == Pixel::InCc && m_psInCc)
        shader = m_psInCc.get();
    context->setPixelShader(shader ? shader->program() : 0);
}

void LayerDraw::setBlend(GfxContext *context, Blend blend)
{
    context->setBlendState(blendDesc(blend));
}

void LayerDraw::bindPipeline(GfxContext *context, Pixel pixel, Blend blend)
{
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setInputLayout({});
    context->setVertexShader(m_vsmain ? m_vsmain->program() : 0);
    setPixel(context, pixel);
    context->setSampler(0, m_sampler);
    context->setConstantBuffer(0, m_base);
    context->setConstantBuffer(1, m_noFx);
    context->setConstantBuffer(2, m_tint);
    context->setConstantBuffer(3, m_noCc);
    context->setScissorRect(QRect());
    setBlend(context, blend);
}

GfxResult LayerDraw::write(GfxContext *context, const GfxBufferPtr &buffer, const void *data,
                           int bytes)
{
    if (!buffer)
        return GfxErrorInvalidArg;
    GfxMappedSubresource mapped;
    const GfxResult r = context->map(buffer, 0, GfxMapType::WriteDiscard, {}, &mapped);
    if (gfxFailed(r))
        return r;
    std::memcpy(mapped.data, data, size_t(bytes));
    context->unmap(buffer, 0);
    return GfxOk;
}

GfxResult LayerDraw::drawQuad(GfxContext *context, const BaseConstants &constants,
                              const GfxTextureViewPtr &texture)
{
    const GfxResult r = write(context, m_base, &constants, sizeof constants);
    if (gfxFailed(r))
        return r;
    context->setShaderResource(0, texture);
    return context->draw(4, 0);
}

GfxResult LayerDraw::drawQuadWithCc(GfxContext *context, const BaseConstants &constants,
                                    const GfxTextureViewPtr &texture, const float cc[16])
{
    // Only the two layer pixel shaders have a corrected variant; the others draw uncorrected.
    const GfxShader *corrected = m_pixel == Pixel::Main     ? m_psmainCc.get()
                                 : m_pixel == Pixel::MainPM ? m_psmainCcPM.get()
                                                            : nullptr;
    float block[20] = {};
    std::memcpy(block, cc, 16 * sizeof(float));
    block[16] = 1.0f;
    if (!corrected || gfxFailed(write(context, m_layerCc, block, sizeof block)))
        return drawQuad(context, constants, texture);
    context->setConstantBuffer(3, m_layerCc);
    context->setPixelShader(corrected->program());
    const GfxResult r = drawQuad(context, constants, texture);
    setPixel(context, m_pixel);
    context->setConstantBuffer(3, m_noCc);
    return r;
}

GfxResult LayerDraw::drawWithFxValues(GfxContext *context, const BaseConstants &constants,
                                      const GfxTextureViewPtr &texture, const float cc[16])
{
    if (gfxFailed(write(context, m_fx, cc, 16 * sizeof(float))))
        return GfxErrorFail;
    context->setConstantBuffer(1, m_fx);
    const GfxResult r = drawQuad(context, constants, texture);
    context->setConstantBuffer(1, m_noFx);
    return r;
}
