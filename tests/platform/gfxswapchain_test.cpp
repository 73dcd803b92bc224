#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxswapchain.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxvalidation.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

// The swap chains run on the process display as the self-tests have it (surfaceless: frames
// cross into the window through the CPU). A child run of this binary with this variable set
// adopts an X11 display first, as the interactive run adopts Qt's, so the device draws straight
// into the window; the parent test below runs every case again that way.
constexpr const char *adoptX11Variable = "ZOMO_TEST_SWAPCHAIN_ADOPT_X11";

int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// The test's X connection, kept for the whole run: windows are made and read back through it,
// and in the adopting child it carries the adopted EGL display.
Display *testX()
{
    static Display *const display = [] {
        Display *d = XOpenDisplay(nullptr);
        // Requests about destroyed windows are part of the error cases.
        XSetErrorHandler(ignoreXErrors);
        return d;
    }();
    return display;
}

class AdoptX11Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIntValue(adoptX11Variable) == 0 || !testX())
            return;
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, testX(), nullptr);
        ASSERT_NE(display, EGL_NO_DISPLAY);
        ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        // Stands in for Qt's global share context; kept to the end of the process like Qt's.
        EGLContext root = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        ASSERT_NE(root, EGL_NO_CONTEXT);
        QString error;
        ASSERT_TRUE(GfxDisplay::adoptQtDisplay(display, root, &error)) << error.toStdString();
    }
};

const auto *const g_adopt = ::testing::AddGlobalTestEnvironment(new AdoptX11Environment);

int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Polls the X server, which serves the swap chain's connection and ours in no fixed order.
bool within(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << '(' << c.r << ',' << c.g << ',' << c.b << ')';
}

// A mapped X window of the default visual at the top-left corner of the screen.
class TestWindow
{
public:
    TestWindow(int width, int height)
    {
        Display *x = testX();
        m_window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, unsigned(width),
                                       unsigned(height), 0, 0, 0);
        XMapWindow(x, m_window);
        XSync(x, False);
    }
    ~TestWindow() { destroy(); }
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    quintptr id() const { return m_window; }
    void destroy()
    {
        if (!m_destroyed)
            XDestroyWindow(testX(), m_window);
        XSync(testX(), False);
        m_destroyed = true;
    }
    void resize(int width, int height)
    {
        XResizeWindow(testX(), m_window, unsigned(width), unsigned(height));
        XSync(testX(), False);
    }
    // The window's pixel as the X server holds it; {-1, -1, -1} when it cannot be read.
    Rgb pixel(int x, int y) const
    {
        XImage *image = XGetImage(testX(), m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        auto channel = [p](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            return mask ? int(((p >> shift) & mask) * 255 / mask) : -1;
        };
        const Rgb rgb{channel(image->red_mask), channel(image->green_mask),
                      channel(image->blue_mask)};
        XDestroyImage(image);
        return rgb;
    }

private:
    Window m_window = 0;
    bool m_destroyed = false;
};

constexpr Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

class GfxSwapChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testX())
            GTEST_SKIP() << "no X display";
        GfxValidation::setEnabled(true);
        filesBefore = openFileCount();
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
    }

    // Red top-left, green top-right, blue bottom-left, white bottom-right; row 0 is the top.
    GfxTexturePtr quadrants(int width, int height)
    {
        QByteArray pixels(width * height * 4, char(255));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb c =
                    y < height / 2 ? (x < width / 2 ? red : green) : (x < width / 2 ? blue : white);
                char *p = pixels.data() + (y * width + x) * 4;
                p[0] = char(c.r);
                p[1] = char(c.g);
                p[2] = char(c.b);
            }
        GfxTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindShaderResource;
        const GfxSubresourceData data{pixels.constData(), width * 4, 0};
        GfxTexturePtr texture;
        EXPECT_EQ(device->createTexture2D(desc, &data, &texture), GfxOk);
        return texture;
    }

    GfxSwapChainPtr makeChain(const TestWindow &window)
    {
        GfxSwapChainPtr chain;
        int error = 0;
        QString reason;
        EXPECT_EQ(device->createSwapChain({window.id(), GfxSwapChainDepth::Bits8}, &chain, &error,
                                          &reason),
                  GfxOk)
            << reason.toStdString();
        EXPECT_EQ(error, EGL_SUCCESS);
        return chain;
    }

    // The quadrants' centres of a window of that size show their colours.
    static bool showsQuadrants(const TestWindow &window, int width, int height)
    {
        return window.pixel(width / 4, height / 4) == red &&
               window.pixel(width * 3 / 4, height / 4) == green &&
               window.pixel(width / 4, height * 3 / 4) == blue &&
               window.pixel(width * 3 / 4, height * 3 / 4) == white;
    }

    static void expectQuadrants(const TestWindow &window, int width, int height)
    {
        EXPECT_TRUE(
            within([&] { return showsQuadrants(window, width, height); }, std::chrono::seconds(5)))
            << "top-left " << window.pixel(width / 4, height / 4) << " top-right "
            << window.pixel(width * 3 / 4, height / 4) << " bottom-left "
            << window.pixel(width / 4, height * 3 / 4) << " bottom-right "
            << window.pixel(width * 3 / 4, height * 3 / 4);
    }

    bool onAdoptedDisplay() const { return device->display()->kind() == GfxDisplay::Kind::Adopted; }

    // Everything of the swap chains is gone: none counted, no X connection left open.
    void expectNothingLeft()
    {
        EXPECT_EQ(device->swapChainCount(), 0);
        EXPECT_EQ(openFileCount(), filesBefore);
    }

    int filesBefore = 0;
    GfxDevicePtr device;
};

TEST_F(GfxSwapChainTest, PresentsFramesUprightAndStretchedToTheWindow)
{
    TestWindow window(64, 48);
    GfxSwapChainPtr chain = makeChain(window);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->depth(), GfxSwapChainDepth::Bits8);
    EXPECT_EQ(chain->deviceId(), device->id());
    EXPECT_EQ(chain->handsOverThroughCpu(), !onAdoptedDisplay());
    EXPECT_EQ(device->swapChainCount(), 1);
    // The caller's thread is left with the device current, as the device's calls expect.
    EXPECT_EQ(eglGetCurrentContext(), EGLContext(device->eglContext()));
    int w = 0, h = 0;
    chain->surfaceSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    const struct {
        int width, height;
    } frames[] = {{64, 48}, {16, 12}, {128, 96}}; // as big as the window, smaller, larger
    for (const auto &f : frames) {
        SCOPED_TRACE(testing::Message() << f.width << "x" << f.height);
        const GfxTexturePtr frame = quadrants(f.width, f.height);
        int error = -1;
        ASSERT_TRUE(chain->present(frame, 1, &error));
        EXPECT_EQ(error, EGL_SUCCESS);
        EXPECT_EQ(eglGetCurrentContext(), EGLContext(device->eglContext()));
        expectQuadrants(window, 64, 48);
    }
    // Interval 0 is raised to what the config allows; the swap still works.
    EXPECT_TRUE(chain->present(quadrants(8, 8), 0, nullptr));

    chain.reset();
    expectNothingLeft();
}

TEST_F(GfxSwapChainTest, AResizedWindowIsFilledAtTheNextPresents)
{
    TestWindow window(40, 30);
    GfxSwapChainPtr chain = makeChain(window);
    ASSERT_TRUE(chain);
    const GfxTexturePtr frame = quadrants(20, 20);
    ASSERT_TRUE(chain->present(frame, 1, nullptr));
    expectQuadrants(window, 40, 30);

    window.resize(100, 80);
    // The surface learns the new size from the window as it swaps.
    int w = 0, h = 0;
    EXPECT_TRUE(within(
        [&] {
            chain->present(frame, 1, nullptr);
            chain->surfaceSize(&w, &h);
            return w == 100 && h == 80;
        },
        std::chrono::seconds(5)))
        << w << "x" << h;
    ASSERT_TRUE(chain->present(frame, 1, nullptr));
    expectQuadrants(window, 100, 80);
}

TEST_F(GfxSwapChainTest, TheLatencyFenceGoesWithTheSwapChain)
{
    TestWindow window(32, 32);
    GfxSwapChainPtr chain = makeChain(window);
    ASSERT_TRUE(chain);
    const GfxDisplayPtr display = device->display();
    ASSERT_TRUE(chain->present(quadrants(32, 32), 1, nullptr));
    chain->markSwapForLatency();
    chain->waitForLatency(1000);
    // Marked and not waited for: the fence goes with the swap chain, through the display.
    chain->markSwapForLatency();
    chain.reset();
    EXPECT_EQ(display->pendingGarbage(), 0);
    expectNothingLeft();
}

TEST_F(GfxSwapChainTest, FailuresGiveTheEglErrorAndAReasonAndLeaveNothing)
{
    TestWindow destroyed(16, 16);
    destroyed.destroy();
    // A window id nobody made.
    const quintptr never = quintptr(0x7ffffff0);
    const struct {
        const char *name;
        quintptr window;
        GfxSwapChainDepth depth;
        GfxResult result;
        int eglError;
        const char *reason;
    } cases[] = {
        {"no window", 0, GfxSwapChainDepth::Bits8, GfxErrorInvalidArg, EGL_BAD_NATIVE_WINDOW,
         "no window"},
        {"destroyed window", destroyed.id(), GfxSwapChainDepth::Bits8, GfxErrorInvalidArg,
         EGL_BAD_NATIVE_WINDOW, "the window does not exist"},
        {"unknown window", never, GfxSwapChainDepth::Bits8, GfxErrorInvalidArg,
         EGL_BAD_NATIVE_WINDOW, "the window does not exist"},
        {"destroyed window, 10 bits", destroyed.id(), GfxSwapChainDepth::Bits10, GfxErrorInvalidArg,
         EGL_BAD_NATIVE_WINDOW, "the window does not exist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GfxSwapChainPtr chain;
        int error = EGL_SUCCESS;
        QString reason;
        EXPECT_EQ(device->createSwapChain({c.window, c.depth}, &chain, &error, &reason), c.result);
        EXPECT_FALSE(chain);
        EXPECT_EQ(error, c.eglError);
        EXPECT_EQ(reason.toStdString(), c.reason);
        expectNothingLeft();
    }
    // The device is untouched by the failures.
    TestWindow window(16, 16);
    EXPECT_TRUE(makeChain(window));
}

TEST_F(GfxSwapChainTest, TenBitsAreMadeOnlyWhereTheScreenHasSuchAConfig)
{
    TestWindow window(16, 16);
    GfxSwapChainPtr chain;
    int error = EGL_SUCCESS;
    QString reason;
    const GfxResult r =
        device->createSwapChain({window.id(), GfxSwapChainDepth::Bits10}, &chain, &error, &reason);
    if (chain) {
        EXPECT_EQ(r, GfxOk);
        EXPECT_EQ(chain->depth(), GfxSwapChainDepth::Bits10);
        return;
    }
    // A 24-bit screen (Xvfb's) has none.
    EXPECT_EQ(r, GfxErrorUnsupported);
    EXPECT_EQ(error, EGL_BAD_CONFIG);
    EXPECT_EQ(reason, QStringLiteral("no window config of that depth"));
    expectNothingLeft();
}

TEST_F(GfxSwapChainTest, OtherThreadsAreRefusedAndAReleaseThereIsFinishedByTheOwner)
{
    TestWindow window(32, 32);
    const int failures = GfxValidation::failureCount();
    GfxSwapChainPtr chain;
    GfxResult made = GfxOk;
    int error = EGL_SUCCESS;
    std::thread([&] {
        made = device->createSwapChain({window.id(), GfxSwapChainDepth::Bits8}, &chain, &error);
    }).join();
    EXPECT_EQ(made, GfxErrorInvalidCall);
    EXPECT_EQ(error, EGL_BAD_ACCESS);
    EXPECT_FALSE(chain);
    EXPECT_EQ(GfxValidation::failureCount(), failures + 1);

    chain = makeChain(window);
    ASSERT_TRUE(chain);
    const GfxTexturePtr frame = quadrants(32, 32);
    bool presented = true;
    std::thread([&] { presented = chain->present(frame, 1, &error); }).join();
    EXPECT_FALSE(presented);
    EXPECT_EQ(error, EGL_BAD_ACCESS);
    EXPECT_EQ(GfxValidation::failureCount(), failures + 2);
    EXPECT_TRUE(GfxValidation::lastFailure().contains("present called on a thread"));

    // Released elsewhere, the surface waits for the owner.
    std::thread([c = std::move(chain)]() mutable { c.reset(); }).join();
    EXPECT_EQ(GfxValidation::failureCount(), failures + 3);
    EXPECT_EQ(device->swapChainCount(), 1);
    ASSERT_TRUE(device->makeCurrent());
    expectNothingLeft();
    // The window takes a new swap chain at once.
    chain = makeChain(window);
    ASSERT_TRUE(chain);
    ASSERT_TRUE(chain->present(frame, 1, nullptr));
    expectQuadrants(window, 32, 32);
}

TEST_F(GfxSwapChainTest, ASwapChainMayOutliveItsDevice)
{
    TestWindow window(16, 16);
    GfxSwapChainPtr chain = makeChain(window);
    ASSERT_TRUE(chain);
    ASSERT_TRUE(chain->present(quadrants(16, 16), 1, nullptr));
    device.reset();
    const int failures = GfxValidation::failureCount();
    // Without its device it cannot present, and it still goes cleanly.
    EXPECT_FALSE(chain->present(GfxTexturePtr(), 1, nullptr));
    EXPECT_EQ(GfxValidation::failureCount(), failures + 1);
    chain.reset();
    EXPECT_EQ(openFileCount(), filesBefore);
}

// Every case above, on a display that can show X windows.
TEST(GfxSwapChainOnAnAdoptedDisplay, EveryCasePassesWhereTheDeviceDrawsIntoTheWindow)
{
    if (qEnvironmentVariableIntValue(adoptX11Variable) != 0)
        GTEST_SKIP() << "this is the child run";
    if (!testX())
        GTEST_SKIP() << "no X display";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(adoptX11Variable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=GfxSwapChainTest.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 7 tests")) << output.constData();
}

} // namespace
