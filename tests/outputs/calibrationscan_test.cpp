#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "media/fakelivedevice.h"
#include "media/iframesource.h"
#include "media/liveinputs.h"
#include "outputs/calibrationsolve.h"
#include "outputs/calibrator.h"
#include "outputs/outputpresenter.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kOutW = 128;
constexpr int kOutH = 96;
constexpr int kCamW = 320;
constexpr int kCamH = 240;
const QString kCamUrl = QStringLiteral("capture://calibration-camera");

// The program and a camera pointed at output 0: the camera reads "out|0", warps it through a
// known homography (output frame -> camera image), blurs it, adds noise and delivers it as a
// live device would. Driven by a timer of the GUI thread.
class SyntheticRoom
{
public:
    SyntheticRoom()
    {
        createDeviceOnChosenAdapter({}, nullptr, 0, &m_device, nullptr, &m_context);
        const double sx[4] = {0, 1, 1, 0}, sy[4] = {0, 0, 1, 1};
        const double cx[4] = {0.22, 0.83, 0.79, 0.17}, cy[4] = {0.16, 0.21, 0.86, 0.79};
        homographyFrom4(sx, sy, cx, cy, toCamera);
        invertHomography(toCamera, m_toOutput);
        m_feed = std::make_shared<FakeLiveDevice::Feed>();
        setLiveDeviceOpener(
            [feed = m_feed](const QString &kind,
                            const QString &identity) -> std::unique_ptr<LiveDevice> {
                if (kind + QStringLiteral("://") + identity != kCamUrl)
                    return nullptr;
                return std::make_unique<FakeLiveDevice>(feed);
            });
        // Switched on in SETUP, as an operator's camera would be.
        applyPinnedInputs({kCamUrl});
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(8);
    }
    ~SyntheticRoom()
    {
        m_timer.stop();
        applyPinnedInputs({});
        setLiveDeviceOpener({});
        CompShare::instance().releaseConsumer(m_device);
        CompShare::instance().removeIfProducer("prog", m_device);
    }

    bool ok() const { return m_device != nullptr; }

    // The program: red on the left half, blue on the right.
    void publishProgram()
    {
        QByteArray pixels(kOutW * kOutH * 4, 0);
        for (int i = 0; i < kOutW * kOutH; ++i) {
            const bool left = i % kOutW < kOutW / 2;
            pixels[i * 4] = char(left ? 255 : 0);
            pixels[i * 4 + 2] = char(left ? 0 : 255);
            pixels[i * 4 + 3] = char(255);
        }
        m_device->makeCurrent();
        GfxTexturePtr tex =
            CompShare::instance().beginWrite("prog", m_device, m_context, kOutW, kOutH);
        if (!tex)
            return;
        m_context->updateSubresource(tex, 0, nullptr, pixels.constData(), kOutW * 4);
        CompShare::instance().publish("prog", m_device);
    }

    // The latest "out|0", rows from the top; empty when there is none.
    QByteArray readOutput(int *w, int *h)
    {
        m_device->makeCurrent();
        GfxTextureViewPtr view =
            CompShare::instance().openShared("out|0", m_device, m_context, w, h);
        if (!view)
            return {};
        QByteArray bytes;
        m_context->readSubresource(view->texture(), 0, &bytes);
        return bytes;
    }

    std::function<void()> onTick;
    Homography toCamera;

private:
    void tick()
    {
        publishProgram();
        const quint64 pubs = CompShare::instance().publishCount("out|0");
        if (pubs != m_seenPubs) {
            int w = 0, h = 0;
            const QByteArray out = readOutput(&w, &h);
            if (!out.isEmpty() && w > 0 && h > 0) {
                m_seenPubs = pubs;
                m_frame = shoot(out, w, h);
            }
        }
        if (m_frame.width > 0) {
            std::lock_guard lock(m_feed->mutex);
            if (m_feed->frames.size() < 2) {
                m_feed->frames.push_back(m_frame);
                m_feed->arrived.notify_all();
            }
        }
        if (onTick)
            onTick();
    }

    LiveFrame shoot(const QByteArray &out, int w, int h)
    {
        const auto *src = reinterpret_cast<const uint8_t *>(out.constData());
        std::vector<float> seen(size_t(kCamW) * kCamH);
        for (int y = 0; y < kCamH; ++y) {
            for (int x = 0; x < kCamW; ++x) {
                double u, v;
                applyHomography(m_toOutput, (x + 0.5) / kCamW, (y + 0.5) / kCamH, u, v);
                float luma = 8; // the dark room
                if (u >= 0 && u < 1 && v >= 0 && v < 1) {
                    const uint8_t *p = src + (size_t(int(v * h)) * w + size_t(int(u * w))) * 4;
                    // The surface reflects 80 % and the camera exposes for it: no saturation.
                    luma = 20 + 0.8f * (0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]);
                }
                seen[size_t(y) * kCamW + x] = luma;
            }
        }
        LiveFrame f;
        f.width = kCamW;
        f.height = kCamH;
        f.format = Rgba8;
        f.rowBytes = kCamW * 4;
        f.pixels.resize(kCamW * kCamH * 4);
        auto *dst = reinterpret_cast<uint8_t *>(f.pixels.data());
        for (int y = 0; y < kCamH; ++y) {
            for (int x = 0; x < kCamW; ++x) {
                // A slightly soft lens (3 x 3 box) and sensor noise of +-3.
                float sum = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= kCamW || yy >= kCamH)
                            continue;
                        sum += seen[size_t(yy) * kCamW + xx];
                        ++n;
                    }
                m_noise = 1664525u * m_noise + 1013904223u;
                const int v =
                    std::clamp(int(std::lround(sum / n)) + int((m_noise >> 16) % 7) - 3, 0, 255);
                uint8_t *p = dst + (size_t(y) * kCamW + x) * 4;
                p[0] = p[1] = p[2] = uint8_t(v);
                p[3] = 255;
            }
        }
        return f;
    }

    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
    Homography m_toOutput;
    std::shared_ptr<FakeLiveDevice::Feed> m_feed;
    QTimer m_timer;
    quint64 m_seenPubs = 0;
    LiveFrame m_frame;
    uint32_t m_noise = 99;
};

constexpr int offScreen = 6000;

void openOutput(OutputPresenter &presenter)
{
    presenter.openOutput(0, QStringLiteral("no such monitor"), offScreen, 0, kOutW, kOutH);
    presenter.setOutputConfig(0, {{QStringLiteral("showFps"), false},
                                  {QStringLiteral("dispW"), kOutW},
                                  {QStringLiteral("dispH"), kOutH}});
}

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
} // namespace

TEST(CalibrationScan, ACameraScanFindsTheKnownHomography)
{
    SyntheticRoom room;
    ASSERT_TRUE(room.ok());
    OutputPresenter presenter;
    openOutput(presenter);
    Calibrator cal;
    ScanEnd end;
    recordFinish(cal, end);
    cal.start(0, kCamUrl, 200, 0, 0, 1, 1);
    ASSERT_TRUE(waitForFinish(cal, end, 60000));
    ASSERT_TRUE(end.ok) << end.err.toStdString();
    EXPECT_EQ(cal.status(), QStringLiteral("Done"));
    const QVariantMap q = cal.quality();
    EXPECT_TRUE(q.value(QStringLiteral("ok")).toBool())
        << q.value(QStringLiteral("reason")).toString().toStdString();

    const QVariantList quad = cal.footprintQuad();
    ASSERT_EQ(quad.size(), 8);
    const double corners[4][2] = {{1, 1}, {kOutW - 2, 1}, {kOutW - 2, kOutH - 2}, {1, kOutH - 2}};
    double cornerErr = 0;
    for (int c = 0; c < 4; ++c) {
        double tx, ty;
        applyHomography(room.toCamera, corners[c][0] / kOutW, corners[c][1] / kOutH, tx, ty);
        cornerErr = std::max({cornerErr, std::abs(quad[2 * c].toDouble() - tx),
                              std::abs(quad[2 * c + 1].toDouble() - ty)});
        EXPECT_NEAR(quad[2 * c].toDouble(), tx, 0.01) << "corner " << c;
        EXPECT_NEAR(quad[2 * c + 1].toDouble(), ty, 0.01) << "corner " << c;
    }

    const QVariantList mesh = cal.meshResult(9, 6);
    ASSERT_EQ(mesh.size(), 108);
    Homography toOutput;
    ASSERT_TRUE(invertHomography(room.toCamera, toOutput));
    const auto rect = cal.withResult([](const CalibrationResult *r) {
        return std::array<double, 4>{r->rectX, r->rectY, r->rectW, r->rectH};
    });
    double worst = 0;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 9; ++j) {
            double u, v;
            applyHomography(toOutput, rect[0] + j / 8.0 * rect[2], rect[1] + i / 5.0 * rect[3], u,
                            v);
            const int k = 2 * (i * 9 + j);
            worst = std::max({worst, std::abs(mesh[k].toDouble() - u) * kOutW,
                              std::abs(mesh[k + 1].toDouble() - v) * kOutH});
        }
    }
    EXPECT_LE(worst, 4.0) << "mesh nodes within 4 output pixels";
    RecordProperty("cornerErr", QByteArray::number(cornerErr, 'f', 4).toStdString());
    RecordProperty("worstNodePx", QByteArray::number(worst, 'f', 2).toStdString());
}

TEST(CalibrationScan, AbortMidScanGivesTheStepsFailureAndTheContentReturns)
{
    SyntheticRoom room;
    ASSERT_TRUE(room.ok());
    OutputPresenter presenter;
    openOutput(presenter);
    Calibrator cal;
    room.onTick = [&cal] {
        if (cal.running() && cal.stage() >= 4)
            cal.abort();
    };
    ScanEnd end;
    recordFinish(cal, end);
    cal.start(0, kCamUrl, 100, 0, 0, 1, 1);
    ASSERT_TRUE(waitForFinish(cal, end, 60000));
    EXPECT_FALSE(end.ok);
    EXPECT_EQ(end.err, QStringLiteral("Capture failed (X bits)"));
    room.onTick = nullptr;

    // The program comes back: red on the left of the output, blue on the right.
    bool back = false;
    QEventLoop loop;
    room.onTick = [&] {
        int w = 0, h = 0;
        const QByteArray out = room.readOutput(&w, &h);
        if (out.isEmpty() || w < 8)
            return;
        const auto *p = reinterpret_cast<const uint8_t *>(out.constData());
        const uint8_t *left = p + (size_t(h / 2) * w + 4) * 4;
        const uint8_t *right = p + (size_t(h / 2) * w + size_t(w - 5)) * 4;
        back = left[0] > 200 && left[2] < 60 && right[2] > 200 && right[0] < 60;
        if (back)
            loop.quit();
    };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    room.onTick = nullptr;
    EXPECT_TRUE(back);
    EXPECT_EQ(presenter.calFramesShown(0, 100), 0);
}
