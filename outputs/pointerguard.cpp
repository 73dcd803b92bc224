#include "outputs/pointerguard.h"

#include "outputs/displaydeviceinfo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>

namespace {

const char outputWindowMark[] = "zmOutputWindow";

} // namespace

PointerReleaseDecision releasePointBack(int left, int top, int right, int bottom, int x, int y,
                                        int lastInsideX, int lastInsideY, bool sawInside)
{
    PointerReleaseDecision d;
    const bool rectUsable = left < right && top < bottom;
    const bool inside = x >= left && x < right && y >= top && y < bottom;
    if (rectUsable && sawInside && !inside) {
        d.move = true;
        d.target = QPoint(lastInsideX, lastInsideY);
    }
    return d;
}

PointerGuard::Actions PointerGuard::step(const Sample &s)
{
    Actions a;
    if (!s.positionRead)
        return a;
    if (s.overOutputWindow) {
        if (s.dragActive && !m_mouseHidden) {
            a.hidePointer = true;
            m_mouseHidden = true;
        }
    } else if (m_mouseHidden) {
        a.showArrow = true;
        m_mouseHidden = false;
    }

    const QRect &r = s.uiRect;
    const bool rectUsable = !r.isEmpty();
    const bool inside = rectUsable && r.contains(s.position);
    if (s.primaryDown && !m_buttonDown) {
        m_startedInside = m_sawInside = inside;
        m_lastInside = s.position;
    } else if (s.primaryDown && m_startedInside) {
        if (inside) {
            m_sawInside = true;
            m_lastInside = s.position;
        }
    } else if (!s.primaryDown && m_buttonDown && m_startedInside) {
        const PointerReleaseDecision d =
            releasePointBack(r.left(), r.top(), r.left() + r.width(), r.top() + r.height(),
                             s.position.x(), s.position.y(), m_lastInside.x(), m_lastInside.y(),
                             m_sawInside);
        if (d.move) {
            a.movePointer = true;
            a.moveTo = d.target;
            a.releasedAt = s.position;
            if (m_mouseHidden) {
                a.showArrow = true;
                m_mouseHidden = false;
            }
        }
        m_startedInside = false;
    }
    m_buttonDown = s.primaryDown;
    return a;
}

PointerGuard::Sample PointerGuard::readSample()
{
    Sample s;
    Display *display = applicationXDisplay();
    if (!display)
        return s;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                       &winY, &mask))
        return s;
    s.positionRead = true;
    s.position = QPoint(rootX, rootY);
    unsigned char map[8] = {};
    const int buttons = XGetPointerMapping(display, map, 8);
    // With swapped buttons the physical left button reports as button 3.
    const bool swapped = buttons >= 3 && map[0] == 3;
    s.primaryDown = (mask & (swapped ? Button3Mask : Button1Mask)) != 0;

    QWindow *under = QGuiApplication::topLevelAt(s.position);
    s.overOutputWindow = isOutputWindow(under);
    s.dragActive = QGuiApplication::mouseButtons() != Qt::NoButton;
    QWindow *front = QGuiApplication::focusWindow();
    while (front && front->parent())
        front = front->parent();
    if (front && front->isVisible() && front->windowState() != Qt::WindowMinimized &&
        !isOutputWindow(front))
        s.uiRect = front->geometry();
    return s;
}

void PointerGuard::tick()
{
    const Actions a = step(readSample());
    if (a.hidePointer)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    if (a.showArrow) {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    if (a.movePointer) {
        QCursor::setPos(a.moveTo);
        qInfo("[mouse] released outside ZOMO at %ld,%ld - pointer back at the window edge %d,%d",
              long(a.releasedAt.x()), long(a.releasedAt.y()), a.moveTo.x(), a.moveTo.y());
    }
}

void PointerGuard::reset()
{
    if (m_mouseHidden && QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    m_mouseHidden = false;
    m_buttonDown = m_startedInside = m_sawInside = false;
}

void PointerGuard::markOutputWindow(QWindow *window)
{
    if (window)
        window->setProperty(outputWindowMark, true);
}

bool PointerGuard::isOutputWindow(const QWindow *window)
{
    return window && window->property(outputWindowMark).toBool();
}
