// The GUI thread's calls into the device outputs while their devices are slow: NdiOut and
// SpoutOut setOut (start), setOut off and stopFrom (stops without waiting) with every send taking
// 300 ms, DeckLinkOut.listOutputs while a worker is in a 300 ms start-up (goal: each within 5 ms),
// and DeckLinkOut's synchronous stop inside a 200 ms hand-over (goal: one hand-over). Baseline:
// the bare thread operations the calls stand on, with none of our code: starting a thread and
// detaching a thread that joins another. Prints medians over the rounds and the ratios.
#include "devices/decklinkout.h"
#include "devices/ndiout.h"
#include "devices/spoutout.h"
#include "gpu/compshare.h"
#include "platform/decklink/fakedecklink.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/ndi/fakendi.h"
#include "platform/spout/fakespout.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <typename Fn> double timed(Fn fn)
{
    const auto t = Clock::now();
    fn();
    return msSince(t);
}

void waitFor(const std::function<bool()> &done)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class Publisher
{
public:
    Publisher() { GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device); }
    void publish(int output, int w, int h)
    {
        if (!m_device || !m_device->makeCurrent())
            return;
        const QByteArray slot = "out|" + QByteArray::number(output);
        GfxContext *ctx = m_device->immediateContext();
        const GfxTexturePtr ring = CompShare::instance().beginWrite(slot, m_device, ctx, w, h);
        GfxTextureViewPtr rtv;
        if (!ring || gfxFailed(m_device->createRenderTargetView(ring, &rtv)) || !rtv)
            return;
        ctx->clearRenderTargetView(rtv, {0.8f, 0.2f, 0.4f, 1.0f});
        rtv.reset();
        CompShare::instance().publish(slot, m_device);
        ctx->flush();
    }

private:
    GfxDevicePtr m_device;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = 20;

    std::vector<double> bareStart, bareDetach;
    // The first pass warms the thread machinery up; the second is the baseline.
    for (int r = 0; r < 2 * rounds; ++r) {
        if (r == rounds) {
            bareStart.clear();
            bareDetach.clear();
        }
        std::thread worker;
        bareStart.push_back(timed([&] {
            worker =
                std::thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        }));
        bareDetach.push_back(timed([&] {
            auto owned = std::make_shared<std::thread>(std::move(worker));
            std::thread([owned] { owned->join(); }).detach();
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto ndi = std::make_shared<FakeNdi>();
    auto spout = std::make_shared<FakeSpout>();
    ndi->sendDelayMs = 300;
    spout->sendDelayMs = 300;
    setNdiApi(ndi);
    setSpoutApi(spout);
    Publisher publisher;
    std::vector<double> starts, stops, stopFroms;
    {
        NdiOut ndiOut;
        SpoutOut spoutOut;
        for (int r = 0; r < rounds; ++r) {
            const QString name = QStringLiteral("bench %1").arg(r);
            starts.push_back(timed([&] { ndiOut.setOut(0, true, name, 25); }));
            starts.push_back(timed([&] { spoutOut.setOut(1, true, name, 25); }));
            waitFor([&] {
                return ndi->sendersCreated() == r + 1 && spout->deviceOpens.load() == r + 1;
            });
            const quint64 seenN = ndiOut.counters().picturesSeen.load();
            const quint64 seenS = spoutOut.counters().picturesSeen.load();
            publisher.publish(0, 64, 36);
            publisher.publish(1, 64, 36);
            // Both workers are inside a 300 ms send now.
            waitFor([&] {
                return ndiOut.counters().picturesSeen.load() > seenN &&
                       spoutOut.counters().picturesSeen.load() > seenS;
            });
            if (r % 2) {
                stops.push_back(timed([&] { ndiOut.setOut(0, false, name, 25); }));
                stops.push_back(timed([&] { spoutOut.setOut(1, false, name, 25); }));
            } else {
                stopFroms.push_back(timed([&] { ndiOut.stopFrom(0); }));
                stopFroms.push_back(timed([&] { spoutOut.stopFrom(0); }));
            }
        }
    }

    auto deck = std::make_shared<FakeDeckLink>();
    FakeDeckLink::Device card;
    card.name = QStringLiteral("DeckLink Mini Monitor");
    card.hasInput = false;
    card.hasOutput = true;
    const int cardIndex = deck->addDevice(card);
    setDeckLinkApi(deck);
    std::vector<double> lists, handOverStops;
    {
        DeckLinkOut out;
        for (int r = 0; r < rounds / 4; ++r) {
            deck->with(cardIndex, [](FakeDeckLink::Device &d) {
                d.enableDelayMs = 300;
                d.displayDelayMs = 0;
            });
            out.setOut(0, true, 0, 1280, 720, 50);
            for (int k = 0; k < 4; ++k)
                lists.push_back(timed([&] { out.listOutputs(); }));
            const quint64 seen = out.counters().picturesSeen.load();
            deck->with(cardIndex, [](FakeDeckLink::Device &d) { d.displayDelayMs = 200; });
            waitFor([&] {
                return deck->with(cardIndex,
                                  [](FakeDeckLink::Device &d) { return d.outputEnabled; });
            });
            publisher.publish(0, 1280, 720);
            waitFor([&] { return out.counters().picturesSeen.load() > seen; });
            handOverStops.push_back(timed([&] { out.setOut(0, false, 0, 0, 0, 0); }));
        }
    }
    setNdiApi(nullptr);
    setSpoutApi(nullptr);
    setDeckLinkApi(nullptr);

    const double baseStart = median(bareStart);
    const double baseDetach = median(bareDetach);
    std::printf("baseline: bare thread start %.3f ms, bare detached join %.3f ms (median of %d)\n",
                baseStart, baseDetach, rounds);
    std::printf("NdiOut/SpoutOut setOut on:  %.3f ms  (%.1fx the bare start; goal 5 ms)\n",
                median(starts), median(starts) / std::max(baseStart, 1e-6));
    std::printf("NdiOut/SpoutOut setOut off: %.3f ms  (%.1fx the bare detached join; goal 5 ms)\n",
                median(stops), median(stops) / std::max(baseDetach, 1e-6));
    std::printf("NdiOut/SpoutOut stopFrom:   %.3f ms  (%.1fx the bare detached join; goal 5 ms)\n",
                median(stopFroms), median(stopFroms) / std::max(baseDetach, 1e-6));
    std::printf("DeckLinkOut listOutputs during a 300 ms start-up: %.3f ms (goal 5 ms)\n",
                median(lists));
    std::printf("DeckLinkOut stop inside a 200 ms hand-over: %.1f ms (goal: one hand-over, %.2fx "
                "of 200 ms)\n",
                median(handOverStops), median(handOverStops) / 200.0);
    return 0;
}
