#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

// Logs the window-system messages that change or report the main window's state (map and
// unmap, focus, moves and sizes, maximise and minimise), for diagnosing the frameless window.
// Installed only when ZOMO_WINSPY holds a non-zero integer; it never alters an event.
class WinSpy : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The line for one message, as logged (without the tag), for tests.
    static QByteArray describe(const char *name, const char *detail);

private:
    int m_lastX = 0, m_lastY = 0, m_lastW = 0, m_lastH = 0;
    bool m_haveGeometry = false;
};
