#include "diagnostics/isfrenderfixture.h"

#include "engine/shadertext.h"
#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/shader.h"

IsfRenderFixture::IsfRenderFixture() = default;

IsfRenderFixture::~IsfRenderFixture()
{
    vertexShader.reset();
    sampler.reset();
    constants.reset();
    outputTarget.reset();
    inputView.reset();
    output.reset();
    input.reset();
    device.reset();
}

bool IsfRenderFixture::createDevice()
{
    const GfxDisplayPtr display = GfxDisplay::instance();
    if (!display)
        return false;
    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    if (gfxFailed(GfxDevice::create(display, GfxDeviceDebug, levels, 2, &device)) || !device)
        GfxDevice::create(display, {}, levels, 2, &device);
    return bool(device);
}

bool IsfRenderFixture::createResources(int sideLength)
{
    side = sideLength;
    GfxTextureDesc desc;
    desc.width = side;
    desc.height = side;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    device->createTexture2D(desc, nullptr, &input);
    device->createTexture2D(desc, nullptr, &output);
    if (input)
        device->createShaderResourceView(input, &inputView);
    if (output)
        device->createRenderTargetView(output, &outputTarget);
    GfxBufferDesc b;
    b.byteWidth = 160;
    b.usage = GfxUsage::Dynamic;
    b.bindFlags = GfxBindConstantBuffer;
    b.cpuAccessFlags = GfxCpuAccessWrite;
    device->createBuffer(b, nullptr, &constants);
    device->createSampler(GfxSamplerDesc{}, &sampler);
    const QByteArray base = baseShaderText();
    vertexShader = createVertexShader(device.get(), base.constData(), "vsmain");
    return inputView && outputTarget && constants && sampler && vertexShader;
}

void IsfRenderFixture::upload(const QByteArray &rgba)
{
    device->immediateContext()->updateSubresource(input, 0, nullptr, rgba.constData(), side * 4);
}

QByteArray IsfRenderFixture::readOutput()
{
    QByteArray out;
    int pitch = 0;
    if (gfxFailed(device->immediateContext()->readSubresource(output, 0, &out, &pitch)))
        return {};
    return out;
}
