#include "core/qmltypes.h"
#include "media/iframesource.h"
#include "outputs/calibrationqueries.h"
#include "outputs/calibrationrig.h"
#include "outputs/calibrationsolve.h"
#include "outputs/calibrator.h"
#include "outputs/calibscene.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

namespace
{

// The world a fake scan sees, shared by the rig, the camera and the test. The clock only moves
// when the scan waits, so timeouts of seconds pass at once.
struct FakeWorld {
    std::atomic<qint64> clockMs{1000};
    int projW = 128, projH = 96;
    bool open = true;
    bool presenter = true;
    bool cameraThere = true;
    std::atomic<int> pattern{-1};
    std::function<int(int code)> framesShown = [](int) { return 2; };
    std::function<void(int code)> onPattern;
    std::function<void()> onFrameInfo;
    // Blocks the scan in its first step until opened.
    bool gated = false;
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool gateOpen = false;

    std::mutex logMutex;
    std::vector<int> patterns;
    int acquires = 0, releases = 0;
    QString releasedHolder;

    void openGate()
    {
        {
            std::lock_guard lock(gateMutex);
            gateOpen = true;
        }
        gateCv.notify_all();
    }
    std::vector<int> patternLog()
    {
        std::lock_guard lock(logMutex);
        return patterns;
    }
};

// A camera looking at the output through a known homography: the output's projector-normalised
// frame lands on the camera quad below. Sees whatever pattern the rig shows at the moment.
class FakeCamera : public IFrameSource
{
public:
    FakeCamera(FakeWorld &world, int w, int h, int format)
        : m_world(world), m_w(w), m_h(h), m_format(format)
    {
        const double sx[4] = {0, 1, 1, 0}, sy[4] = {0, 0, 1, 1};
        const double cx[4] = {0.2, 0.85, 0.8, 0.15}, cy[4] = {0.15, 0.2, 0.85, 0.8};
        homographyFrom4(sx, sy, cx, cy, toCamera);
        invertHomography(toCamera, toProjector);
    }

    bool latestFrameInfo(int &w, int &h, int &seq) override
    {
        if (m_world.onFrameInfo)
            m_world.onFrameInfo();
        if (noFrames)
            return false;
        w = m_w;
        h = m_h;
        seq = int(m_world.clockMs.load() / 4); // a new frame every 4 ms
        return true;
    }
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override
    {
        if (w != m_w || h != m_h)
            return;
        const int code = m_world.pattern.load();
        auto *out = static_cast<uint8_t *>(dst);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int v = dark ? 12 : valueAt((x + 0.5) / w, (y + 0.5) / h, code);
                if (m_format == Uyvy) {
                    uint8_t *pair = out + size_t(y) * dstPitch + size_t(x / 2) * 4;
                    pair[0] = pair[2] = 128;
                    pair[x % 2 ? 3 : 1] = uint8_t(16 + v * 219 / 255);
                } else {
                    uint8_t *p = out + size_t(y) * dstPitch + size_t(x) * 4;
                    p[0] = p[1] = p[2] = uint8_t(v);
                    p[3] = 255;
                }
            }
        }
    }
    int pixelFormat() override { return m_format; }
    int frameCounter() override { return int(m_world.clockMs.load() / 4); }
    bool isOffline() override { return false; }
    bool isEnabled() override { return enabled; }
    int setExposureLock(int command) override
    {
        exposureCommands.push_back(command);
        return exposureSupported ? 1 : 0;
    }

    int valueAt(double cx, double cy, int code) const
    {
        double u, v;
        applyHomography(toProjector, cx, cy, u, v);
        if (u < 0 || u >= 1 || v < 0 || v >= 1)
            return 15;
        const int ix = int(u * m_world.projW), iy = int(v * m_world.projH);
        int lit = 0;
        if (code == 1)
            lit = 1;
        else if (code >= 100 && code < 500) {
            const int bit = code % 100;
            const bool alongX = code < 200 || (code >= 300 && code < 400);
            lit = grayBit(alongX ? ix : iy, bit) ^ int(code >= 300);
        } else if (code < 0)
            return 128;
        return lit ? 225 : 25;
    }

    Homography toCamera, toProjector;
    bool noFrames = false;
    bool enabled = true;
    bool exposureSupported = true;
    bool dark = false;
    std::vector<int> exposureCommands;

private:
    FakeWorld &m_world;
    int m_w, m_h, m_format;
};

class FakeRig : public CalibrationRig
{
public:
    FakeRig(FakeWorld &world, FakeCamera &camera) : m_world(world), m_camera(camera) {}

    bool presenterReady() override
    {
        if (m_world.gated) {
            std::unique_lock lock(m_world.gateMutex);
            m_world.gateCv.wait(lock, [this] { return m_world.gateOpen; });
        }
        return m_world.presenter;
    }
    bool outputSize(int, int &w, int &h, bool &open) override
    {
        w = m_world.projW;
        h = m_world.projH;
        open = m_world.open;
        return m_world.presenter;
    }
    void setPattern(int, int code) override
    {
        m_world.pattern = code;
        {
            std::lock_guard lock(m_world.logMutex);
            m_world.patterns.push_back(code);
        }
        if (m_world.onPattern)
            m_world.onPattern(code);
    }
    int framesShown(int, int code) override
    {
        return m_world.pattern.load() == code ? m_world.framesShown(code) : 0;
    }
    IFrameSource *acquireCamera(const QString &, const QString &) override
    {
        ++m_world.acquires;
        return m_world.cameraThere ? &m_camera : nullptr;
    }
    void releaseCamera(IFrameSource *, const QString &holder) override
    {
        ++m_world.releases;
        m_world.releasedHolder = holder;
    }
    qint64 nowMs() override { return m_world.clockMs.load(); }
    void sleepMs(int ms) override { m_world.clockMs += ms; }

private:
    FakeWorld &m_world;
    FakeCamera &m_camera;
};

struct Outcome {
    bool ok = false;
    QString err;
};

struct ScanBench {
    FakeWorld world;
    std::unique_ptr<FakeCamera> camera;
    std::unique_ptr<Calibrator> cal;
    explicit ScanBench(int camW = 192, int camH = 144, int format = Rgba8)
    {
        camera = std::make_unique<FakeCamera>(world, camW, camH, format);
        cal = std::make_unique<Calibrator>(std::make_unique<FakeRig>(world, *camera));
    }
};

// Runs the event loop until the calibrator reports the end of its scan (at most timeoutMs).
struct ScanEnd {
    bool reported = false;
    bool ok = false;
    QString err;
    int count = 0;
};

bool waitForFinish(Calibrator &cal, ScanEnd &end, int timeoutMs)
{
    if (end.reported)
        return true;
    QEventLoop loop;
    const QMetaObject::Connection c =
        QObject::connect(&cal, &Calibrator::finished, &loop, [&loop] { loop.quit(); });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return end.reported;
}

void recordFinish(Calibrator &cal, ScanEnd &end)
{
    QObject::connect(&cal, &Calibrator::finished, &cal, [&end](bool ok, const QString &err) {
        end.reported = true;
        end.ok = ok;
        end.err = err;
        ++end.count;
    });
}

Outcome runScan(Calibrator &cal, int holdMs = 200)
{
    ScanEnd end;
    recordFinish(cal, end);
    cal.start(0, QStringLiteral("capture://cam"), holdMs, 0, 0, 1, 1);
    if (!waitForFinish(cal, end, 20000))
        return {false, QStringLiteral("(no finished signal)")};
    QObject::disconnect(&cal, &Calibrator::finished, &cal, nullptr);
    return {end.ok, end.err};
}
} // namespace

TEST(Calibrator, BitsAndSaturation)
{
    const std::pair<int, int> bits[] = {{0, 1},     {1, 1},        {2, 1},          {3, 2},
                                        {128, 7},   {129, 8},      {720, 10},       {1080, 11},
                                        {1920, 11}, {1 << 30, 30}, {0x7fffffff, 30}};
    for (const auto &[v, want] : bits)
        EXPECT_EQ(bitsFor(v), want) << v;

    // 60 lit cells plus a screen bright in both references.
    const struct {
        uint16_t lit;
        int litCells;
        double rx, ry, rw, rh;
        bool bright;
    } cases[] = {
        {495, 60, 0, 0, 0, 0, true},     {489, 60, 0, 0, 0, 0, false},
        {495, 49, 0, 0, 0, 0, false},    {495, 60, 0.9, 0.9, 0.1, 0.1, false},
        {495, 60, 0, 0, 0.5, 0.5, true},
    };
    for (const auto &c : cases) {
        std::vector<uint16_t> white(100 * 10, 60), black(100 * 10, 60);
        for (int i = 0; i < 200; ++i)
            white[size_t(500 + i)] = black[size_t(500 + i)] = 510; // the self-lit screen
        for (int i = 0; i < c.litCells; ++i)
            white[size_t(i)] = c.lit;
        EXPECT_EQ(tooBright(white, black, 100, 10, c.rx, c.ry, c.rw, c.rh), c.bright)
            << c.lit << " x " << c.litCells << " region " << c.rw;
    }
    EXPECT_FALSE(tooBright({1, 2}, {1, 2}, 100, 10, 0, 0, 0, 0)) << "wrong sizes";
}

TEST(Calibrator, FailuresEndTheScanWithTheOperatorsText)
{
    struct Case {
        const char *name;
        std::function<void(ScanBench &)> arrange;
        QString err;
        bool cameraTaken;
    };
    const Case cases[] = {
        {"no presenter", [](ScanBench &s) { s.world.presenter = false; },
         QStringLiteral("Presenter not ready"), false},
        {"headless output", [](ScanBench &s) { s.world.open = false; },
         QStringLiteral("Output is not open"), false},
        {"no size", [](ScanBench &s) { s.world.projW = 0; }, QStringLiteral("Output is not open"),
         false},
        {"no camera", [](ScanBench &s) { s.world.cameraThere = false; },
         QStringLiteral("Camera open failed"), false},
        {"switched off", [](ScanBench &s) { s.camera->enabled = false; },
         QStringLiteral("This camera input is switched off in SETUP > Control input > LIVE INPUTS "
                        "- switch it on and scan again"),
         true},
        {"no frames", [](ScanBench &s) { s.camera->noFrames = true; },
         QStringLiteral("No frames from camera"), true},
        {"aborted before the first frame",
         [](ScanBench &s) {
             s.camera->noFrames = true;
             s.world.onFrameInfo = [cal = s.cal.get()] { cal->abort(); };
         },
         QStringLiteral("Aborted"), true},
        {"white never shown",
         [](ScanBench &s) { s.world.framesShown = [](int code) { return code == 1 ? 1 : 2; }; },
         QStringLiteral("Capture failed (white)"), true},
        {"black never shown, exposure lock",
         [](ScanBench &s) { s.world.framesShown = [](int code) { return code == 0 ? 0 : 2; }; },
         QStringLiteral("Capture failed (exposure)"), true},
        {"black never shown, no exposure lock",
         [](ScanBench &s) {
             s.camera->exposureSupported = false;
             s.world.framesShown = [](int code) { return code == 0 ? 0 : 2; };
         },
         QStringLiteral("Capture failed (black)"), true},
        {"abort during X",
         [](ScanBench &s) {
             s.world.onPattern = [cal = s.cal.get()](int code) {
                 if (code >= 100 && code < 200)
                     cal->abort();
             };
         },
         QStringLiteral("Capture failed (X bits)"), true},
        {"abort during Y",
         [](ScanBench &s) {
             s.world.onPattern = [cal = s.cal.get()](int code) {
                 if (code >= 200 && code < 300)
                     cal->abort();
             };
         },
         QStringLiteral("Capture failed (Y bits)"), true},
        {"abort after the captures",
         [](ScanBench &s) {
             s.world.onPattern = [cal = s.cal.get()](int code) {
                 if (code == -1)
                     cal->abort();
             };
         },
         QStringLiteral("Scan aborted"), true},
        {"projection out of view", [](ScanBench &s) { s.camera->dark = true; },
         QStringLiteral("Projector not visible to camera (low contrast)"), true},
    };
    for (const Case &c : cases) {
        ScanBench s;
        c.arrange(s);
        const qint64 began = s.world.clockMs.load();
        const Outcome out = runScan(*s.cal);
        EXPECT_FALSE(out.ok) << c.name;
        EXPECT_EQ(out.err, c.err) << c.name;
        EXPECT_EQ(s.cal->status(), c.err) << c.name;
        EXPECT_FALSE(s.cal->running()) << c.name;
        EXPECT_EQ(s.cal->quality().value(QStringLiteral("reason")).toString(),
                  QStringLiteral("No scan result"))
            << c.name;
        EXPECT_TRUE(s.cal->meshResult(9, 6).isEmpty()) << c.name;
        const std::vector<int> log = s.world.patternLog();
        ASSERT_FALSE(log.empty()) << c.name;
        EXPECT_EQ(log.back(), -1) << c.name << ": the output shows its content again";
        EXPECT_EQ(s.world.releases, c.cameraTaken ? 1 : 0) << c.name;
        if (c.cameraTaken) {
            EXPECT_EQ(s.world.releasedHolder, QStringLiteral("cal|capture://cam")) << c.name;
            ASSERT_FALSE(s.camera->exposureCommands.empty()) << c.name;
            EXPECT_EQ(s.camera->exposureCommands.back(), 0) << c.name << ": exposure restored";
        }
        if (c.err == QStringLiteral("No frames from camera")) {
            EXPECT_GT(s.world.clockMs.load() - began, 6000);
        }
    }
}

TEST(Calibrator, CameraGridLimits)
{
    for (int h : {31, 32}) {
        ScanBench s(640, h);
        const Outcome out = runScan(*s.cal);
        EXPECT_EQ(out.err == QStringLiteral("Camera frame too small"), h == 31) << h;
    }
}

TEST(Calibrator, AScanOfAFlatWallAnswersEveryQuery)
{
    for (int format : {int(Rgba8), int(Uyvy)}) {
        ScanBench s(192, 144, format);
        const Outcome out = runScan(*s.cal);
        ASSERT_TRUE(out.ok) << out.err.toStdString();
        EXPECT_EQ(s.cal->status(), QStringLiteral("Done"));
        const QVariantMap q = s.cal->quality();
        EXPECT_TRUE(q.value(QStringLiteral("ok")).toBool())
            << q.value(QStringLiteral("reason")).toString().toStdString();
        // Valid cells over the whole frame (the region is 0, 0, 1, 1): about the quad's area.
        EXPECT_NEAR(s.cal->coverage(), 0.42, 0.04);

        // Stages: white, black, 5 X and 5 Y pairs, decoding.
        EXPECT_EQ(s.cal->stages(), 2 * 7 + 2 * 7 - 6);
        EXPECT_EQ(s.cal->stage(), s.cal->stages());
        const std::vector<int> log = s.world.patternLog();
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(std::vector<int>(log.begin(), log.begin() + 3), (std::vector<int>{1, 0, 1}))
            << "white, then black and white again for the exposure lock";
        ASSERT_GE(s.camera->exposureCommands.size(), 2u);
        EXPECT_EQ(s.camera->exposureCommands.front(), 1);
        EXPECT_EQ(s.camera->exposureCommands.back(), 0);

        const QVariantList quad = s.cal->footprintQuad();
        ASSERT_EQ(quad.size(), 8);
        const double corners[4][2] = {{1, 1}, {126, 1}, {126, 94}, {1, 94}};
        for (int c = 0; c < 4; ++c) {
            double tx, ty;
            applyHomography(s.camera->toCamera, corners[c][0] / 128, corners[c][1] / 96, tx, ty);
            EXPECT_NEAR(quad[2 * c].toDouble(), tx, 0.01) << c;
            EXPECT_NEAR(quad[2 * c + 1].toDouble(), ty, 0.01) << c;
        }
        const QVariantList mesh = s.cal->meshResult(9, 6);
        ASSERT_EQ(mesh.size(), 108);
        for (const QVariant &v : mesh) {
            EXPECT_GE(v.toDouble(), 0.0);
            EXPECT_LE(v.toDouble(), 1.0);
        }
        EXPECT_TRUE(s.cal->meshResult(1, 6).isEmpty());

        const QVariantList planes = s.cal->planes();
        ASSERT_EQ(planes.size(), 1);
        const QVariantMap p0 = planes[0].toMap();
        EXPECT_EQ(p0.value(QStringLiteral("index")).toInt(), 0);
        EXPECT_TRUE(p0.value(QStringLiteral("centre")).toBool());
        EXPECT_GT(p0.value(QStringLiteral("points")).toInt(), 100);
        EXPECT_GE(p0.value(QStringLiteral("hull")).toList().size(), 6);

        EXPECT_TRUE(s.cal->planeRect(1, 1.0).isEmpty());
        EXPECT_TRUE(s.cal->planeRect(0, 0).isEmpty());
        const QVariantList pin = s.cal->planeRect(0, 16.0 / 9);
        ASSERT_EQ(pin.size(), 8);
        EXPECT_TRUE(s.cal->camToProjector(0, QVariantList{1, 2, 3, 4, 5, 6}).isEmpty());
        EXPECT_TRUE(s.cal->camToProjector(3, pin).isEmpty());
        const QVariantList projected = s.cal->camToProjector(0, quad);
        ASSERT_EQ(projected.size(), 8);
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(projected[2 * c].toDouble(), corners[c][0] / 128, 0.01);
            EXPECT_NEAR(projected[2 * c + 1].toDouble(), corners[c][1] / 96, 0.01);
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shots/scan/photo.png"));
        ASSERT_TRUE(s.cal->saveScanImage(path));
        const QImage photo(path);
        EXPECT_EQ(photo.size(), QSize(64, 64));
        EXPECT_GT(qGray(photo.pixel(32, 32)), 150)
            << "the white reference as the projector sees it";
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("shots/scan"))).entryList(QDir::Files).size(), 1)
            << "no temporary file left beside it";
    }
}

TEST(Calibrator, ScanImageSizeFollowsTheOutput)
{
    const std::pair<QSize, QSize> cases[] = {{{1920, 1080}, {960, 540}}, {{100, 100}, {64, 64}}};
    for (const auto &[output, image] : cases) {
        CalibrationResult r;
        r.gridW = 4;
        r.gridH = 4;
        r.projW = output.width();
        r.projH = output.height();
        r.scanImage.assign(4 * 4 * 3, 200);
        r.invW = 2;
        r.invH = 2;
        r.invX.assign(4, 1);
        r.invY.assign(4, 1);
        EXPECT_EQ(scanImageInProjectorFrame(r).size(), image);
    }
    EXPECT_TRUE(scanImageInProjectorFrame(CalibrationResult()).isNull());
}

TEST(Calibrator, StagesAndStatusesOfAFullHdOutput)
{
    ScanBench s;
    s.world.projW = 1920;
    s.world.projH = 1080;
    std::vector<std::pair<int, QString>> seen;
    s.world.onPattern = [&](int code) {
        if (code >= 100 && code < 300)
            seen.emplace_back(s.cal->stage(), s.cal->status());
    };
    runScan(*s.cal);
    EXPECT_EQ(s.cal->stages(), 38);
    ASSERT_EQ(seen.size(), 18u);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(seen[size_t(k)].first, 2 * k + 2);
        EXPECT_EQ(seen[size_t(k)].second, QStringLiteral("Scan X %1/9").arg(k + 1));
        EXPECT_EQ(seen[size_t(9 + k)].first, 18 + 2 * k + 2);
        EXPECT_EQ(seen[size_t(9 + k)].second, QStringLiteral("Scan Y %1/9").arg(k + 1));
    }
}

TEST(Calibrator, WithoutExposureControlTheCameraKeepsItsOwn)
{
    ScanBench s;
    s.camera->exposureSupported = false;
    ASSERT_TRUE(runScan(*s.cal).ok);
    const std::vector<int> log = s.world.patternLog();
    EXPECT_EQ(std::vector<int>(log.begin(), log.begin() + 2), (std::vector<int>{1, 0}))
        << "no black capture before the white reference";
    EXPECT_EQ(s.camera->exposureCommands, (std::vector<int>{1, 0}));
}

// The scan thread is held in its first step, so any wait on it would show. Each call's best of
// three rounds is taken: a loaded machine may pause the test thread, a wait would show every time.
TEST(Calibrator, StartAndAbortNeverWaitAndASecondStartIsIgnored)
{
    ScanBench s;
    s.world.gated = true;
    int changed = 0;
    QObject::connect(s.cal.get(), &Calibrator::stateChanged, s.cal.get(),
                     [&changed] { ++changed; });
    qint64 bestStartNs = std::numeric_limits<qint64>::max();
    qint64 bestAbortNs = bestStartNs;
    for (int round = 0; round < 3; ++round) {
        {
            std::lock_guard lock(s.world.gateMutex);
            s.world.gateOpen = false;
        }
        ScanEnd end;
        recordFinish(*s.cal, end);
        changed = 0;
        QElapsedTimer t;
        t.start();
        s.cal->start(0, QStringLiteral("capture://cam"), 200, 0, 0, 1, 1);
        bestStartNs = std::min(bestStartNs, t.nsecsElapsed());
        EXPECT_TRUE(s.cal->running());
        EXPECT_EQ(s.cal->status(), QStringLiteral("Starting\u2026"));
        QCoreApplication::processEvents();
        EXPECT_EQ(changed, 1);
        s.cal->start(1, QStringLiteral("capture://other"), 200, 0, 0, 1, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(changed, 1) << "a start while scanning does nothing";
        t.restart();
        s.cal->abort();
        bestAbortNs = std::min(bestAbortNs, t.nsecsElapsed());
        s.world.openGate();
        ASSERT_TRUE(waitForFinish(*s.cal, end, 20000));
        EXPECT_FALSE(end.ok);
        QCoreApplication::processEvents();
        EXPECT_EQ(end.count, 1);
        QObject::disconnect(s.cal.get(), &Calibrator::finished, s.cal.get(), nullptr);
    }
    EXPECT_LT(bestStartNs, 5'000'000);
    EXPECT_LT(bestAbortNs, 5'000'000);
}

TEST(Calibrator, QueriesWithoutAResult)
{
    ScanBench s;
    EXPECT_FALSE(s.cal->running());
    EXPECT_EQ(s.cal->stage(), 0);
    EXPECT_EQ(s.cal->stages(), 0);
    EXPECT_EQ(s.cal->status(), QString());
    const QVariantMap q = s.cal->quality();
    EXPECT_EQ(q, (QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("warn"), false},
                              {QStringLiteral("reason"), QStringLiteral("No scan result")}}));
    EXPECT_TRUE(s.cal->footprintQuad().isEmpty());
    EXPECT_TRUE(s.cal->planes().isEmpty());
    EXPECT_TRUE(s.cal->planeRect(0, 1).isEmpty());
    EXPECT_TRUE(s.cal->camToProjector(0, QVariantList{0, 0, 1, 0, 1, 1, 0, 1}).isEmpty());
    EXPECT_EQ(s.cal->coverage(), 0.0);
    QTemporaryDir dir;
    EXPECT_FALSE(s.cal->saveScanImage(dir.filePath(QStringLiteral("a.png"))));
}

// The wizard reaches the service by name: a renamed member would fail silently there.
TEST(Calibrator, JoinsTheModuleAsASingletonWithItsMembers)
{
    EXPECT_TRUE(zmQmlTypeNames().contains("Calibrator"));
    const QMetaObject &mo = Calibrator::staticMetaObject;
    EXPECT_STREQ(mo.classInfo(mo.indexOfClassInfo("QML.Singleton")).value(), "true");
    for (const char *method :
         {"start(int,QString,int,double,double,double,double)", "abort()", "meshResult(int,int)",
          "footprintQuad()", "coverage()", "quality()", "planes()", "planeRect(int,double)",
          "camToProjector(int,QVariantList)", "saveScanImage(QString)", "stateChanged()",
          "finished(bool,QString)"})
        EXPECT_GE(mo.indexOfMethod(method), 0) << method;
    for (const char *name : {"running", "stage", "stages", "status"}) {
        const QMetaProperty p = mo.property(mo.indexOfProperty(name));
        ASSERT_TRUE(p.isValid()) << name;
        EXPECT_FALSE(p.isWritable()) << name;
        EXPECT_EQ(QByteArray(p.notifySignal().name()), QByteArray("stateChanged")) << name;
    }
}
