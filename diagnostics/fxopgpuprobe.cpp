#include "diagnostics/fxopgpuprobe.h"

#include "engine/fxconstants.h"
#include "engine/layerdraw.h"
#include "engine/shadertext.h"
#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtimerquery.h"
#include "platform/gfx/shader.h"

#include <QVariantList>

#include <cstring>
#include <limits>

namespace
{

FxConstants opConstants(const QVariantMap &op, int width, int height)
{
    FxConstants c;
    c.fxA[0] = op.value(QStringLiteral("t")).toFloat();
    c.fxA[1] = op.value(QStringLiteral("a1")).toFloat();
    c.fxA[2] = op.value(QStringLiteral("a2")).toFloat();
    c.fxA[3] = op.value(QStringLiteral("a3")).toFloat();
    c.fxB[0] = 1.0f / float(width);
    c.fxB[1] = 1.0f / float(height);
    c.fxB[2] = 1.234f;
    c.fxB[3] = float(width) / float(height);
    c.fxC[0] = 0.5f;
    c.fxC[1] = 0.5f;
    const QVariantList cols = op.value(QStringLiteral("cols")).toList();
    for (qsizetype i = 0; i < cols.size() && i < 92; ++i)
        c.cols[i] = cols[i].toFloat();
    // The layer's rectangle (last vector) covers the whole target: its right and bottom at 1.
    c.cols[94] = 1.0f;
    c.cols[95] = 1.0f;
    return c;
}

void writeBlock(GfxContext *context, const GfxBufferPtr &buffer, const void *data, size_t size)
{
    GfxMappedSubresource m;
    if (!gfxFailed(context->map(buffer, 0, GfxMapType::WriteDiscard, {}, &m)) && m.data) {
        std::memcpy(m.data, data, size);
        context->unmap(buffer, 0);
    }
}

} // namespace

FxOpGpuProbe::FxOpGpuProbe()
{
    const GfxFeatureLevel level = GfxFeatureLevel::Level11_0;
    if (!GfxDisplay::instance() ||
        gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, &level, 1, &m_device)) || !m_device)
        return;
    m_vs = createVertexShader(m_device.get(), baseShaderText().constData(), "vsmain");
    m_ps = createPixelShader(m_device.get(), effectShaderText().constData(), "psFx");
    GfxBufferDesc bd;
    bd.usage = GfxUsage::Dynamic;
    bd.bindFlags = GfxBindConstantBuffer;
    bd.cpuAccessFlags = GfxCpuAccessWrite;
    bd.byteWidth = sizeof(BaseConstants);
    m_device->createBuffer(bd, nullptr, &m_base);
    bd.byteWidth = sizeof(FxConstants);
    m_device->createBuffer(bd, nullptr, &m_fx);
    GfxSamplerDesc sd;
    sd.maxLod = std::numeric_limits<float>::max();
    m_device->createSampler(sd, &m_sampler);
}

FxOpGpuProbe::~FxOpGpuProbe()
{
    m_sampler.reset();
    m_fx.reset();
    m_base.reset();
    m_ps.reset();
    m_vs.reset();
    m_device.reset();
}

bool FxOpGpuProbe::ready() const
{
    return m_device && m_vs && m_ps && m_base && m_fx && m_sampler;
}

double FxOpGpuProbe::msPerPass(const QVariantMap &op, int width, int height, int count)
{
    if (!ready() || width <= 0 || height <= 0 || count <= 0)
        return -1;
    GfxContext *context = m_device->immediateContext();
    GfxTextureDesc d;
    d.width = width;
    d.height = height;
    d.format = GfxFormat::RGBA8Unorm;
    d.bindFlags = GfxBindShaderResource;
    GfxTexturePtr in, out;
    m_device->createTexture2D(d, nullptr, &in);
    d.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    m_device->createTexture2D(d, nullptr, &out);
    GfxTextureViewPtr inView, target;
    GfxTimerQueryPtr timer;
    if (!in || !out || gfxFailed(m_device->createShaderResourceView(in, &inView)) ||
        gfxFailed(m_device->createRenderTargetView(out, &target)) ||
        gfxFailed(m_device->createTimerQuery(&timer)) || !timer)
        return -1;
    const BaseConstants base{};
    const FxConstants fx = opConstants(op, width, height);
    writeBlock(context, m_base, &base, sizeof base);
    writeBlock(context, m_fx, &fx, sizeof fx);
    context->setRenderTarget(target);
    context->setBlendState(GfxBlendDesc{});
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setInputLayout({});
    context->setVertexShader(m_vs->program());
    context->setPixelShader(m_ps->program());
    context->setConstantBuffer(0, m_base);
    context->setConstantBuffer(1, m_fx);
    context->setShaderResource(0, inView);
    context->setSampler(0, m_sampler);
    for (int i = 0; i < 3; ++i)
        context->draw(4, 0);
    context->beginTimer(timer);
    // Submitted on its own, the first timestamp cannot be taken by a software rasteriser in
    // the same batch as the timed passes (where it would mark the last tile, not the start).
    context->flush();
    for (int i = 0; i < count; ++i)
        context->draw(4, 0);
    context->endTimer(timer);
    quint64 ns = 0;
    const bool answered = !gfxFailed(timer->elapsedNs(true, &ns));
    context->setShaderResource(0, nullptr);
    context->setRenderTarget(nullptr);
    return answered && ns > 0 ? double(ns) / 1e6 / count : -1;
}
