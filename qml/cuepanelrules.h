#pragma once

#include <QList>
#include <QString>

// The rules of the cue list panels, the cue rows and the cue-tab bar that are more than
// drawing: which rows show, how a drag scrolls and where it drops, how the list follows the cue
// on air, how typed and dragged durations read. Plain functions over numbers and texts, so the
// tables of the tests need no window.
namespace CuePanelRules
{

// A row is shown when it belongs to the viewed tab and, with a search text, its name (in lower
// case) or its shown number contains the lower-cased search text. The search is not trimmed.
bool cueShown(const QString &rowTab, const QString &viewTid, const QString &search,
              const QString &name, const QString &numPad);

// The scroll bounds of a vertical list view: from its origin less the top margin to the end of
// its content plus the bottom margin, less its own height (never below the start).
struct ScrollBounds {
    double minY = 0;
    double maxY = 0;
};
ScrollBounds scrollBounds(double originY, double contentH, double topMargin, double bottomMargin,
                          double viewH);

// One step of the drag auto-scroll: with the pointer `pointerY` in the view's own coordinates,
// the new scroll position. Within `edge` px of the top (or above it) the view goes up by `step`
// while it can; otherwise within `edge` px of the bottom (or below it) it goes down by `step`
// while it can; never past the bounds.
inline constexpr double dragScrollEdge = 34;
inline constexpr double dragScrollStepPx = 18;
double dragScrollStep(double pointerY, double viewH, double contentY, const ScrollBounds &b);

// A row lies wholly inside the view: its top at or below the top edge and its bottom at or above
// the bottom edge. A row of height 0 never does.
bool rowWhollyVisible(double rowY, double rowH, double contentY, double viewH);

// The scroll position that keeps a row "just contained": unchanged when it is wholly visible,
// else the least move that shows it (its top at the top when it lies above or is taller than the
// view, its bottom at the bottom when it lies below), held within the bounds.
double containY(double rowY, double rowH, double contentY, double viewH, const ScrollBounds &b);

// Following the cue on air. The live row is at `liveY`/`liveH`; `nextY`/`nextH` describe the row
// after it, `hasNext` says whether there is one. The result is the scroll position after the
// steps: the live row to the top when it is cut off, then the next row just contained, then the
// live row just contained again when that cut it off. `jumped` tells whether the first step
// moved the list (the step that the run log reports).
struct Reveal {
    double contentY = 0;
    bool jumped = false;
};
Reveal revealLive(double liveY, double liveH, bool hasNext, double nextY, double nextH,
                  double contentY, double viewH, const ScrollBounds &b);

// The slot a dragged row would take: one past the target when it lies below the grabbed row,
// the target itself when above; -1 while there is no move (no drag, or the target is the
// grabbed row).
int dropSlot(int grabbed, int target);

// The position of the tab under `x` of the tab row. `widths` holds each position's button width,
// negative for a position without a button (it is skipped). The first 2 px of the 4-px gap after
// a button count for it; a point before the first button gives the first position, one past the
// last button (the "+" button or beyond) the last position; -1 only without any position.
inline constexpr double tabSpacing = 4;
int tabAtX(const QList<double> &widths, double x);

// The strip's new scroll position for one wheel event: the horizontal delta when it is not 0,
// else the vertical one; half a pixel per unit, held between the start and the end of the row.
double tabWheelX(double contentX, double contentW, double stripW, double angleDx, double angleDy);

// The scroll strip shows while the strip itself is shown and wider than 8 px and the row
// overflows it by more than half a pixel.
bool tabScrollShown(bool stripVisible, double stripW, double contentW);

// The leading number of a typed text, the first comma read as a decimal point; `ok` false when
// the text does not start with a number (spaces before it are allowed).
double leadingNumber(const QString &text, bool *ok);

// The transition duration typed into a row: a comma is a decimal point, the whole text must be a
// number (else the old value stays), and the result is held within 0 to 60 s.
inline constexpr double transDurMax = 60;
double transDurTyped(const QString &text, double old);

// The transition duration while it is dragged sideways: unchanged until the pointer has moved
// more than 3 px from the press (once, `begun` keeps it going), then 0.05 s per pixel from the
// value at the press, held within 0 to 60 s. `moved` reports whether the drag has begun.
double transDurDragged(double pressValue, double dx, bool begun, bool *moved);

// The width of a row's note column for a row `rowW` px wide.
int noteColW(double rowW);

// The height of a row's thumbnail box at row scale `scale` for a canvas of `compW` x `compH`
// (16:9 when either is not above 0).
int thumbBoxH(double scale, double compW, double compH);

} // namespace CuePanelRules
