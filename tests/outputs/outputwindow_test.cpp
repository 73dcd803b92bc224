#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxswapchain.h"
#include "platform/gfx/gfxtexture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

constexpr int side = 32;

// The window's pixel as the X server holds it, read over a connection of the test's own.
bool windowPixel(quintptr window, int x, int y, int *r, int *g, int *b)
{
    Display *x11 = XOpenDisplay(nullptr);
    if (!x11)
        return false;
    XImage *image = XGetImage(x11, Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
    bool ok = false;
    if (image) {
        const unsigned long p = XGetPixel(image, 0, 0);
        *r = int((p & image->red_mask) >> 16);
        *g = int((p & image->green_mask) >> 8);
        *b = int(p & image->blue_mask);
        XDestroyImage(image);
        ok = true;
    }
    XCloseDisplay(x11);
    return ok;
}

struct SurfaceCase {
    const char *what;
    GfxDisplayPtr (*display)();
};

// The frame's bytes are what the display shows: the window gets them unchanged, whether the
// device draws into it itself (Qt's display) or hands the frame over (any other display). The
// device's contexts encode writes to sRGB targets, and a window's framebuffer may count as one.
TEST(OutputWindow, ShowsTheFrameBytesUnchanged)
{
    const SurfaceCase cases[] = {
        {"a device of Qt's display draws into the window", [] { return GfxDisplay::instance(); }},
        {"a device of a separate share group hands the frame over",
         [] { return GfxDisplay::openSeparate(nullptr); }},
    };
    const uchar colour[4] = {10, 51, 204, 255};
    std::vector<uchar> pixels(size_t(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = colour[i % 4];
    for (const SurfaceCase &c : cases) {
        const GfxDisplayPtr display = c.display();
        ASSERT_TRUE(display) << c.what;
        GfxDevicePtr device;
        ASSERT_TRUE(gfxSucceeded(GfxDevice::create(display, {}, nullptr, 0, &device))) << c.what;
        GfxTextureDesc desc;
        desc.width = side;
        desc.height = side;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
        const GfxSubresourceData data{pixels.data(), side * 4, 0};
        GfxTexturePtr frame;
        ASSERT_TRUE(gfxSucceeded(device->createTexture2D(desc, &data, &frame))) << c.what;

        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint);
        window.setSurfaceType(QSurface::RasterSurface);
        window.setGeometry(0, 0, side, side);
        window.show();
        QElapsedTimer shown;
        shown.start();
        while (!window.isExposed() && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(window.isExposed()) << c.what;

        int eglError = 0;
        QString reason;
        GfxSwapChainDesc chainDesc;
        chainDesc.window = quintptr(window.winId());
        GfxSwapChainPtr surface;
        ASSERT_TRUE(gfxSucceeded(device->createSwapChain(chainDesc, &surface, &eglError, &reason)) &&
                    surface)
            << c.what << ": " << qPrintable(reason);
        ASSERT_TRUE(surface->present(frame, 0, &eglError)) << c.what;
        int r = -1, g = -1, b = -1;
        ASSERT_TRUE(windowPixel(window.winId(), side / 2, side / 2, &r, &g, &b)) << c.what;
        EXPECT_LE(std::abs(r - colour[0]), 1) << c.what << ": red " << r;
        EXPECT_LE(std::abs(g - colour[1]), 1) << c.what << ": green " << g;
        EXPECT_LE(std::abs(b - colour[2]), 1) << c.what << ": blue " << b;
        surface.reset();
        frame.reset();
        device.reset();
    }
}

} // namespace
