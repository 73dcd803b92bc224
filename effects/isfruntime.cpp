#include "effects/isfruntime.h"

#include "effects/isfglsl.h"
#include "effects/isflibrary.h"
#include "effects/isfshadercache.h"
#include "engine/effectexecutor.h"
#include "engine/isfbudget.h"
#include "engine/layerdraw.h"
#include "gpu/shadercompiler.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/shader.h"

#include <QDateTime>
#include <QMutex>
#include <QTime>
#include <QtDebug>

#include <chrono>
#include <cstring>
#include <map>

namespace
{

constexpr int kMaxTextures = 8;
constexpr int kUniformVectors = 16;

const char kSmallShaders[] = R"(#version 450 core
layout(binding = 0) uniform sampler2D tex0;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;
void psIsfCopy() { outColor = texture(tex0, vUv); }
void psIsfPremultiply() { vec4 c = texture(tex0, vUv); outColor = vec4(c.rgb * c.a, c.a); }
void psIsfUnpremultiply()
{
    vec4 c = texture(tex0, vUv);
    outColor = c.a <= 1.0 / 1024.0 ? vec4(0.0) : clamp(vec4(c.rgb / c.a, c.a), 0.0, 1.0);
}
)";
const char *const kSmallEntries[3] = {"psIsfCopy", "psIsfPremultiply", "psIsfUnpremultiply"};

double wallClockSeconds()
{
    const QTime t = QTime::currentTime();
    return t.hour() * 3600.0 + t.minute() * 60.0 + t.second() + t.msec() / 1000.0;
}

GfxViewport viewportOf(int width, int height)
{
    GfxViewport v;
    v.width = float(width);
    v.height = float(height);
    return v;
}

} // namespace

void IsfRuntime::PassBuffer::release()
{
    for (int i = 0; i < 2; ++i) {
        textures[i].reset();
        targets[i].reset();
        views[i].reset();
    }
    width = 0;
    height = 0;
    current = 0;
}

void IsfRuntime::Instance::releaseBuffers()
{
    for (PassBuffer &b : buffers)
        b.release();
    buffers.clear();
    work.release();
}

IsfRuntime::IsfRuntime() = default;

IsfRuntime::~IsfRuntime()
{
    releaseAll();
}

double IsfRuntime::now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool IsfRuntime::ensurePassBuffer(GfxDevice *device, PassBuffer &pair, int width, int height,
                                  bool isFloat, bool *made)
{
    if (made)
        *made = false;
    if (width < 1 || height < 1)
        return false;
    if (pair.exists() && pair.width == width && pair.height == height && pair.isFloat == isFloat)
        return true;
    pair.release();
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = isFloat ? GfxFormat::RGBA16Float : GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    for (int i = 0; i < 2; ++i) {
        if (gfxFailed(createTrackedTexture(__FILE__, __LINE__, device, &desc, nullptr,
                                           &pair.textures[i])) ||
            !pair.textures[i] ||
            gfxFailed(device->createRenderTargetView(pair.textures[i], &pair.targets[i])) ||
            gfxFailed(device->createShaderResourceView(pair.textures[i], &pair.views[i]))) {
            pair.release();
            return false;
        }
    }
    pair.width = width;
    pair.height = height;
    pair.isFloat = isFloat;
    pair.current = 0;
    if (made)
        *made = true;
    return true;
}

GfxShader *IsfRuntime::smallShader(GfxDevice *device, int which)
{
    if (!m_small[which])
        m_small[which] = createPixelShader(device, kSmallShaders, kSmallEntries[which]);
    return m_small[which].get();
}

bool IsfRuntime::draw(GfxDevice *device, GfxContext *context, quint64 key, int shaderId,
                      const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                      const GfxShader *vertexShader, const GfxBufferPtr &vertexConstants,
                      const GfxSamplerPtr &sampler, int width, int height, double time, double dt,
                      const float *values, int valueCount)
{
    if (!device || !context || !source || !target || !vertexShader || !vertexConstants ||
        width <= 0 || height <= 0)
        return false;

    IsfLibrary *library = IsfLibrary::instance();
    const int generation = library ? library->scanGeneration() : 0;
    if (!m_shadersKnown || generation != m_generationSeen) {
        m_shaders.clear();
        for (auto &[k, instance] : m_instances)
            instance.releaseBuffers();
        m_instances.clear();
        m_generationSeen = generation;
        m_shadersKnown = true;
        pruneIsfBudgetRefusals(IsfBudgetPrune::All);
    }
    auto found = m_shaders.find(shaderId);
    if (found == m_shaders.end()) {
        std::unique_ptr<GfxShader> shader;
        const QByteArray text = library ? library->hlslSource(shaderId) : QByteArray();
        if (!text.isEmpty()) {
            const QByteArray code =
                compileIsfShaderCached(text, QStringLiteral("isf:%1").arg(shaderId));
            if (!code.isEmpty())
                shader = GfxShader::create(code, GfxShaderStage::Pixel);
        }
        found = m_shaders.emplace(shaderId, std::move(shader)).first;
    }
    GfxShader *shader = found->second.get();
    if (!shader)
        return false;

    const QList<IsfPassStep> plan =
        library->passPlan(shaderId, width, height, values, std::clamp(valueCount, 0, 14));
    if (plan.isEmpty())
        return false;
    const int images = library->imageInputCount(shaderId);
    const int bufferCount = library->bufferCount(shaderId);

    Instance &instance = m_instances[key];
    instance.lastUsed = now();
    if (instance.shaderId != shaderId) {
        instance.releaseBuffers();
        instance.frameIndex = 0;
        instance.shaderId = shaderId;
        instance.refused = false;
    }

    if (bufferCount > 0) {
        quint64 need = 0;
        for (const IsfPassStep &step : plan) {
            if (step.target >= 0)
                need += quint64(step.width) * quint64(step.height) * (step.isFloat ? 16u : 8u);
        }
        if (need > kIsfBufferCapBytes) {
            if (!instance.refused) {
                instance.refused = true;
                qWarning("[isf] shader %d: pass buffers need %llu MB (cap %llu MB) - effect not "
                         "drawn",
                         shaderId, static_cast<unsigned long long>(need >> 20),
                         static_cast<unsigned long long>(kIsfBufferCapBytes >> 20));
            }
            recordIsfBudgetRefusal(shaderId, need, kIsfBufferCapBytes);
            return false;
        }
        instance.refused = false;
        clearIsfBudgetRefusal(shaderId);
    }

    if (int(instance.buffers.size()) != bufferCount) {
        for (PassBuffer &b : instance.buffers)
            b.release();
        instance.buffers.clear();
        instance.buffers.resize(size_t(bufferCount));
    }
    for (const IsfPassStep &step : plan) {
        if (step.target < 0 || step.target >= bufferCount)
            continue;
        PassBuffer &pair = instance.buffers[size_t(step.target)];
        bool made = false;
        if (!ensurePassBuffer(device, pair, step.width, step.height, step.isFloat != 0, &made))
            return false;
        if (made) {
            for (int i = 0; i < 2; ++i)
                context->clearRenderTargetView(pair.targets[i], {0, 0, 0, 0});
        }
    }

    if (!m_uniforms) {
        GfxBufferDesc desc;
        desc.byteWidth = kUniformVectors * 16;
        desc.usage = GfxUsage::Dynamic;
        desc.bindFlags = GfxBindConstantBuffer;
        desc.cpuAccessFlags = GfxCpuAccessWrite;
        if (gfxFailed(createTrackedBuffer(__FILE__, device, &desc, nullptr, &m_uniforms)) ||
            !m_uniforms)
            return false;
    }

    GfxViewport saved = context->viewport();
    if (saved.width <= 0 || saved.height <= 0)
        saved = viewportOf(width, height);
    struct RestoreViewport {
        GfxContext *context;
        GfxViewport viewport;
        ~RestoreViewport() { context->setViewport(viewport); }
    } restore{context, saved};

    {
        const BaseConstants base{};
        GfxMappedSubresource mapped;
        if (!gfxFailed(context->map(vertexConstants, 0, GfxMapType::WriteDiscard, {}, &mapped)) &&
            mapped.data) {
            std::memcpy(mapped.data, &base, sizeof base);
            context->unmap(vertexConstants, 0);
        }
    }
    context->setBlendState(GfxBlendDesc{});
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setInputLayout({});
    context->setVertexShader(vertexShader->program());
    context->setConstantBuffer(0, vertexConstants);

    GfxShader *premultiply = smallShader(device, 1);
    GfxShader *unpremultiply = smallShader(device, 2);
    if (!premultiply || !unpremultiply)
        return false;
    if (!ensurePassBuffer(device, instance.work, width, height, true, nullptr))
        return false;

    context->setRenderTarget(instance.work.targets[0]);
    context->setViewport(viewportOf(width, height));
    context->setPixelShader(premultiply->program());
    context->setShaderResource(0, source);
    context->setSampler(0, sampler);
    context->draw(4, 0);
    context->setShaderResource(0, nullptr);

    context->setPixelShader(shader->program());
    context->setConstantBuffer(kIsfUniformBinding, m_uniforms);
    const QList<int> slotList = library->textureSlots(shaderId);
    const int considered = std::min(images + bufferCount, kMaxTextures);
    int registers[kMaxTextures];
    int highest = -1;
    for (int i = 0; i < considered; ++i) {
        // Sampler i of the prepared GLSL sits at binding i + 1 unless the driver dropped it.
        registers[i] = i < slotList.size() ? slotList[i] : i + 1;
        if (registers[i] >= kMaxTextures + 1)
            registers[i] = -1;
        highest = std::max(highest, registers[i]);
    }
    // Samplers sit at bindings 1..8 (0 is never an ISF texture), so one more unit is bound.
    const int bound = std::min(kMaxTextures + 1, highest + 1);

    bool outputDrawn = false;
    PassBuffer *lastWritten = nullptr;
    for (int k = 0; k < plan.size(); ++k) {
        const IsfPassStep &step = plan[k];
        const bool toOutput = step.target < 0 || step.target >= bufferCount;
        PassBuffer *pair = toOutput ? nullptr : &instance.buffers[size_t(step.target)];
        const int rw = toOutput ? width : pair->width;
        const int rh = toOutput ? height : pair->height;

        float block[kUniformVectors][4] = {};
        block[0][0] = float(rw);
        block[0][1] = float(rh);
        block[0][2] = float(time);
        block[0][3] = float(dt);
        block[1][0] = float(instance.frameIndex);
        block[1][1] = float(k);
        block[1][2] = float(wallClockSeconds());
        const int vectors = values ? std::clamp(valueCount, 0, 14) : 0;
        for (int v = 0; v < vectors; ++v)
            std::memcpy(block[2 + v], values + size_t(v) * 4, 16);
        GfxMappedSubresource mapped;
        if (!gfxFailed(context->map(m_uniforms, 0, GfxMapType::WriteDiscard, {}, &mapped)) &&
            mapped.data) {
            std::memcpy(mapped.data, block, sizeof block);
            context->unmap(m_uniforms, 0);
        }

        context->setRenderTarget(nullptr);
        GfxTextureViewPtr views[kMaxTextures + 1];
        for (int i = 0; i < considered; ++i) {
            if (registers[i] < 0 || registers[i] >= bound)
                continue;
            views[registers[i]] = i < images
                                      ? instance.work.views[0]
                                      : instance.buffers[size_t(i - images)]
                                            .views[instance.buffers[size_t(i - images)].current];
        }
        for (int r = 0; r < bound; ++r) {
            context->setShaderResource(r, views[r]);
            if (sampler)
                context->setSampler(r, sampler);
        }
        context->setRenderTarget(toOutput ? instance.work.targets[1]
                                          : pair->targets[pair->current ^ 1]);
        context->setViewport(viewportOf(rw, rh));
        context->draw(4, 0);
        for (int r = 0; r < bound; ++r)
            context->setShaderResource(r, nullptr);
        if (toOutput) {
            outputDrawn = true;
        } else {
            pair->current ^= 1;
            lastWritten = pair;
        }
    }
    context->setConstantBuffer(kIsfUniformBinding, nullptr);

    if (!outputDrawn) {
        if (!lastWritten)
            return false;
        GfxShader *copy = smallShader(device, 0);
        if (!copy) {
            ++instance.frameIndex;
            return false;
        }
        context->setRenderTarget(instance.work.targets[1]);
        context->setViewport(viewportOf(width, height));
        context->setPixelShader(copy->program());
        context->setShaderResource(0, lastWritten->views[lastWritten->current]);
        context->setSampler(0, sampler);
        context->draw(4, 0);
        context->setShaderResource(0, nullptr);
    }

    context->setRenderTarget(target);
    context->setViewport(viewportOf(width, height));
    context->setPixelShader(unpremultiply->program());
    context->setShaderResource(0, instance.work.views[1]);
    context->setSampler(0, sampler);
    context->draw(4, 0);
    context->setShaderResource(0, nullptr);
    ++instance.frameIndex;
    return true;
}

void IsfRuntime::collectIdle()
{
    const double t = now();
    if (t - m_lastCollect < 2.0)
        return;
    m_lastCollect = t;
    pruneIsfBudgetRefusals(IsfBudgetPrune::Stale);
    for (auto it = m_instances.begin(); it != m_instances.end();) {
        if (t - it->second.lastUsed > 30.0) {
            it->second.releaseBuffers();
            it = m_instances.erase(it);
        } else {
            ++it;
        }
    }
}

void IsfRuntime::evict(quint64 key)
{
    const auto it = m_instances.find(key);
    if (it == m_instances.end())
        return;
    it->second.releaseBuffers();
    m_instances.erase(it);
}

void IsfRuntime::releaseAll()
{
    m_shaders.clear();
    m_shadersKnown = false;
    for (auto &[k, instance] : m_instances)
        instance.releaseBuffers();
    m_instances.clear();
    m_uniforms.reset();
    for (auto &s : m_small)
        s.reset();
}

int IsfRuntime::passBufferCount() const
{
    int n = 0;
    for (const auto &[k, instance] : m_instances) {
        for (const PassBuffer &b : instance.buffers)
            n += b.exists() ? 1 : 0;
        n += instance.work.exists() ? 1 : 0;
    }
    return n;
}

namespace
{

// One runtime per device, made and used on the device's own thread.
struct RuntimeTable {
    QMutex mutex;
    std::map<quint64, std::shared_ptr<IsfRuntime>> byDevice;
};

RuntimeTable &runtimeTable()
{
    static RuntimeTable table;
    return table;
}

std::shared_ptr<IsfRuntime> runtimeFor(GfxDevice *device)
{
    RuntimeTable &table = runtimeTable();
    const QMutexLocker lock(&table.mutex);
    auto &slot = table.byDevice[device->id()];
    if (!slot)
        slot = std::make_shared<IsfRuntime>();
    return slot;
}

// The runtimes of devices current on this thread.
QList<std::shared_ptr<IsfRuntime>> runtimesOfThisThread()
{
    QList<std::shared_ptr<IsfRuntime>> out;
    const GfxDevicePtr device = GfxDevice::currentOnThisThread();
    if (!device)
        return out;
    RuntimeTable &table = runtimeTable();
    const QMutexLocker lock(&table.mutex);
    const auto it = table.byDevice.find(device->id());
    if (it != table.byDevice.end())
        out.append(it->second);
    return out;
}

} // namespace

void installIsfRuntimeHooks(EffectRuntimeHooks &hooks)
{
    hooks.isfDraw = [](GfxDevice *device, GfxContext *context, quint64 key, int shaderId,
                       const GfxTextureViewPtr &source, const GfxTextureViewPtr &target,
                       const GfxShader *vertexShader, const GfxBufferPtr &baseConstants,
                       const GfxSamplerPtr &sampler, int width, int height, double time, double dt,
                       const float *values, int valueCount) {
        if (!device)
            return false;
        return runtimeFor(device)->draw(device, context, key, shaderId, source, target,
                                        vertexShader, baseConstants, sampler, width, height, time,
                                        dt, values, valueCount);
    };
    hooks.isfCollectIdle = [] {
        for (const auto &runtime : runtimesOfThisThread())
            runtime->collectIdle();
    };
    hooks.isfReleaseAll = [] {
        const GfxDevicePtr device = GfxDevice::currentOnThisThread();
        if (!device)
            return;
        std::shared_ptr<IsfRuntime> runtime;
        {
            RuntimeTable &table = runtimeTable();
            const QMutexLocker lock(&table.mutex);
            const auto it = table.byDevice.find(device->id());
            if (it == table.byDevice.end())
                return;
            runtime = it->second;
            table.byDevice.erase(it);
        }
        runtime->releaseAll();
    };
}
