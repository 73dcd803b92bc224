// HAP playback cost at 1920x1080: our path (demux, HAP frame reader, the compressed blocks
// written into a ring of three CPU-write BC textures as the frame upload does) against the
// ffmpeg program's own HAP decode to RGBA, both over the same clips made here by ffmpeg.
//
// The ffmpeg figure is its frame count over the "rtime" its -benchmark switch reports (the
// transcode loop, without process start-up), at its default thread count. Ours is timed from
// opening the file to the last upload finished on the GPU (glFinish), on one thread plus the
// shared job pool for chunked frames. Each figure is the best of three runs.
//
// It also checks what a HAP Q frame looks like after the engine's layer shader turns the scaled
// YCoCg blocks into RGB (and a HAP frame through the plain path), against ffmpeg's RGBA decode of
// the same frame.
#include "engine/layerdraw.h"
#include "gpu/devicechoice.h"
#include "media/hapdecode.h"
#include "media/iframesource.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int runs = 3;
const char *clipSeconds = "4"; // 120 frames at 30 fps

using Clock = std::chrono::steady_clock;

struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

QString g_ffmpeg;

bool runFfmpeg(const QStringList &args, QByteArray *stderrText = nullptr, QByteArray *stdoutData = nullptr)
{
    QProcess p;
    p.start(g_ffmpeg, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg %s failed:\n%s\n", qPrintable(args.join(' ')),
                     p.readAllStandardError().constData());
        return false;
    }
    if (stderrText)
        *stderrText = p.readAllStandardError();
    if (stdoutData)
        *stdoutData = p.readAllStandardOutput();
    return true;
}

// Frames per second of `ffmpeg -i clip -pix_fmt rgba -f null -`, from its own loop timing.
double ffmpegFps(const QString &clip, int *framesOut)
{
    double best = 0;
    for (int r = 0; r < runs; ++r) {
        QByteArray text;
        if (!runFfmpeg({"-hide_banner", "-nostats", "-benchmark", "-i", clip, "-pix_fmt", "rgba", "-f", "null",
                        "-"},
                       &text))
            return -1;
        const QString s = QString::fromUtf8(text);
        const auto rtime = QRegularExpression(QStringLiteral("rtime=([0-9.]+)s")).match(s);
        const auto frames = QRegularExpression(QStringLiteral("frame=\\s*([0-9]+)")).match(s);
        if (!rtime.hasMatch() || !frames.hasMatch())
            return -1;
        const int n = frames.captured(1).toInt();
        *framesOut = n;
        best = std::max(best, n / rtime.captured(1).toDouble());
    }
    return best;
}

struct Gpu {
    GfxDevicePtr device;
    GfxContext *context = nullptr;

    bool init()
    {
        const GfxFeatureLevel levels[2] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
        return gfxSucceeded(createDeviceOnChosenAdapter({}, levels, 2, &device, nullptr, &context)) && device &&
               context;
    }

    GfxTexturePtr texture(GfxFormat format, GfxUsage usage, GfxBindFlags bind)
    {
        GfxTextureDesc d;
        d.width = width;
        d.height = height;
        d.format = format;
        d.usage = usage;
        d.bindFlags = bind;
        if (usage == GfxUsage::Dynamic)
            d.cpuAccessFlags = GfxCpuAccessWrite;
        GfxTexturePtr t;
        device->createTexture2D(d, nullptr, &t);
        return t;
    }
};

GfxFormat textureFormatFor(int format)
{
    return format == Bc1 ? GfxFormat::BC1Unorm : GfxFormat::BC3Unorm;
}

struct OurRun {
    double fps = -1;
    int frames = 0;
    int failed = 0;
    double decodeMs = 0; // per frame, inside decodeHapFrame
    double uploadMs = 0; // per frame, map + copy + unmap
};

// Demux, read every frame and write its blocks into the next texture of a ring of three.
OurRun ourPath(Gpu &gpu, const QString &clip)
{
    OurRun result;
    std::array<GfxTexturePtr, 3> ring;
    int ringFormat = -1;
    std::vector<uint8_t> blocks;
    const Clock::time_point start = Clock::now();
    double decodeS = 0, uploadS = 0;

    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, clip.toUtf8().constData(), nullptr, nullptr) < 0)
        return result;
    FormatPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return result;
    const int stream = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return result;
    const int w = (ctx->streams[stream]->codecpar->width + 3) / 4 * 4;
    const int h = (ctx->streams[stream]->codecpar->height + 3) / 4 * 4;
    PacketPtr packet(av_packet_alloc());
    int next = 0;
    while (av_read_frame(ctx.get(), packet.get()) >= 0) {
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        }
        const Clock::time_point t0 = Clock::now();
        int format = 0;
        const bool ok = decodeHapFrame(packet->data, size_t(packet->size), blocks, format, w, h);
        av_packet_unref(packet.get());
        const Clock::time_point t1 = Clock::now();
        decodeS += std::chrono::duration<double>(t1 - t0).count();
        if (!ok) {
            ++result.failed;
            continue;
        }
        if (format != ringFormat) {
            for (GfxTexturePtr &t : ring)
                t = gpu.texture(textureFormatFor(format), GfxUsage::Dynamic, GfxBindShaderResource);
            ringFormat = format;
        }
        const GfxTexturePtr &target = ring[size_t(next)];
        next = (next + 1) % 3;
        GfxMappedSubresource mapped;
        if (!target || gfxFailed(gpu.context->map(target, 0, GfxMapType::WriteDiscard, {}, &mapped))) {
            ++result.failed;
            continue;
        }
        const int pitch = sourceRowBytes(format, w);
        const int rows = sourceRowCount(format, h);
        if (mapped.rowPitch == pitch) {
            std::memcpy(mapped.data, blocks.data(), size_t(pitch) * size_t(rows));
        } else {
            for (int r = 0; r < rows; ++r)
                std::memcpy(static_cast<uint8_t *>(mapped.data) + size_t(r) * size_t(mapped.rowPitch),
                            blocks.data() + size_t(r) * size_t(pitch), size_t(pitch));
        }
        gpu.context->unmap(target, 0);
        gpu.context->flush();
        uploadS += std::chrono::duration<double>(Clock::now() - t1).count();
        ++result.frames;
    }
    gpu.context->finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.fps = result.frames / seconds;
    if (result.frames > 0) {
        result.decodeMs = decodeS * 1000 / result.frames;
        result.uploadMs = uploadS * 1000 / result.frames;
    }
    return result;
}

OurRun bestOurPath(Gpu &gpu, const QString &clip)
{
    OurRun best;
    for (int r = 0; r < runs; ++r) {
        const OurRun run = ourPath(gpu, clip);
        if (run.fps > best.fps)
            best = run;
    }
    return best;
}

struct Difference {
    double mean = -1;
    int max = -1;
};

// The first frame drawn by the engine's layer shader (YCoCg flag for HAP Q) against ffmpeg's
// RGBA decode of it.
Difference shaderAgainstFfmpeg(Gpu &gpu, LayerDraw &draw, const QString &clip)
{
    Difference d;
    QByteArray reference;
    if (!runFfmpeg({"-v", "error", "-i", clip, "-frames:v", "1", "-pix_fmt", "rgba", "-f", "rawvideo", "-"}, nullptr,
                   &reference) ||
        reference.size() != width * height * 4)
        return d;

    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, clip.toUtf8().constData(), nullptr, nullptr) < 0)
        return d;
    FormatPtr ctx(raw);
    PacketPtr packet(av_packet_alloc());
    std::vector<uint8_t> blocks;
    int format = -1;
    bool decoded = false;
    while (!decoded && av_read_frame(ctx.get(), packet.get()) >= 0) {
        if (ctx->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            decoded = decodeHapFrame(packet->data, size_t(packet->size), blocks, format, width, height);
        av_packet_unref(packet.get());
    }
    if (!decoded)
        return d;

    GfxTexturePtr source = gpu.texture(textureFormatFor(format), GfxUsage::Default, GfxBindShaderResource);
    GfxTexturePtr target =
        gpu.texture(GfxFormat::RGBA8Unorm, GfxUsage::Default, GfxBindShaderResource | GfxBindRenderTarget);
    GfxTextureViewPtr sourceView, targetView;
    if (!source || !target || gfxFailed(gpu.device->createShaderResourceView(source, &sourceView)) ||
        gfxFailed(gpu.device->createRenderTargetView(target, &targetView)))
        return d;
    if (gfxFailed(gpu.context->updateSubresource(source, 0, nullptr, blocks.data(), sourceRowBytes(format, width))))
        return d;
    gpu.context->clearRenderTargetView(targetView, {0, 0, 0, 1});
    gpu.context->setRenderTarget(targetView);
    draw.bindPipeline(gpu.context, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
    BaseConstants c = fullFrameConstants(false);
    c.ycocg = format == Bc3YCoCg ? 1.0f : 0.0f;
    draw.drawQuad(gpu.context, c, sourceView);
    gpu.context->setShaderResource(0, {});
    gpu.context->setRenderTarget({});
    QByteArray drawn;
    int pitch = 0;
    if (gfxFailed(gpu.context->readSubresource(target, 0, &drawn, &pitch)))
        return d;

    double total = 0;
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int a = uint8_t(drawn[y * pitch + x * 4 + ch]);
                const int b = uint8_t(reference[(y * width + x) * 4 + ch]);
                total += std::abs(a - b);
                worst = std::max(worst, std::abs(a - b));
            }
        }
    }
    d.mean = total / (double(width) * height * 3);
    d.max = worst;
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (g_ffmpeg.isEmpty()) {
        std::fprintf(stderr, "bench_hap: the ffmpeg program is not on PATH\n");
        return 1;
    }
    QTemporaryDir dir;
    Gpu gpu;
    if (!dir.isValid() || !gpu.init()) {
        std::fprintf(stderr, "bench_hap: no temporary folder or no GPU device\n");
        return 1;
    }
    LayerDraw draw;
    if (!draw.load(gpu.device.get())) {
        std::fprintf(stderr, "bench_hap: the engine's layer shaders did not load\n");
        return 1;
    }

    struct Case {
        const char *name;
        const char *format;
        int chunks;
    } cases[] = {{"HAP", "hap", 1}, {"HAP Q", "hap_q", 1}, {"HAP, 4 chunks", "hap", 4}, {"HAP Q, 4 chunks", "hap_q", 4}};

    std::printf("HAP playback at %dx%d, %s s of testsrc2 at 30 fps, snappy; best of %d runs\n", width, height,
                clipSeconds, runs);
    std::printf("%-17s %12s %12s %8s %14s %14s\n", "clip", "ours fps", "ffmpeg fps", "ratio", "read ms/frame",
                "upload ms/frame");
    bool goalMet = true;
    for (const Case &c : cases) {
        const QString clip = dir.filePath(QStringLiteral("%1_%2.mov").arg(c.format).arg(c.chunks));
        if (!runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                        QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=%3").arg(width).arg(height).arg(clipSeconds),
                        "-c:v", "hap", "-format", c.format, "-chunks", QString::number(c.chunks), clip}))
            return 1;
        int ffFrames = 0;
        const double ff = ffmpegFps(clip, &ffFrames);
        const OurRun ours = bestOurPath(gpu, clip);
        const double ratio = ff > 0 ? ours.fps / ff : 0;
        std::printf("%-17s %12.1f %12.1f %7.2fx %14.2f %14.2f\n", c.name, ours.fps, ff, ratio, ours.decodeMs,
                    ours.uploadMs);
        if (ours.failed || ours.frames != ffFrames)
            std::printf("  frames: ours %d (%d refused), ffmpeg %d\n", ours.frames, ours.failed, ffFrames);
        if (c.chunks == 1)
            goalMet = goalMet && ratio >= 2.0;
    }
    std::printf("goal (>= 2x for HAP and HAP Q): %s\n", goalMet ? "met" : "NOT met");

    std::printf("first frame through the engine's layer shader against ffmpeg's RGBA decode (0..255 per channel):\n");
    for (const char *format : {"hap", "hap_q"}) {
        const Difference d = shaderAgainstFfmpeg(gpu, draw, dir.filePath(QStringLiteral("%1_1.mov").arg(format)));
        // Both decode the same blocks; they differ only in BC interpolation rounding and in the
        // integer (ffmpeg) against exact (shader) division by the YCoCg scale.
        const bool close = d.mean >= 0 && d.mean < 1.0 && d.max <= 8;
        std::printf("  %-6s mean |diff| %.3f, max %d: %s\n", format, d.mean, d.max, close ? "matches" : "DIFFERS");
    }
    draw.release();
    gpu.context->clearState();
    return goalMet ? 0 : 2;
}
