// Pixel output cost, one run printing every figure (run it under scripts/netns-exec):
// (a) rendering the universes of a 1080p RGBA "out|0" with a 512-universe patch (87,040 cells,
//     Box 1) as the worker does (a renderer keeping its plan) against the plain readback of that
//     picture (copy into a staging texture plus map), beside the floor of plain box loops with
//     none of our code and the one-off renderUniverses;
// (b) the pixel output sending 512 ArtDmx a frame at 44 Hz (hand-over from a worker thread,
//     delivery and the Art-Net sender on the GUI thread) against a bare sendto loop writing the
//     same 22,528 datagrams a second, as process CPU time per wall time.
#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "lighting/artnetpackets.h"
#include "lighting/pixelout.h"
#include "lighting/pixelpatch.h"
#include "lighting/universerender.h"
#include "lighting/universerenderer.h"
#include "platform/gfx/eglcurrentguard.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

constexpr int kUniverses = 512;
constexpr int kCellsPerUniverse = 170;
constexpr int kRateHz = 44;
constexpr int kW = 1920;
constexpr int kH = 1080;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// 512 strips of 170 RGB cells, one strip per universe, stacked: 87,040 cells with Box 1. Built
// directly, since 64 universes is the editor's ceiling.
PixelPatch bigPatch()
{
    PixelPatch patch;
    patch.maxUniverses = kUniverses;
    PixelProfile strip;
    strip.id = QStringLiteral("strip170");
    strip.cellsX = kCellsPerUniverse;
    strip.cellsY = 1;
    patch.profiles = {strip};
    for (int u = 0; u < kUniverses; ++u) {
        PixelFixture f;
        f.fixtureId = u + 1;
        f.profileId = strip.id;
        f.universe = u;
        f.startChannel = 1;
        f.x = 0;
        f.y = u;
        patch.fixtures.append(f);
    }
    return patch;
}

QImage testPicture()
{
    QImage img(kW, kH, QImage::Format_RGBA8888);
    for (int y = 0; y < kH; ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < kW; ++x) {
            row[4 * x] = uchar(x * 7 + y);
            row[4 * x + 1] = uchar(y * 3);
            row[4 * x + 2] = uchar(x ^ y);
            row[4 * x + 3] = 255;
        }
    }
    return img;
}

// The floor of figure (a) with none of our code: the same 87,040 box averages over the same
// rows, written as plain loops into 512 universes of bytes (no patch, no curves, no lookups).
void plainBoxAverages(const uchar *bits, qsizetype stride, QByteArray *universes)
{
    const double sx = double(kW) / kCellsPerUniverse;
    const double sy = double(kH) / kUniverses;
    const double hx = 0.5 * sx;
    const double hy = 0.5 * sy;
    for (int u = 0; u < kUniverses; ++u) {
        uchar *out = reinterpret_cast<uchar *>(universes[u].data());
        const double cy = (u + 0.5) * sy;
        const int y0 = std::clamp(int(std::floor(cy - hy)), 0, kH - 1);
        const int y1 = std::clamp(std::max(int(std::ceil(cy + hy)) - 1, y0), 0, kH - 1);
        for (int i = 0; i < kCellsPerUniverse; ++i) {
            const double cx = (i + 0.5) * sx;
            const int x0 = std::clamp(int(std::floor(cx - hx)), 0, kW - 1);
            const int x1 = std::clamp(std::max(int(std::ceil(cx + hx)) - 1, x0), 0, kW - 1);
            unsigned r = 0, g = 0, b = 0;
            for (int y = y0; y <= y1; ++y) {
                const uchar *p = bits + y * stride + x0 * 4;
                for (int x = x0; x <= x1; ++x, p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            const unsigned n = unsigned((x1 - x0 + 1) * (y1 - y0 + 1));
            out[3 * i] = uchar((r + n / 2) / n);
            out[3 * i + 1] = uchar((g + n / 2) / n);
            out[3 * i + 2] = uchar((b + n / 2) / n);
        }
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void printFigure(const char *name, const std::vector<double> &values, const char *unit)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("    %s: %8.3f %s [%.3f .. %.3f]\n", name, median(values), unit, *low, *high);
}

// Figure (a): per-frame milliseconds of the readback and of renderUniverses on the mapped rows.
void benchRender()
{
    const QImage picture = testPicture();
    EglCurrentGuard guard;
    GfxDevicePtr producer;
    if (gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &producer))
        || !producer->makeCurrent()) {
        std::printf("(a) no producer device\n");
        return;
    }
    GfxContext *pctx = producer->immediateContext();
    const GfxTexturePtr ring = CompShare::instance().beginWrite("out|0", producer, pctx, kW, kH);
    pctx->updateSubresource(ring, 0, nullptr, picture.constBits(), int(picture.bytesPerLine()));
    CompShare::instance().publish("out|0", producer);
    pctx->flush();

    GfxDevicePtr device;
    GfxContext *ctx = nullptr;
    if (gfxFailed(createDeviceOnChosenAdapter({}, nullptr, 0, &device, nullptr, &ctx)) || !device) {
        std::printf("(a) no consumer device\n");
        return;
    }
    device->makeCurrent();
    int w = 0;
    int h = 0;
    GfxTextureViewPtr view = CompShare::instance().openShared("out|0", device, ctx, &w, &h);
    if (!view) {
        std::printf("(a) nothing published\n");
        return;
    }
    GfxTexturePtr shared = view->texture();
    GfxTextureDesc desc = shared->desc();
    desc.usage = GfxUsage::Staging;
    desc.bindFlags = {};
    desc.cpuAccessFlags = GfxCpuAccessRead;
    desc.miscFlags = {};
    GfxTexturePtr staging;
    device->createTexture2D(desc, nullptr, &staging);

    const PixelPatch patch = bigPatch();
    // Rounds of frames, each figure the median frame of a round, printed as the median and the
    // range of the rounds: other work on the machine moves single frames and rounds.
    const int rounds = 7;
    const int frames = 30;
    std::vector<double> readMs, keptMs, onceMs, plainMs;
    std::vector<QByteArray> plain(kUniverses, QByteArray(512, '\0'));
    UniverseRenderer renderer;
    int universes = 0;
    bool same = true;
    QByteArray check;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> read1, kept1, once1, plain1;
        for (int k = 0; k < frames + 2; ++k) {
            QElapsedTimer t;
            t.start();
            ctx->copyResource(staging, shared);
            GfxMappedSubresource mapped;
            ctx->map(staging, 0, GfxMapType::Read, {}, &mapped);
            const qint64 read = t.nsecsElapsed();
            const QImage rows(static_cast<const uchar *>(mapped.data), w, h, mapped.rowPitch,
                              QImage::Format_RGBA8888);
            t.restart();
            const DmxUniverseFrame frame = renderer.render(patch, rows, -1);
            const qint64 kept = t.nsecsElapsed();
            t.restart();
            plainBoxAverages(static_cast<const uchar *>(mapped.data), mapped.rowPitch,
                             plain.data());
            const qint64 bare = t.nsecsElapsed();
            // The one-off render makes its plan every time: a few frames a round show its cost.
            if (k % 6 == 0) {
                t.restart();
                const DmxUniverseFrame once = renderUniverses(patch, rows, -1);
                if (k >= 2) {
                    once1.push_back(double(t.nsecsElapsed()) / 1e6);
                }
                same = same && once == frame;
            }
            ctx->unmap(staging, 0);
            if (k >= 2) { // the first two warm the caches and the driver
                read1.push_back(double(read) / 1e6);
                kept1.push_back(double(kept) / 1e6);
                plain1.push_back(double(bare) / 1e6);
            }
            universes = int(frame.size());
            check = frame.value(kUniverses - 1);
        }
        readMs.push_back(median(read1));
        keptMs.push_back(median(kept1));
        plainMs.push_back(median(plain1));
        onceMs.push_back(median(once1));
    }
    std::vector<double> keptRatio, plainRatio, keptToPlain;
    for (int r = 0; r < rounds; ++r) {
        keptRatio.push_back(keptMs[size_t(r)] / readMs[size_t(r)]);
        plainRatio.push_back(plainMs[size_t(r)] / readMs[size_t(r)]);
        keptToPlain.push_back(keptMs[size_t(r)] / plainMs[size_t(r)]);
    }
    std::printf("(a) 1080p RGBA, %d universes, %d cells, Box 1 (%d universes rendered, last "
                "starts %d %d %d; kept plan and one-off renders %s)\n",
                kUniverses, kUniverses * kCellsPerUniverse, universes, uchar(check.at(0)),
                uchar(check.at(1)), uchar(check.at(2)), same ? "identical" : "DIFFER");
    std::printf("    median of %d rounds of %d frames [lowest .. highest round]\n", rounds, frames);
    printFigure("baseline readback (copy + map)", readMs, "ms/frame");
    printFigure("renderUniverses, kept plan   ", keptMs, "ms/frame");
    printFigure("renderUniverses, one-off     ", onceMs, "ms/frame (makes its plan)");
    printFigure("ratio kept plan/readback     ", keptRatio, "x (goal: at most 1.5 x)");
    printFigure("plain box loops, none of ours", plainMs, "ms/frame");
    printFigure("ratio plain loops/readback   ", plainRatio,
                "x (the floor of a renderer written plainly)");
    printFigure("ratio kept plan/plain loops  ", keptToPlain, "x");
    view.reset();
    shared.reset();
    staging.reset();
    CompShare::instance().releaseConsumer(device);
    CompShare::instance().remove("out|0");
}

// Inside scripts/netns-exec the limited broadcast, whose route ends at the namespace's own link;
// anywhere else this machine, so nothing leaves it.
QString benchTarget()
{
    if (QNetworkInterface::interfaceFromName(QStringLiteral("zmlan0")).isValid())
        return QStringLiteral("255.255.255.255");
    return QStringLiteral("127.0.0.1");
}

// CPU seconds per wall second while `run` works for `seconds`.
template <typename Fn> double cpuShare(double seconds, Fn run)
{
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    run(seconds);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    return (processCpuSeconds() - cpu0) / wall;
}

// The bare loop: the same datagrams from one socket with none of our code.
void bareSendLoop(const QString &target, const QByteArray &datagram, double seconds)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // From port 6454 with the address shared, as the Art-Net sender writes.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(6454);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(6454);
    inet_pton(AF_INET, target.toLatin1().constData(), &to.sin_addr);
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000 / kRateHz);
    for (int tick = 0; tick < int(seconds * kRateHz); ++tick) {
        std::this_thread::sleep_until(start + tick * period);
        for (int u = 0; u < kUniverses; ++u)
            ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                     reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    ::close(fd);
}

// Ours: a worker thread hands a frame of 512 universes over at 44 Hz; the GUI thread delivers it
// and the Art-Net sender writes it.
void pixelOutLoop(PixelOut &out, const DmxUniverseFrame &frame, double seconds)
{
    QEventLoop loop;
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds(1000000 / kRateHz);
        for (int tick = 0; tick < int(seconds * kRateHz); ++tick) {
            std::this_thread::sleep_until(start + tick * period);
            out.queueFrame(frame);
        }
        // Posted after the last frame, so it runs once every frame handed over was sent.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// Figure (b): rounds of the bare loop and ours taking turns, so that other work on the machine
// weighs on both alike.
void benchSend(const QString &target)
{
    const int rounds = 5;
    const double seconds = 2.0;
    QByteArray block(512, '\0');
    for (int i = 0; i < 512; ++i)
        block[i] = char(i);
    const QByteArray datagram = buildArtDmx(0, 1, block);
    DmxUniverseFrame frame;
    for (int u = 0; u < kUniverses; ++u)
        frame.insert(u, block);

    std::vector<double> bare, ours, above, ratio;
    int packets = 0;
    int dropped = 0;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(100 *
                       cpuShare(seconds, [&](double s) { bareSendLoop(target, datagram, s); }));
        PixelOut out;
        out.setTarget(target);
        out.setSending(true);
        const int packetsBefore = out.packetsSent();
        ours.push_back(100 * cpuShare(seconds, [&](double s) { pixelOutLoop(out, frame, s); }));
        packets += out.packetsSent() - packetsBefore;
        dropped += out.framesDropped();
        out.setSending(false);
        above.push_back(ours.back() - bare.back());
        ratio.push_back(bare.back() > 0 ? ours.back() / bare.back() : 0.0);
    }
    std::printf("(b) 512 ArtDmx a frame at %d Hz to %s (%d datagrams/s)\n", kRateHz,
                qPrintable(target), kUniverses * kRateHz);
    std::printf("    median of %d rounds of %.0f s each [lowest .. highest round]\n", rounds,
                seconds);
    printFigure("baseline bare sendto loop    ", bare, "% of a core");
    printFigure("pixel output hand-over + send", ours, "% of a core");
    printFigure("above the baseline           ", above, "% of a core (goal: under 5 %)");
    printFigure("ratio ours/bare loop         ", ratio, "x");
    std::printf("    %d packets sent, %d frames dropped\n", packets, dropped);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // "a" or "b" runs that figure alone (for a profiler); no argument runs both.
    const QString only = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("a"))
        benchRender();
    if (only.isEmpty() || only == QLatin1String("b"))
        benchSend(benchTarget());
    return 0;
}
