#include "diagnostics/devicetestending.h"
#include "diagnostics/devicetests.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "media/ndisource.h"
#include "platform/ndi/ndiapi.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void sleepUntilAfter(int ms)
{
    std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(ms));
}

struct TestSender {
    std::unique_ptr<NdiSender> sender;
    QByteArray pixels = QByteArray(256 * 36, char(128));

    void send()
    {
        NdiVideoFrame frame;
        frame.width = 64;
        frame.height = 36;
        frame.frameRateN = 25000;
        frame.frameRateD = 1000;
        frame.lineStride = 256;
        frame.data = reinterpret_cast<const uint8_t *>(pixels.constData());
        sender->sendVideo(frame);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            send();
            sleepUntilAfter(40);
        }
    }
};

int sequenceOf(IFrameSource &source)
{
    int w = 0, h = 0, seq = 0;
    return source.latestFrameInfo(w, h, seq) ? seq : 0;
}

} // namespace

int zmRunNdiSrcTest()
{
    const std::shared_ptr<NdiApi> api = ndiApi();
    if (!api->initialize()) {
        sayDeviceTestEnding("[selftest] NDISRCTEST RED: NDIlib_initialize failed");
        return 1;
    }
    const QByteArray name = "ZOMO-selftest-" + QByteArray::number(QCoreApplication::applicationPid());
    TestSender tx;
    tx.sender = api->createSender(name, false, true);
    if (!tx.sender) {
        sayDeviceTestEnding("[selftest] NDISRCTEST RED: send_create failed");
        return 1;
    }
    QByteArray found;
    if (std::unique_ptr<NdiFinder> finder = api->createFinder()) {
        for (int i = 0; i < 40 && found.isEmpty(); ++i) {
            tx.send();
            finder->waitForSources(250);
            for (const NdiSourceInfo &s : finder->currentSources())
                if (s.name.contains(name)) {
                    found = s.name;
                    break;
                }
            if (found.isEmpty())
                sleepUntilAfter(10);
        }
    }
    if (found.isEmpty()) {
        tx.sender.reset();
        sayDeviceTestEnding("[selftest] NDISRCTEST RED: own sender did not appear on the network within 10 s (NDI "
                            "discovery blocked by the firewall?) - the check did not run");
        return 1;
    }
    qInfo("[selftest] ndisrctest: sender announced as \"%s\"", found.constData());
    auto source = std::make_unique<NdiSource>(QString::fromUtf8(found));
    bool arrived = false;
    for (int i = 0; i < 300 && !arrived; ++i) {
        tx.ticks(1);
        int w = 0, h = 0, seq = 0;
        arrived = source->latestFrameInfo(w, h, seq) && seq > 0 && w == 64 && h == 36;
    }
    if (!arrived) {
        tx.sender.reset();
        sayDeviceTestEnding("[selftest] NDISRCTEST RED: frames from own sender did not arrive within 12 s");
        return 1;
    }
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] ndisrctest %s: %s", failures);

    claim(!source->isOffline(), QStringLiteral("live sender -> no offline"));

    source->setActive(false);
    tx.ticks(8);
    const long a = sequenceOf(*source);
    tx.ticks(20);
    const long b = sequenceOf(*source);
    source->setActive(true);
    tx.ticks(20);
    const long c = sequenceOf(*source);
    claim(b == a && c > b,
          QString::asprintf("no consumer -> frames dropped before the copy (%ld -> %ld), consumer back -> %ld", a, b, c));

    source->setEnabled(false);
    tx.ticks(15);
    const int open = source->isEnabled() ? 1 : 0;
    const long off1 = sequenceOf(*source);
    tx.ticks(15);
    const long off2 = sequenceOf(*source);
    source->setEnabled(true);
    bool again = false;
    for (int i = 0; i < 150 && !again; ++i) {
        tx.ticks(1);
        again = sequenceOf(*source) > off2;
    }
    claim(open == 0 && off1 == off2 && again && !source->isOffline(),
          QString::asprintf("SETUP OFF -> device closed (open=%d, %ld -> %ld), ON -> frames again (%d)", open, off1, off2,
                            again ? 1 : 0));

    {
        NdiSource ghost(QStringLiteral("ZOMO-SELFTEST-NO-SUCH-SENDER (ghost)"));
        bool offline = false;
        for (int i = 0; i < 60 && !offline; ++i) {
            sleepUntilAfter(100);
            offline = ghost.isOffline();
        }
        claim(offline, QStringLiteral("a sender that never appeared -> MEDIA OFFLINE"));
    }

    tx.sender.reset();
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        sleepUntilAfter(100);
        gone = source->isOffline();
    }
    claim(gone, QStringLiteral("sender gone -> MEDIA OFFLINE"));
    sayDeviceTestEnding(QByteArray("[selftest] NDISRCTEST ") + verdictWord(failures));
    source.reset();
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunNdiSrcTest);
