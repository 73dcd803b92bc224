#include "outputs/pointerguard.h"
#include "outputs/zmhotkeyfilter.h"
#include "tests/outputs/testapplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <memory>

namespace {

QGuiApplication *guiApplication()
{
    return outputsTestApplication();
}

// A second client of the same X server: it types through XTest and can hold grabs of its own.
class OtherClient
{
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}
    ~OtherClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;
    Display *get() const { return m_display; }

    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), down ? True : False,
                          CurrentTime);
    }
    void pressHotkey()
    {
        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        key(XK_v, true);
        key(XK_v, false);
        key(XK_Alt_L, false);
        key(XK_Control_L, false);
        XSync(m_display, False);
    }
    void tap(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
        XSync(m_display, False);
    }

private:
    Display *m_display;
};

bool waitFor(const std::function<bool()> &condition, int ms = 3000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class UiHotkey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!guiApplication() || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the application on an X server";
        if (!m_other.get())
            GTEST_SKIP() << "no second connection to the X server";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_other.get(), &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest";
        qApp->installNativeEventFilter(&m_filter);
    }
    void TearDown() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(&m_filter);
    }

    int m_presses = 0;
    ZmHotkeyFilter m_filter{[this] { ++m_presses; }};
    OtherClient m_other;
};

TEST_F(UiHotkey, EachPressIsSeenOnceAlsoWithNumLockOn)
{
    LogCapture log;
    ASSERT_TRUE(m_filter.registerHotkey());
    EXPECT_TRUE(m_filter.registerHotkey());
    EXPECT_EQ(LogCapture::lines().count(QStringLiteral("[ui] Ctrl+Alt+V shows / hides the interface of this node")), 1);

    m_other.pressHotkey();
    ASSERT_TRUE(waitFor([&] { return m_presses >= 1; }));
    EXPECT_EQ(m_presses, 1);

    m_other.tap(XK_Num_Lock);
    m_other.pressHotkey();
    m_other.tap(XK_Num_Lock);
    ASSERT_TRUE(waitFor([&] { return m_presses >= 2; }));
    EXPECT_EQ(m_presses, 2);

    // Plain V without the modifiers is not ours.
    m_other.tap(XK_v);
    m_other.pressHotkey();
    ASSERT_TRUE(waitFor([&] { return m_presses >= 3; }));
    EXPECT_EQ(m_presses, 3);

    // A held key repeating counts once.
    m_other.key(XK_Control_L, true);
    m_other.key(XK_Alt_L, true);
    m_other.key(XK_v, true);
    m_other.key(XK_v, true);
    m_other.key(XK_v, true);
    m_other.key(XK_v, false);
    m_other.key(XK_Alt_L, false);
    m_other.key(XK_Control_L, false);
    m_other.pressHotkey();
    ASSERT_TRUE(waitFor([&] { return m_presses >= 5; }));
    EXPECT_EQ(m_presses, 5);

    m_filter.unregisterHotkey();
    EXPECT_TRUE(LogCapture::has("[ui] Ctrl+Alt+V released"));
    EXPECT_FALSE(m_filter.isRegistered());
}

TEST_F(UiHotkey, HeldByAnotherProgramIsReportedAndCanBeRetried)
{
    Display *other = m_other.get();
    const KeyCode v = XKeysymToKeycode(other, XK_v);
    XGrabKey(other, v, ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    {
        LogCapture log;
        EXPECT_FALSE(m_filter.registerHotkey());
        EXPECT_FALSE(m_filter.isRegistered());
        EXPECT_TRUE(LogCapture::has("[ui] Ctrl+Alt+V is taken by another program (error 10) - "
                                    "bring the interface back with UI ON on the master or by "
                                    "starting ZOMO again"))
            << LogCapture::lines().join('\n').toStdString();
    }
    XUngrabKey(other, v, ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    EXPECT_TRUE(m_filter.registerHotkey());
    m_filter.unregisterHotkey();
}

TEST(UiHotkeyOff, UnregisterWhenNothingIsHeldDoesNothing)
{
    LogCapture log;
    ZmHotkeyFilter filter{[] {}};
    filter.unregisterHotkey();
    EXPECT_FALSE(filter.isRegistered());
    EXPECT_TRUE(LogCapture::lines().isEmpty());
}

struct ReleaseCase {
    const char *what;
    QRect rect;
    QPoint pointer;
    bool sawInside;
    bool move;
};

TEST(PointerRelease, MovesBackOnlyFromOutsideAfterBeingInside)
{
    const ReleaseCase cases[] = {
        {"released outside after a drag inside", {0, 0, 800, 600}, {1200, 300}, true, true},
        {"released inside", {0, 0, 800, 600}, {400, 300}, true, false},
        {"right edge is outside", {0, 0, 800, 600}, {800, 10}, true, true},
        {"left edge is inside", {0, 0, 800, 600}, {0, 10}, true, false},
        {"never inside", {0, 0, 800, 600}, {1200, 300}, false, false},
        {"empty rectangle", {}, {1200, 300}, true, false},
    };
    for (const ReleaseCase &c : cases) {
        const QRect &r = c.rect;
        const PointerReleaseDecision d =
            releasePointBack(r.left(), r.top(), r.left() + r.width(), r.top() + r.height(),
                             c.pointer.x(), c.pointer.y(), 5, 6, c.sawInside);
        EXPECT_EQ(d.move, c.move) << c.what;
        if (c.move) {
            EXPECT_EQ(d.target, QPoint(5, 6)) << c.what;
        }
    }
}

PointerGuard::Sample sample(QPoint p, bool down, QRect ui, bool overOutput = false,
                            bool drag = false)
{
    PointerGuard::Sample s;
    s.positionRead = true;
    s.position = p;
    s.primaryDown = down;
    s.uiRect = ui;
    s.overOutputWindow = overOutput;
    s.dragActive = drag;
    return s;
}

TEST(PointerGuardSteps, DragReleasedOverAnOutputComesBackOnce)
{
    const QRect ui(0, 0, 800, 600);
    PointerGuard g;
    EXPECT_FALSE(g.step(sample({100, 100}, true, ui)).movePointer);
    EXPECT_FALSE(g.step(sample({790, 300}, true, ui)).movePointer);
    auto over = g.step(sample({1500, 300}, true, ui, true, true));
    EXPECT_TRUE(over.hidePointer);
    EXPECT_TRUE(g.mouseHidden());
    EXPECT_FALSE(g.step(sample({1600, 300}, true, ui, true, true)).hidePointer); // once
    const auto released = g.step(sample({1600, 310}, false, ui, true, false));
    EXPECT_TRUE(released.movePointer);
    EXPECT_EQ(released.moveTo, QPoint(790, 300));
    EXPECT_EQ(released.releasedAt, QPoint(1600, 310));
    EXPECT_TRUE(released.showArrow);
    EXPECT_FALSE(g.mouseHidden());
    EXPECT_FALSE(g.step(sample({1600, 310}, false, ui, true)).movePointer);
}

TEST(PointerGuardSteps, PressesThatDoNotQualifyNeverMoveThePointer)
{
    const QRect ui(0, 0, 800, 600);
    {
        PointerGuard g; // began outside the interface
        g.step(sample({1000, 100}, true, ui));
        g.step(sample({100, 100}, true, ui));
        EXPECT_FALSE(g.step(sample({1200, 100}, false, ui)).movePointer);
    }
    {
        PointerGuard g; // the foreground window is an output at release
        g.step(sample({100, 100}, true, ui));
        EXPECT_FALSE(g.step(sample({1200, 100}, false, QRect())).movePointer);
    }
    {
        PointerGuard g; // pointer position unreadable: nothing changes
        PointerGuard::Sample s;
        EXPECT_FALSE(g.step(s).movePointer);
    }
}

TEST(PointerGuardSteps, PointerHiddenOverOutputsOnlyDuringADrag)
{
    PointerGuard g;
    EXPECT_FALSE(g.step(sample({1500, 10}, false, {}, true, false)).hidePointer);
    EXPECT_TRUE(g.step(sample({1500, 10}, false, {}, true, true)).hidePointer);
    const auto left = g.step(sample({100, 10}, false, {}, false, true));
    EXPECT_TRUE(left.showArrow);
    EXPECT_FALSE(g.mouseHidden());
}

} // namespace

#include "outputs/uiwindowlayer.h"

#include <QWindow>

namespace {

TEST(UiWindowLayerOnX, TopmostStateFollowsTheRequestWithoutMoving)
{
    if (!guiApplication() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the application on an X server";
    EXPECT_FALSE(UiWindowLayer::setTopmost(nullptr, true));
    QObject notAWindow;
    EXPECT_EQ(UiWindowLayer::windowOf(&notAWindow), nullptr);

    QWindow window;
    window.setGeometry(40, 30, 160, 120);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isExposed(); }));
    EXPECT_EQ(UiWindowLayer::windowOf(&window), &window);
    EXPECT_TRUE(UiWindowLayer::setTopmost(&window, true));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(UiWindowLayer::setTopmost(&window, false));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.geometry().topLeft(), QPoint(40, 30));
    EXPECT_EQ(UiWindowLayer::ownScreen(&window), window.screen());

    PointerGuard::markOutputWindow(&window);
    EXPECT_TRUE(PointerGuard::isOutputWindow(&window));
    // With the pointer over the marked window, a reading says so.
    QCursor::setPos(100, 90);
    ASSERT_TRUE(waitFor([] { return PointerGuard::readSample().position == QPoint(100, 90); }));
    EXPECT_TRUE(PointerGuard::readSample().overOutputWindow);
}

} // namespace
