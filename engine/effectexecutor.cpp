#include "engine/effectexecutor.h"

#include "engine/effectbuffers.h"
#include "engine/effectopcode.h"
#include "engine/layerdraw.h"
#include "engine/shadertext.h"
#include "gpu/fxhistory.h"
#include "gpu/shadercompiler.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/shader.h"


#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Rounds as the effect parameters are rounded everywhere: half up.
int roundParam(float x)
{
    return int(std::floor(x + 0.5f));
}

quint32 floatBits(float v)
{
    quint32 u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

quint32 intBits(qint32 v)
{
    return quint32(v);
}

// Truncates toward zero like a C cast, but gives 0 for values no int holds (NaN included).
qint32 truncated(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return qint32(v);
}

void vec4(float *out, float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

} // namespace

EffectRuntimeHooks &effectRuntimeHooks()
{
    static EffectRuntimeHooks hooks;
    return hooks;
}

void EffectExecutor::collectIdleRuntimes()
{
    const EffectRuntimeHooks &hooks = effectRuntimeHooks();
    if (hooks.particleCollectIdle)
        hooks.particleCollectIdle();
    if (hooks.isfCollectIdle)
        hooks.isfCollectIdle();
}

void EffectExecutor::releaseRuntimes()
{
    const EffectRuntimeHooks &hooks = effectRuntimeHooks();
    for (const std::function<void()> *release : {&hooks.particleReleaseAll, &hooks.isfReleaseAll,
                                                 &hooks.lutReleaseAll, &hooks.visionReleaseAll}) {
        if (*release)
            (*release)();
    }
}

void EffectExecutor::endVisionFrame()
{
    const EffectRuntimeHooks &hooks = effectRuntimeHooks();
    if (hooks.visionEndFrame)
        hooks.visionEndFrame();
}

EffectExecutor::EffectExecutor() = default;

EffectExecutor::~EffectExecutor()
{
    release();
}

bool EffectExecutor::load(GfxDevice *device)
{
    if (m_loaded)
        return true;
    if (!device)
        return false;
    m_device = device;
    m_context = device->immediateContext();
    const QByteArray base = baseShaderText();
    const QByteArray fx = effectShaderText();
    if (!m_vsmain && !base.isEmpty())
        m_vsmain = createVertexShader(device, base.constData(), "vsmain");
    if (!m_psmain && !base.isEmpty())
        m_psmain = createPixelShader(device, base.constData(), "psmain");
    if (!m_psFx && !fx.isEmpty())
        m_psFx = createPixelShader(device, fx.constData(), "psFx");
    if (!m_psBlur && !fx.isEmpty())
        m_psBlur = createPixelShader(device, fx.constData(), "psBlur");

    auto dynamicBuffer = [device](int bytes, GfxBufferPtr *out) {
        GfxBufferDesc desc;
        desc.byteWidth = bytes;
        desc.usage = GfxUsage::Dynamic;
        desc.bindFlags = GfxBindConstantBuffer;
        desc.cpuAccessFlags = GfxCpuAccessWrite;
        createTrackedBuffer(__FILE__, device, &desc, nullptr, out);
    };
    if (!m_base)
        dynamicBuffer(sizeof(BaseConstants), &m_base);
    if (!m_fx)
        dynamicBuffer(sizeof(FxConstants), &m_fx);
    if (!m_noTint) {
        const QByteArray zeros(32, '\0');
        GfxBufferDesc desc;
        desc.byteWidth = zeros.size();
        desc.usage = GfxUsage::Immutable;
        desc.bindFlags = GfxBindConstantBuffer;
        const GfxSubresourceData data{zeros.constData(), 0, 0};
        createTrackedBuffer(__FILE__, device, &desc, &data, &m_noTint);
    }
    if (!m_sampler) {
        GfxSamplerDesc desc;
        device->createSampler(desc, &m_sampler);
    }
    m_loaded = m_vsmain && m_base && m_fx && m_sampler;
    return m_loaded;
}

void EffectExecutor::release()
{
    m_vsmain.reset();
    m_psmain.reset();
    m_psFx.reset();
    m_psFxModes.clear();
    m_psBlur.reset();
    m_base.reset();
    m_fx.reset();
    m_noTint.reset();
    m_sampler.reset();
    m_audioView.reset();
    m_audioTexture.reset();
    m_inputs = EffectOpInputs();
    m_loaded = false;
    m_device = nullptr;
    m_context = nullptr;
}

bool EffectExecutor::writeBuffer(const GfxBufferPtr &buffer, const void *data, int bytes)
{
    GfxMappedSubresource mapped;
    if (!buffer || gfxFailed(m_context->map(buffer, 0, GfxMapType::WriteDiscard, {}, &mapped)))
        return false;
    std::memcpy(mapped.data, data, size_t(bytes));
    m_context->unmap(buffer, 0);
    return true;
}

void EffectExecutor::fxBFor(int width, int height, double time, float out[4])
{
    out[0] = width >= 1 ? 1.0f / float(width) : 0.0f;
    out[1] = height >= 1 ? 1.0f / float(height) : 0.0f;
    out[2] = float(time);
    out[3] = height >= 1 ? float(width) / float(height) : 1.0f;
}

void EffectExecutor::bindPassPipeline(const GfxShader *pixel)
{
    m_context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    m_context->setInputLayout({});
    m_context->setVertexShader(m_vsmain ? m_vsmain->program() : 0);
    m_context->setPixelShader(pixel ? pixel->program() : 0);
    m_context->setConstantBuffer(0, m_base);
}

const GfxShader *EffectExecutor::psFxForMode(int mode)
{
    if (!m_psFx || mode < 0 || mode > 1000)
        return m_psFx.get();
    auto found = m_psFxModes.find(mode);
    if (found == m_psFxModes.end()) {
        // The define goes right after the text's "#version" line.
        QByteArray text = effectShaderText();
        const qsizetype eol = text.indexOf('\n');
        text.insert(eol + 1, QByteArray("#define ZM_FX_MODE ") + QByteArray::number(mode) + '\n');
        found = m_psFxModes.emplace(mode, createPixelShader(m_device, text.constData(), "psFx"))
                    .first;
    }
    return found->second ? found->second.get() : m_psFx.get();
}

void EffectExecutor::runFxPass(const GfxShader *shader, const float fxA[4], const float fxB[4],
                               const float fxC[4], const GfxTextureViewPtr targets[2],
                               const GfxTextureViewPtr views[2], int *index, const float *cols,
                               const FxPassTextures *extra)
{
    if (!shader || !m_loaded || !index)
        return;
    if (shader == m_psFx.get() && std::isfinite(fxA[0]))
        shader = psFxForMode(int(std::floor(fxA[0] + 0.5f)));
    const int current = *index & 1;
    FxConstants fx;
    std::memcpy(fx.fxA, fxA, sizeof fx.fxA);
    std::memcpy(fx.fxB, fxB, sizeof fx.fxB);
    std::memcpy(fx.fxC, fxC, sizeof fx.fxC);
    if (cols)
        std::memcpy(fx.cols, cols, sizeof fx.cols);
    const BaseConstants base = fullFrameConstants(false);
    if (!writeBuffer(m_base, &base, sizeof base) || !writeBuffer(m_fx, &fx, sizeof fx))
        return;

    m_context->setRenderTarget(targets[current ^ 1]);
    m_context->setBlendState(GfxBlendDesc{});
    bindPassPipeline(shader);
    m_context->setConstantBuffer(1, m_fx);
    m_context->setShaderResource(0, views[current]);
    if (extra) {
        if (extra->lut) {
            m_context->setShaderResource(1, extra->lut);
            m_context->setSampler(1, extra->lutSampler ? extra->lutSampler : m_sampler);
        }
        const GfxTextureViewPtr *others[3] = {&extra->audio, &extra->hist, &extra->ring};
        for (int i = 0; i < 3; ++i) {
            if (*others[i]) {
                m_context->setShaderResource(2 + i, *others[i]);
                m_context->setSampler(2 + i, m_sampler);
            }
        }
    }
    m_context->draw(4, 0);
    m_context->setShaderResource(0, nullptr);
    if (extra) {
        for (int slot = 1; slot <= 4; ++slot)
            m_context->setShaderResource(slot, nullptr);
    }
    *index = current ^ 1;
}

quint64 EffectExecutor::historyKey(quint32 opKey) const
{
    return (quint64(m_inputs.deckWord) << 32) ^ quint64(opKey);
}

void EffectExecutor::runEffectOps(const QList<EffectOpRecord> &ops,
                                  const GfxTextureViewPtr targets[2],
                                  const GfxTextureViewPtr views[2], int *index, int width,
                                  int height, const LayerRect *layerRect)
{
    if (!m_loaded || !index)
        return;
    for (const EffectOpRecord &op : ops)
        runOp(op, targets, views, index, width, height, layerRect);
}

void EffectExecutor::runOp(const EffectOpRecord &op, const GfxTextureViewPtr targets[2],
                           const GfxTextureViewPtr views[2], int *index, int width, int height,
                           const LayerRect *layerRect)
{
    const GfxShader *psFx = this->psFx();
    const GfxShader *psBlur = this->psBlur();
    OpPass p;
    p.targets = targets;
    p.views = views;
    p.index = index;
    p.width = width;
    p.height = height;
    p.layerRect = layerRect;
    p.fxA[0] = float(op.code);
    p.fxA[1] = op.a1;
    p.fxA[2] = op.a2;
    p.fxA[3] = op.a3;
    fxBFor(width, height, m_inputs.time, p.fxB);

    switch (op.code) {
    case EffectOpCode::Tritone: // three packed colours
        for (int i = 0; i < 3; ++i)
            vec4(p.cols + 4 * i, op.cols[3 * i], op.cols[3 * i + 1], op.cols[3 * i + 2], 0.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, p.cols);
        return;
    case EffectOpCode::AudioMeter:
        if (!psFx || !updateAudioTexture(roundParam(op.cols[12])))
            return;
        p.extra.audio = m_audioView;
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, op.cols, &p.extra);
        return;
    case EffectOpCode::TrackMatte:
        if (!m_inputs.matte)
            return;
        vec4(p.fxA, float(EffectOpCode::TrackMatte), op.a1, 0.0f, 0.0f);
        p.extra.hist = m_inputs.matte;
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, nullptr, &p.extra);
        return;
    case EffectOpCode::SetMatte:
        if (!m_inputs.referenced)
            return;
        vec4(p.fxA, float(EffectOpCode::SetMatte), op.a1, op.a2, 0.0f);
        p.extra.hist = m_inputs.referenced;
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, nullptr, &p.extra);
        return;
    case EffectOpCode::DispMap:
        if (!m_inputs.referenced)
            return;
        p.extra.hist = m_inputs.referenced;
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, op.cols, &p.extra);
        return;
    case EffectOpCode::BodyTrack:
    case EffectOpCode::MultyScreen: // the layer effect pass handles these before the ops run
        return;
    case EffectOpCode::Blur: { // two separable passes
        if (!psBlur || !(op.a1 > 0.05f))
            return;
        const float blurB[4] = {p.fxB[0], p.fxB[1], 0.0f, 0.0f};
        const float blurC[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float horizontal[4] = {1.0f, 0.0f, op.a1, 0.0f};
        const float vertical[4] = {0.0f, 1.0f, op.a1, 0.0f};
        runFxPass(psBlur, horizontal, blurB, blurC, p.targets, p.views, p.index);
        runFxPass(psBlur, vertical, blurB, blurC, p.targets, p.views, p.index);
        return;
    }
    case EffectOpCode::Glow:
        runGlow(op, p.targets, p.views, p.index, p.fxB);
        return;
    case EffectOpCode::Particles:
    case EffectOpCode::Lightning:
    case EffectOpCode::Lattice:
        runGenerator(op, p.targets, p.views, p.index, p.width, p.height, p.fxB);
        return;
    case EffectOpCode::Lut:
    case EffectOpCode::PersonMatte:
    case EffectOpCode::Isf:
        runHookOp(op, p);
        return;
    case EffectOpCode::Crop:
    case EffectOpCode::Mask:
    case EffectOpCode::SliceEcho:
        runRectOp(op, p);
        return;
    case EffectOpCode::Trails:
    case EffectOpCode::Echo:
    case EffectOpCode::PosterizeTime:
    case EffectOpCode::TimeDisplace:
        runHistoryOp(op, p);
        return;
    default:
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, op.cols);
        return;
    }
}

// The ops placed by the layer's rectangle: crop, mask and slice echo.
void EffectExecutor::runRectOp(const EffectOpRecord &op, OpPass &p)
{
    const GfxShader *psFx = this->psFx();
    switch (op.code) {
    case EffectOpCode::Crop: {
        if (!p.rectValid())
            return;
        const float rho = p.layerRect->rotation * kDegToRad;
        vec4(p.fxA, float(EffectOpCode::Crop), op.a1, 0.0f, 0.0f);
        vec4(p.cols + 0, op.cols[4], op.cols[5], op.cols[6], op.cols[7]);
        for (int i = 0; i < 4; ++i)
            p.cols[4 + i] = op.cols[i] * kDegToRad;
        vec4(p.cols + 8, op.a1, std::sin(rho), std::cos(rho), p.layerRect->aspect);
        vec4(p.cols + 12, p.layerRect->x0, p.layerRect->y0, p.layerRect->x1, p.layerRect->y1);
        vec4(p.cols + 16, p.layerRect->pivotX, p.layerRect->pivotY, 0.0f, 0.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, p.cols);
        return;
    }
    case EffectOpCode::Mask: {
        if (!p.rectValid())
            return;
        const float rho = p.layerRect->rotation * kDegToRad;
        vec4(p.cols + 0, op.cols[0], op.cols[1], op.cols[2], op.cols[3]);
        vec4(p.cols + 4, op.cols[4], op.cols[5], op.a3, 0.0f);
        vec4(p.cols + 8, 0.0f, std::sin(rho), std::cos(rho), p.layerRect->aspect);
        vec4(p.cols + 12, p.layerRect->x0, p.layerRect->y0, p.layerRect->x1, p.layerRect->y1);
        vec4(p.cols + 16, p.layerRect->pivotX, p.layerRect->pivotY, 0.0f, 0.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, p.cols);
        return;
    }
    case EffectOpCode::SliceEcho: // the layer's rectangle in fxK[16]
        std::memcpy(p.cols, op.cols, sizeof p.cols);
        if (p.rectValid())
            vec4(p.cols + 92, p.layerRect->x0, p.layerRect->y0, p.layerRect->x1, p.layerRect->y1);
        else
            vec4(p.cols + 92, 0.0f, 0.0f, 1.0f, 1.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, p.cols);
        return;
    default:
        return;
    }
}

// The ops that read the frame history: trails, echo, posterize time and time displacement.
void EffectExecutor::runHistoryOp(const EffectOpRecord &op, OpPass &p)
{
    const GfxShader *psFx = this->psFx();
    const float time = float(m_inputs.time);
    const quint64 key = historyKey(op.key);
    FxHistory *history = m_inputs.history;
    switch (op.code) {
    case EffectOpCode::Trails: { // the previous result fed back
        if (!psFx)
            return;
        bool fresh = true;
        if (history)
            p.extra.hist = history->previous(m_device, key, p.views[*p.index & 1], time, &fresh);
        vec4(p.fxA, float(EffectOpCode::Trails), op.a1, op.a2,
             (fresh || !p.extra.hist) ? 1.0f : 0.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, nullptr, &p.extra);
        if (history)
            history->storePrevious(m_context, key, p.views[*p.index & 1], time);
        return;
    }
    case EffectOpCode::Echo: {
        if (!psFx)
            return;
        const int n = std::clamp(roundParam(op.a2), 1, 30);
        const float step = op.a1;
        float w = op.cols[0];
        const float decay = op.cols[1];
        if (history)
            history->record(m_device, m_context, key, p.views[*p.index & 1], time,
                            0.25f - float(n) * step);
        vec4(p.fxA, float(EffectOpCode::Echo), w, op.a3, 0.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index);
        float sum = op.cols[0];
        for (int i = 1; i <= n; ++i) {
            w *= decay;
            sum += w;
            const GfxTextureViewPtr found =
                history ? history->find(key, time + float(i) * step) : GfxTextureViewPtr();
            if (!found)
                continue;
            vec4(p.fxA, float(EffectOpCode::Echo), w, op.a3, 1.0f);
            const float fxCEcho[4] = {0.5f, 0.5f, sum > 0 ? w / sum : 0.0f, 0.0f};
            p.extra.hist = found;
            runFxPass(psFx, p.fxA, p.fxB, fxCEcho, p.targets, p.views, p.index, nullptr, &p.extra);
        }
        return;
    }
    case EffectOpCode::PosterizeTime: {
        if (!psFx || !history)
            return;
        bool holding = false;
        p.extra.hist = history->held(m_device, m_context, key, p.views[*p.index & 1], time,
                                     double(op.a1), &holding);
        if (!holding || !p.extra.hist)
            return;
        vec4(p.fxA, float(EffectOpCode::PosterizeTime), 0.0f, 0.0f, 0.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, nullptr, &p.extra);
        return;
    }
    case EffectOpCode::TimeDisplace: {
        if (!psFx)
            return;
        if (history)
            history->record(m_device, m_context, key, p.views[*p.index & 1], time, op.a1 + 0.25f);
        const float rate = op.cols[0];
        if (!m_inputs.referenced || !(rate > 0) || !history)
            return;
        const int count = std::min(30, int(std::ceil(double(rate) * op.a1 - 0.0001)));
        p.extra.hist = m_inputs.referenced;
        for (int i = 1; i <= count; ++i) {
            p.extra.ring = history->find(key, time - float(i) / rate);
            if (!p.extra.ring)
                continue;
            vec4(p.fxA, float(EffectOpCode::TimeDisplace), float(i), op.a1, rate);
            runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, nullptr, &p.extra);
        }
        return;
    }
    default:
        return;
    }
}

// The ops drawn by runtimes outside the executor: LUT, person matte and ISF shaders.
void EffectExecutor::runHookOp(const EffectOpRecord &op, OpPass &p)
{
    const GfxShader *psFx = this->psFx();
    const quint64 key = historyKey(op.key);
    switch (op.code) {
    case EffectOpCode::Lut: {
        const EffectRuntimeHooks &hooks = effectRuntimeHooks();
        if (!psFx || !hooks.lutTexture)
            return;
        int size = 0;
        p.extra.lut = hooks.lutTexture(m_device, truncated(op.a3), &size);
        if (!p.extra.lut || size <= 1)
            return;
        if (hooks.lutSampler)
            p.extra.lutSampler = hooks.lutSampler(m_device);
        vec4(p.fxA, float(EffectOpCode::Lut), op.a1, float(size), 0.0f);
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, nullptr, &p.extra);
        return;
    }
    case EffectOpCode::PersonMatte: {
        const EffectRuntimeHooks &hooks = effectRuntimeHooks();
        if (!psFx || !hooks.personMatte)
            return;
        const float region[4] = {
            p.rectValid() ? p.layerRect->x0 : 0.0f, p.rectValid() ? p.layerRect->y0 : 0.0f,
            p.rectValid() ? p.layerRect->x1 : 1.0f, p.rectValid() ? p.layerRect->y1 : 1.0f};
        const int resolution = op.cols[0] >= 240.0f ? truncated(op.cols[0]) : 720;
        const int flags = roundParam(op.a3);
        const bool exact = m_inputs.bake || (flags & 4);
        float placement[11] = {};
        // Without a mask (nobody found, or no models) entry 10 stays 0 and the pass still runs:
        // the matte then keeps nothing of the layer, as it would with an empty mask.
        p.extra.hist = hooks.personMatte(
            m_device, m_context, key, m_inputs.bake ? 2 : m_inputs.visionRole,
            p.views[*p.index & 1], p.width, p.height, region, resolution, exact, placement);
        std::memcpy(p.cols, placement, sizeof placement);
        p.cols[11] = op.a1;                     // fxF.w
        p.cols[12] = op.a2;                     // fxG.x
        p.cols[13] = (flags & 1) ? 1.0f : 0.0f; // fxG.y: inverted
        p.cols[14] = (flags & 2) ? 1.0f : 0.0f; // fxG.z: show the matte
        runFxPass(psFx, p.fxA, p.fxB, p.fxC, p.targets, p.views, p.index, p.cols, &p.extra);
        return;
    }
    case EffectOpCode::Isf: {
        const EffectRuntimeHooks &hooks = effectRuntimeHooks();
        if (!psFx || !hooks.isfDraw)
            return;
        const int current = *p.index & 1;
        const bool drawn =
            hooks.isfDraw(m_device, m_context, key, truncated(op.a1), p.views[current],
                          p.targets[current ^ 1], m_vsmain.get(), m_base, m_sampler, p.width,
                          p.height, m_inputs.time, m_inputs.dt, op.cols, truncated(op.a2));
        if (drawn)
            *p.index = current ^ 1;
        restorePipeline();
        return;
    }
    default:
        return;
    }
}

void EffectExecutor::runGlow(const EffectOpRecord &op, const GfxTextureViewPtr targets[2],
                             const GfxTextureViewPtr views[2], int *index, const float fxB[4])
{
    EffectPair *glow = m_inputs.glow;
    const GfxShader *psFx = this->psFx();
    const GfxShader *psBlur = this->psBlur();
    if (!psFx || !psBlur || !m_psmain || !(op.a3 > 0.001f) || !glow || !glow->exists())
        return;
    glow->index = 0;
    if (m_inputs.scissorOn) {
        // The bright pass writes only inside the scissor; the blur reads a little around it.
        for (int i = 0; i < 2; ++i)
            m_context->clearRenderTargetView(glow->targets[i], {0, 0, 0, 0});
    }
    const float zeroC[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float centre[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    {
        // From the current buffer into glow buffer 1.
        const GfxTextureViewPtr from[2] = {views[*index & 1], nullptr};
        const GfxTextureViewPtr to[2] = {nullptr, glow->targets[1]};
        int i = 0;
        const float bright[4] = {float(EffectOpCode::GlowBrightPass), op.a1, op.a3, 0.0f};
        runFxPass(psFx, bright, fxB, centre, to, from, &i);
    }
    glow->index = 1;
    const float blurB[4] = {fxB[0], fxB[1], 0.0f, 0.0f};
    const float horizontal[4] = {1.0f, 0.0f, op.a2, 0.0f};
    const float vertical[4] = {0.0f, 1.0f, op.a2, 0.0f};
    runFxPass(psBlur, horizontal, blurB, zeroC, glow->targets, glow->views, &glow->index);
    runFxPass(psBlur, vertical, blurB, zeroC, glow->targets, glow->views, &glow->index);

    // Added onto the current buffer in place.
    const BaseConstants base = fullFrameConstants(false);
    if (!writeBuffer(m_base, &base, sizeof base))
        return;
    m_context->setRenderTarget(targets[*index & 1]);
    m_context->setBlendState(LayerDraw::blendDesc(LayerDraw::Blend::Add));
    bindPassPipeline(m_psmain.get());
    m_context->setConstantBuffer(2, m_noTint);
    m_context->setShaderResource(0, glow->views[glow->index & 1]);
    m_context->draw(4, 0);
    m_context->setShaderResource(0, nullptr);
    m_context->setBlendState(GfxBlendDesc{});
}

void EffectExecutor::runGenerator(const EffectOpRecord &op, const GfxTextureViewPtr targets[2],
                                  const GfxTextureViewPtr views[2], int *index, int width,
                                  int height, const float fxB[4])
{
    if (!psFx())
        return;
    const float *c = op.cols;
    quint32 record[35] = {};
    bool keep = false;
    if (op.code == EffectOpCode::Particles) {
        keep = truncated(c[31]) != 0;
        for (int i = 0; i < 26; ++i)
            record[i] = floatBits(c[i]);
        record[26] = intBits(truncated(c[26]));
        record[27] = intBits(truncated(c[27]));
        record[28] = intBits(truncated(c[28]));
        record[29] = floatBits(c[29]);
        const qint32 most = truncated(c[30]);
        record[30] = intBits(most < 1024 ? 60000 : most);
        record[31] = intBits(truncated(c[31]));
    } else if (op.code == EffectOpCode::Lightning) {
        keep = op.a3 != 0.0f; // a NaN counts as set
        auto atLeast = [](qint32 v, qint32 low, qint32 fallback) { return v < low ? fallback : v; };
        for (int i = 0; i < 4; ++i)
            record[i] = floatBits(c[i]);
        record[4] = intBits(truncated(c[4]));
        record[5] = intBits(truncated(c[5]));
        for (int i = 6; i <= 8; ++i)
            record[i] = floatBits(c[i]);
        record[9] = intBits(atLeast(truncated(c[9]), 1, 1));
        for (int i = 10; i <= 14; ++i)
            record[i] = floatBits(c[i]);
        record[15] = intBits(atLeast(truncated(c[15]), 1, 4));
        record[16] = floatBits(c[16]);
        record[17] = floatBits(c[17]);
        record[18] = intBits(truncated(c[18]));
        for (int i = 19; i <= 22; ++i)
            record[i] = floatBits(c[i]);
        record[23] = intBits(atLeast(truncated(c[23]), 8, 48));
        for (int i = 24; i <= 31; ++i)
            record[i] = floatBits(c[i]);
        record[32] = floatBits(op.a1);
        record[33] = intBits(truncated(op.a2));
        record[34] = intBits(keep ? 1 : 0);
    } else {
        keep = op.a3 != 0.0f;
        auto atLeast = [](qint32 v, qint32 low, qint32 fallback) { return v < low ? fallback : v; };
        for (int i = 0; i < 4; ++i)
            record[i] = floatBits(c[i]);
        record[4] = intBits(atLeast(truncated(c[4]), 64, 900));
        record[5] = floatBits(c[5]);
        record[6] = intBits(atLeast(truncated(c[6]), 1, 3));
        for (int i = 7; i <= 16; ++i)
            record[i] = floatBits(c[i]);
        record[17] = floatBits(op.a1);
        record[18] = floatBits(c[18]);
        record[19] = intBits(truncated(op.a2));
        record[20] = intBits(keep ? 1 : 0);
    }

    if (keep) {
        // Invert by 0: an identity copy.
        const float copy[4] = {float(EffectOpCode::Invert), 0.0f, 0.0f, 0.0f};
        const float centre[4] = {0.5f, 0.5f, 0.0f, 0.0f};
        runFxPass(psFx(), copy, fxB, centre, targets, views, index);
    } else {
        const int other = (*index & 1) ^ 1;
        m_context->clearRenderTargetView(targets[other], {0, 0, 0, 0});
        *index = other;
    }
    const EffectRuntimeHooks &hooks = effectRuntimeHooks();
    if (hooks.particleDraw) {
        const int current = *index & 1;
        hooks.particleDraw(op.code, m_device, m_context, historyKey(op.key), views[current ^ 1],
                           targets[current], width, height, m_inputs.dt, m_inputs.time, record);
    }
    restorePipeline();
}

void EffectExecutor::restorePipeline()
{
    m_context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    m_context->setInputLayout({});
    m_context->setBlendState(GfxBlendDesc{});
    // A runtime may have drawn with programs and blocks of its own.
    m_context->setVertexShader(m_vsmain ? m_vsmain->program() : 0);
    m_context->setConstantBuffer(0, m_base);
    m_context->setConstantBuffer(1, m_fx);
}

bool EffectExecutor::updateAudioTexture(int source)
{
    if (!m_device)
        return false;
    if (!m_audioTexture) {
        GfxTextureDesc desc;
        desc.width = 512;
        desc.height = 2;
        desc.format = GfxFormat::R32Float;
        desc.usage = GfxUsage::Dynamic;
        desc.bindFlags = GfxBindShaderResource;
        desc.cpuAccessFlags = GfxCpuAccessWrite;
        GfxTexturePtr texture;
        GfxTextureViewPtr view;
        // Booked as the compositor's own texture.
        if (gfxFailed(createTrackedTexture("compositorengine", __LINE__, m_device, &desc, nullptr,
                                           &texture)) ||
            !texture || gfxFailed(m_device->createShaderResourceView(texture, &view)) || !view)
            return false;
        m_audioTexture = std::move(texture);
        m_audioView = std::move(view);
    }
    const EffectRuntimeHooks &hooks = effectRuntimeHooks();
    float bands[64] = {};
    float ring[512] = {};
    int writeIndex = 0;
    if (!hooks.audioAnalysis || !hooks.audioAnalysis(source == 1, bands, ring, &writeIndex))
        return false;
    float rows[2][512] = {};
    std::memcpy(rows[0], bands, sizeof bands);
    for (int i = 0; i < 512; ++i)
        rows[1][i] = ring[((writeIndex + i) % 512 + 512) % 512];
    GfxMappedSubresource mapped;
    if (gfxFailed(m_context->map(m_audioTexture, 0, GfxMapType::WriteDiscard, {}, &mapped)))
        return false;
    auto *bytes = static_cast<char *>(mapped.data);
    for (int row = 0; row < 2; ++row)
        std::memcpy(bytes + row * mapped.rowPitch, rows[row], sizeof rows[row]);
    m_context->unmap(m_audioTexture, 0);
    return true;
}
