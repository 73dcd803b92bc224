// Decoding throughput of VideoDecoder against the ffmpeg program with the same thread count, and
// the frame conversion of 4:2:0 10-bit to RGBA against a bare swscale pass on the same frame.

#include "media/avhandles.h"
#include "media/frameconverter.h"
#include "media/videodecoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool runFfmpeg(const QString &ffmpeg, const QStringList &args, QString *errorText = nullptr)
{
    QProcess p;
    p.start(ffmpeg, args);
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (errorText)
        *errorText = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
    return ok;
}

// Wall time of the ffmpeg program decoding the clip (its own "rtime" figure), best of runs.
double ffmpegDecodeSeconds(const QString &ffmpeg, const QString &clip, int threads, const QStringList &output,
                           int runs)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QString text;
        const QStringList args = QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-benchmark"),
                                             QStringLiteral("-threads"), QString::number(threads),
                                             QStringLiteral("-i"), clip}
            + output + QStringList{QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
        if (!runFfmpeg(ffmpeg, args, &text))
            return -1.0;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("rtime=([0-9.]+)s")).match(text);
        if (m.hasMatch())
            best = std::min(best, m.captured(1).toDouble());
    }
    return best;
}

// Plays the clip through a decoder as fast as a consumer can step the wanted time, frame by
// frame; frames per second, best of runs.
double decoderFramesPerSecond(const QString &clip, int frames, int runs)
{
    double best = 0.0;
    for (int run = 0; run < runs; ++run) {
        VideoDecoder d;
        d.setLoop(false);
        d.setTime(0.0);
        const auto start = Clock::now();
        d.open(clip);
        int shown = 0;
        int lastSeq = -1;
        double t = 0.0;
        const auto limit = start + std::chrono::seconds(60);
        while (shown < frames && Clock::now() < limit) {
            d.setTime(t);
            if (d.isOffline())
                return -1.0;
            int w = 0, h = 0, seq = 0;
            // A frame counts once: a new picture at the wanted time.
            if (d.hasFrameNear(t) && d.frameInfoAt(t, w, h, seq) && seq != lastSeq) {
                lastSeq = seq;
                ++shown;
                t = shown * d.frameDuration();
            } else {
                // Polls like a render thread would, without taking a processor from the decoder.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        const double secs = secondsSince(start);
        if (shown != frames)
            std::printf("  only %d of %d frames came\n", shown, frames);
        else
            best = std::max(best, frames / secs);
    }
    return best;
}

void conversionBench(AVPixelFormat format, const char *name, const char *goal)
{
    const int w = 1920, h = 1080, reps = 60;
    const bool deep = format == AV_PIX_FMT_YUV420P10LE;
    av::FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_MPEG;
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 3; ++p) {
        const int pw = p == 0 ? w : w / 2, ph = p == 0 ? h : h / 2;
        for (int y = 0; y < ph; ++y) {
            uint8_t *row = f->data[p] + y * f->linesize[p];
            for (int x = 0; x < pw; ++x) {
                const int v = 64 + (x * 7 + y * 3 + p * 100) % 877;
                if (deep)
                    reinterpret_cast<uint16_t *>(row)[x] = uint16_t(v);
                else
                    row[x] = uint8_t(16 + v % 220);
            }
        }
    }
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4 + 64);

    FrameConverter conv;
    conv.convert(f.get(), w, h, FrameConverter::kBilinear, out.data()); // context made outside the timing
    auto start = Clock::now();
    for (int i = 0; i < reps; ++i)
        conv.convert(f.get(), w, h, FrameConverter::kBilinear, out.data());
    const double ours = secondsSince(start) / reps;

    const av::ScalerPtr sws(sws_getContext(w, h, format, w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr));
    uint8_t *dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws.get(), f->data, f->linesize, 0, h, dst, stride);
    start = Clock::now();
    for (int i = 0; i < reps; ++i)
        sws_scale(sws.get(), f->data, f->linesize, 0, h, dst, stride);
    const double bare = secondsSince(start) / reps;

    std::printf("convert 1920x1080 %s -> RGBA: ours %.2f ms/frame, swscale %.2f ms/frame, "
                "ratio ours/swscale %.3f%s\n",
                name, ours * 1000.0, bare * 1000.0, ours / bare, goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "the ffmpeg program is not on PATH\n");
        return 1;
    }
    QTemporaryDir dir;
    // Long enough that opening and the first allocations do not decide the figure.
    const int seconds = 20, fps = 25, frames = seconds * fps;
    const unsigned cpus = std::thread::hardware_concurrency();
    // The decoder's frame threading for H.264.
    const int threads = std::min(cpus == 0 ? 4 : int(cpus), 4);
    std::printf("processors %u, decoder threads %d, %d frames of 1920x1080 per clip\n", cpus, threads, frames);

    struct Clip {
        const char *name;
        QStringList codec;
        QStringList ffmpegOutput; // what the ffmpeg program has to produce for a fair comparison
        const char *goal;
        double goalRatio;
    } clipList[] = {
        {"h264", {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                  QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
         {}, ">= 0.95", 0.95},
        {"hap", {QStringLiteral("-c:v"), QStringLiteral("hap")},
         {QStringLiteral("-pix_fmt"), QStringLiteral("rgba")}, ">= 2.0", 2.0},
        {"hap_q", {QStringLiteral("-c:v"), QStringLiteral("hap"), QStringLiteral("-format"), QStringLiteral("hap_q")},
         {QStringLiteral("-pix_fmt"), QStringLiteral("rgba")}, ">= 2.0", 2.0},
    };
    // "--convert": only the conversion figures; "--play <file> [frames]": only our decoder on that clip.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--play" && argc > 2) {
        const int count = argc > 3 ? QByteArray(argv[3]).toInt() : frames;
        std::printf("ours %.1f fps\n", decoderFramesPerSecond(QString::fromLocal8Bit(argv[2]), count, 1));
        return 0;
    }
    for (const Clip &c : clipList) {
        if (mode == "--convert")
            break;
        const QString path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".mov"));
        QString err;
        const QStringList make = QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             QStringLiteral("testsrc2=s=1920x1080:r=%1:d=%2").arg(fps).arg(seconds)}
            + c.codec + QStringList{path};
        if (!runFfmpeg(ffmpeg, make, &err)) {
            std::printf("%s: the clip could not be made: %s\n", c.name, qPrintable(err.trimmed()));
            continue;
        }
        const double theirs = ffmpegDecodeSeconds(ffmpeg, path, threads, c.ffmpegOutput, 2);
        const double oursFps = decoderFramesPerSecond(path, frames, 2);
        const double theirsFps = theirs > 0.0 ? frames / theirs : -1.0;
        std::printf("%s 1080p: ours %.1f fps, ffmpeg -threads %d %.1f fps, ratio %.3f (goal %s)\n", c.name, oursFps,
                    threads, theirsFps, theirsFps > 0.0 ? oursFps / theirsFps : 0.0, c.goal);
        if (c.ffmpegOutput.isEmpty()) {
            // For reference: the ffmpeg program also converting every frame to RGBA, as our decoder does.
            const double rgba = ffmpegDecodeSeconds(ffmpeg, path, threads,
                                                    {QStringLiteral("-pix_fmt"), QStringLiteral("rgba")}, 2);
            const double rgbaFps = rgba > 0.0 ? frames / rgba : -1.0;
            std::printf("%s 1080p: ffmpeg -threads %d -pix_fmt rgba %.1f fps, ratio ours/that %.3f\n", c.name,
                        threads, rgbaFps, rgbaFps > 0.0 ? oursFps / rgbaFps : 0.0);
        }
    }
    conversionBench(AV_PIX_FMT_YUV420P10LE, "yuv420p10le", " (goal <= 1.2)");
    conversionBench(AV_PIX_FMT_YUV420P, "yuv420p", "");
    return 0;
}
