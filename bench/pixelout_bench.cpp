// Pixel output cost, one run printing every figure (run it under scripts/netns-exec):
// (a) renderUniverses of a 1080p RGBA "out|0" with a 512-universe patch (87,040 cells, Box 1)
//     against the plain readback of that picture (copy into a staging texture plus map);
// (b) the pixel output sending 512 ArtDmx a frame at 44 Hz (hand-over from a worker thread,
//     delivery and the Art-Net sender on the GUI thread) against a bare sendto loop writing the
//     same 22,528 datagrams a second, as process CPU time per wall time.
#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "lighting/artnetpackets.h"
#include "lighting/pixelout.h"
#include "lighting/pixelpatch.h"
#include "lighting/universerender.h"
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
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <thread>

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
    const int frames = 40;
    qint64 readNs = 0;
    qint64 renderNs = 0;
    qint64 plainNs = 0;
    std::vector<QByteArray> plain(kUniverses, QByteArray(512, '\0'));
    int universes = 0;
    QByteArray check;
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
        const DmxUniverseFrame frame = renderUniverses(patch, rows, -1);
        const qint64 render = t.nsecsElapsed();
        t.restart();
        plainBoxAverages(static_cast<const uchar *>(mapped.data), mapped.rowPitch, plain.data());
        const qint64 bare = t.nsecsElapsed();
        ctx->unmap(staging, 0);
        if (k >= 2) { // the first two warm the caches and the driver
            readNs += read;
            renderNs += render;
            plainNs += bare;
        }
        universes = int(frame.size());
        check = frame.value(kUniverses - 1);
    }
    const double readMs = double(readNs) / frames / 1e6;
    const double renderMs = double(renderNs) / frames / 1e6;
    const double plainMs = double(plainNs) / frames / 1e6;
    std::printf("(a) 1080p RGBA, %d universes, %d cells, Box 1 (%d universes rendered, last "
                "starts %d %d %d)\n",
                kUniverses, kUniverses * kCellsPerUniverse, universes, uchar(check.at(0)),
                uchar(check.at(1)), uchar(check.at(2)));
    std::printf("    baseline readback (copy + map): %8.3f ms/frame\n", readMs);
    std::printf("    renderUniverses               : %8.3f ms/frame\n", renderMs);
    std::printf("    ratio renderUniverses/readback: %8.2f x (goal: at most 1.5 x)\n",
                renderMs / readMs);
    std::printf("    whole worker frame/readback   : %8.2f x\n", (readMs + renderMs) / readMs);
    std::printf("    plain box loops, none of ours : %8.3f ms/frame (%.2f x the readback: the floor "
                "of any renderer here)\n",
                plainMs, plainMs / readMs);
    std::printf("    renderUniverses/plain loops   : %8.2f x\n", renderMs / plainMs);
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

// Figure (b).
void benchSend(const QString &target)
{
    const double seconds = 3.0;
    QByteArray block(512, '\0');
    for (int i = 0; i < 512; ++i)
        block[i] = char(i);
    const QByteArray datagram = buildArtDmx(0, 1, block);

    const double bare = cpuShare(seconds, [&](double s) {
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
        for (int tick = 0; tick < int(s * kRateHz); ++tick) {
            std::this_thread::sleep_until(start + tick * period);
            for (int u = 0; u < kUniverses; ++u)
                ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
        }
        ::close(fd);
    });

    PixelOut out;
    out.setTarget(target);
    out.setSending(true);
    DmxUniverseFrame frame;
    for (int u = 0; u < kUniverses; ++u)
        frame.insert(u, block);
    int packetsBefore = out.packetsSent();
    const double ours = cpuShare(seconds, [&](double s) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            const auto start = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds(1000000 / kRateHz);
            for (int tick = 0; tick < int(s * kRateHz); ++tick) {
                std::this_thread::sleep_until(start + tick * period);
                out.queueFrame(frame);
            }
            done.store(true);
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done.load() && out.framesInFlight() == 0)
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        worker.join();
    });
    const int packets = out.packetsSent() - packetsBefore;
    out.setSending(false);
    std::printf("(b) 512 ArtDmx a frame at %d Hz to %s (%d datagrams/s)\n", kRateHz,
                qPrintable(target), kUniverses * kRateHz);
    std::printf("    baseline bare sendto loop     : %6.1f %% of a core\n", bare * 100);
    std::printf("    pixel output hand-over + send : %6.1f %% of a core (%d packets, %d dropped)\n",
                ours * 100, packets, out.framesDropped());
    std::printf("    above the baseline            : %6.1f %% of a core (goal: under 5 %%), "
                "ratio %.2f x\n",
                (ours - bare) * 100, bare > 0 ? ours / bare : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchRender();
    benchSend(benchTarget());
    return 0;
}
