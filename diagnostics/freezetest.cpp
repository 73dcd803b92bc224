#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "gpu/compshare.h"
#include "gpu/snapshot.h"
#include "outputs/outputpresenter.h"
#include "outputs/outputstate.h"
#include "outputs/outputwatchdog.h"
#include "outputs/presentloop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <thread>

namespace
{

const QByteArray outSlot = "out|0";
const QByteArray outPreviewSlot = "out|0|pv";

quint64 publishes(const QByteArray &slot)
{
    return CompShare::instance().publishCount(slot);
}

QSize publishedSize(const QByteArray &slot)
{
    int w = -1;
    int h = -1;
    CompShare::instance().publishedSize(slot, &w, &h);
    return QSize(w, h);
}

QSize previewSize(int w, int h)
{
    int pw = 0;
    int ph = 0;
    previewSizeFor(w, h, &pw, &ph);
    return QSize(pw, ph);
}

// Runs the thread's events for up to 10 ms, then sleeps 5 ms.
void pumpOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Freezing holds an output's frame and its preview copy; previews have their own size.
void checkFreezeAndPreview(OutputPresenter &presenter, const ClaimPrinter &claim)
{
    pumpEventsFor(700);
    const quint64 c1 = publishes(outSlot);
    pumpEventsFor(400);
    const quint64 c2 = publishes(outSlot);
    claim(c1 < c2, "SETUP: a live headless output publishes frames at all");

    presenter.setOutputFrozen(0, true);
    claim(presenter.outputFrozen(0), "the presenter reports the output as frozen");
    pumpEventsFor(250);
    const quint64 c3 = publishes(outSlot);
    pumpEventsFor(500);
    const quint64 c4 = publishes(outSlot);
    claim(c3 == c4, "a FROZEN output publishes no new frames - SDI/NDI/Spout/pixelmap hold the last one too");

    pumpEventsFor(2300);
    QByteArray agentBytes;
    int agentW = 0;
    int agentH = 0;
    const QString agentError =
        snapshotTexture(QString::fromLatin1(outSlot), 256, true, 55, &agentBytes, &agentW, &agentH, 2000);
    QByteArray nodeBytes;
    int nodeW = 0;
    int nodeH = 0;
    const QString nodeError =
        snapshotTexture(QString::fromLatin1(outSlot), 256, true, 55, &nodeBytes, &nodeW, &nodeH, -1);
    qInfo("[freezetest]   still output: agent snapshot '%s', node picture '%s' %dx%d (%d bytes)",
          qUtf8Printable(agentError), qUtf8Printable(nodeError), nodeW, nodeH, int(nodeBytes.size()));
    claim(!agentError.isEmpty(),
          "an agent snapshot of an output silent for over 2 s still names the reason (it may be closed)");
    claim(nodeError.isEmpty() && nodeW >= 1 && nodeH >= 1 && !nodeBytes.isEmpty(),
          "a node's picture of a STILL output is the frame its screen holds, not a refusal (#19)");

    presenter.setOutputFrozen(0, false);
    claim(!presenter.outputFrozen(0), "the presenter reports the output as live again");
    const quint64 beforeThaw = publishes(outSlot);
    pumpEventsFor(500);
    claim(publishes(outSlot) > beforeThaw,
          "unfreezing brings the output back to life (it is a pause, not a shutdown)");

    presenter.setOutputFrozen(0, true);
    presenter.closeHeadless(0);
    pumpEventsFor(150);
    presenter.openHeadless(0, 320, 200, false);
    pumpEventsFor(500);
    claim(!presenter.outputFrozen(0),
          "reopening an output clears the freeze - the state does not survive a new window");
    const quint64 reopened = publishes(outSlot);
    pumpEventsFor(400);
    claim(publishes(outSlot) > reopened, "...and the reopened output really publishes again");

    const QSize wall = previewSize(13000, 4000);
    qInfo("[freezetest]   preview dims 13000x4000 -> %dx%d", wall.width(), wall.height());
    claim(wall == QSize(2560, 788), "a wide wall shrinks to 2560 on its longer side, aspect kept");
    claim(previewSize(1920, 1080) == QSize(1920, 1080), "a frame that already fits is not scaled");

    const quint64 pv1 = publishes(outPreviewSlot);
    pumpEventsFor(400);
    claim(publishes(outPreviewSlot) > pv1, "a live output publishes its small preview copy too");

    presenter.setOutputFrozen(0, true);
    pumpEventsFor(250);
    const quint64 pv2 = publishes(outPreviewSlot);
    pumpEventsFor(400);
    claim(publishes(outPreviewSlot) == pv2, "a frozen output freezes its preview copy as well");

    presenter.setOutputFrozen(0, false);
    presenter.closeHeadless(0);
    pumpEventsFor(150);
    const quint64 previewsBeforeWall = publishes(outPreviewSlot);
    presenter.openHeadless(0, 6000, 2000, false);
    pumpEventsFor(700);
    // A software GPU draws a 6000 x 2000 frame and its preview in well over 100 ms; the sizes
    // are read once the new output's first preview copy is out.
    QElapsedTimer firstPreview;
    firstPreview.start();
    while (publishes(outPreviewSlot) == previewsBeforeWall && firstPreview.elapsed() < 15000)
        pumpOnce();
    const QSize full = publishedSize(outSlot);
    const QSize preview = publishedSize(outPreviewSlot);
    qInfo("[freezetest]   out|0 %dx%d, preview %dx%d", full.width(), full.height(), preview.width(),
          preview.height());
    claim(full == QSize(6000, 2000), "the full output frame stays full size (outputs and SDI/NDI read it)");
    claim(preview == QSize(2560, 853), "the preview copy is the shrunk size");

    presenter.openHeadless(0, 6000, 2000, true);
    pumpEventsFor(700);
    const QSize previewOnly = publishedSize(outSlot);
    qInfo("[freezetest]   preview-only out|0 %dx%d", previewOnly.width(), previewOnly.height());
    claim(previewOnly == QSize(2560, 853), "a preview-only output renders straight at the preview size");
    const quint64 po = publishes(outSlot);
    pumpEventsFor(400);
    claim(publishes(outSlot) > po, "...and keeps publishing frames");

    presenter.openHeadless(0, 6000, 2000, false);
    pumpEventsFor(700);
    const QSize fullAgain = publishedSize(outSlot);
    qInfo("[freezetest]   full again out|0 %dx%d", fullAgain.width(), fullAgain.height());
    claim(fullAgain == QSize(6000, 2000),
          "switching back gives the full frame again (NDI/SDI/Spout/pixelmap and the mapper need it)");

    presenter.closeHeadless(0);
    pumpEventsFor(150);
    presenter.openHeadless(0, 320, 200, false);
    pumpEventsFor(500);
}

// A close never waits for a present thread stuck in a frame, and the stuck thread's late exit
// leaves a new output on the same number alone.
void checkRetirement(OutputPresenter &presenter, const ClaimPrinter &claim)
{
    StallInjection &stall = stallInjection();
    armStall(0, 1500);
    QElapsedTimer t0;
    t0.start();
    while (!stall.stalling.load() && t0.elapsed() < 2000)
        pumpOnce();
    claim(stall.stalling.load(),
          "SETUP: the output's frame really hangs (longer than the 500 ms retireOutput waits)");

    presenter.closeHeadless(0);
    int w = -1;
    int h = -1;
    CompShare::instance().publishedSize(outSlot, &w, &h);
    const bool stillStalling = stall.stalling.load();
    qInfo("[freezetest]   closed with its thread still in a frame: out|0 slot %dx%d, stalling=%d", w, h,
          stillStalling ? 1 : 0);
    claim(stillStalling, "SETUP: the closed output's thread is still inside its frame (abandoned, not joined)");
    claim(w == 0 && h == 0,
          "a CLOSED output keeps no frame in out|N while its abandoned thread finishes (snapshot would return it)");

    presenter.openHeadless(0, 320, 200, false);
    pumpEventsFor(400);
    const quint64 p1 = publishes(outSlot);
    while (stall.stalling.load() && t0.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pumpEventsFor(600);
    const quint64 p2 = publishes(outSlot);
    qInfo("[freezetest]   new output on the same number: publishes %llu before the old thread exits, %llu after",
          static_cast<unsigned long long>(p1), static_cast<unsigned long long>(p2));
    claim(!stall.stalling.load(), "SETUP: the abandoned thread really woke up and exited");
    claim(p1 != 0 && p1 < p2,
          "the abandoned thread's exit does NOT take out|0 away from the new output on the same number");
}

// Reports from a window that is gone are dropped; the current window's still go through.
void checkStaleReports(OutputPresenter &presenter, const ClaimPrinter &claim)
{
    stallInjection().index.store(-1);
    int stalls = 0;
    int reopens = 0;
    QObject::connect(&presenter, &OutputPresenter::outputPresentStalled, &presenter,
                     countingSlotImpl(stalls), Qt::DirectConnection);
    QObject::connect(&presenter, &OutputPresenter::outputNeedsReopen, &presenter,
                     countingSlotImpl(reopens), Qt::DirectConnection);

    const OutputState *current = presenter.outputAt(0);
    claim(current != nullptr, "SETUP: output 0 is open and has a window token");

    // A record never placed on any index: its serial is nobody's.
    const auto gone = std::make_unique<OutputState>();
    postStallReport(&presenter, 0, 1200, gone.get());
    postDeviceLostReport(&presenter, 0, gone.get());
    pumpEventsFor(150);
    qInfo("[freezetest]   stale reports from a window that is gone: stalls=%d reopens=%d", stalls, reopens);
    claim(stalls == 0 && reopens == 0,
          "a stall / device-lost report from a window that is no longer on idx 0 does nothing");

    const int before = stalls;
    postStallReport(&presenter, 0, 1200, presenter.outputAt(0));
    pumpEventsFor(150);
    claim(stalls == before + 1,
          "and the same report from the CURRENT window still goes through (the guard is not a mute)");
}

} // namespace

// Freezing, preview copies, retirement of a hung output and stale reports, on headless outputs.
int zmRunFreezeTest()
{
    int failures = 0;
    const ClaimPrinter claim("freezetest", failures);

    auto presenter = std::make_unique<OutputPresenter>();
    presenter->setFps(50);
    presenter->openHeadless(0, 320, 200, false);

    checkFreezeAndPreview(*presenter, claim);
    checkRetirement(*presenter, claim);
    checkStaleReports(*presenter, claim);

    presenter->closeHeadless(0);
    pumpEventsFor(150);
    qInfo("[freezetest] FREEZETEST: %s (%d failed)", verdictWord(failures), failures);
    presenter.reset();
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunFreezeTest);
