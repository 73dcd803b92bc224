#include "diagnostics/isfrenderfixture.h"

#include "engine/shadertext.h"
#include "gpu/shadercompiler.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/shader.h"

#include <QMutex>
#include <QRegularExpression>

namespace
{

// The device reports its driver's debug messages through the log; a fixture keeps those of its
// own device by listening to the log while it lives.
struct MessageCapture {
    QMutex mutex;
    QtMessageHandler previous = nullptr;
    QStringList lines;
    int users = 0;
};

MessageCapture &capture()
{
    static MessageCapture c;
    return c;
}

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    MessageCapture &c = capture();
    QtMessageHandler previous = nullptr;
    {
        const QMutexLocker lock(&c.mutex);
        if (text.startsWith(QLatin1String("[gfx] device #")) && c.lines.size() < 256)
            c.lines.append(text);
        previous = c.previous;
    }
    if (previous)
        previous(type, context, text);
}

} // namespace

IsfRenderFixture::IsfRenderFixture()
{
    MessageCapture &c = capture();
    const QMutexLocker lock(&c.mutex);
    if (c.users++ == 0) {
        c.lines.clear();
        c.previous = qInstallMessageHandler(captureMessage);
    }
}

IsfRenderFixture::~IsfRenderFixture()
{
    {
        MessageCapture &c = capture();
        const QMutexLocker lock(&c.mutex);
        if (--c.users == 0)
            qInstallMessageHandler(c.previous);
    }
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

QStringList IsfRenderFixture::deviceMessages() const
{
    if (!device)
        return {};
    static const QRegularExpression head(QStringLiteral("^\\[gfx\\] device #(\\d+) GL( error)?: "));
    QStringList out;
    MessageCapture &c = capture();
    const QMutexLocker lock(&c.mutex);
    for (const QString &line : std::as_const(c.lines)) {
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch() && m.captured(1).toULongLong() == device->id())
            out.append(line.mid(m.capturedLength()));
    }
    return out;
}
