#pragma once

#include <QWindow>

#include <functional>

// The window of a windowed output: frameless, above every other window, never activated by a
// click, no pointer over it. Esc and the window system's close request only ask the presenter
// (the interface decides); every mouse button and wheel event is swallowed. Drawing happens on
// the output's present thread through an EGL surface on this window; Qt never paints it.
class OutputWindow : public QWindow
{
    Q_OBJECT

public:
    explicit OutputWindow(int index);

    // Called on the GUI thread for Esc and close requests.
    void setCloseRequestHandler(std::function<void(int)> handler);
    // Called on the GUI thread when the window system moved the window (its new top-left).
    void setMovedHandler(std::function<void(int, const QPoint &)> handler);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    int m_index;
    std::function<void(int)> m_closeRequest;
    std::function<void(int, const QPoint &)> m_moved;
};
