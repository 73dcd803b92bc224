#include "app/splashwindow.h"

#include "app/startup.h"

#include "text/housefonts.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QAbstractNativeEventFilter>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

std::unique_ptr<SplashWindow> g_splash;
QPointer<QWindow> g_mainWindow;

struct Cloak {
    bool on = false;
    bool composited = false;
    bool showPending = false;
} g_cloak;

Display *x11Display()
{
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                            : nullptr)
        return x11->display();
    return nullptr;
}

void flushWindowSystem()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (Display *dpy = x11Display())
        XFlush(dpy);
}

} // namespace

SplashWindow::SplashWindow()
{
    setFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::WindowDoesNotAcceptFocus);
    setTitle(QStringLiteral("ZOMO"));
    resize(splashWidth, splashHeight);
}

void SplashWindow::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void SplashWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_image);
}

QImage paintSplash(double progress, const QString &status)
{
    QImage img(splashWidth, splashHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0, 0, 0, 255));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.setPen(QPen(QColor(30, 42, 58), 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    // Half-pixel offset: the antialiased 1 px pen then covers exactly the outermost ring.
    p.drawRect(QRectF(0.5, 0.5, splashWidth - 1, splashHeight - 1));

    p.setFont(wordmarkFont(72));
    p.setPen(QColor(244, 246, 250));
    p.drawText(QRect(0, 96, splashWidth, 96), Qt::AlignCenter, wordmarkText());

    QFont sub = houseUiFont(20, 300);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    p.setFont(sub);
    p.setPen(QColor(138, 147, 163));
    p.drawText(QRect(0, 208, splashWidth, 26), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("MEDIA SERVER"));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 26, 34));
    p.drawRoundedRect(QRectF(170, 254, 260, 3), 1.5, 1.5, Qt::AbsoluteSize);

    const int w = std::max(2, int(std::clamp(progress, 0.0, 1.0) * 260.0));
    QLinearGradient grad(170, 0, 430, 0);
    grad.setColorAt(0.0, QColor(47, 111, 224));
    grad.setColorAt(0.55, QColor(238, 242, 255));
    grad.setColorAt(1.0, QColor(192, 74, 208));
    p.setBrush(grad);
    p.drawRoundedRect(QRectF(170, 254, w, 3), 1.5, 1.5, Qt::AbsoluteSize);

    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QPointF(170 + w, 255.5), 4, 4);

    if (!status.isEmpty()) {
        p.setFont(houseUiFont(13, 300));
        p.setPen(QColor(106, 116, 134));
        p.drawText(QRect(0, 272, splashWidth, 20), Qt::AlignHCenter | Qt::AlignTop, status);
    }
    return img;
}

void showSplash()
{
    const QImage image = paintSplash(0, QString());
    auto splash = std::make_unique<SplashWindow>();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect g = screen->geometry();
        splash->setPosition(g.x() + (g.width() - splashWidth) / 2,
                            g.y() + (g.height() - splashHeight) / 2);
    }
    splash->create();
    if (!splash->handle())
        return;
    if (Display *dpy = x11Display()) {
        // Its own class keeps a second launch from taking the splash for the running program.
        XClassHint hint{const_cast<char *>("ZOMOSplash"), const_cast<char *>("ZOMOSplash")};
        XSetClassHint(dpy, Window(splash->winId()), &hint);
    }
    g_splash = std::move(splash);
    g_splash->setImage(image);
    g_splash->show();
    pushSplashImage(image, 255);
}

bool splashShown()
{
    return bool(g_splash);
}

void pushSplashImage(const QImage &image, int alpha)
{
    if (!g_splash)
        return;
    g_splash->setOpacity(std::clamp(alpha, 0, 255) / 255.0);
    g_splash->setImage(image);
    flushWindowSystem();
}

void destroySplash()
{
    g_splash.reset();
}

void fadeOutSplash(const QImage &finalImage)
{
    if (!g_splash)
        return;
    if (compositingManagerRunning()) {
        for (int alpha = 255; alpha > 0; alpha -= 26) {
            pushSplashImage(finalImage, alpha);
            QThread::msleep(16);
        }
    }
    destroySplash();
}

QWindow *mainWindowHandle()
{
    return g_mainWindow.data();
}

void setMainWindowHandle(QWindow *window)
{
    g_mainWindow = window;
}

bool compositingManagerRunning()
{
    Display *dpy = x11Display();
    if (!dpy)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.constData(), False)) != None;
}

// Without a compositor the cloak keeps the main window unmapped at the X level while Qt and
// the documents see it as shown: every map of the window is answered with an unmap until the
// reveal maps it for good.
class UnmapWhileCloaked : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        QWindow *win = g_mainWindow.data();
        if (!g_cloak.on || !win || eventType != "xcb_generic_event_t")
            return false;
        auto *ev = static_cast<xcb_generic_event_t *>(message);
        if ((ev->response_type & 0x7f) != XCB_MAP_NOTIFY)
            return false;
        auto *map = reinterpret_cast<xcb_map_notify_event_t *>(ev);
        if (map->window != xcb_window_t(win->winId()))
            return false;
        if (Display *dpy = x11Display()) {
            XUnmapWindow(dpy, Window(win->winId()));
            XFlush(dpy);
        }
        g_cloak.showPending = true;
        return false;
    }
};

void setMainWindowCloaked(bool on)
{
    static UnmapWhileCloaked unmapFilter;
    QWindow *win = g_mainWindow.data();
    if (!win || on == g_cloak.on)
        return;
    if (on) {
        g_cloak.on = true;
        g_cloak.composited = compositingManagerRunning();
        if (g_cloak.composited) {
            win->setOpacity(0.0);
            return;
        }
        qApp->installNativeEventFilter(&unmapFilter);
        if (win->isVisible()) {
            if (Display *dpy = x11Display()) {
                XUnmapWindow(dpy, Window(win->winId()));
                XFlush(dpy);
            }
            g_cloak.showPending = true;
        }
        return;
    }
    g_cloak.on = false;
    if (g_cloak.composited) {
        win->setOpacity(1.0);
        return;
    }
    qApp->removeNativeEventFilter(&unmapFilter);
    if (g_cloak.showPending && win->isVisible()) {
        if (Display *dpy = x11Display()) {
            XMapWindow(dpy, Window(win->winId()));
            XFlush(dpy);
        }
    }
    g_cloak.showPending = false;
}

bool mainWindowCloaked()
{
    return g_cloak.on;
}

// The reveal is the end of start-up: logged once, by whichever path gets there first.
static void logReveal(const char *how)
{
    static bool logged = false;
    if (logged)
        return;
    logged = true;
    qInfo("[boot] main window revealed (%s): %lld ms", how, static_cast<long long>(bootElapsedMs()));
}

void revealMainWindow()
{
    setMainWindowCloaked(false);
    logReveal("start steps");
    if (g_splash)
        fadeOutSplash(paintSplash(1, QString()));
}

void revealFallback()
{
    setMainWindowCloaked(false);
    // Start steps that stopped before placing the window must still leave it on screen.
    if (QWindow *win = g_mainWindow.data(); win && !win->isVisible())
        win->showMaximized();
    logReveal("fallback");
    destroySplash();
}

void repaintMainWindow()
{
    if (QWindow *win = g_mainWindow.data())
        win->requestUpdate();
}
