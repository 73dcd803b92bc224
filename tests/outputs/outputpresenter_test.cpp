#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "outputs/outputpresenter.h"
#include "outputs/outputstate.h"
#include "outputs/presentloop.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "text/cuedisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// The outputs draw into X windows through the EGL display Qt uses, as the program does: the
// application is made with Qt's EGL integration and the GPU layer joins Qt's share group.
class QtEglEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setVersion(4, 5);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QSurfaceFormat::setDefaultFormat(format);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "test_outputs";
        static char *argv[] = {name, nullptr};
        // Kept to the end of the process: the GPU layer's display outlives every test and must
        // not see Qt's EGL display go first.
        m_app = new QApplication(argc, argv);
        QOpenGLContext *share = QOpenGLContext::globalShareContext();
        auto *egl = share ? share->nativeInterface<QNativeInterface::QEGLContext>() : nullptr;
        if (egl)
            GfxDisplay::adoptQtDisplay(egl->display(), egl->nativeContext());
    }
    void TearDown() override {}

private:
    QApplication *m_app = nullptr;
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new QtEglEnvironment);

bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

struct Rgba {
    int r, g, b, a;
};

// A producer of "prog" and a reader of "out|N" on devices of the test's own thread.
class Studio
{
public:
    Studio()
    {
        createDeviceOnChosenAdapter({}, nullptr, 0, &m_producer, nullptr, &m_producerContext);
        createDeviceOnChosenAdapter({}, nullptr, 0, &m_reader, nullptr, &m_readerContext);
    }
    ~Studio()
    {
        CompShare::instance().releaseConsumer(m_reader);
        CompShare::instance().removeIfProducer("prog", m_producer);
    }

    bool ok() const { return m_producer && m_reader; }

    // A routed source of w x h in one colour.
    void publishSolid(const QByteArray &slot, int w, int h, uchar r, uchar g, uchar b)
    {
        QByteArray pixels(w * h * 4, 0);
        for (int i = 0; i < w * h; ++i) {
            pixels[i * 4] = char(r);
            pixels[i * 4 + 1] = char(g);
            pixels[i * 4 + 2] = char(b);
            pixels[i * 4 + 3] = char(255);
        }
        m_producer->makeCurrent();
        GfxTexturePtr tex =
            CompShare::instance().beginWrite(slot, m_producer, m_producerContext, w, h);
        ASSERT_TRUE(tex);
        m_producerContext->updateSubresource(tex, 0, nullptr, pixels.constData(), w * 4);
        CompShare::instance().publish(slot, m_producer);
    }

    // Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
    void publishQuadrants(int w = 64, int h = 64)
    {
        QByteArray pixels(w * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uchar *p = reinterpret_cast<uchar *>(pixels.data()) + (y * w + x) * 4;
                const bool right = x >= w / 2, bottom = y >= h / 2;
                p[0] = (!bottom && !right) || (bottom && right) ? 255 : 0;
                p[1] = (!bottom && right) || (bottom && right) ? 255 : 0;
                p[2] = bottom ? 255 : 0;
                p[3] = 255;
            }
        m_producer->makeCurrent();
        GfxTexturePtr tex =
            CompShare::instance().beginWrite("prog", m_producer, m_producerContext, w, h);
        ASSERT_TRUE(tex);
        m_producerContext->updateSubresource(tex, 0, nullptr, pixels.constData(), w * 4);
        CompShare::instance().publish("prog", m_producer);
    }

    // The latest frame of a slot, rows from the top; empty when there is none.
    QByteArray read(const QByteArray &slot, int *w, int *h)
    {
        m_reader->makeCurrent();
        GfxTextureViewPtr view =
            CompShare::instance().openShared(slot, m_reader, m_readerContext, w, h);
        if (!view)
            return {};
        QByteArray bytes;
        m_readerContext->readSubresource(view->texture(), 0, &bytes);
        return bytes;
    }

    static Rgba pixel(const QByteArray &bytes, int w, int x, int y)
    {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + (y * w + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

private:
    GfxDevicePtr m_producer;
    GfxContext *m_producerContext = nullptr;
    GfxDevicePtr m_reader;
    GfxContext *m_readerContext = nullptr;
};

// Windows are placed beside the screen: no monitor is found there, so an output keeps the size
// the test asks for instead of covering a whole screen.
constexpr int offScreen = 6000;

QVariantMap plainConfig()
{
    return {{QStringLiteral("showFps"), false},
            {QStringLiteral("dispW"), 64},
            {QStringLiteral("dispH"), 64}};
}

QVariantMap slice(double sx, double sw, double ox, double ow)
{
    return {{QStringLiteral("sx"), sx}, {QStringLiteral("sy"), 0},  {QStringLiteral("sw"), sw},
            {QStringLiteral("sh"), 64}, {QStringLiteral("ox"), ox}, {QStringLiteral("oy"), 0},
            {QStringLiteral("ow"), ow}, {QStringLiteral("oh"), 64}};
}

// Waits until the slot has been published `frames` more times than now; with a studio, a new
// program frame is published on every look, so windowed outputs do not hold a still picture.
bool waitForFrames(const QByteArray &slot, int frames = 3, Studio *studio = nullptr)
{
    const quint64 start = CompShare::instance().publishCount(slot);
    return waitFor([&] {
        if (studio)
            studio->publishQuadrants();
        return CompShare::instance().publishCount(slot) >= start + frames;
    });
}

bool near(const Rgba &p, int r, int g, int b, int tolerance = 40)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

::testing::AssertionResult pixelIs(const QByteArray &bytes, int w, int x, int y, int r, int g,
                                   int b)
{
    const Rgba p = Studio::pixel(bytes, w, x, y);
    if (near(p, r, g, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << p.r << ", " << p.g << ", " << p.b
           << ", expected " << r << ", " << g << ", " << b;
}

TEST(OutputPresenter, TwoWindowsAndAHeadlessOutputShowTheProgramAndItsSlices)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    studio.publishQuadrants();
    OutputPresenter presenter;
    presenter.openOutput(0, QStringLiteral("no such monitor"), offScreen, 0, 64, 64);
    presenter.openOutput(1, QStringLiteral("no such monitor"), offScreen + 100, 0, 64, 64);
    presenter.openHeadless(2, 32, 32);
    for (int i = 0; i < 3; ++i)
        presenter.setOutputConfig(i, plainConfig());

    // Output 1: the source's right half on the left with its top-right corner pulled in by 16
    // pixels, the left half on the right, blended towards the right edge.
    QVariantMap cfg = plainConfig();
    QVariantMap right = slice(32, 32, 0, 32);
    right[QStringLiteral("wx1")] = -16;
    QVariantMap left = slice(0, 32, 32, 32);
    left[QStringLiteral("beOn")] = true;
    left[QStringLiteral("beR")] = 50;
    cfg[QStringLiteral("slices")] = QVariantList{right, left};
    presenter.setOutputConfig(1, cfg);

    for (const char *slot : {"out|0", "out|1", "out|2"})
        ASSERT_TRUE(waitForFrames(slot, 3, &studio)) << slot;

    int w = 0, h = 0;
    QByteArray out0 = studio.read("out|0", &w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    EXPECT_TRUE(pixelIs(out0, w, 16, 16, 255, 0, 0));
    EXPECT_TRUE(pixelIs(out0, w, 48, 16, 0, 255, 0));
    EXPECT_TRUE(pixelIs(out0, w, 16, 48, 0, 0, 255));
    EXPECT_TRUE(pixelIs(out0, w, 48, 48, 255, 255, 255));

    QByteArray out2 = studio.read("out|2", &w, &h);
    ASSERT_EQ(w, 32);
    EXPECT_TRUE(pixelIs(out2, w, 6, 6, 255, 0, 0));
    EXPECT_TRUE(pixelIs(out2, w, 26, 6, 0, 255, 0));
    EXPECT_TRUE(pixelIs(out2, w, 6, 26, 0, 0, 255));
    EXPECT_TRUE(pixelIs(out2, w, 26, 26, 255, 255, 255));

    QByteArray out1 = studio.read("out|1", &w, &h);
    ASSERT_EQ(w, 64);
    EXPECT_TRUE(pixelIs(out1, w, 6, 8, 0, 255, 0)); // right half of the source
    EXPECT_TRUE(pixelIs(out1, w, 8, 56, 255, 255, 255));
    EXPECT_TRUE(pixelIs(out1, w, 28, 2, 0, 0, 0));        // outside the pulled-in corner
    EXPECT_TRUE(pixelIs(out1, w, 28, 62, 255, 255, 255)); // the bottom edge stays wide
    EXPECT_TRUE(pixelIs(out1, w, 34, 8, 255, 0, 0));      // left half, no blend yet
    EXPECT_TRUE(pixelIs(out1, w, 40, 56, 0, 0, 255));
    const Rgba inner = Studio::pixel(out1, w, 40, 8);
    const Rgba edge = Studio::pixel(out1, w, 62, 8);
    EXPECT_LT(edge.r, inner.r - 60) << "the blend darkens towards the right edge";
    EXPECT_LT(edge.r, 120);

    // The preview slot carries the same picture.
    QByteArray pv = studio.read("out|1|pv", &w, &h);
    EXPECT_EQ(w, 64);
    presenter.closeAll();
    EXPECT_TRUE(waitFor([&] { return presenter.stoppingCount() == 0; }));
    EXPECT_EQ(CompShare::instance().publishCount("out|1"), 0u) << "slots go with the output";
}

TEST(OutputPresenter, OpenReopenAndCloseByIndex)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    studio.publishQuadrants();
    OutputPresenter presenter;
    presenter.openOutput(-1, QString(), 0, 0, 32, 32);
    presenter.openOutput(0, QString(), 0, 0, 0, 32);
    presenter.openHeadless(1, 32, -1);
    EXPECT_EQ(presenter.outputAt(0), nullptr);
    EXPECT_EQ(presenter.outputAt(1), nullptr);
    EXPECT_EQ(presenter.outputFps(5), -1);
    EXPECT_EQ(presenter.presentFps(5), 0);
    EXPECT_EQ(presenter.outputSize(5), (QVariantMap{{"w", 0}, {"h", 0}, {"open", false}}));

    presenter.openOutput(0, QStringLiteral("x"), offScreen, 0, 48, 32);
    OutputState *first = presenter.outputAt(0);
    ASSERT_NE(first, nullptr);
    presenter.openOutput(0, QStringLiteral("x"), offScreen, 0, 48, 32);
    EXPECT_EQ(presenter.outputAt(0), first) << "same monitor and rectangle: left untouched";
    EXPECT_EQ(presenter.outputSize(0), (QVariantMap{{"w", 48}, {"h", 32}, {"open", true}}));
    presenter.openHeadless(0, 16, 16);
    EXPECT_EQ(presenter.outputAt(0), first) << "a windowed output keeps its slot";
    presenter.closeHeadless(0);
    EXPECT_EQ(presenter.outputAt(0), first);
    presenter.openOutput(0, QStringLiteral("x"), offScreen, 0, 40, 32);
    EXPECT_NE(presenter.outputAt(0), nullptr);
    EXPECT_EQ(presenter.outputSize(0).value("w").toInt(), 40);

    presenter.openHeadless(1, 32, 16);
    OutputState *headless = presenter.outputAt(1);
    ASSERT_NE(headless, nullptr);
    const int gen = headless->configGen.load();
    presenter.openHeadless(1, 32, 16, true);
    EXPECT_EQ(presenter.outputAt(1), headless);
    EXPECT_EQ(headless->configGen.load(), gen + 1) << "only the preview flag changed";
    EXPECT_EQ(presenter.outputSize(1), (QVariantMap{{"w", 32}, {"h", 16}, {"open", false}}));
    presenter.openHeadless(1, 16, 16);
    EXPECT_EQ(presenter.outputSize(1).value("w").toInt(), 16) << "another size replaces it";

    presenter.closeOutput(0);
    EXPECT_EQ(presenter.outputAt(0), nullptr);
    presenter.closeOutput(1);
    EXPECT_EQ(presenter.outputAt(1), nullptr);
    EXPECT_TRUE(waitFor([&] { return presenter.stoppingCount() == 0; }));
    EXPECT_EQ(presenter.detachedCount(), 0);
}

TEST(OutputPresenter, SettingsAndCalibrationHandshake)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    studio.publishQuadrants();
    OutputPresenter presenter;
    presenter.setFps(0);
    EXPECT_EQ(presenter.fpsSetting().load(), 50);
    presenter.setFps(-3);
    EXPECT_EQ(presenter.fpsSetting().load(), 50);
    presenter.setPreviewFpsCap(-2);
    EXPECT_EQ(presenter.previewFpsCap(), 0);
    presenter.setPreviewFpsCap(10);
    EXPECT_EQ(presenter.previewFpsCap(), 10);

    presenter.openHeadless(0, 32, 32);
    presenter.setOutputConfig(0, plainConfig());
    presenter.calSetPattern(0, 3);
    ASSERT_TRUE(waitFor([&] {
        studio.publishQuadrants();
        return presenter.calFramesShown(0, 3) > 1;
    }));
    EXPECT_EQ(presenter.calFramesShown(0, 5), 0);
    presenter.calSetPattern(0, 1); // full white
    ASSERT_TRUE(waitFor([&] {
        studio.publishQuadrants();
        return presenter.calFramesShown(0, 1) > 1;
    }));
    int w = 0, h = 0;
    QByteArray white = studio.read("out|0", &w, &h);
    ASSERT_FALSE(white.isEmpty());
    EXPECT_TRUE(pixelIs(white, w, 3, 3, 255, 255, 255));
    presenter.calSetPattern(0, -1);
    ASSERT_TRUE(waitFor([&] {
        studio.publishQuadrants();
        return presenter.calFramesShown(0, 1) == 0;
    }));

    presenter.setOutputFrozen(0, true);
    EXPECT_TRUE(presenter.outputFrozen(0));
    QThread::msleep(30);
    const quint64 frozenAt = CompShare::instance().publishCount("out|0");
    studio.publishQuadrants();
    QThread::msleep(60);
    EXPECT_EQ(CompShare::instance().publishCount("out|0"), frozenAt) << "a frozen output holds";
    presenter.setOutputFrozen(0, false);
    EXPECT_TRUE(waitForFrames("out|0", 1));
}

TEST(OutputPresenter, AStuckPresentIsDetachedWhileTheInterfaceStaysResponsive)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    studio.publishQuadrants();
    OutputPresenter presenter;
    presenter.openHeadless(3, 32, 32);
    presenter.openOutput(4, QStringLiteral("x"), offScreen, 0, 32, 32);
    ASSERT_TRUE(waitForFrames("out|3", 1));
    ASSERT_TRUE(waitForFrames("out|4", 1, &studio));

    blockPresentForTest(3);
    ASSERT_TRUE(waitFor([] { return presentsBlockedForTest() == 1; }))
        << "the thread is inside its frame now";

    // Every call the interface makes per frame answers at once while a present thread hangs.
    qint64 worstNs = 0;
    auto timed = [&](const std::function<void()> &call) {
        QElapsedTimer t;
        t.start();
        call();
        worstNs = std::max(worstNs, t.nsecsElapsed());
    };
    for (int i = 0; i < 20; ++i) {
        timed([&] { presenter.outputFps(3); });
        timed([&] { presenter.presentFps(4); });
        timed([&] { presenter.outputSize(3); });
        timed([&] { presenter.setOutputConfig(3, plainConfig()); });
        timed([&] { presenter.setOutputConfig(4, plainConfig()); });
        timed([&] { presenter.calSetPattern(3, -1); });
        timed([&] { presenter.calFramesShown(4, 1); });
        timed([&] { presenter.setMasterVideo(0.5f); });
        timed([&] { presenter.setVsync(true); });
        timed([&] { presenter.setOutputFrozen(4, i % 2 == 0); });
        timed([&] { presenter.outputFrozen(3); });
        timed([&] { presenter.openOutput(4, QStringLiteral("x"), offScreen, 0, 32, 32); });
        QCoreApplication::processEvents();
    }
    presenter.setOutputFrozen(4, false);
    EXPECT_LT(worstNs, 2000000) << "worst interface call " << worstNs / 1000 << " us";

    // Closing it returns at once; the watchdog gives the thread 500 ms, then detaches it.
    QElapsedTimer t;
    t.start();
    timed([&] { presenter.closeOutput(3); });
    EXPECT_LT(worstNs, 2000000) << "closing a hung output took " << worstNs / 1000 << " us";
    EXPECT_EQ(presenter.outputAt(3), nullptr);
    ASSERT_TRUE(waitFor([&] { return presenter.detachedCount() == 1; }, 2000));
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_LT(t.elapsed(), 900);
    EXPECT_EQ(CompShare::instance().publishCount("out|3"), 0u)
        << "a detached output's slots are gone at once";

    // The index is free again at once, and the old thread's exit leaves the new slot alone.
    presenter.openHeadless(3, 16, 16);
    releasePresentBlockForTest();
    presenter.closeOutput(4);
    ASSERT_TRUE(
        waitFor([&] { return presenter.detachedCount() == 0 && presenter.stoppingCount() == 0; }));
    studio.publishQuadrants();
    EXPECT_TRUE(waitForFrames("out|3", 2));
    EXPECT_GT(CompShare::instance().publishCount("out|3"), 0u);
    presenter.closeAll();
}

TEST(OutputPresenter, DeviceLossAsksForAReopenOnlyForTheCurrentWindow)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    studio.publishQuadrants();
    OutputPresenter presenter;
    QList<int> reopen;
    QList<int> stalledMs;
    QObject::connect(&presenter, &OutputPresenter::outputNeedsReopen,
                     [&](int idx) { reopen.append(idx); });
    QObject::connect(&presenter, &OutputPresenter::outputPresentStalled,
                     [&](int, int ms) { stalledMs.append(ms); });
    presenter.openOutput(0, QStringLiteral("x"), offScreen, 0, 32, 32);
    presenter.openHeadless(1, 32, 32);
    ASSERT_TRUE(waitForFrames("out|0", 1, &studio));
    ASSERT_TRUE(waitForFrames("out|1", 1, &studio));

    presenter.outputAt(1)->loseDeviceForTest.store(true);
    presenter.outputAt(0)->loseDeviceForTest.store(true);
    ASSERT_TRUE(waitFor([&] { return reopen.count() >= 1; }));
    EXPECT_EQ(reopen.at(0), 0);
    ASSERT_TRUE(waitFor([&] { return !presenter.outputAt(1)->running.load(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reopen.count(), 1) << "a headless device loss asks for nothing";
    EXPECT_FALSE(presenter.outputSize(0).value("open").toBool());

    // The interface re-opens; a late report of the old record is then ignored.
    const quint64 old = presenter.outputAt(0)->serial;
    presenter.closeOutput(0);
    presenter.openOutput(0, QStringLiteral("x"), offScreen, 0, 32, 32);
    ASSERT_TRUE(waitForFrames("out|0", 2, &studio));
    presenter.onDeviceLostReport(0, old);
    presenter.onStallReport(0, 950, old);
    EXPECT_EQ(reopen.count(), 1);
    EXPECT_EQ(stalledMs.count(), 0);
    presenter.onStallReport(0, 950, presenter.outputAt(0)->serial);
    ASSERT_EQ(stalledMs.count(), 1);
    EXPECT_EQ(stalledMs.at(0), 950);
    presenter.closeAll();
}

TEST(OutputPresenter, AWindowHoldsAStillProgramAndShowsANewFrameAtOnce)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    OutputPresenter presenter;
    presenter.openOutput(0, QStringLiteral("x"), offScreen, 0, 32, 32);
    presenter.setOutputConfig(0, plainConfig());
    ASSERT_TRUE(waitForFrames("out|0", 3, &studio));

    // Unchanged: presented again about twice a second.
    const quint64 still = CompShare::instance().publishCount("out|0");
    QThread::msleep(1200);
    const quint64 held = CompShare::instance().publishCount("out|0") - still;
    EXPECT_GE(held, 1u);
    EXPECT_LE(held, 4u);

    // One new program frame is shown within one iteration.
    QElapsedTimer t;
    t.start();
    const quint64 before = CompShare::instance().publishCount("out|0");
    studio.publishQuadrants();
    ASSERT_TRUE(waitFor([&] { return CompShare::instance().publishCount("out|0") > before; }));
    EXPECT_LT(t.elapsed(), 150);

    // The frame-rate label ends the hold.
    QVariantMap cfg = plainConfig();
    cfg[QStringLiteral("showFps")] = true;
    presenter.setOutputConfig(0, cfg);
    QThread::msleep(100);
    const quint64 labelled = CompShare::instance().publishCount("out|0");
    QThread::msleep(300);
    EXPECT_GE(CompShare::instance().publishCount("out|0") - labelled, 6u);
    presenter.closeAll();
    EXPECT_TRUE(waitFor([&] { return presenter.stoppingCount() == 0; }));
}

TEST(OutputPresenter, RoutesFitTheOutputAndFollowTheVideoMaster)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    studio.publishQuadrants();
    OutputPresenter presenter;
    presenter.openHeadless(0, 32, 32);
    QVariantMap cfg = plainConfig();
    cfg[QStringLiteral("route")] = QStringLiteral("cam");
    cfg[QStringLiteral("fit")] = 1;
    presenter.setOutputConfig(0, cfg);
    auto frame = [&] {
        const quint64 before = CompShare::instance().publishCount("out|0");
        waitFor([&] {
            studio.publishSolid("route|cam", 64, 32, 255, 128, 0);
            return CompShare::instance().publishCount("out|0") >= before + 3;
        });
        int w = 0, h = 0;
        return studio.read("out|0", &w, &h);
    };
    // A 2:1 source on a square output, fitted to the width: bars above and below.
    QByteArray out = frame();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_TRUE(pixelIs(out, 32, 16, 2, 0, 0, 0));
    EXPECT_TRUE(pixelIs(out, 32, 16, 16, 255, 128, 0));
    EXPECT_TRUE(pixelIs(out, 32, 16, 29, 0, 0, 0));

    presenter.setMasterVideo(0.0f);
    out = frame();
    EXPECT_TRUE(pixelIs(out, 32, 16, 16, 0, 0, 0)) << "the master darkens routes";
    presenter.setMasterVideo(1.0f);

    // A slice routed to "black" stays black; the other shows the program.
    QVariantMap sliced = plainConfig();
    QVariantMap blackSlice = slice(0, 32, 0, 32);
    blackSlice[QStringLiteral("route")] = QStringLiteral("black");
    sliced[QStringLiteral("slices")] = QVariantList{blackSlice, slice(32, 32, 32, 32)};
    presenter.setOutputConfig(0, sliced);
    ASSERT_TRUE(waitForFrames("out|0", 3, &studio));
    int w = 0, h = 0;
    out = studio.read("out|0", &w, &h);
    EXPECT_TRUE(pixelIs(out, w, 8, 8, 0, 0, 0));
    EXPECT_TRUE(pixelIs(out, w, 24, 8, 0, 255, 0));
    presenter.closeAll();
    EXPECT_TRUE(waitFor([&] { return presenter.stoppingCount() == 0; }));
    CompShare::instance().remove("route|cam");
}

// Points of a drawn page whose 5 x 5 neighbourhood is one colour, one per colour that is not the
// page's background: there a frame must show exactly that colour whatever the sampling.
std::vector<QPoint> flatPoints(const QImage &img)
{
    const QColor background(0x08, 0x0c, 0x12);
    std::vector<QPoint> points;
    QList<QRgb> seen;
    for (int y = 2; y < img.height() - 2; y += 2)
        for (int x = 2; x < img.width() - 2; x += 2) {
            const QRgb c = img.pixel(x, y);
            if (c == background.rgb() || seen.contains(c))
                continue;
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy)
                for (int dx = -2; dx <= 2 && flat; ++dx)
                    flat = img.pixel(x + dx, y + dy) == c;
            if (flat) {
                seen.append(c);
                points.emplace_back(x, y);
            }
        }
    return points;
}

::testing::AssertionResult showsPage(const QByteArray &frame, int w, const QImage &page,
                                     double gain = 1.0)
{
    const std::vector<QPoint> points = flatPoints(page);
    if (points.size() < 3)
        return ::testing::AssertionFailure() << "the page has too few flat colours";
    for (const QPoint &pt : points) {
        const QColor want = page.pixelColor(pt);
        const Rgba got = Studio::pixel(frame, w, pt.x(), pt.y());
        const int r = int(std::lround(want.red() * gain)),
                  g = int(std::lround(want.green() * gain)),
                  b = int(std::lround(want.blue() * gain));
        if (!near(got, r, g, b, 6))
            return ::testing::AssertionFailure()
                   << "at (" << pt.x() << ", " << pt.y() << ") the frame has " << got.r << ", "
                   << got.g << ", " << got.b << ", the page " << r << ", " << g << ", " << b;
    }
    return ::testing::AssertionSuccess();
}

QVariantMap actionMap(const QString &clock, int rot)
{
    return {{QStringLiteral("clock"), clock},
            {QStringLiteral("tc"), "00:01:02"},
            {QStringLiteral("state"), "BLACKOUT"},
            {QStringLiteral("msg"), "Standby"},
            {QStringLiteral("nowNum"), "3"},
            {QStringLiteral("nowName"), "Overture"},
            {QStringLiteral("nowElapsed"), "00:01:00"},
            {QStringLiteral("nowRemain"), "00:02:00"},
            {QStringLiteral("nowFrac"), 0.5},
            {QStringLiteral("rot"), rot}};
}

TEST(OutputPresenter, ActionScreenShowsTheStatusPageAndMarksDataThatStopped)
{
    Studio studio;
    ASSERT_TRUE(studio.ok());
    studio.publishQuadrants();
    OutputPresenter presenter;
    presenter.openOutput(0, QStringLiteral("x"), offScreen, 0, 320, 180);
    presenter.openHeadless(1, 180, 320);
    auto configFor = [](const QVariantMap &action) {
        QVariantMap cfg = plainConfig();
        cfg[QStringLiteral("action")] = action;
        return cfg;
    };
    presenter.setOutputConfig(0, configFor(actionMap("21:00:00", 0)));
    presenter.setOutputConfig(1, configFor(actionMap("21:00:00", 90)));
    ASSERT_TRUE(waitForFrames("out|0", 2));
    ASSERT_TRUE(waitForFrames("out|1", 2));

    const QImage upright = drawCueDisplay(320, 180, parseCueDisplayState(actionMap("21:00:00", 0)));
    // The turned output is laid out 320 wide and turned a quarter to its 180 x 320.
    const QImage turned =
        rotatedImage(drawCueDisplay(320, 180, parseCueDisplayState(actionMap("21:00:00", 90))), 90);
    ASSERT_EQ(turned.size(), QSize(180, 320));
    int w = 0, h = 0;
    QByteArray out0 = studio.read("out|0", &w, &h);
    ASSERT_EQ(w, 320);
    EXPECT_TRUE(showsPage(out0, w, upright));
    EXPECT_TRUE(pixelIs(out0, w, 2, 12, 8, 12, 18)) << "fresh data: no overlay";
    QByteArray out1 = studio.read("out|1", &w, &h);
    ASSERT_EQ(w, 180);
    ASSERT_EQ(h, 320);
    EXPECT_TRUE(showsPage(out1, w, turned));

    // Nothing new for more than 5 s: the window dims the page and shows the frozen-data band
    // (24 pixels with a 2-pixel red stripe at its foot); the headless output never does.
    const auto redFillAt = [&](const QByteArray &f, int width, int x, int y) {
        return near(Studio::pixel(f, width, x, y), 0x4a, 0x14, 0x14, 6);
    };
    ASSERT_TRUE(waitFor(
        [&] {
            out0 = studio.read("out|0", &w, &h);
            return !out0.isEmpty() && redFillAt(out0, 320, 2, 12);
        },
        9000));
    EXPECT_TRUE(pixelIs(out0, 320, 2, 22, 0xe0, 0x52, 0x52)) << "the stripe";
    EXPECT_TRUE(showsPage(out0.mid(320 * 4 * 30), 320, upright.copy(0, 30, 320, 150), 0.4))
        << "the page below the band, at 40 %";
    out1 = studio.read("out|1", &w, &h);
    EXPECT_TRUE(showsPage(out1, 180, turned)) << "a headless output is never stale";

    // A fresh push clears it again at once.
    presenter.setOutputConfig(0, configFor(actionMap("21:00:06", 0)));
    ASSERT_TRUE(waitFor([&] {
        out0 = studio.read("out|0", &w, &h);
        return !out0.isEmpty() && !redFillAt(out0, 320, 2, 12);
    }));
    EXPECT_TRUE(showsPage(
        out0, 320, drawCueDisplay(320, 180, parseCueDisplayState(actionMap("21:00:06", 0)))));
    presenter.closeAll();
    EXPECT_TRUE(waitFor([&] { return presenter.stoppingCount() == 0; }));
}

TEST(OutputPresenter, PreviewSizesAndBudgets)
{
    struct Case {
        int w, h, pw, ph;
    } cases[] = {{3840, 2160, 2560, 1440}, {1920, 1080, 1920, 1080}, {100, 9000, 28, 2560}};
    for (const Case &c : cases) {
        int pw = 0, ph = 0;
        previewSizeFor(c.w, c.h, &pw, &ph);
        EXPECT_EQ(pw, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(ph, c.ph) << c.w << "x" << c.h;
    }
    EXPECT_EQ(previewBudgetMs(10, 50), 90);
    EXPECT_EQ(previewBudgetMs(0, 50), 0);
    EXPECT_EQ(previewBudgetMs(50, 50), 0);
    EXPECT_EQ(previewBudgetMs(60, 50), 0);
}

} // namespace
