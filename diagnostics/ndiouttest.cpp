// "--ndiouttest": the NDI output path end to end on one machine. A picture of a known colour is
// published into an output's slot, NdiOut sends that output under a name of this run, and an
// NdiSource of the same program receives it back.
#include "diagnostics/crossadapter.h"
#include "diagnostics/devicetestending.h"
#include "diagnostics/devicetests.h"
#include "diagnostics/selftest.h"

#include "devices/ndiout.h"
#include "gpu/compshare.h"
#include "media/ndisource.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/ndi/ndiapi.h"

#include <QCoreApplication>

#include <array>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

constexpr int kIndex = 97;
constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr int kWant[3] = {200, 40, 120};

} // namespace

int zmRunNdiOutTest()
{
    const std::shared_ptr<NdiApi> api = ndiApi();
    if (!api->initialize()) {
        sayDeviceTestEnding("[selftest] NDIOUTTEST RED: NDIlib_initialize failed");
        return 1;
    }
    const GfxDevicePtr device = makeCrossAdapterDevice(GfxDisplay::instance());
    if (!device || !device->makeCurrent()) {
        sayDeviceTestEnding("[selftest] NDIOUTTEST RED: no D3D11 device - the check did not run");
        return 1;
    }
    const QByteArray slot = "out|" + QByteArray::number(kIndex);
    const QString name =
        QStringLiteral("ZOMO-ndiouttest-%1").arg(QCoreApplication::applicationPid());
    const std::array<float, 4> colour = {kWant[0] / 255.0f, kWant[1] / 255.0f, kWant[2] / 255.0f,
                                         1.0f};
    const auto publish = [&] { publishSolidFrame(device, slot, kWidth, kHeight, colour); };
    const auto release = [&] {
        CompShare::instance().releaseProducer(device);
        CompShare::instance().remove(slot);
    };

    auto out = std::make_unique<NdiOut>();
    out->setOut(kIndex, true, name, 25);

    QByteArray found;
    if (std::unique_ptr<NdiFinder> finder = api->createFinder()) {
        for (int i = 0; i < 40 && found.isEmpty(); ++i) {
            publish();
            finder->waitForSources(250);
            for (const NdiSourceInfo &s : finder->currentSources())
                if (s.name.contains(name.toUtf8())) {
                    found = s.name;
                    break;
                }
        }
    }
    if (found.isEmpty()) {
        sayDeviceTestEnding("[selftest] NDIOUTTEST RED: the ZOMO output sender did not appear on "
                            "the network within 10 s");
        out->setOut(kIndex, false, name, 25);
        release();
        return 1;
    }
    qInfo("[selftest] ndiouttest: output announced as \"%s\"", found.constData());

    auto source = std::make_unique<NdiSource>(QString::fromUtf8(found));
    std::vector<uint8_t> received(size_t(256) * kHeight, 0);
    bool arrived = false;
    int got[3] = {0, 0, 0};
    for (int pass = 0; pass < 300; ++pass) {
        publish();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        int w = 0, h = 0, seq = 0;
        if (!source->latestFrameInfo(w, h, seq) || seq < 1 || w != kWidth || h != kHeight)
            continue;
        source->copyLatestFrame(received.data(), 256, kWidth, kHeight);
        arrived = true;
        const uint8_t *centre = &received[size_t(18) * 256 + size_t(32) * 4];
        bool match = true;
        for (int c = 0; c < 3; ++c) {
            got[c] = centre[c];
            match = match && std::abs(got[c] - kWant[c]) <= 12;
        }
        if (match)
            break;
    }
    const bool colourOk = arrived && std::abs(got[0] - kWant[0]) <= 12 &&
                          std::abs(got[1] - kWant[1]) <= 12 && std::abs(got[2] - kWant[2]) <= 12;
    qInfo("[selftest] ndiouttest %s: a %dx%d frame of the output arrives over NDI",
          arrived ? "OK  " : "FAIL", kWidth, kHeight);
    qInfo(
        "[selftest] ndiouttest %s: its colour is the output's colour (got %d,%d,%d, want %d,%d,%d)",
        colourOk ? "OK  " : "FAIL", got[0], got[1], got[2], kWant[0], kWant[1], kWant[2]);
    const bool green = arrived && colourOk;
    sayDeviceTestEnding(QByteArray("[selftest] NDIOUTTEST ") + (green ? "GREEN" : "RED"));
    out->setOut(kIndex, false, name, 25);
    release();
    source.reset();
    out.reset();
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunNdiOutTest);
