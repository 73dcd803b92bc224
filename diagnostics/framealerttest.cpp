#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "gpu/framecounters.h"
#include "services/systemstats.h"

#include <memory>

namespace
{

void tick(SystemStats &stats, int times)
{
    for (int i = 0; i < times; ++i)
        stats.frameTickForTest();
}

} // namespace

// Drives the frame-drop sign one simulated second per tick: it blinks on new trouble, stays red
// while the trouble is recent, goes grey after 30 quiet seconds, and its text names each kind of
// trouble with its count until the minute has passed.
int zmRunFrameAlertTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("framealert"), failures);

    // No event loop runs here, so the service's own timer never fires: only the ticks count.
    auto stats = std::make_unique<SystemStats>();
    tick(*stats, 36);
    claim(stats->frameAlert() == 0, QStringLiteral("quiet: the sign is grey"));

    engineLateFrames.fetch_add(2);
    savedFrameCount.fetch_add(1);
    tick(*stats, 1);
    const QString firstText = stats->frameAlertText();
    claim(stats->frameAlert() == 2,
          QStringLiteral("a dropped frame right now makes the sign blink"));
    claim(firstText.contains(QStringLiteral("late by 2")) &&
              firstText.contains(QStringLiteral("1 frame(s) saved")),
          QStringLiteral("the text names what happened, with numbers"));

    tick(*stats, 2);
    claim(stats->frameAlert() == 1,
          QStringLiteral("2 s later it stays red (an operator who glances late still sees it)"));

    outputSkippedFrames.fetch_add(3);
    lateFileCount.fetch_add(1);
    tick(*stats, 1);
    const QString secondText = stats->frameAlertText();
    claim(stats->frameAlert() == 2 && secondText.contains(QStringLiteral("outputs skipped 3")) &&
              secondText.contains(QStringLiteral("a file could not keep up 1")),
          QStringLiteral("an output skip and a late file blink it again and are named"));

    tick(*stats, 31);
    claim(stats->frameAlert() == 0, QStringLiteral("30 s of quiet: grey again"));

    tick(*stats, 60);
    claim(stats->frameAlertText().startsWith(QStringLiteral("Frames are on time")),
          QStringLiteral("after a quiet minute the text says frames are on time"));

    qInfo("[framealert] FRAMEALERTTEST: '%s' -> %s", qUtf8Printable(firstText),
          verdictWord(failures));
    stats.reset();
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunFrameAlertTest);
