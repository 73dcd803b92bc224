#include "diagnostics/crossadapter.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/adapters.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{

constexpr const char *selfTestSource = "diagnostics/selftest.cpp";
const QByteArray testSlot = "xadapter|test";

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void sleepUntil(Clock::time_point t)
{
    std::this_thread::sleep_until(t);
}

// Copies the box at (x, y) of the opened frame into a staging texture and reads its first
// pixel's bytes; false when the frame could not be read.
bool readPixel(const GfxDevicePtr &reader, const GfxTextureViewPtr &view, int x, int y,
               const GfxTexturePtr &onePixelStaging, std::array<uchar, 4> *out)
{
    GfxContext *ctx = reader->immediateContext();
    const GfxTexturePtr &texture = view->texture();
    if (x >= texture->width() || y >= texture->height())
        return false;
    GfxTexturePtr staging = onePixelStaging;
    if (!staging) {
        GfxTextureDesc desc = texture->desc();
        desc.usage = GfxUsage::Staging;
        desc.bindFlags = {};
        desc.cpuAccessFlags = GfxCpuAccessRead;
        desc.miscFlags = {};
        if (gfxFailed(createTrackedTexture(selfTestSource, __LINE__, reader.get(), &desc, nullptr,
                                           &staging)))
            return false;
        if (gfxFailed(ctx->copyResource(staging, texture)))
            return false;
    } else {
        const GfxBox box{x, y, 0, x + 1, y + 1, 1};
        if (gfxFailed(ctx->copySubresourceRegion(staging, 0, 0, 0, texture, 0, &box)))
            return false;
        x = 0;
        y = 0;
    }
    GfxMappedSubresource mapped;
    if (gfxFailed(ctx->map(staging, 0, GfxMapType::Read, {}, &mapped)) || !mapped.data)
        return false;
    const auto *p = static_cast<const uchar *>(mapped.data) + y * mapped.rowPitch + x * 4;
    std::copy(p, p + 4, out->begin());
    ctx->unmap(staging, 0);
    return true;
}

// Writes, publishes and reads the test slot until the reader sees the colour (red and green
// within 7), at most 40 attempts 20 ms apart.
bool probe(const GfxDevicePtr &producer, const GfxDevicePtr &reader, float r, float g, float b)
{
    const int wantR = int(r * 255);
    const int wantG = int(g * 255);
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (publishSolidFrame(producer, testSlot, 64, 36, {r, g, b, 1})) {
            int w = 0;
            int h = 0;
            const GfxTextureViewPtr view = CompShare::instance().openShared(
                testSlot, reader, reader->immediateContext(), &w, &h, false, nullptr);
            std::array<uchar, 4> px{};
            if (view && readPixel(reader, view, 10, 10, {}, &px) && std::abs(px[0] - wantR) <= 7 &&
                std::abs(px[1] - wantG) <= 7)
                return true;
        }
        sleepUntil(Clock::now() + std::chrono::milliseconds(20));
    }
    return false;
}

struct SecondCard {
    GfxAdapterInfo adapter;
    GfxDevicePtr device;
};

SecondCard findSecondCard(quint64 producerLuid)
{
    for (const GfxAdapterInfo &a : gfxListAdapters()) {
        if (!isHardwareCard(a) || a.luid == 0 || a.luid == producerLuid)
            continue;
        const GfxDisplayPtr display = GfxDisplay::forEglDevice(a.eglDevice);
        if (GfxDevicePtr device = makeCrossAdapterDevice(display))
            return {a, device};
    }
    return {};
}

void measure(const ClaimPrinter &claim, const GfxDevicePtr &producer, const GfxDevicePtr &reader,
             int width, int height, const char *label)
{
    const QByteArray slot = QByteArray("xadapter|measure|") + label;
    GfxTextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.usage = GfxUsage::Staging;
    desc.cpuAccessFlags = GfxCpuAccessRead;
    GfxTexturePtr staging;
    if (gfxFailed(createTrackedTexture(selfTestSource, __LINE__, reader.get(), &desc, nullptr,
                                       &staging))) {
        claim(false,
              QStringLiteral("could not create a 1x1 staging texture on the second card for the "
                             "measurement"));
        return;
    }
    constexpr int frames = 150;
    int distinct = 0;
    int firstAt = -1;
    int arrived = 0;
    qint64 lagSum = 0;
    int lagMax = 0;
    int previous = -1;
    double writeSum = 0, writeMax = 0, readSum = 0, readMax = 0;
    int timed = 0;
    const Clock::time_point start = Clock::now();
    for (int j = 0; j < frames; ++j) {
        const Clock::time_point t0 = Clock::now();
        publishSolidFrame(producer, slot, width, height, {float(j) / 255.0f, 0.5f, 0, 1});
        const Clock::time_point t1 = Clock::now();
        int w = 0;
        int h = 0;
        const GfxTextureViewPtr view = CompShare::instance().openShared(
            slot, reader, reader->immediateContext(), &w, &h, false, nullptr);
        const Clock::time_point t2 = Clock::now();
        if (j >= 10) {
            ++timed;
            writeSum += msBetween(t0, t1);
            writeMax = std::max(writeMax, msBetween(t0, t1));
            readSum += msBetween(t1, t2);
            readMax = std::max(readMax, msBetween(t1, t2));
        }
        std::array<uchar, 4> px{};
        if (view && readPixel(reader, view, 0, 0, staging, &px) && px[0] <= j) {
            const int n = px[0];
            if (firstAt < 0)
                firstAt = j;
            ++arrived;
            lagSum += j - n;
            lagMax = std::max(lagMax, j - n);
            if (n != previous)
                ++distinct;
            previous = n;
        }
        sleepUntil(Clock::now() + std::chrono::milliseconds(20));
    }
    const double seconds = msBetween(start, Clock::now()) / 1000.0;
    qInfo("[xadaptertest]   measure %s: %d frames in %.2f s, %d distinct frames reached the "
          "second card, first at frame %d, lag avg %.2f / max %d frames",
          label, frames, seconds, distinct, firstAt, arrived ? double(lagSum) / arrived : -1.0,
          lagMax);
    qInfo("[xadaptertest]   measure %s: render-thread side (write + bridge step) avg %.2f / max "
          "%.2f ms, reader side (beginRead + upload) avg %.2f / max %.2f ms per frame",
          label, timed ? writeSum / timed : -1.0, writeMax, timed ? readSum / timed : -1.0,
          readMax);
    claim(distinct > 75, QStringLiteral("frames keep reaching the second card during the "
                                        "measurement (more than half of them distinct)"));
    staging.reset();
    CompShare::instance().remove(slot);
}

} // namespace

// Checks that a published frame reaches readers on a second device of the producer's card, on
// another adapter (a separate share group standing in for a second card) and, where the machine
// has one, on a real second card; and that the copy bridge runs only for readers on another card.
int zmRunXAdapterTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("xadaptertest"), failures);

    const GfxDisplayPtr display = GfxDisplay::instance();
    GfxDevicePtr producer = makeCrossAdapterDevice(display);
    GfxDevicePtr sameCard = makeCrossAdapterDevice(display);
    GfxDevicePtr warp = makeCrossAdapterDevice(standInAdapterDisplay());
    claim(producer && sameCard && warp,
          QStringLiteral("SETUP: a hardware producer, a second device on the same card and a WARP "
                         "device all exist"));
    if (!producer || !sameCard || !warp) {
        qInfo("[xadaptertest] XADAPTERTEST: RED (%d failed)", 1);
        return 1;
    }
    const quint64 producerLuid = CompShare::adapterLuidOf(producer.get());
    claim(
        producerLuid == CompShare::adapterLuidOf(sameCard.get()),
        QStringLiteral("SETUP: the second hardware device sits on the same card as the producer"));
    claim(producerLuid != CompShare::adapterLuidOf(warp.get()),
          QStringLiteral("SETUP: the WARP device is a DIFFERENT adapter (it stands in for the "
                         "second video card)"));

    claim(probe(producer, sameCard, 1, 0, 0),
          QStringLiteral("a device on the SAME card reads the published frame (red)"));
    claim(!CompShare::instance().cpuCopyWanted(testSlot),
          QStringLiteral("...and the copy bridge stays OFF when every reader is on the producer's "
                         "card"));
    claim(probe(producer, warp, 0, 1, 0),
          QStringLiteral("a device on ANOTHER adapter reads the published frame (green) - the "
                         "black-preview defect of 10.09"));
    claim(probe(producer, warp, 1, 0, 0),
          QStringLiteral("...and keeps following the producer: a new colour arrives too, not only "
                         "the first frame"));
    claim(CompShare::instance().cpuCopyWanted(testSlot),
          QStringLiteral("the copy bridge reports itself ON while a reader on another card is "
                         "asking"));

    SecondCard second = findSecondCard(producerLuid);
    if (!second.device) {
        qInfo("[xadaptertest]   note: this machine has no second hardware video card - the "
              "real-card half is skipped, WARP stands in above");
    } else {
        qInfo("[xadaptertest]   second hardware card: %s", qUtf8Printable(second.adapter.name));
        claim(probe(producer, second.device, 0, 0, 1),
              QStringLiteral("a device on the SECOND HARDWARE card reads the published frame "
                             "(blue)"));
        claim(probe(producer, second.device, 1, 1, 0),
              QStringLiteral("...and follows the next frame on that card too (yellow)"));
        const struct {
            int w;
            int h;
            const char *label;
        } sizes[] = {{1920, 1080, "1920x1080"},
                     {3840, 2160, "3840x2160"},
                     {7728, 2016, "7728x2016 (the wall)"}};
        for (const auto &s : sizes)
            measure(claim, producer, second.device, s.w, s.h, s.label);
        CompShare::instance().releaseConsumer(second.device);
        second.device.reset();
    }

    CompShare::instance().releaseConsumer(warp);
    CompShare::instance().releaseConsumer(sameCard);
    CompShare::instance().remove(testSlot);
    CompShare::instance().releaseProducer(producer);
    warp.reset();
    sameCard.reset();
    producer.reset();

    qInfo("[xadaptertest] XADAPTERTEST: %s (%d failed)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunXAdapterTest);
