#pragma once

#include <QPoint>
#include <QRect>

class QWindow;

// Where the pointer goes back to when a drag that began in the interface is released outside
// it: move is true, with the last position inside as the target, exactly when the rectangle
// [left, right) x [top, bottom) is not empty, the pointer was inside during the press and it is
// outside now.
struct PointerReleaseDecision
{
    bool move = false;
    QPoint target;
};
PointerReleaseDecision releasePointBack(int left, int top, int right, int bottom, int x, int y,
                                        int lastInsideX, int lastInsideY, bool sawInside);

// Keeps the pointer out of the way of the output windows: hides it over an output window while
// a drag of the interface runs, and puts it back into the interface window when a drag begun
// there is released outside it. Runs on the GUI thread, one tick every 16 ms.
class PointerGuard
{
public:
    // One reading of the pointer and of the interface window.
    struct Sample {
        bool positionRead = false;
        QPoint position;            // global, device pixels of the X screen
        bool overOutputWindow = false;
        bool dragActive = false;    // some window of this process holds the mouse
        bool primaryDown = false;   // the primary button (the right one when swapped)
        QRect uiRect;               // the interface window; empty when it is not in front
    };
    struct Actions {
        bool hidePointer = false;
        bool showArrow = false;
        bool movePointer = false;
        QPoint moveTo;
        QPoint releasedAt;
    };

    // One step of the state machine; pure, so that a test can drive it.
    Actions step(const Sample &sample);

    // Reads a sample from the application's X display and Qt, runs step and carries out the
    // actions (override cursor, pointer warp, the "[mouse] released outside" log line).
    void tick();

    // Lets go of what the guard changed (an override cursor it set).
    void reset();

    bool mouseHidden() const { return m_mouseHidden; }

    static Sample readSample();

    // Output windows are recognised by this mark (set by the presenter on each output window).
    static void markOutputWindow(QWindow *window);
    static bool isOutputWindow(const QWindow *window);

private:
    bool m_mouseHidden = false;
    bool m_buttonDown = false;
    bool m_startedInside = false;
    bool m_sawInside = false;
    QPoint m_lastInside;
};
