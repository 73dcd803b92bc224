#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The crew action screen's rules on plain values: time texts, the show position and what is
// left of the show, the list of actions due, the screen state and the per-output view. No QML
// engine: the action logic gathers the inputs and these turn them into the status map's values.
namespace ActionRules
{

inline constexpr double hotSec = 3.0;
inline constexpr double nearSec = 10.0;
inline constexpr double unknownEta = 1e9;

// A number as a script would read it; fallback for a missing or null value, NaN for text that
// is not a number.
double number(const QVariant &value, double fallback);

// "HH:MM:SS" of whole seconds (rounded down; negative, NaN and infinite read as 0); hours are
// not wrapped at 24.
QString hms(double sec);

// Minutes and two-digit seconds until `atMs` ("4:38"); empty when atMs is 0 or less.
QString msgLeft(double atMs, double nowMs);

// Progress through the cue in steps of 1/400; 0 without a length.
double nowFrac(double ph, double ln);

// The cue parked at its end: stopped within 0.75 s of the end of a cue longer than 0.5 s.
bool parked(int pc, double ph, double ln, bool playing);

// "BLACKOUT", "LIVE", "HOLD", "PAUSED" or "STOPPED"; holdSec below 0 means not parked.
QString state(bool airMuted, int pc, bool playing, double holdSec);

// What the crew page needs of one cue row.
struct CueRow {
    bool en = true;
    int onEnd = 1;
    int nextCue = -1; // -1 when missing
    double dur = 0;   // a missing or negative length reads as 0
    QString name;
};
CueRow cueRowOf(const QVariantMap &row);

// The cue that follows program cue pc (row `row` of a list of `count` cues) by its end mode;
// `sameTabNext` answers the next enabled cue of the same tab.
int nextCue(const CueRow &row, int pc, int count, const std::function<int(int)> &sameTabNext);
// "7 / 19" among the enabled cues; empty for a cue outside the list or not enabled.
QString showPos(const QList<CueRow> &rows, int pc);
// "~" and the estimated rest of the show; empty outside the list, for a disabled or looping cue.
QString showLeft(const QList<CueRow> &rows, int pc, double ph, double ln);

// What the event list is built against.
struct EventContext {
    double ph = 0;
    double ln = 0;
    int nextCi = -1;   // the following cue, -1 when none or the cue loops
    int scope = 1;     // 0 this cue only, 1 this cue + next, 2 preroll
    double preroll = 30;
    bool keepPast = false;
    QStringList colours;                         // the marker palette
    std::function<QString(int)> cueLabel;        // label of a cue index
};

// The action rows out of the note feed's rows, at most maxN.
QVariantList events(const QVariantList &feed, const EventContext &ctx, int maxN);

// The hot rows' flashing phase at wall-clock time wallMs.
bool blink(bool ticking, const QVariantList &markers, double wallMs);

// A copy of the status map with the output row's text scale and quarter-turn rotation.
QVariantMap viewOf(const QVariantMap &display, const QVariantMap &status);

} // namespace ActionRules
