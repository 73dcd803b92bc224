#include "diagnostics/devicetestending.h"
#include "diagnostics/devicetests.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "media/spoutsource.h"
#include "platform/spout/spoutapi.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {

void sleepUntilAfter(int ms)
{
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

int sequenceOf(IFrameSource &source)
{
    int w = 0, h = 0, seq = 0;
    return source.latestFrameInfo(w, h, seq) ? seq : 0;
}

} // namespace

int zmRunSpoutSrcTest()
{
    std::unique_ptr<SpoutDx> sender = spoutApi()->create();
    if (!sender || !sender->openDirectX11()) {
        sayDeviceTestEnding("[selftest] SPOUTSRCTEST RED: OpenDirectX11 (sender) failed");
        return 1;
    }
    const QByteArray name = "ZOMO-selftest-" + QByteArray::number(QCoreApplication::applicationPid());
    sender->setSenderName(name);
    QByteArray image(64 * 36 * 4, char(96));
    auto send = [&] { return sender->sendImage(reinterpret_cast<const uint8_t *>(image.constData()), 64, 36); };
    if (!send()) {
        sender->releaseSender();
        sayDeviceTestEnding("[selftest] SPOUTSRCTEST RED: SendImage failed");
        return 1;
    }
    auto source = std::make_unique<SpoutSource>(QString::fromLatin1(name));
    bool arrived = false;
    for (int i = 0; i < 200 && !arrived; ++i) {
        send();
        sleepUntilAfter(25);
        int w = 0, h = 0, seq = 0;
        arrived = source->latestFrameInfo(w, h, seq) && seq > 0 && w == 64 && h == 36;
    }
    if (!arrived) {
        sender->releaseSender();
        sayDeviceTestEnding("[selftest] SPOUTSRCTEST RED: frames from own sender did not arrive within 5 s");
        return 1;
    }
    int running = 0;
    auto paced = [&](int n) {
        for (int i = 0; i < n; ++i) {
            running = (running + 25) % 256;
            image[0] = char(running);
            send();
            sleepUntilAfter(25);
        }
    };
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] spoutsrctest %s: %s", failures);
    claim(!source->isOffline(), QStringLiteral("live sender -> no offline"));
    sleepUntilAfter(1500);
    claim(!source->isOffline(), QStringLiteral("sender alive but not updating the frame -> NO offline"));

    source->setActive(false);
    paced(8);
    const long a = sequenceOf(*source);
    paced(24);
    const long b = sequenceOf(*source);
    source->setActive(true);
    paced(24);
    const long c = sequenceOf(*source);
    claim(b == a && c > b,
          QString::asprintf("no consumer -> frames dropped before the copy (%ld -> %ld), consumer back -> %ld", a, b, c));

    source->setEnabled(false);
    paced(16);
    const bool flagClear = !source->isEnabled();
    const long off1 = sequenceOf(*source);
    paced(24);
    const long off2 = sequenceOf(*source);
    source->setEnabled(true);
    bool again = false;
    for (int i = 0; i < 200 && !again; ++i) {
        image[0] = 0;
        paced(1);
        again = sequenceOf(*source) > off2;
    }
    claim(flagClear && off1 == off2 && again && !source->isOffline(),
          QString::asprintf("SETUP OFF -> receiver closed (%ld -> %ld), ON -> frames again (%d)", off1, off2, again ? 1 : 0));

    sender->releaseSender();
    bool closed = false;
    for (int i = 0; i < 60 && !closed; ++i) {
        sleepUntilAfter(100);
        closed = source->isOffline();
    }
    claim(closed, QStringLiteral("sender closed -> MEDIA OFFLINE"));
    sayDeviceTestEnding(QByteArray("[selftest] SPOUTSRCTEST ") + verdictWord(failures));
    source.reset();
    sender.reset();
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunSpoutSrcTest);
