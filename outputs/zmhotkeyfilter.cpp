#include "outputs/zmhotkeyfilter.h"

#include "outputs/displaydeviceinfo.h"

#include <QDebug>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <utility>

namespace {

// Xlib reports a refused grab asynchronously through the process-wide error handler; it is
// swapped in only around the grab requests and the round trip that flushes their errors.
int g_grabError = 0;

int recordGrabError(Display *, XErrorEvent *event)
{
    if (g_grabError == 0)
        g_grabError = event->error_code;
    return 0;
}

unsigned int numLockMaskOf(Display *display)
{
    unsigned int mask = 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return Mod2Mask;
    for (int mod = 0; mod < 8 && numLock != 0; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                mask = 1u << mod;
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

constexpr unsigned int hotkeyModifiers = ControlMask | Mod1Mask;

} // namespace

ZmHotkeyFilter::ZmHotkeyFilter(std::function<void()> onPressed)
    : m_onPressed(std::move(onPressed))
{
}

ZmHotkeyFilter::~ZmHotkeyFilter()
{
    if (m_registered) {
        if (Display *display = applicationXDisplay())
            ungrabAll(display);
    }
}

bool ZmHotkeyFilter::grabAll(Display *display, int *errorCode)
{
    m_root = DefaultRootWindow(display);
    m_keycode = XKeysymToKeycode(display, XK_v);
    m_numLockMask = numLockMaskOf(display);
    if (m_keycode == 0) {
        *errorCode = BadValue;
        return false;
    }
    const unsigned int locks[] = {0, LockMask, m_numLockMask, LockMask | m_numLockMask};
    XSync(display, False);
    g_grabError = 0;
    XErrorHandler previous = XSetErrorHandler(recordGrabError);
    for (unsigned int lock : locks)
        XGrabKey(display, int(m_keycode), hotkeyModifiers | lock, Window(m_root), True,
                 GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    *errorCode = g_grabError;
    if (g_grabError != 0) {
        // Keep none of the variants: a half-held key would work only with some locks on.
        ungrabAll(display);
        return false;
    }
    return true;
}

bool ZmHotkeyFilter::keyHeldNow() const
{
    Display *display = applicationXDisplay();
    if (!display || m_keycode == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[m_keycode / 8] & (1 << (m_keycode % 8))) != 0;
}

void ZmHotkeyFilter::ungrabAll(Display *display)
{
    const unsigned int locks[] = {0, LockMask, m_numLockMask, LockMask | m_numLockMask};
    // Ungrabbing a variant that another client holds is refused without effect; ignore that.
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(recordGrabError);
    for (unsigned int lock : locks)
        XUngrabKey(display, int(m_keycode), hotkeyModifiers | lock, Window(m_root));
    XSync(display, False);
    XSetErrorHandler(previous);
    g_grabError = 0;
}

bool ZmHotkeyFilter::registerHotkey()
{
    if (m_registered)
        return true;
    Display *display = applicationXDisplay();
    int error = BadImplementation;
    if (display && grabAll(display, &error)) {
        m_registered = true;
        m_down = false;
        qInfo("[ui] Ctrl+Alt+V shows / hides the interface of this node");
        return true;
    }
    qWarning("[ui] Ctrl+Alt+V is taken by another program (error %lu) - bring the interface back "
             "with UI ON on the master or by starting ZOMO again",
             static_cast<unsigned long>(error));
    return false;
}

void ZmHotkeyFilter::unregisterHotkey()
{
    if (!m_registered)
        return;
    if (Display *display = applicationXDisplay())
        ungrabAll(display);
    m_registered = false;
    qInfo("[ui] Ctrl+Alt+V released");
}

bool ZmHotkeyFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_registered || eventType != "xcb_generic_event_t" || !message)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    const unsigned int state = key->state & ~(LockMask | m_numLockMask);
    const unsigned int keyMods = ShiftMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    if (key->detail != m_keycode || key->root != m_root || (state & keyMods) != hotkeyModifiers)
        return false;
    if (type == XCB_KEY_RELEASE) {
        // An auto-repeating key sends releases while it is still held; only a real release ends
        // the press.
        if (!keyHeldNow())
            m_down = false;
        return true;
    }
    const bool repeat = m_down;
    m_down = true;
    if (!repeat && m_onPressed)
        m_onPressed();
    return true;
}
