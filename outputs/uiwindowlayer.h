#pragma once

class QObject;
class QScreen;
class QWindow;

// Window layering for the interface and the output windows (X11 stacking through Qt's
// stays-on-top state, which the window manager sees as _NET_WM_STATE_ABOVE).
class UiWindowLayer
{
public:
    // The QWindow behind a QML or widget window object; null when it is none.
    static QWindow *windowOf(QObject *object);

    // Puts the window into the topmost layer (on) or the normal layer (off) without moving or
    // sizing it; when on, also raises and activates it. True when the window's topmost state
    // now equals on. Null window: false.
    static bool setTopmost(QWindow *window, bool on);

    // Topmost, shown where it is, raised and asked for the focus. True when the focus request
    // could be made (the window is visible and exposed).
    static bool bringToFront(QWindow *window);

    // The monitor nearest to the window (its own screen, else the primary one).
    static QScreen *nearestScreen(QWindow *window);

    // The monitor the window's centre lies on, without a nearest fallback; null when none.
    static QScreen *ownScreen(QWindow *window);
};
