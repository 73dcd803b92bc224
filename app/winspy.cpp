#include "app/winspy.h"

#include "app/splashwindow.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdio>

namespace {

unsigned showCommand(const QWindow *w)
{
    // The show states as the window's placement names them: 0 hidden, 1 normal,
    // 2 minimised, 3 maximised.
    switch (w->visibility()) {
    case QWindow::Hidden:
        return 0;
    case QWindow::Minimized:
        return 2;
    case QWindow::Maximized:
    case QWindow::FullScreen:
        return 3;
    default:
        return 1;
    }
}

xcb_atom_t netWmStateAtom()
{
    static xcb_atom_t atom = 0;
    if (!atom) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            atom = xcb_atom_t(XInternAtom(x11->display(), "_NET_WM_STATE", False));
    }
    return atom;
}

} // namespace

QByteArray WinSpy::describe(const char *name, const char *detail)
{
    QWindow *w = mainWindowHandle();
    const QRect r = w ? w->frameGeometry() : QRect();
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %s | zoomed=%d showCmd=%u rect=%ld,%ld %ldx%ld", name,
                  detail, w && w->visibility() == QWindow::Maximized ? 1 : 0,
                  w ? showCommand(w) : 0u, long(r.x()), long(r.y()), long(r.width()),
                  long(r.height()));
    return QByteArray(buf);
}

bool WinSpy::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    QWindow *main = mainWindowHandle();
    if (!main || eventType != "xcb_generic_event_t")
        return false;
    const xcb_window_t mainId = xcb_window_t(main->winId());
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    char detail[96];
    const char *name = nullptr;

    switch (ev->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        auto *e = reinterpret_cast<xcb_configure_notify_event_t *>(ev);
        if (e->window != mainId)
            return false;
        const bool moved = !m_haveGeometry || e->x != m_lastX || e->y != m_lastY;
        const bool sized = !m_haveGeometry || e->width != m_lastW || e->height != m_lastH;
        m_lastX = e->x, m_lastY = e->y, m_lastW = e->width, m_lastH = e->height;
        m_haveGeometry = true;
        if (!moved && !sized)
            return false; // a stacking or activation change only
        name = "WM_WINDOWPOSCHANGED";
        std::snprintf(detail, sizeof detail, "%d,%d %dx%d flags=0x%X", e->x, e->y, e->width,
                      e->height, (moved ? 0u : 2u) | (sized ? 0u : 1u));
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        const bool map = (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t win = map ? reinterpret_cast<xcb_map_notify_event_t *>(ev)->window
                                     : reinterpret_cast<xcb_unmap_notify_event_t *>(ev)->window;
        if (win != mainId)
            return false;
        name = "WM_SHOWWINDOW";
        std::snprintf(detail, sizeof detail, "show=%d reason=%d", map ? 1 : 0, 0);
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto *e = reinterpret_cast<xcb_focus_in_event_t *>(ev);
        if (e->event != mainId)
            return false;
        name = "WM_ACTIVATEAPP";
        std::snprintf(detail, sizeof detail, "active=%d",
                      (ev->response_type & 0x7f) == XCB_FOCUS_IN ? 1 : 0);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto *e = reinterpret_cast<xcb_property_notify_event_t *>(ev);
        if (e->window != mainId || e->atom != netWmStateAtom())
            return false;
        name = "WM_SIZE";
        const char *kind = main->visibility() == QWindow::Maximized   ? "MAXIMIZED"
                           : main->visibility() == QWindow::Minimized ? "MINIMIZED"
                                                                       : "RESTORED";
        std::snprintf(detail, sizeof detail, "%s %dx%d", kind, main->width(), main->height());
        break;
    }
    default:
        return false;
    }
    qInfo("[winspy] %s", describe(name, detail).constData());
    return false;
}
