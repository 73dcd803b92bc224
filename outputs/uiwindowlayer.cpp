#include "outputs/uiwindowlayer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QWindow *UiWindowLayer::windowOf(QObject *object)
{
    if (auto *window = qobject_cast<QWindow *>(object))
        return window;
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        if (widget->isWindow())
            return widget->windowHandle();
    }
    return nullptr;
}

bool UiWindowLayer::setTopmost(QWindow *window, bool on)
{
    if (!window)
        return false;
    const QRect geometry = window->geometry();
    window->setFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags must not move or resize the window.
    if (window->geometry() != geometry)
        window->setGeometry(geometry);
    if (on) {
        window->raise();
        window->requestActivate();
    }
    return window->flags().testFlag(Qt::WindowStaysOnTopHint) == on;
}

bool UiWindowLayer::bringToFront(QWindow *window)
{
    if (!window)
        return false;
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    if (!window->isVisible())
        window->show();
    window->raise();
    if (!window->isExposed())
        return false;
    window->requestActivate();
    return true;
}

QScreen *UiWindowLayer::nearestScreen(QWindow *window)
{
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

QScreen *UiWindowLayer::ownScreen(QWindow *window)
{
    if (!window)
        return nullptr;
    return QGuiApplication::screenAt(window->geometry().center());
}
