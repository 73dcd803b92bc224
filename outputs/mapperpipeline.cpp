#include "outputs/mapperpipeline.h"

#include "gpu/shadercompiler.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/shader.h"

#include <QFile>

#include <cstring>

namespace
{

// Every GPU object of an output is booked under the presenter's name in the video-memory ledger.
constexpr const char *ledgerTag = "outputpresenter";

constexpr int quadBufferBytes = 4 * int(sizeof(OutputVertex));

struct ConstantBlock {
    float gain[4];
    float lift[4];
    float misc[4];
    float blendW[4];
    float blendP[4];
    float blendC[4];
    float sweep[4];
    float hueSat[4];
    float levels[4];
};
static_assert(sizeof(ConstantBlock) == MapperPipeline::constantBlockBytes);

void copy4(float *dst, const std::array<float, 4> &src)
{
    std::memcpy(dst, src.data(), sizeof(float) * 4);
}

} // namespace

MapperPipeline::MapperPipeline() = default;

MapperPipeline::~MapperPipeline()
{
    release();
}

QByteArray MapperPipeline::shaderSource()
{
    static const QByteArray text = [] {
        QFile file(QStringLiteral(":/outputs/shaders/mapper.glsl"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return text;
}

QList<GfxVertexAttribute> MapperPipeline::inputLayout()
{
    // Made once: bind() runs every frame and should not allocate.
    static const QList<GfxVertexAttribute> layout{{0, GfxVertexFormat::Float4, 0, 0},
                                                  {1, GfxVertexFormat::Float2, 0, 16},
                                                  {2, GfxVertexFormat::Float2, 0, 24}};
    return layout;
}

MapperPipeline::CreateResult MapperPipeline::create(GfxDevice *device)
{
    release();
    if (!device)
        return CreateResult::ObjectFailed;
    m_device = device;

    const QByteArray source = shaderSource();
    if (source.isEmpty())
        return CreateResult::ShaderFailed;
    m_vertexShader = createVertexShader(device, source.constData(), "vs");
    m_pixelShader = createPixelShader(device, source.constData(), "ps");
    if (!m_vertexShader || !m_pixelShader)
        return CreateResult::ShaderFailed;

    GfxBufferDesc quad;
    quad.byteWidth = quadBufferBytes;
    quad.usage = GfxUsage::Dynamic;
    quad.bindFlags = GfxBindVertexBuffer;
    quad.cpuAccessFlags = GfxCpuAccessWrite;
    createTrackedBuffer(ledgerTag, device, &quad, nullptr, &m_quadBuffer);

    GfxSamplerDesc sampler; // linear filtering, clamped on every axis
    device->createSampler(sampler, &m_sampler);

    const quint32 whitePixel = 0xFFFFFFFFu;
    GfxTextureDesc white;
    white.width = white.height = 1;
    white.format = GfxFormat::RGBA8Unorm;
    white.usage = GfxUsage::Immutable;
    white.bindFlags = GfxBindShaderResource;
    const GfxSubresourceData whiteData{&whitePixel, 4, 4};
    GfxTexturePtr whiteTexture;
    if (gfxSucceeded(
            createTrackedTexture(ledgerTag, __LINE__, device, &white, &whiteData, &whiteTexture)))
        device->createShaderResourceView(whiteTexture, &m_whiteView);

    GfxBufferDesc constants;
    constants.byteWidth = constantBlockBytes;
    constants.bindFlags = GfxBindConstantBuffer;
    createTrackedBuffer(ledgerTag, device, &constants, nullptr, &m_constants);

    GfxTextureDesc table;
    table.width = blendTableEntries;
    table.height = 1;
    table.format = GfxFormat::RGBA32Float;
    table.bindFlags = GfxBindShaderResource;
    if (gfxSucceeded(
            createTrackedTexture(ledgerTag, __LINE__, device, &table, nullptr, &m_blendTable)))
        device->createShaderResourceView(m_blendTable, &m_blendTableView);

    return isReady() ? CreateResult::Ok : CreateResult::ObjectFailed;
}

bool MapperPipeline::isReady() const
{
    return m_vertexShader && m_pixelShader && m_quadBuffer && m_sampler && m_whiteView &&
           m_constants && m_blendTableView;
}

void MapperPipeline::release()
{
    m_triangleBuffer.reset();
    m_quadBuffer.reset();
    m_constants.reset();
    m_sampler.reset();
    m_whiteView.reset();
    m_blendTableView.reset();
    m_blendTable.reset();
    m_blendUploaded = false;
    m_blendCurve = BlendCurve();
    m_vertexShader.reset();
    m_pixelShader.reset();
    m_device = nullptr;
}

void MapperPipeline::bind(GfxContext *context)
{
    if (!context || !isReady())
        return;
    context->setVertexShader(m_vertexShader->program());
    context->setPixelShader(m_pixelShader->program());
    context->setInputLayout(inputLayout());
    context->setVertexBuffer(0, m_quadBuffer, int(sizeof(OutputVertex)));
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setConstantBuffer(0, m_constants);
    for (int slot = 0; slot < 3; ++slot)
        context->setSampler(slot, m_sampler);
    context->setShaderResource(1, m_whiteView);
    context->setShaderResource(2, m_blendTableView);
    context->setBlendState(alphaBlendState());
    context->setScissorRect(QRect());
}

void MapperPipeline::writeConstants(GfxContext *context, const DrawParams &params)
{
    if (!context || !m_constants)
        return;
    const DrawParams::ToneBlock tone = params.tone.value_or(DrawParams::neutralTone());
    ConstantBlock block{};
    copy4(block.gain, {params.gain[0], params.gain[1], params.gain[2], 0});
    copy4(block.lift, {params.lift[0], params.lift[1], params.lift[2], params.gamma});
    copy4(block.misc,
          {params.temperature, params.tint, params.opacity, params.solid ? 1.0f : 0.0f});
    copy4(block.blendW, m_blend.widths);
    copy4(block.blendP, m_blend.params);
    copy4(block.blendC, m_blend.colour);
    copy4(block.sweep, m_sweep);
    copy4(block.hueSat, {tone[0], tone[1], 0, 0});
    copy4(block.levels, {tone[2], tone[3], tone[4], tone[5]});
    context->updateSubresource(m_constants, 0, nullptr, &block, 0);
}

void MapperPipeline::drawQuad(GfxContext *context, const OutputQuad &quad,
                              const GfxTextureViewPtr &texture, const DrawParams &params)
{
    if (!context || !m_quadBuffer)
        return;
    GfxMappedSubresource mapped;
    if (gfxFailed(context->map(m_quadBuffer, 0, GfxMapType::WriteDiscard, {}, &mapped)) ||
        !mapped.data)
        return;
    std::memcpy(mapped.data, quad.data(), quadBufferBytes);
    context->unmap(m_quadBuffer, 0);
    writeConstants(context, params);
    if (texture)
        context->setShaderResource(0, texture);
    context->draw(4, 0);
    context->setShaderResource(0, nullptr);
}

void MapperPipeline::drawTriangleList(GfxContext *context,
                                      const std::vector<OutputVertex> &vertices,
                                      const GfxTextureViewPtr &texture, const DrawParams &params)
{
    if (!context || !m_device || vertices.empty())
        return;
    const qint64 bytes = qint64(vertices.size()) * qint64(sizeof(OutputVertex));
    if (!m_triangleBuffer || m_triangleBuffer->byteWidth() < bytes) {
        m_triangleBuffer.reset();
        GfxBufferDesc desc;
        desc.byteWidth = bytes;
        desc.usage = GfxUsage::Dynamic;
        desc.bindFlags = GfxBindVertexBuffer;
        desc.cpuAccessFlags = GfxCpuAccessWrite;
        if (gfxFailed(createTrackedBuffer(ledgerTag, m_device, &desc, nullptr, &m_triangleBuffer)))
            m_triangleBuffer.reset();
        if (!m_triangleBuffer)
            return;
    }
    GfxMappedSubresource mapped;
    if (gfxFailed(context->map(m_triangleBuffer, 0, GfxMapType::WriteDiscard, {}, &mapped)) ||
        !mapped.data)
        return;
    std::memcpy(mapped.data, vertices.data(), size_t(bytes));
    context->unmap(m_triangleBuffer, 0);
    writeConstants(context, params);
    if (texture)
        context->setShaderResource(0, texture);
    context->setVertexBuffer(0, m_triangleBuffer, int(sizeof(OutputVertex)));
    context->setPrimitiveTopology(GfxTopology::TriangleList);
    context->draw(int(vertices.size()), 0);
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setVertexBuffer(0, m_quadBuffer, int(sizeof(OutputVertex)));
    context->setShaderResource(0, nullptr);
}

void MapperPipeline::bindMask(GfxContext *context, const GfxTextureViewPtr &mask)
{
    if (context)
        context->setShaderResource(1, mask ? mask : m_whiteView);
}

qint64 MapperPipeline::triangleBufferBytes() const
{
    return m_triangleBuffer ? m_triangleBuffer->byteWidth() : 0;
}

bool MapperPipeline::blendTableHolds(const BlendCurve &curve) const
{
    return m_blendUploaded && m_blendCurve.sameAs(curve);
}

bool MapperPipeline::uploadBlendTable(GfxContext *context, const BlendTable &table,
                                      const BlendCurve &curve)
{
    if (!context || !m_blendTable || table.size() != size_t(blendTableEntries))
        return false;
    if (gfxFailed(context->updateSubresource(m_blendTable, 0, nullptr, table.data(),
                                             blendTableEntries * 16)))
        return false;
    m_blendCurve = curve;
    m_blendUploaded = true;
    return true;
}

void MapperPipeline::setSweep(float mode, float phase, float width)
{
    m_sweep[0] = mode;
    m_sweep[1] = phase;
    m_sweep[2] = width;
}

GfxBlendDesc MapperPipeline::alphaBlendState()
{
    GfxBlendDesc d;
    d.enabled = true;
    d.srcColor = GfxBlendFactor::SrcAlpha;
    d.destColor = GfxBlendFactor::InvSrcAlpha;
    d.srcAlpha = GfxBlendFactor::One;
    d.destAlpha = GfxBlendFactor::InvSrcAlpha;
    return d;
}

GfxBlendDesc MapperPipeline::makeBlendState(GfxBlendFactor src, GfxBlendFactor dst)
{
    GfxBlendDesc d;
    d.enabled = true;
    d.srcColor = src;
    d.destColor = dst;
    d.srcAlpha = GfxBlendFactor::Zero;
    d.destAlpha = GfxBlendFactor::One;
    return d;
}

GfxBlendDesc MapperPipeline::addBlendState()
{
    return makeBlendState(GfxBlendFactor::One, GfxBlendFactor::One);
}

GfxBlendDesc MapperPipeline::screenBlendState()
{
    return makeBlendState(GfxBlendFactor::InvDestColor, GfxBlendFactor::One);
}

GfxBlendDesc MapperPipeline::multiplyBlendState()
{
    return makeBlendState(GfxBlendFactor::DestColor, GfxBlendFactor::InvSrcAlpha);
}
