// The vision figures, each against its baseline in one run:
// (a) PoseModels::detect on a 1280x720 frame (detector and landmarks, no tracking) against bare
//     C API runs of the same two models on the same prepared tensors, alternated; the bench
//     models (tests/ml/tinymodels.py --bench) have the real tensor shapes plus convolutions that
//     cost about a real landmark network. Goal: at most 1.2x. The same bare runs against
//     themselves show the machine's noise.
// (b) a 1920x1080 layer drawn plain, with a one-pass effect and with Person Matte (fast, analysis
//     720 lines) through the effect executor; (matte - one-pass) / plain, goal at most 0.6. The
//     floor with none of the program's code: a raw GL loop that does only what any matte must do
//     on the render thread (scale down, read back through three pixel buffers, copy out RGB).
// (c) the render thread's matte step in fast mode while each analysis takes 50 ms.
//
// Usage: bench_ml [frames]; run from the build folder (the runtime library and the bench models
// are found there).
#include "bench/mattebaseline.h"

#include "engine/effectbuffers.h"
#include "engine/effectexecutor.h"
#include "engine/layerdraw.h"
#include "ml/mlruntime.h"
#include "ml/posemodels.h"
#include "ml/visionruntimes.h"
#include "ml/zmpersonmatte.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <onnxruntime_c_api.h>

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A performer on a dim background, as the tiny models see one.
QImage performer(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(30, 30, 38));
    const double parts[4][4] = {{0.48, 0.24, 0.04, 0.09},
                                {0.47, 0.53, 0.094, 0.24},
                                {0.44, 0.85, 0.034, 0.15},
                                {0.51, 0.85, 0.034, 0.15}};
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            for (const auto &e : parts) {
                const double dx = ((x + 0.5) / width - e[0]) / e[2];
                const double dy = ((y + 0.5) / height - e[1]) / e[3];
                if (dx * dx + dy * dy <= 1) {
                    row[3 * x] = 225;
                    row[3 * x + 1] = 196;
                    row[3 * x + 2] = 172;
                }
            }
        }
    }
    return image;
}

// One model driven through the runtime's C API alone, with the options the wrapper uses.
class BareSession
{
public:
    explicit BareSession(const std::string &path)
    {
        const OrtApi *api = MlRuntime::api();
        OrtSessionOptions *options = nullptr;
        check(api->CreateSessionOptions(&options));
        check(api->DisableMemPattern(options));
        check(api->SetSessionExecutionMode(options, ORT_SEQUENTIAL));
        check(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
        check(api->SetIntraOpNumThreads(options, MlRuntime::intraOpThreads()));
        check(api->SetInterOpNumThreads(options, 1));
        check(api->AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
        check(api->CreateSession(MlRuntime::env(), path.c_str(), options, &m_session));
        api->ReleaseSessionOptions(options);
        OrtAllocator *allocator = nullptr;
        check(api->GetAllocatorWithDefaultOptions(&allocator));
        size_t count = 0;
        check(api->SessionGetOutputCount(m_session, &count));
        for (size_t i = 0; i < count; ++i) {
            char *name = nullptr;
            check(api->SessionGetOutputName(m_session, i, allocator, &name));
            m_outputs.emplace_back(name);
            check(api->AllocatorFree(allocator, name));
        }
        char *input = nullptr;
        check(api->SessionGetInputName(m_session, 0, allocator, &input));
        m_input = input;
        check(api->AllocatorFree(allocator, input));
        check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &m_memory));
    }
    ~BareSession()
    {
        MlRuntime::api()->ReleaseMemoryInfo(m_memory);
        MlRuntime::api()->ReleaseSession(m_session);
    }
    void run(const MlTensor &in)
    {
        const OrtApi *api = MlRuntime::api();
        OrtValue *tensor = nullptr;
        check(api->CreateTensorWithDataAsOrtValue(
            m_memory, const_cast<float *>(in.values.data()), in.values.size() * sizeof(float),
            in.dims.data(), in.dims.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &tensor));
        std::vector<const char *> names;
        for (const std::string &n : m_outputs)
            names.push_back(n.c_str());
        std::vector<OrtValue *> outputs(names.size(), nullptr);
        const char *input = m_input.c_str();
        check(api->Run(m_session, nullptr, &input, &tensor, 1, names.data(), names.size(),
                       outputs.data()));
        for (OrtValue *v : outputs)
            api->ReleaseValue(v);
        api->ReleaseValue(tensor);
    }

private:
    static void check(OrtStatus *status)
    {
        if (!status)
            return;
        std::printf("ml bench: the runtime said: %s\n", MlRuntime::api()->GetErrorMessage(status));
        MlRuntime::api()->ReleaseStatus(status);
        std::exit(1);
    }
    OrtSession *m_session = nullptr;
    OrtMemoryInfo *m_memory = nullptr;
    std::vector<std::string> m_outputs;
    std::string m_input;
};

void benchDetect(const QString &models, int frames)
{
    PoseModels pose;
    if (!pose.load(-1)) {
        std::printf("ml bench: %s\n", qUtf8Printable(pose.lastError()));
        std::exit(1);
    }
    const QImage frame = performer(1280, 720);
    PoseResult result;
    auto detect = [&] {
        pose.detect(frame.constBits(), 1280, 720, int(frame.bytesPerLine()), &result, false, 0, 0,
                    true);
    };
    detect(); // prepares the tensors the bare runs take
    const MlTensor detectorInput = pose.detectorInput();
    const MlTensor landmarkInput = pose.landmarkInput();
    BareSession detector((models + QStringLiteral("/pose_detector.onnx")).toStdString());
    BareSession landmarks((models + QStringLiteral("/pose_landmarks_full.onnx")).toStdString());
    auto bare = [&] {
        detector.run(detectorInput);
        landmarks.run(landmarkInput);
    };
    for (int i = 0; i < 3; ++i) { // warm both up
        detect();
        bare();
    }
    std::vector<double> ours, theirs, theirsAgain;
    for (int i = 0; i < frames; ++i) {
        auto start = Clock::now();
        detect();
        ours.push_back(msSince(start));
        start = Clock::now();
        bare();
        theirs.push_back(msSince(start));
        start = Clock::now();
        bare();
        theirsAgain.push_back(msSince(start));
    }
    const double o = median(ours), t = median(theirs), t2 = median(theirsAgain);
    std::printf("(a) pose detection of a 1280x720 frame (detector + landmarks), median of %d, "
                "alternated\n",
                frames);
    std::printf("    PoseModels::detect:                 %8.2f ms (found %s)\n", o,
                result.found ? "yes" : "no");
    std::printf("    bare C API runs, same tensors:      %8.2f ms\n", t);
    std::printf("    ratio: %.2fx (goal <= 1.20x); bare against bare again: %.2fx (this "
                "machine's noise)\n",
                t > 0 ? o / t : 0.0, t2 > 0 ? t / t2 : 0.0);
}

struct LayerRig {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    LayerDraw draw;
    EffectExecutor executor;
    EffectPair pair;
    GfxTextureViewPtr source;
};

bool makeRig(LayerRig &rig)
{
    if (GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &rig.device) != GfxOk)
        return false;
    rig.context = rig.device->immediateContext();
    if (!rig.draw.load(rig.device.get()) || !rig.executor.load(rig.device.get()))
        return false;
    for (int i = 0; i < 2; ++i) {
        GfxTextureDesc desc;
        desc.width = 1920;
        desc.height = 1080;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
        if (rig.device->createTexture2D(desc, nullptr, &rig.pair.textures[i]) != GfxOk ||
            rig.device->createRenderTargetView(rig.pair.textures[i], &rig.pair.targets[i]) !=
                GfxOk ||
            rig.device->createShaderResourceView(rig.pair.textures[i], &rig.pair.views[i]) != GfxOk)
            return false;
    }
    const QImage picture = performer(1920, 1080).convertToFormat(QImage::Format_RGBA8888);
    GfxTextureDesc desc;
    desc.width = 1920;
    desc.height = 1080;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource;
    const GfxSubresourceData data{picture.constBits(), int(picture.bytesPerLine()), 0};
    GfxTexturePtr texture;
    return rig.device->createTexture2D(desc, &data, &texture) == GfxOk &&
           rig.device->createShaderResourceView(texture, &rig.source) == GfxOk;
}

// One frame of the layer: drawn plain into the pair, then its ops; ms with the GPU finished.
double layerFrame(LayerRig &rig, const QList<EffectOpRecord> &ops, int frame)
{
    GfxContext *ctx = rig.context;
    ctx->finish();
    const auto start = Clock::now();
    ctx->setRenderTarget(rig.pair.targets[0]);
    rig.draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
    rig.draw.drawQuad(ctx, fullFrameConstants(true), rig.source);
    ctx->setShaderResource(0, {});
    int index = 0;
    if (!ops.isEmpty()) {
        rig.executor.inputs().time = frame / 25.0;
        rig.executor.inputs().dt = 1 / 25.0;
        rig.executor.runEffectOps(ops, rig.pair.targets, rig.pair.views, &index, 1920, 1080,
                                  nullptr);
    }
    ctx->finish();
    return msSince(start);
}

EffectOpRecord op(EffectOpCode code, float a1, float a2, float a3, float col0 = 0)
{
    EffectOpRecord r;
    r.code = code;
    r.a1 = a1;
    r.a2 = a2;
    r.a3 = a3;
    r.cols[0] = col0;
    r.key = 7;
    return r;
}

// Answers the floor's own matte step: the raw GL scale-down and read-back's ms over a plain layer.
double benchLayer(LayerRig &rig, int frames)
{
    GfxSamplerPtr sampler;
    rig.device->createSampler(GfxSamplerDesc{}, &sampler);
    rig.context->setSampler(0, sampler);
    GfxViewport viewport;
    viewport.width = 1920;
    viewport.height = 1080;
    rig.context->setViewport(viewport);
    const QList<EffectOpRecord> onePass = {op(EffectOpCode::Invert, 1, 0, 0)};
    // Threshold 0.5, softness 0.1, fast, 720 lines.
    const QList<EffectOpRecord> matte = {op(EffectOpCode::PersonMatte, 0.5f, 0.1f, 0, 720)};
    for (int i = 0; i < 6; ++i) { // programs compile, the matte starts its worker and models
        layerFrame(rig, onePass, i);
        layerFrame(rig, matte, i);
    }
    // Rounds alternate the engine's frames with the floor's, so a change in the machine's load
    // reaches both.
    std::vector<double> plain, one, withMatte, floorPlain, floorReadback;
    const int rounds = 4;
    const int perRound = std::max(3, frames / rounds);
    QVariantMap status;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < perRound; ++i) {
            plain.push_back(layerFrame(rig, {}, i));
            one.push_back(layerFrame(rig, onePass, i));
            withMatte.push_back(layerFrame(rig, matte, i));
        }
        status = personMatteStatus(1);
        const MatteFloor floor = measureMatteFloor(perRound);
        floorPlain.insert(floorPlain.end(), floor.plain.begin(), floor.plain.end());
        floorReadback.insert(floorReadback.end(), floor.withReadback.begin(),
                             floor.withReadback.end());
    }
    const double p = median(plain), o = median(one), m = median(withMatte);
    const double fp = median(floorPlain), fr = median(floorReadback);
    std::printf("(b) a 1920x1080 layer, median of %d frames each in %d alternating rounds, GPU "
                "finished per frame\n",
                int(plain.size()), rounds);
    std::printf("    plain:                              %8.2f ms\n", p);
    std::printf("    with a one-pass effect:             %8.2f ms\n", o);
    std::printf("    with Person Matte (fast, 720):      %8.2f ms (person %s, lag %d frames)\n", m,
                status.value(QStringLiteral("found")).toBool() ? "found" : "not found",
                status.value(QStringLiteral("lag")).toInt());
    std::printf("    (matte - one-pass) / plain: %.2f (goal <= 0.60)\n", p > 0 ? (m - o) / p : 0.0);
    std::printf("    floor, raw GL with none of our code: plain %.2f ms, with the scale-down and "
                "read-back any matte needs %.2f ms: (read-back) / plain %.2f\n",
                fp, fr, fp > 0 ? (fr - fp) / fp : 0.0);
    return fr - fp;
}

// Fast-mode steps of two mattes in turn: one whose analysis takes 50 ms, one whose analysis
// answers at once. Equal steps mean the model's time never reaches the render thread.
void benchStep(LayerRig &rig, int frames, double floorStepMs)
{
    // Declared before the mattes: the slow one's worker runs these models until it is joined.
    PoseModels pose;
    bool loaded = false;
    PersonMatte slow;
    PersonMatte instant;
    slow.setAnalyser([&](const uint8_t *rgb, int w, int h, PoseResult *p, FaceResult *) {
        const auto start = Clock::now();
        if (!loaded)
            loaded = pose.load(-1);
        if (loaded)
            pose.detect(rgb, w, h, w * 3, p, true, 0, 0, true);
        while (msSince(start) < 50.0) {
        }
        return float(msSince(start));
    });
    instant.setAnalyser([](const uint8_t *, int, int, PoseResult *, FaceResult *) { return 0.0f; });
    static const float whole[4] = {0, 0, 1, 1};
    auto step = [&](PersonMatte &matte) {
        MatteOutput out;
        rig.context->finish();
        const auto start = Clock::now();
        startPersonMatte(matte, rig.device.get(), rig.context, rig.source, 1920, 1080, whole, 720,
                         false, &out);
        return msSince(start);
    };
    std::vector<double> slowSteps, instantSteps;
    for (int i = 0; i < frames + 5; ++i) {
        const double a = step(slow);
        const double b = step(instant);
        if (i >= 5) {
            slowSteps.push_back(a);
            instantSteps.push_back(b);
        }
    }
    std::printf("(c) the render thread's matte step in fast mode (1080p layer, 720 lines), %d "
                "frames each, alternated\n",
                int(slowSteps.size()));
    std::printf("    analysis of 50 ms:                  median %6.2f ms, worst %6.2f ms\n",
                median(slowSteps), *std::max_element(slowSteps.begin(), slowSteps.end()));
    std::printf("    analysis answering at once:         median %6.2f ms, worst %6.2f ms\n",
                median(instantSteps), *std::max_element(instantSteps.begin(), instantSteps.end()));
    std::printf("    floor, raw GL with none of our code (from (b)): scale-down and read-back "
                "%6.2f ms\n",
                floorStepMs);
    std::printf(
        "    goal: under 5 ms; the step is that floor plus the copy out, whatever the model "
        "costs\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(5, atoi(argv[1])) : 30;
    QString error;
    if (!mlRuntimeInit(&error)) {
        std::printf("ml bench: %s\n", qUtf8Printable(error));
        return 1;
    }
    const QString models =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench/mlbench/ml");
    MlRuntime::setModelFolderForTest(models);
    benchDetect(models, frames);

    VisionRuntimes::install();
    LayerRig rig;
    if (!makeRig(rig)) {
        std::printf("ml bench: no device or layer buffers\n");
        return 1;
    }
    const double floorStepMs = benchLayer(rig, frames);
    benchStep(rig, frames, floorStepMs);
    rig.executor.release();
    EffectExecutor::releaseRuntimes();
    VisionRuntimes::uninstall();
    return 0;
}
