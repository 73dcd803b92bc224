#pragma once

#include "engine/effectentry.h"
#include "engine/titlerecord.h"

#include <QString>

// A countdown is a title whose text is the time remaining, counted from its clip's start or
// from the cue's GO. ph, clipStart and clipLen are seconds on the deck timeline.
TitleRecord buildCountdownRecord(const EffectEntry &entry, double ph, double clipStart,
                                 double clipLen);

// The time text: "SS.t" (tenths, rounded up), "SS", "HH:MM:SS", or minutes and seconds for any
// other format. Seconds round up, so the count shows 0 only once the time is out.
QString formatCountdown(const QString &format, double seconds);
