#pragma once

#include "qml/onairlogic.h"
#include "qml/timecodelogic.h"
#include "qml/windowtools.h"

#include <QDateTime>

// One tick of the main window's show-clock timer: the clock follows the timecode reader (or
// runs on its own), and the on-air logic follows the clock.
inline void windowClockTick(TimecodeLogic &tcs, OnAirLogic &air, double fpsDt = 0.02)
{
    const bool chasing = tcs.tcChase();
    const QVariantMap step = WindowTools::showClockStep({
        {"local", tcs.tcLocal()},
        {"localSeconds", tcs.tcLocal() ? tcs.tcLocalSeconds() : 0.0},
        {"tcChase", chasing},
        {"readerState", chasing ? tcs.tcState() : 0},
        {"extSeconds", chasing ? tcs.tcExtSeconds() : 0.0},
        {"clockRun", tcs.property("clockRun").toBool()},
        {"clock", tcs.property("showClock").toDouble()},
        {"wallMarkMs", tcs.property("clockWall").toDouble()},
        {"nowMs", double(QDateTime::currentMSecsSinceEpoch())},
        {"fpsDt", fpsDt},
    });
    tcs.setProperty("showClock", step.value("clock"));
    tcs.setProperty("clockWall", step.value("wallMarkMs"));
    if (tcs.chase() || chasing)
        air.tcFollow(tcs.property("showClock").toDouble(), tcs.tcAdvancing());
}
