#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

typedef struct _XDisplay Display;

// The global hot key Ctrl+Alt+V of a render node: a passive key grab on the root window of the
// application's X display (with every NumLock/CapsLock variant, so the locks do not hide the
// key), and the native event filter that recognises its presses on Qt's connection.
class ZmHotkeyFilter : public QAbstractNativeEventFilter
{
public:
    // onPressed runs on the GUI thread once per press (auto-repeat is ignored).
    explicit ZmHotkeyFilter(std::function<void()> onPressed);
    ~ZmHotkeyFilter() override; // releases the grab when it is held
    ZmHotkeyFilter(const ZmHotkeyFilter &) = delete;
    ZmHotkeyFilter &operator=(const ZmHotkeyFilter &) = delete;

    // Grabs the key. Logs "[ui] Ctrl+Alt+V shows / hides ..." on success; when another program
    // holds it (BadAccess) or there is no X display, logs the "taken by another program"
    // warning and returns false. True at once when already registered.
    bool registerHotkey();
    // Releases the grab and logs "[ui] Ctrl+Alt+V released" (nothing when not registered).
    void unregisterHotkey();
    bool isRegistered() const { return m_registered; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool grabAll(Display *display, int *errorCode);
    void ungrabAll(Display *display);
    bool keyHeldNow() const;

    std::function<void()> m_onPressed;
    bool m_registered = false;
    bool m_down = false;
    unsigned int m_keycode = 0;
    unsigned int m_numLockMask = 0;
    unsigned long m_root = 0;
};
