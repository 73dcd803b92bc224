#include "ml/zmpersonmatte.h"

#include "gpu/shadercompiler.h"
#include "gpu/zmvramtracker.h"
#include "ml/mlruntime.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <QDateTime>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace
{

constexpr int kMaskSide = 256;
constexpr int kRing = 3;
// The source and its sampler sit at a slot of their own, so the caller's slot-0 sampler and
// picture stay bound across the pass.
constexpr int kSourceSlot = 5;

const char *const kShaderText = R"(#version 450 core
layout(std140, binding = 0) uniform PM {
    vec4 rect; // umin, vmin, umax, vmax
};
#ifdef ZM_VERTEX
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vT;
void vsPm()
{
    const vec2 t = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vT = t;
    gl_Position = vec4(2.0 * t.x - 1.0, 1.0 - 2.0 * t.y, 0.0, 1.0);
}
#endif
#ifdef ZM_PIXEL
layout(binding = 5) uniform sampler2D src;
layout(location = 0) in vec2 vT;
layout(location = 0) out vec4 outColour;
// The layer's picture premultiplied onto black, fully opaque.
void psPm()
{
    const vec4 c = textureLod(src, rect.xy + vT * (rect.zw - rect.xy), 0.0);
    outColour = vec4(c.rgb * c.a, 1.0);
}
#endif
)";

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

qint64 wallNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The registry of running mattes, for the interface's status line.
struct MatteStatusEntry {
    int ownerRole = 0;
    bool enabled = true;
    bool found = false;
    bool exact = false;
    int lag = -1;
    int width = 0;
    int height = 0;
    float stepMs = 0;
    float inferMs = 0;
    qint64 lastUse = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<const PersonMatte *, MatteStatusEntry> entries;
    qint64 (*now)() = &wallNowMs;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

struct PersonMatteState {
    // GPU objects, all of one device.
    quint64 deviceId = 0;
    std::unique_ptr<GfxShader> vsPm;
    std::unique_ptr<GfxShader> psPm;
    GfxBufferPtr rectBuffer;
    GfxSamplerPtr sampler;
    GfxTexturePtr target;
    GfxTextureViewPtr targetView;
    GfxTexturePtr staging[kRing];
    GfxTexturePtr mask;
    GfxTextureViewPtr maskView;
    int width = 0;
    int height = 0;
    qint64 slotFrame[kRing] = {-1, -1, -1};
    int ringIndex = 0;

    qint64 frameCounter = 0;
    bool found = false;
    PoseRoi region;
    qint64 lastResultFrame = -1;
    float lastInferMs = 0;
    int consecutiveFound = 0;
    bool everFound = false;

    bool dumpDone = false;
    int analysedFrames = 0;

    qint64 statFrames = 0;
    double statStepSum = 0;
    double statStepMax = 0;
    int statLagMax = 0;
    int statPersonFrames = 0;
    qint64 statLastLineMs = 0;

    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::vector<uint8_t> pending;
    int pendingWidth = 0;
    int pendingHeight = 0;
    qint64 pendingFrame = -1;
    bool jobPending = false;
    bool resultReady = false;
    PoseResult resultPose;
    std::unique_ptr<FaceResult> resultFace = std::make_unique<FaceResult>();
    qint64 resultFrame = -1;
    float resultInferMs = 0;

    std::atomic<bool> matteEnabled{true};
    std::atomic<bool> faceTracking{false};
    std::mutex analysisMutex;
    PoseModels pose;
    bool poseTried = false;
    FaceModels face;
    bool faceTried = false;
    MatteAnalyser analyser;

    TrackingSnapshot snapshot;
    std::vector<uint8_t> readback; // the caller's pixel buffer, swapped with the worker's
    std::vector<uint8_t> workerPixels;

    ~PersonMatteState()
    {
        if (worker.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            wake.notify_all();
            worker.join();
        }
    }

    void releaseSized()
    {
        targetView.reset();
        target.reset();
        for (GfxTexturePtr &s : staging)
            s.reset();
        width = 0;
        height = 0;
    }
    void releaseAll()
    {
        releaseSized();
        vsPm.reset();
        psPm.reset();
        rectBuffer.reset();
        sampler.reset();
        maskView.reset();
        mask.reset();
    }

    bool ensureResources(GfxDevice *device, int w, int h);
    void scale(GfxContext *context, const GfxTextureViewPtr &source, const float rect[4]);
    bool readStaging(GfxContext *context, int slot, bool wait, std::vector<uint8_t> *rgb);
    float analyse(const uint8_t *rgb, int w, int h, PoseResult *poseOut, FaceResult *faceOut);
    void apply(GfxContext *context, const PoseResult &p, const FaceResult &f, qint64 k,
               float inferMs, int w, int h);
    void workerLoop();
};

bool PersonMatteState::ensureResources(GfxDevice *device, int w, int h)
{
    if (device->id() != deviceId) {
        releaseAll();
        deviceId = device->id();
    }
    if (!vsPm)
        vsPm = createVertexShader(device, kShaderText, "vsPm");
    if (!psPm)
        psPm = createPixelShader(device, kShaderText, "psPm");
    if (!rectBuffer) {
        GfxBufferDesc desc;
        desc.byteWidth = 16;
        desc.usage = GfxUsage::Dynamic;
        desc.bindFlags = GfxBindConstantBuffer;
        desc.cpuAccessFlags = GfxCpuAccessWrite;
        createTrackedBuffer(__FILE__, device, &desc, nullptr, &rectBuffer);
    }
    if (!sampler) {
        GfxSamplerDesc desc;
        desc.maxLod = 3.402823466e+38f;
        device->createSampler(desc, &sampler);
    }
    if (!mask || !maskView) {
        GfxTextureDesc desc;
        desc.width = kMaskSide;
        desc.height = kMaskSide;
        desc.format = GfxFormat::R32Float;
        desc.bindFlags = GfxBindShaderResource;
        mask.reset();
        maskView.reset();
        if (gfxSucceeded(createTrackedTexture(__FILE__, __LINE__, device, &desc, nullptr, &mask)) &&
            mask)
            device->createShaderResourceView(mask, &maskView);
    }
    if (w != width || h != height) {
        releaseSized();
        for (qint64 &f : slotFrame)
            f = -1;
        GfxTextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindRenderTarget;
        bool ok = gfxSucceeded(
                      createTrackedTexture(__FILE__, __LINE__, device, &desc, nullptr, &target)) &&
                  target && gfxSucceeded(device->createRenderTargetView(target, &targetView)) &&
                  targetView;
        GfxTextureDesc stage = desc;
        stage.bindFlags = {};
        stage.usage = GfxUsage::Staging;
        stage.cpuAccessFlags = GfxCpuAccessRead;
        for (GfxTexturePtr &s : staging) {
            ok = ok &&
                 gfxSucceeded(
                     createTrackedTexture(__FILE__, __LINE__, device, &stage, nullptr, &s)) &&
                 s;
        }
        if (ok) {
            width = w;
            height = h;
        } else {
            releaseSized(); // the next call tries again
        }
    }
    return vsPm && psPm && rectBuffer && sampler && maskView && targetView && width == w &&
           height == h;
}

void PersonMatteState::scale(GfxContext *context, const GfxTextureViewPtr &source,
                             const float rect[4])
{
    GfxMappedSubresource mapped;
    if (gfxSucceeded(context->map(rectBuffer, 0, GfxMapType::WriteDiscard, {}, &mapped))) {
        std::memcpy(mapped.data, rect, 16);
        context->unmap(rectBuffer, 0);
    }
    const GfxViewport saved = context->viewport();
    context->setRenderTarget(targetView);
    GfxViewport vp;
    vp.width = float(width);
    vp.height = float(height);
    context->setViewport(vp);
    context->setScissorRect(QRect());
    context->setBlendState(GfxBlendDesc{});
    context->setPrimitiveTopology(GfxTopology::TriangleStrip);
    context->setInputLayout({});
    context->setVertexShader(vsPm->program());
    context->setPixelShader(psPm->program());
    context->setConstantBuffer(0, rectBuffer);
    context->setSampler(kSourceSlot, sampler);
    context->setShaderResource(kSourceSlot, source);
    context->draw(4, 0);
    context->setShaderResource(kSourceSlot, {});
    context->setSampler(kSourceSlot, {});
    // The caller binds its own target and programs for its next pass; its viewport comes back.
    context->setRenderTarget({});
    context->setViewport(saved);
}

bool PersonMatteState::readStaging(GfxContext *context, int slot, bool wait,
                                   std::vector<uint8_t> *rgb)
{
    GfxMappedSubresource mapped;
    const GfxMapFlags flags = wait ? GfxMapFlags() : GfxMapFlags(GfxMapDoNotWait);
    if (gfxFailed(context->map(staging[slot], 0, GfxMapType::Read, flags, &mapped)) || !mapped.data)
        return false;
    rgb->resize(size_t(width) * size_t(height) * 3);
    const uint8_t *src = static_cast<const uint8_t *>(mapped.data);
    uint8_t *dst = rgb->data();
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = src + ptrdiff_t(y) * mapped.rowPitch;
        for (int x = 0; x < width; ++x) {
            dst[0] = row[4 * x];
            dst[1] = row[4 * x + 1];
            dst[2] = row[4 * x + 2];
            dst += 3;
        }
    }
    context->unmap(staging[slot], 0);
    return true;
}

float PersonMatteState::analyse(const uint8_t *rgb, int w, int h, PoseResult *poseOut,
                                FaceResult *faceOut)
{
    std::lock_guard<std::mutex> lock(analysisMutex);
    if (++analysedFrames == 50 && !dumpDone && qEnvironmentVariableIsSet("ZOMO_PMATTE_DUMP")) {
        const QString folder = MlRuntime::programFolder() + QStringLiteral("/LOG");
        QDir().mkpath(folder);
        const QImage image(rgb, w, h, w * 3, QImage::Format_RGB888);
        image.save(QStringLiteral("%1/pmatte-in-%2x%3-%4.png")
                       .arg(folder)
                       .arg(w)
                       .arg(h)
                       .arg(quintptr(this), 0, 16));
        dumpDone = true;
    }
    const auto start = std::chrono::steady_clock::now();
    *poseOut = PoseResult();
    *faceOut = FaceResult();
    if (analyser)
        return analyser(rgb, w, h, poseOut, faceOut);
    if (!poseTried) {
        poseTried = true;
        if (!pose.load(-1))
            qWarning("[pmatte] person matte unavailable: %s", qUtf8Printable(pose.lastError()));
    }
    if (pose.isLoaded())
        pose.detect(rgb, w, h, w * 3, poseOut, true, 0, 0, matteEnabled.load());
    if (faceTracking.load() && poseOut->found) {
        if (!faceTried) {
            faceTried = true;
            if (!face.load(-1))
                qWarning("[bodytrack] face tracking unavailable: %s",
                         qUtf8Printable(face.lastError()));
        }
        if (face.isLoaded())
            face.detect(rgb, w, h, w * 3, poseOut, faceOut, true);
    } else if (faceTried) {
        face.resetTracking();
    }
    return float(msBetween(start, std::chrono::steady_clock::now()));
}

void PersonMatteState::apply(GfxContext *context, const PoseResult &p, const FaceResult &f,
                             qint64 k, float inferMs, int w, int h)
{
    const bool matte = matteEnabled.load();
    const size_t maskValues = size_t(kMaskSide) * kMaskSide;
    bool person = p.found && (!matte || p.regionMask.size() == maskValues);
    consecutiveFound = person ? consecutiveFound + 1 : 0;
    // After a loss the mask comes back on the second detection in a row; the very first
    // detection of a matte counts at once.
    if (matte && person && consecutiveFound < 2 && everFound)
        person = false;
    found = person;
    everFound = everFound || person;
    region = p.region;
    lastInferMs = inferMs;
    lastResultFrame = k;
    if (person && matte)
        context->updateSubresource(mask, 0, nullptr, p.regionMask.data(), kMaskSide * 4);

    snapshot.analysisWidth = w;
    snapshot.analysisHeight = h;
    snapshot.poseFound = person;
    snapshot.frameNumber = k;
    if (person) {
        for (size_t i = 0; i < snapshot.pose.size(); ++i) {
            const PoseLandmark &l = p.landmarks[i];
            snapshot.pose[i] = {l.x, l.y, l.z, l.visibility};
        }
        snapshot.faceFound = f.found;
        if (f.found) {
            for (size_t i = 0; i < snapshot.face.size(); ++i) {
                const FaceLandmark &l = f.landmarks[i];
                snapshot.face[i] = {l.x, l.y, l.z, l.w};
            }
            std::copy(std::begin(f.transform), std::end(f.transform),
                      snapshot.headTransform.begin());
        }
    } else {
        snapshot.faceFound = false;
    }
}

void PersonMatteState::workerLoop()
{
    PoseResult p;
    auto faceResult = std::make_unique<FaceResult>();
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return stop || jobPending; });
        if (stop)
            return;
        std::swap(pending, workerPixels);
        const int w = pendingWidth;
        const int h = pendingHeight;
        const qint64 m = pendingFrame;
        jobPending = false;
        lock.unlock();

        const float inferMs = analyse(workerPixels.data(), w, h, &p, faceResult.get());

        lock.lock();
        resultPose = std::move(p);
        std::swap(resultFace, faceResult);
        resultFrame = m;
        resultInferMs = inferMs;
        resultReady = true;
    }
}

PersonMatte::PersonMatte() : m_state(std::make_unique<PersonMatteState>()) {}

PersonMatte::~PersonMatte()
{
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.entries.erase(this);
    }
    m_state.reset(); // joins the worker, releases the GPU objects and the models
}

qint64 PersonMatte::frameCounter() const
{
    return m_state->frameCounter;
}

const TrackingSnapshot &PersonMatte::snapshot() const
{
    return m_state->snapshot;
}

void PersonMatte::setAnalyser(MatteAnalyser analyser)
{
    std::lock_guard<std::mutex> lock(m_state->analysisMutex);
    m_state->analyser = std::move(analyser);
}

void setTrackingModes(PersonMatte &matte, bool matteEnabled, bool faceTracking)
{
    matte.state().matteEnabled.store(matteEnabled);
    matte.state().faceTracking.store(faceTracking);
}

bool matteAnalysisSize(float rw, float rh, int askedHeight, int *width, int *height)
{
    if (!(rw >= 16.0f) || !(rh >= 16.0f))
        return false;
    const int h = std::max(16, std::min(int(std::lround(rh)), askedHeight));
    const double w = std::lround(double(h) * double(rw) / double(rh));
    *height = h;
    *width = int(std::max(16.0, std::min(4096.0, w)));
    return true;
}

GfxTextureViewPtr startPersonMatte(PersonMatte &matte, GfxDevice *device, GfxContext *context,
                                   const GfxTextureViewPtr &source, int sourceWidth,
                                   int sourceHeight, const float rect[4], int askedHeight,
                                   bool exact, MatteOutput *out)
{
    if (out)
        *out = MatteOutput();
    PersonMatteState &s = matte.state();
    const float rw = (rect[2] - rect[0]) * float(sourceWidth);
    const float rh = (rect[3] - rect[1]) * float(sourceHeight);
    int w = 0;
    int h = 0;
    if (!device || !context || !source || !matteAnalysisSize(rw, rh, askedHeight, &w, &h))
        return {};
    if (!s.ensureResources(device, w, h))
        return {};

    const auto start = std::chrono::steady_clock::now();
    const qint64 n = ++s.frameCounter;
    s.scale(context, source, rect);

    if (exact) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.resultReady = false;
            s.jobPending = false;
        }
        for (qint64 &f : s.slotFrame)
            f = -1;
        context->copyResource(s.staging[0], s.target);
        if (s.readStaging(context, 0, true, &s.readback)) {
            PoseResult p;
            auto f = std::make_unique<FaceResult>();
            const float inferMs = s.analyse(s.readback.data(), w, h, &p, f.get());
            s.apply(context, p, *f, n, inferMs, w, h);
        }
    } else {
        if (!s.worker.joinable())
            s.worker = std::thread([&s] { s.workerLoop(); });
        const int i = s.ringIndex;
        s.ringIndex = (i + 1) % kRing;
        const int j = (i + 1) % kRing;
        if (s.slotFrame[j] >= 0 && s.readStaging(context, j, false, &s.readback)) {
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                std::swap(s.readback, s.pending);
                s.pendingWidth = w;
                s.pendingHeight = h;
                s.pendingFrame = s.slotFrame[j];
                s.jobPending = true;
            }
            s.slotFrame[j] = -1;
            s.wake.notify_one();
        }
        context->copyResource(s.staging[i], s.target);
        s.slotFrame[i] = n;
        PoseResult p;
        std::unique_ptr<FaceResult> f;
        qint64 k = -1;
        float inferMs = 0;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.resultReady) {
                p = std::move(s.resultPose);
                f = std::move(s.resultFace);
                s.resultFace = std::make_unique<FaceResult>();
                k = s.resultFrame;
                inferMs = s.resultInferMs;
                s.resultReady = false;
            }
        }
        if (f)
            s.apply(context, p, *f, k, inferMs, w, h);
    }

    // Statistics and the registry.
    const double stepMs = msBetween(start, std::chrono::steady_clock::now());
    const int lag = s.lastResultFrame < 0 ? -1 : int(n - s.lastResultFrame);
    const bool matteOn = s.matteEnabled.load();
    Registry &r = registry();
    const qint64 now = r.now();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        MatteStatusEntry &e = r.entries[&matte];
        e.ownerRole = matte.ownerRole;
        e.enabled = matteOn;
        e.found = s.found;
        e.exact = exact;
        e.lag = lag;
        e.width = w;
        e.height = h;
        e.stepMs = float(stepMs);
        e.inferMs = s.lastInferMs;
        e.lastUse = now;
    }
    if (s.statLastLineMs == 0)
        s.statLastLineMs = now;
    ++s.statFrames;
    s.statStepSum += stepMs;
    s.statStepMax = std::max(s.statStepMax, stepMs);
    s.statLagMax = std::max(s.statLagMax, lag);
    s.statPersonFrames += s.found ? 1 : 0;
    if (now - s.statLastLineMs >= 2000) {
        qInfo("[pmatte] %s %dx%d (asked %d, rect %.0fx%.0f): %lld frames, person %d%%, mask lag "
              "max %d frame(s), step avg %.1f ms max %.1f ms, infer %.1f ms",
              exact ? "exact" : "fast", w, h, askedHeight, double(rw), double(rh),
              static_cast<long long>(s.statFrames),
              int(100 * qint64(s.statPersonFrames) / std::max<qint64>(s.statFrames, 1)),
              s.statLagMax, s.statStepSum / double(std::max<qint64>(s.statFrames, 1)),
              s.statStepMax, double(s.lastInferMs));
        s.statFrames = 0;
        s.statStepSum = 0;
        s.statStepMax = 0;
        s.statLagMax = 0;
        s.statPersonFrames = 0;
        s.statLastLineMs = now;
    }
    s.snapshot.lag = lag;
    if (!s.found)
        return {};
    if (out) {
        out->v[0] = rect[0];
        out->v[1] = rect[1];
        out->v[2] = rect[2];
        out->v[3] = rect[3];
        out->v[4] = float(w);
        out->v[5] = float(h);
        out->v[6] = s.region.centreX;
        out->v[7] = s.region.centreY;
        out->v[8] = s.region.size;
        out->v[9] = s.region.rotation;
        out->v[10] = 1.0f;
    }
    return s.maskView;
}

QVariantMap personMatteStatus(int role)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const qint64 now = r.now();
    int count = 0;
    const MatteStatusEntry *newest = nullptr;
    for (const auto &[matte, e] : r.entries) {
        if (e.ownerRole != role || !e.enabled || now - e.lastUse > 1500)
            continue;
        ++count;
        if (!newest || e.lastUse > newest->lastUse)
            newest = &e;
    }
    QVariantMap m;
    m.insert(QStringLiteral("active"), count > 0);
    m.insert(QStringLiteral("count"), count);
    if (newest) {
        m.insert(QStringLiteral("found"), newest->found);
        m.insert(QStringLiteral("lag"), newest->lag);
        m.insert(QStringLiteral("stepMs"), double(newest->stepMs));
        m.insert(QStringLiteral("inferMs"), double(newest->inferMs));
        m.insert(QStringLiteral("w"), newest->width);
        m.insert(QStringLiteral("h"), newest->height);
        m.insert(QStringLiteral("exact"), newest->exact);
    }
    return m;
}

void setPersonMatteClockForTest(qint64 (*now)())
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.now = now ? now : &wallNowMs;
}
