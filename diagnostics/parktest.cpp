#include "diagnostics/selftest.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace
{

constexpr double kClipLength = 3.0;
constexpr int kWarmupLimitMs = 20000;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// A deck that does not loop comes to rest at the end of its length and stays there.
int zmRunParkTest(const QString &mediaPath)
{
    DeckSlot slot;
    slot.px = 960;
    slot.py = 540;
    slot.clipStart = 0;
    slot.clipLen = kClipLength;
    slot.fxIndex = -1;
    slot.loop = false;
    slot.speed = 1;
    QList<double> packed;
    slot.appendTo(packed);

    CompositorEngine engine;
    engine.start(25, 1920, 1080);
    engine.setDeck(QStringLiteral("progA"), packed, {mediaPath}, {}, 0, true, kClipLength, false, 1,
                   1);

    QElapsedTimer clock;
    clock.start();
    qint64 warmupMs = -1;
    while (clock.elapsed() < kWarmupLimitMs) {
        sleepMs(100);
        if (engine.deckPos(QStringLiteral("progA")) > 0.000001) {
            warmupMs = clock.elapsed();
            break;
        }
    }
    if (warmupMs < 0) {
        engine.stop();
        qInfo("[selftest] PARKTEST len=%.1f: engine never started within %d ms - the test could "
              "NOT run (shader compile under load, or a real engine fault). NOT a park "
              "regression -> RED",
              kClipLength, kWarmupLimitMs);
        return 1;
    }

    double maxPos = -1;
    bool reached = false;
    bool crept = false;
    int parkedSamples = 0;
    double lastParked = -1;
    for (int i = 0; i < 30; ++i) {
        sleepMs(200);
        const double pos = engine.deckPos(QStringLiteral("progA"));
        maxPos = std::max(maxPos, pos);
        if (pos >= kClipLength - 0.000001) {
            reached = true;
            ++parkedSamples;
            if (lastParked >= 0 && pos > lastParked + 0.000001)
                crept = true;
            lastParked = pos;
        }
    }
    engine.stop();

    const bool green = reached && !crept && maxPos <= kClipLength + 0.05 && parkedSamples > 4;
    qInfo("[selftest] PARKTEST len=%.1f: warmup=%lldms reached=%d maxPos=%.3f parkedSamples=%d "
          "crept=%d -> %s",
          kClipLength, warmupMs, int(reached), maxPos, parkedSamples, int(crept),
          green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunParkTest);
