#include "app/singleinstance.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>
#include <QDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace {

// Held for the life of the process; the lock goes when the process ends, also by a crash
// (a lock whose owner is gone is stale and is taken over by the next start).
std::unique_ptr<QLockFile> g_lock;
std::atomic<bool> g_showRequested{false};

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

Display *x11Display()
{
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                            : nullptr)
        return x11->display();
    return nullptr;
}

QByteArray windowProperty(Display *dpy, Window w, Atom property, Atom type)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QByteArray out;
    if (XGetWindowProperty(dpy, w, property, 0, 4096, False, type, &actualType, &actualFormat,
                           &items, &after, &data) == Success &&
        data) {
        out = QByteArray(reinterpret_cast<const char *>(data),
                         int(items * (actualFormat == 32 ? sizeof(long) : actualFormat / 8)));
        XFree(data);
    }
    return out;
}

QString windowTitle(Display *dpy, Window w)
{
    const QByteArray utf8 = windowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False),
                                           XInternAtom(dpy, "UTF8_STRING", False));
    if (!utf8.isEmpty())
        return QString::fromUtf8(utf8);
    return QString::fromLatin1(windowProperty(dpy, w, XA_WM_NAME, XA_STRING));
}

QList<Window> topLevelWindows(Display *dpy)
{
    QList<Window> out;
    const Window root = DefaultRootWindow(dpy);
    const QByteArray list =
        windowProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), XA_WINDOW);
    if (!list.isEmpty()) {
        const auto *ids = reinterpret_cast<const unsigned long *>(list.constData());
        for (qsizetype i = 0; i < list.size() / qsizetype(sizeof(long)); ++i)
            out.append(Window(ids[i]));
        return out;
    }
    // No window manager: the program's windows are children of the root.
    Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, root, &rootRet, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i)
            out.append(children[i]);
        XFree(children);
    }
    return out;
}

bool isIconic(Display *dpy, Window w)
{
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    const QByteArray state = windowProperty(dpy, w, wmState, wmState);
    return state.size() >= qsizetype(sizeof(long)) &&
           *reinterpret_cast<const long *>(state.constData()) == IconicState;
}

} // namespace

QString SingleInstance::lockFilePath()
{
    return runtimeFolder() + QStringLiteral("/ZOMO.SingleInstance.lock");
}

QString SingleInstance::requestSocketPath()
{
    return runtimeFolder() + QStringLiteral("/ZOMO.ShowUi");
}

bool SingleInstance::check()
{
    if (!g_lock) {
        g_lock = std::make_unique<QLockFile>(lockFilePath());
        g_lock->setStaleLockTime(0);
        if (g_lock->tryLock(0))
            return true;
        if (g_lock->error() != QLockFile::LockFailedError)
            return true; // the lock cannot be made at all: run as if alone
    } else if (g_lock->isLocked()) {
        return true;
    }

    qInfo("[single] ZOMO is already running in this session \u2014 bringing it to front and "
          "exiting");
    const bool delivered = deliverShowRequest();
    const bool found = bringRunningInstanceForward();
    if (!found && !delivered) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("ZOMO"),
                        QStringLiteral("ZOMO is already running on this machine."),
                        QMessageBox::Ok);
        box.exec();
    }
    return false;
}

bool SingleInstance::deliverShowRequest()
{
    QLocalSocket socket;
    socket.connectToServer(requestSocketPath());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("show\n");
    const bool ok = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return ok;
}

bool SingleInstance::bringRunningInstanceForward()
{
    Display *dpy = x11Display();
    if (!dpy)
        return false;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    for (Window w : topLevelWindows(dpy)) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, w, &attrs))
            continue;
        const bool iconic = isIconic(dpy, w);
        if (attrs.map_state != IsViewable && !iconic)
            continue;
        const QByteArray pid = windowProperty(dpy, w, pidAtom, XA_CARDINAL);
        if (pid.size() >= qsizetype(sizeof(long)) &&
            *reinterpret_cast<const long *>(pid.constData()) == long(::getpid()))
            continue;
        XClassHint hint{};
        bool splash = false;
        if (XGetClassHint(dpy, w, &hint)) {
            splash = hint.res_class && qstrcmp(hint.res_class, "ZOMOSplash") == 0;
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        if (splash || !windowTitle(dpy, w).contains(QStringLiteral("ZOMO")))
            continue;

        if (iconic)
            XMapWindow(dpy, w);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // asked for by the user, through a second launch
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XRaiseWindow(dpy, w);
        XFlush(dpy);
        return true;
    }
    return false;
}

bool SingleInstance::listen(QObject *root)
{
    auto *server = new QLocalServer(qApp);
    // Only the lock holder gets here, so a socket file left by a crashed run is stale.
    QLocalServer::removeServer(requestSocketPath());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(requestSocketPath())) {
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *s = server->nextPendingConnection()) {
            g_showRequested.store(true);
            s->disconnectFromServer();
            s->deleteLater();
        }
    });
    auto *timer = new QTimer(qApp);
    timer->setInterval(300);
    QObject::connect(timer, &QTimer::timeout, root, [root] { pollShowUiEvent(root); });
    timer->start();
    return true;
}

void SingleInstance::pollShowUiEvent(QObject *root)
{
    if (!g_showRequested.exchange(false))
        return;
    QObject *target = root->property("net").value<QObject *>();
    if (!target)
        target = root;
    if (!QMetaObject::invokeMethod(target, "netUiRescue", Qt::AutoConnection))
        qWarning("[netsync] Ctrl+Alt+V / second launch: netUiRescue was not found");
}
