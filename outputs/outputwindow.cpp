#include "outputs/outputwindow.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMoveEvent>

OutputWindow::OutputWindow(int index) : m_index(index)
{
    setTitle(QStringLiteral("ZOMO OUTPUT"));
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Shown without taking the keyboard from the interface.
    setProperty("_q_showWithoutActivating", true);
    // A raster window: Qt makes no EGL surface of its own for it, so the present thread can.
    setSurfaceType(QSurface::RasterSurface);
    setCursor(QCursor(Qt::BlankCursor));
}

void OutputWindow::setCloseRequestHandler(std::function<void(int)> handler)
{
    m_closeRequest = std::move(handler);
}

void OutputWindow::setMovedHandler(std::function<void(int, const QPoint &)> handler)
{
    m_moved = std::move(handler);
}

bool OutputWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        // The interface decides whether the output closes.
        event->ignore();
        if (m_closeRequest)
            m_closeRequest(m_index);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        event->accept();
        return true;
    case QEvent::UpdateRequest:
    case QEvent::Expose:
        // The present thread owns the picture; Qt has nothing to paint.
        return true;
    default:
        return QWindow::event(event);
    }
}

void OutputWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_closeRequest)
            m_closeRequest(m_index);
        return;
    }
    QWindow::keyPressEvent(event);
}

void OutputWindow::moveEvent(QMoveEvent *event)
{
    QWindow::moveEvent(event);
    if (m_moved)
        m_moved(m_index, event->pos());
}
