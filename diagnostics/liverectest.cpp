#include "bake/bakeengine.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "media/mediaprobe.h"
#include "media/thumbnails.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>

namespace
{

// Runs the event loop (the engine reports through it) until `done` holds or `limitMs` have
// passed on `timer`.
void waitOn(const QElapsedTimer &timer, const std::function<bool()> &done, qint64 limitMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() >= limitMs)
            loop.quit();
    });
    check.start(20);
    if (!done() && timer.elapsed() < limitMs)
        loop.exec();
}

QColor colourAt(const QString &path, double seconds)
{
    const QImage image = Thumbnails::decodeFrameImage(path, seconds);
    return image.isNull() || image.width() <= 8 || image.height() <= 8 ? QColor(0, 0, 0)
                                                                       : image.pixelColor(8, 8);
}

} // namespace

int zmRunLiveRecTest()
{
    int failures = 0;
    const ClaimPrinter claim(QByteArrayLiteral("[liverec]   ok: %s"),
                             QByteArrayLiteral("[liverec] FAIL: %s"), failures);
    QTemporaryDir temp;
    const QDir dir(temp.path());
    BakeEngine engine;
    bool finished = false;
    bool ok = false;
    QString error;
    double seconds = 0;
    QObject::connect(&engine, &BakeEngine::recFinished,
                     [&](bool good, const QString &text, double secs) {
                         finished = true;
                         ok = good;
                         error = text;
                         seconds = secs;
                     });
    QObject::connect(&engine, &BakeEngine::recProgress, [](double, int, int) {});

    const QString red = dir.filePath(QStringLiteral("CAPTURES/red.mov"));
    const QString blue = dir.filePath(QStringLiteral("CAPTURES/blue.mov"));
    QElapsedTimer pairTimer;
    pairTimer.start();
    const bool started =
        engine.recordLive({QStringLiteral("solid://#FF0000"), QStringLiteral("solid://#0000FF")},
                          {red, blue}, 1.2, 25);
    waitOn(
        pairTimer, [&] { return finished; }, 30000);
    MediaProbe probe;
    const double redSecs = probe.probeDuration(red);
    const double blueSecs = probe.probeDuration(blue);
    const QColor redPixel = colourAt(red, 0.6);
    const QColor bluePixel = colourAt(blue, 0.6);
    qInfo("[liverec]   2 inputs, 1.2 s @ 25: started %d finished %d ok %d err '%s' \u00b7 wall "
          "%.2f s \u00b7 files %.2f s "
          "/ %.2f s \u00b7 colours %s / %s",
          int(started), int(finished), int(ok), qUtf8Printable(error), seconds, redSecs, blueSecs,
          qUtf8Printable(redPixel.name()), qUtf8Printable(bluePixel.name()));
    claim(started && finished && ok,
          QStringLiteral("two live inputs are recorded together, each into its own file"));
    claim(
        seconds >= 1.14 && seconds < 2.2,
        QStringLiteral(
            "recording runs by the CLOCK - it takes the cue's length (%1 s), not as fast as it can")
            .arg(seconds, 0, 'f', 2));
    claim(std::abs(redSecs - 1.2) < 0.09 && std::abs(blueSecs - 1.2) < 0.09,
          QStringLiteral("each file is exactly the cue's length (30 frames)"));
    claim(redPixel.red() > 200 && redPixel.blue() < 60 && bluePixel.blue() > 200 &&
              bluePixel.red() < 60,
          QStringLiteral("each file holds its own input's picture"));

    finished = false;
    const QString cut = dir.filePath(QStringLiteral("CAPTURES/cut.mov"));
    engine.recordLive({QStringLiteral("solid://#00FF00")}, {cut}, 5, 25);
    QElapsedTimer cutTimer;
    cutTimer.start();
    waitOn(
        cutTimer, [] { return false; }, 600);
    engine.cancelRecord();
    waitOn(
        cutTimer, [&] { return finished; }, 30000);
    const bool left = QFileInfo::exists(cut);
    qInfo("[liverec]   cancel after 0.6 s: finished %d ok %d err '%s' \u00b7 file left %d",
          int(finished), int(ok), qUtf8Printable(error), int(left));
    claim(finished && !ok && error == QLatin1String("cancelled") && !left,
          QStringLiteral("NEGATIVE: a cancelled recording leaves no half-written file"));

    qInfo("[selftest] LIVERECTEST: %s (%d failures)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunLiveRecTest);
