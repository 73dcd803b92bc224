#include "bake/hapconverter.h"
#include "diagnostics/colorfixtures.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/testclips.h"
#include "media/avhandles.h"
#include "media/frameconverter.h"
#include "media/iframesource.h"
#include "media/mediainput.h"
#include "media/sourcepool.h"
#include "media/thumbnails.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

struct ColorProbe {
    int x, y, r, g, b, a;
};

struct ColorFixture {
    QString fileName;
    int tolerance;
    std::vector<ColorProbe> probes;
    bool alphaCompared;
};

std::vector<ColorProbe> patchGridProbes()
{
    std::vector<ColorProbe> probes;
    for (int i = 0; i < 12; ++i) {
        const PatchColour c = patchColours[i];
        probes.push_back({32 + 64 * (i % 4), 24 + 48 * (i / 4), c.r, c.g, c.b, 255});
    }
    return probes;
}

std::vector<ColorProbe> dxvProbes()
{
    return {{342, 916, 148, 78, 24, 253},
            {796, 970, 82, 46, 22, 252},
            {1190, 968, 72, 41, 18, 252},
            {10, 10, 0, 0, 0, 0}};
}

void checkProbes(QStringList &failures, const QString &label, const unsigned char *rgba, int w,
                 int h, const ColorFixture &fixture)
{
    int worst = 0;
    QString worstText;
    for (const ColorProbe &p : fixture.probes) {
        if (p.x >= w || p.y >= h) {
            failures << QStringLiteral("%1: frame %2x%3 is smaller than expected")
                            .arg(label)
                            .arg(w)
                            .arg(h);
            return;
        }
        const unsigned char *px = rgba + (size_t(p.y) * size_t(w) + size_t(p.x)) * 4;
        int diff = 0;
        if (p.a == 0) {
            diff = px[3];
        } else {
            diff = std::max({std::abs(px[0] - p.r), std::abs(px[1] - p.g), std::abs(px[2] - p.b)});
            if (fixture.alphaCompared)
                diff = std::max(diff, std::abs(px[3] - p.a));
        }
        if (diff > worst) {
            worst = diff;
            worstText = QStringLiteral("(%1,%2) got %3,%4,%5,%6 want %7,%8,%9")
                            .arg(p.x)
                            .arg(p.y)
                            .arg(px[0])
                            .arg(px[1])
                            .arg(px[2])
                            .arg(px[3])
                            .arg(p.r)
                            .arg(p.g)
                            .arg(p.b);
        }
    }
    qInfo("[colortest]   %s: worst %d %s", qUtf8Printable(label), worst, qUtf8Printable(worstText));
    if (worst > fixture.tolerance)
        failures
            << QStringLiteral("%1: colour off by %2 at %3").arg(label).arg(worst).arg(worstText);
}

// Packed RGBA rows of an image, or nothing for a null one.
std::vector<unsigned char> packedRgba(const QImage &image)
{
    std::vector<unsigned char> out;
    if (image.isNull())
        return out;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const size_t row = size_t(rgba.width()) * 4;
    out.resize(row * size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(out.data() + row * size_t(y), rgba.constScanLine(y), row);
    return out;
}

void checkPlayback(QStringList &failures, const QString &path, const ColorFixture &fixture)
{
    const QString holder = QStringLiteral("gate|color|") + path;
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    bool copied = false;
    if (IFrameSource *source = acquireSource(holder, path)) {
        int seq = 0;
        QElapsedTimer timer;
        timer.start();
        bool ready = false;
        while (timer.elapsed() < 8000) {
            ready = source->latestFrameInfo(w, h, seq) && source->isReadyAt(0);
            if (ready)
                break;
            sleepMs(20);
        }
        if (ready && w >= 1 && h >= 1) {
            rgba.assign(size_t(w) * size_t(h) * 4, 0);
            copied = source->copyFrameAt(0, rgba.data(), w * 4, w, h);
        }
        releaseSource(source, holder);
    }
    if (copied)
        checkProbes(failures, QStringLiteral("%1 playback").arg(fixture.fileName), rgba.data(), w,
                    h, fixture);
    else
        failures << QStringLiteral("%1: the playback decoder gave no frame").arg(fixture.fileName);
}

void checkStill(QStringList &failures, const QString &path, const ColorFixture &fixture)
{
    const QImage image = Thumbnails::decodeFrameImage(path, 0);
    if (image.isNull()) {
        failures
            << QStringLiteral("%1: the still-frame decoder gave no frame").arg(fixture.fileName);
        return;
    }
    const std::vector<unsigned char> rgba = packedRgba(image);
    checkProbes(failures, QStringLiteral("%1 still").arg(fixture.fileName), rgba.data(),
                image.width(), image.height(), fixture);
}

using av::FramePtr;

// The first decoded video frame of a file; null when it does not open or gives none.
FramePtr firstVideoFrame(const QString &path)
{
    const av::FormatPtr opened = openMediaInput(path.toUtf8(), {}, FileNamePattern::Literal);
    AVFormatContext *format = opened.get();
    if (!format || avformat_find_stream_info(format, nullptr) < 0)
        return {};
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return {};
    AVCodecContext *context = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> contextGuard(
        &context, avcodec_free_context);
    if (!context || avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0)
        return {};
    FramePtr frame(av_frame_alloc());
    AVPacket *packet = av_packet_alloc();
    std::unique_ptr<AVPacket *, void (*)(AVPacket **)> packetGuard(&packet, av_packet_free);
    if (!frame || !packet)
        return {};
    while (av_read_frame(format, packet) >= 0) {
        const bool ours = packet->stream_index == stream;
        if (ours)
            avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        if (ours && avcodec_receive_frame(context, frame.get()) == 0)
            return frame;
    }
    avcodec_send_packet(context, nullptr);
    if (avcodec_receive_frame(context, frame.get()) == 0)
        return frame;
    return {};
}

FramePtr syntheticFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return {};
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 1920;
    frame->height = 1080;
    frame->colorspace = AVCOL_SPC_BT709;
    if (av_frame_get_buffer(frame.get(), 64) < 0)
        return {};
    std::memset(frame->data[0], 100, size_t(frame->linesize[0]) * 1080);
    std::memset(frame->data[1], 120, size_t(frame->linesize[1]) * 540);
    std::memset(frame->data[2], 140, size_t(frame->linesize[2]) * 540);
    return frame;
}

// The decoder's conversion against a plain swscale conversion of the same frame; informs only.
void measureConversionCost(const AVFrame *frame, const char *label)
{
    const int w = frame->width;
    const int h = frame->height;
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4 + 64);
    double before = 0;
    if (const av::ScalerPtr plain{
            sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                           nullptr, nullptr, nullptr)}) {
        uint8_t *dst[4] = {out.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {w * 4, 0, 0, 0};
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 20; ++i)
            sws_scale(plain.get(), frame->data, frame->linesize, 0, h, dst, stride);
        before = timer.nsecsElapsed() / 1e6 / 20;
    }
    FrameConverter converter;
    converter.convert(frame, w, h, FrameConverter::kBilinear, out.data());
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i)
        converter.convert(frame, w, h, FrameConverter::kBilinear, out.data());
    const double now = timer.nsecsElapsed() / 1e6 / 20;
    qInfo("[colortest]   cost %s %dx%d: before %.2f ms/frame, now %.2f ms/frame (one decoder "
          "thread)",
          label, w, h, before, now);
}

// The DXV HQ clip converted to HAP Alpha by the converter (its YCgCo video through the frame
// feed) still shows its colours and its alpha.
void checkHapAlphaConversion(QStringList &failures, const QString &source)
{
    QTemporaryDir temp;
    const QString out = QDir(temp.path()).filePath(QStringLiteral("dxvhq_hapalpha.mov"));
    HapConverter converter;
    bool done = false;
    bool ok = false;
    QObject::connect(&converter, &HapConverter::finished, [&](const QString &, const QString &, bool good) {
        ok = good;
        done = true;
    });
    converter.convertTo(source, QStringLiteral("hap_alpha"), 0.04, out, 0, {});
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    check.start(20);
    if (!done)
        loop.exec();
    if (!done || !ok || !QFileInfo::exists(out)) {
        failures << QStringLiteral("DXV HQ -> HAP Alpha: conversion failed (%1)").arg(converter.lastError(source));
        return;
    }
    const QImage image = Thumbnails::decodeFrameImage(out, 0);
    if (image.isNull()) {
        failures << QStringLiteral("DXV HQ -> HAP Alpha: the converted file gives no frame");
        return;
    }
    const std::vector<unsigned char> rgba = packedRgba(image);
    const ColorFixture converted{QStringLiteral("DXV HQ converted to HAP Alpha"), 12, dxvProbes(), true};
    checkProbes(failures, QStringLiteral("DXV HQ converted to HAP Alpha"), rgba.data(), image.width(), image.height(),
                converted);
}

} // namespace

// Decoded colours of reference clips come out right through the playback decoder and the
// still-frame decoder.
int zmRunColorTest(const QStringList &args)
{
    QTemporaryDir scratch;
    QStringList made;
    const QString folder = colorFixtureFolder(args, QStringLiteral("--colortest"), scratch, &made);
    const bool madeHere = scratch.isValid() && folder == scratch.path();
    if (madeHere) {
        qInfo("[colortest]   reference clips made here: %s",
              qUtf8Printable(made.join(QStringLiteral(", "))));
    }
    const QDir dir(folder);
    QStringList failures;

    const ColorFixture fixtures[] = {
        {QLatin1String(colorH264709), 6, patchGridProbes(), false},
        {QLatin1String(colorProres709), 6, patchGridProbes(), false},
        {QLatin1String(colorH264601), 6, patchGridProbes(), false},
        {QLatin1String(colorDxvHq), 6, dxvProbes(), true},
    };
    // Made here, the DXV HQ clip is its lossless YCgCo stand-in.
    const QString dxvName = QLatin1String(madeHere ? colorDxvStandIn : colorDxvHq);
    for (ColorFixture fixture : fixtures) {
        if (fixture.fileName == QLatin1String(colorDxvHq))
            fixture.fileName = dxvName;
        const QString path = dir.filePath(fixture.fileName);
        if (!QFileInfo::exists(path)) {
            failures << QStringLiteral("fixture missing: %1").arg(path);
            continue;
        }
        checkPlayback(failures, path, fixture);
        checkStill(failures, path, fixture);
    }

    checkHapAlphaConversion(failures, dir.filePath(dxvName));

    if (FramePtr synthetic = syntheticFrame())
        measureConversionCost(synthetic.get(), "H.264-like yuv420p BT.709");
    if (FramePtr dxv = firstVideoFrame(dir.filePath(QLatin1String(colorDxvHq))); dxv)
        measureConversionCost(dxv.get(), "DXV HQ yuva420p YCgCo");
    else if (FramePtr standIn = firstVideoFrame(dir.filePath(dxvName)))
        measureConversionCost(standIn.get(), "DXV HQ stand-in yuva444p YCgCo");

    for (const QString &failure : failures)
        qInfo("[colortest] FAIL: %s", qUtf8Printable(failure));
    qInfo("[selftest] COLORTEST: %s (%lld failures)", verdictWord(int(failures.size())),
          static_cast<long long>(failures.size()));
    return failures.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunColorTest);
