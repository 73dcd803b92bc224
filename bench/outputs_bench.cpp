// One 1080p output with four corner-pinned, edge-blended slices (one of them mesh-warped)
// against one bare full-screen textured quad on the same device, and the frame latency from a
// "prog" publish to the output's "out|N" publish.

#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "gpu/zmvramtracker.h"
#include "outputs/mapperpipeline.h"
#include "outputs/outputcomposer.h"
#include "outputs/outputconfig.h"
#include "outputs/outputdevice.h"
#include "outputs/outputstate.h"
#include "outputs/presentloop.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

constexpr int W = 1920;
constexpr int H = 1080;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

QVariantMap slice(double sx, double sy, double ox, double oy, bool mesh)
{
    QVariantMap s{{"sx", sx},
                  {"sy", sy},
                  {"sw", W / 2},
                  {"sh", H / 2},
                  {"ox", ox},
                  {"oy", oy},
                  {"ow", W / 2},
                  {"oh", H / 2},
                  {"wx0", 12},
                  {"wy0", 8},
                  {"wx1", -20},
                  {"wy1", 14},
                  {"wx2", -6},
                  {"wy2", -10},
                  {"wx3", 16},
                  {"wy3", -4},
                  {"beOn", true},
                  {"beL", ox > 0 ? 12 : 0},
                  {"beR", ox > 0 ? 0 : 12},
                  {"beT", oy > 0 ? 10 : 0},
                  {"beB", oy > 0 ? 0 : 10}};
    if (mesh) {
        QVariantList pts;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const double wobble = (i == 1 || i == 2) && (j == 1 || j == 2) ? 0.03 : 0.0;
                pts << i / 3.0 + wobble << j / 3.0 - wobble;
            }
        s["meshOn"] = true;
        s["meshC"] = 4;
        s["meshR"] = 4;
        s["meshPts"] = pts;
    }
    return s;
}

QVariantMap fourSlices()
{
    return {{"showFps", false},
            {"dispW", W},
            {"dispH", H},
            {"slices", QVariantList{slice(0, 0, 0, 0, false), slice(W / 2, 0, W / 2, 0, true),
                                    slice(0, H / 2, 0, H / 2, false),
                                    slice(W / 2, H / 2, W / 2, H / 2, false)}}};
}

struct Producer {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    QByteArray pixels;
    bool init()
    {
        createDeviceOnChosenAdapter({}, nullptr, 0, &device, nullptr, &context);
        pixels.resize(W * H * 4);
        for (int i = 0; i < W * H; ++i) {
            pixels[i * 4] = char(i % 251);
            pixels[i * 4 + 1] = char((i / W) % 253);
            pixels[i * 4 + 2] = char(90);
            pixels[i * 4 + 3] = char(255);
        }
        return bool(device);
    }
    void publish()
    {
        GfxTexturePtr t = CompShare::instance().beginWrite("prog", device, context, W, H);
        context->updateSubresource(t, 0, nullptr, pixels.constData(), W * 4);
        CompShare::instance().publish("prog", device);
    }
};

// Per-frame milliseconds (median of `frames`) of `draw` into a 1080p target, finished each time.
template <typename Draw>
double timeFrames(OutputState &r, const GfxTextureViewPtr &target, int frames, Draw draw)
{
    std::vector<double> ms;
    for (int i = 0; i < frames + 3; ++i) {
        const auto t = Clock::now();
        r.context->setRenderTarget(target);
        r.context->clearRenderTargetView(target, {0, 0, 0, 1});
        r.pipeline->bind(r.context);
        r.pipeline->setBlendEnabled(false);
        draw();
        r.context->setRenderTarget(nullptr);
        r.context->finish();
        if (i >= 3)
            ms.push_back(msSince(t));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Producer producer;
    if (!producer.init()) {
        std::printf("no device - nothing measured\n");
        return 1;
    }
    producer.publish();

    // Cost: composition of the output frame against one bare textured quad.
    double sliceMs = 0, quadMs = 0;
    {
        OutputState r;
        r.index = 90;
        r.headless = true;
        r.width = W;
        r.height = H;
        if (!initOutputDevice(r)) {
            std::printf("output device failed - nothing measured\n");
            return 1;
        }
        OutputConfig cfg = parseOutputConfig(fourSlices());
        GfxTextureDesc d;
        d.width = W;
        d.height = H;
        d.format = GfxFormat::RGBA8Unorm;
        d.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
        GfxTexturePtr targetTex, pictureTex;
        createTrackedTexture("outputs_bench", __LINE__, r.device.get(), &d, nullptr, &targetTex);
        GfxSubresourceData init{producer.pixels.constData(), W * 4, 0};
        createTrackedTexture("outputs_bench", __LINE__, r.device.get(), &d, &init, &pictureTex);
        GfxTextureViewPtr target, picture;
        r.device->createRenderTargetView(targetTex, &target);
        r.device->createShaderResourceView(pictureTex, &picture);
        const OutputQuad q = fullTargetQuad();
        for (int round = 0; round < 2; ++round) { // the second round is the one reported
            quadMs = timeFrames(r, target, 30, [&] {
                r.pipeline->drawQuad(r.context, q, picture, DrawParams::neutral());
            });
            sliceMs = timeFrames(r, target, 30, [&] { composeOutputFrame(r, cfg, -1, W, H); });
        }
        target.reset();
        picture.reset();
        targetTex.reset();
        pictureTex.reset();
        releaseOutputDevice(r);
    }
    std::printf("1080p output, 4 slices with corner pins, a mesh warp and edge blends: %.2f ms\n",
                sliceMs);
    std::printf("1080p bare textured full-screen quad, same device:                   %.2f ms\n",
                quadMs);
    std::printf("ratio %.2fx (goal <= 2x)\n", sliceMs / quadMs);

    // Latency: a present thread of a headless output reading "prog" at 60 fps.
    OutputState r;
    r.index = 91;
    r.headless = true;
    r.width = W;
    r.height = H;
    {
        std::lock_guard lock(r.configMutex);
        r.config = parseOutputConfig(fourSlices());
    }
    r.configGen.fetch_add(1);
    r.running.store(true);
    std::thread thread([&r] { presentLoop(r); });
    const QByteArray out = "out|91";
    std::vector<double> latencies;
    std::vector<double> uploads;
    const auto period = std::chrono::microseconds(16667);
    auto next = Clock::now();
    int missed = 0;
    for (int i = 0; i < 70; ++i) {
        std::this_thread::sleep_until(next);
        const quint64 before = CompShare::instance().publishCount(out);
        const auto uploadStart = Clock::now();
        producer.publish();
        // The frame counts as published when publish() returns; its upload came before.
        const auto t = Clock::now();
        uploads.push_back(std::chrono::duration<double, std::milli>(t - uploadStart).count());
        // The output answers this publish with its next "out|N" (a frame it was drawing when the
        // publish came counts too: the picture after it is the one that carries the new frame).
        while (CompShare::instance().publishCount(out) < before + 1 && msSince(t) < 500)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double ms = msSince(t);
        if (CompShare::instance().publishCount(out) < before + 1)
            ++missed;
        else if (i >= 10)
            latencies.push_back(ms);
        next = std::max(next + period, Clock::now());
    }
    if (missed)
        std::printf("latency: %d publishes got no answer within 500 ms\n", missed);
    r.running.store(false);
    thread.join();
    if (latencies.empty()) {
        std::printf("latency: the output published nothing\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double p95 = latencies[latencies.size() * 95 / 100];
    std::printf(
        "latency \"prog\" publish -> \"out|N\" publish: median %.2f ms, p95 %.2f ms over %zu "
        "frames\n",
        median, p95, latencies.size());
    std::sort(uploads.begin(), uploads.end());
    std::printf("(the producer's upload and publish of a 1080p frame took median %.2f ms, not "
                "counted)\n",
                uploads[uploads.size() / 2]);
    std::printf("latency beyond the output's own frame cost (%.2f ms above): median %.2f ms\n",
                sliceMs, median - sliceMs);
    std::printf("ratio to one frame period at 60 fps (16.67 ms): median %.2f, p95 %.2f (goal <= "
                "1)\n",
                median / 16.667, p95 / 16.667);
    CompShare::instance().removeIfProducer("prog", producer.device);
    return 0;
}
