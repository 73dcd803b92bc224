#include "outputs/calibrator.h"

#include "core/qmltypes.h"
#include "media/iframesource.h"
#include "media/jobpool.h"
#include "outputs/calibrationquality.h"
#include "outputs/calibrationqueries.h"
#include "outputs/calibrationrig.h"
#include "outputs/calibrationsolve.h"
#include "outputs/presenterrig.h"
#include "media/uyvyconvert.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <thread>

ZM_QML_TYPE(Calibrator);

namespace
{

// Pattern codes the output draws: 0 black, 1 white, 100 + b / 200 + b vertical / horizontal
// stripes of Gray bit b, 300 + b / 400 + b the same inverted, -1 the content again.
constexpr int kPatternNone = -1;
constexpr int kPatternBlack = 0;
constexpr int kPatternWhite = 1;
constexpr int kPatternStripesX = 100;
constexpr int kPatternStripesY = 200;
constexpr int kPatternStripesXInv = 300;
constexpr int kPatternStripesYInv = 400;

constexpr int kFirstFramePollMs = 40;
constexpr int kFirstFrameLimitMs = 6000;
constexpr int kPatternPollMs = 5;
constexpr int kPatternLimitMs = 3000;
constexpr int kHoldSliceMs = 20;
constexpr int kGrabPollMs = 4;
constexpr int kGrabLimitMs = 1500;

} // namespace

int bitsFor(int v)
{
    int i = 1;
    while (i < 30 && (qint64(1) << i) < qint64(v))
        ++i;
    return i;
}

bool tooBright(const std::vector<uint16_t> &white, const std::vector<uint16_t> &black, int gridW,
               int gridH, double rx, double ry, double rw, double rh)
{
    if (gridW < 1 || gridH < 1)
        return false;
    const size_t n = size_t(gridW) * size_t(gridH);
    if (white.size() != n || black.size() != n)
        return false;
    const bool region = rw > 0 && rh > 0;
    std::vector<int> samples;
    for (int y = 0; y < gridH; ++y) {
        for (int x = 0; x < gridW; ++x) {
            const size_t i = size_t(y) * gridW + x;
            if (int(white[i]) - int(black[i]) < 48)
                continue;
            if (region) {
                const double cx = double(x) / gridW, cy = double(y) / gridH;
                if (cx < rx || cx > rx + rw || cy < ry || cy > ry + rh)
                    continue;
            }
            samples.push_back(white[i]);
        }
    }
    if (samples.size() < 50)
        return false;
    const size_t rank = samples.size() * 98 / 100;
    std::nth_element(samples.begin(), samples.begin() + qint64(rank), samples.end());
    return samples[rank] >= 490;
}

// The locals of one scan, owned by the scan thread.
struct Calibrator::Scan {
    int outIdx = 0;
    QString camSrc;
    QString holder;
    int holdMs = 0;
    double rx = 0, ry = 0, rw = 0, rh = 0;
    IFrameSource *camera = nullptr;
    int camW = 0, camH = 0;
    int cell = 1;
    int gridW = 0, gridH = 0;
    int lastSeq = 0;
    bool uyvy = false;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> uyvyBuffer;
    StripeCaptures captures;
    std::vector<uint8_t> thumbnail;
};

Calibrator::Calibrator(QObject *parent) : Calibrator(std::make_unique<PresenterRig>(), parent) {}

Calibrator::Calibrator(std::unique_ptr<CalibrationRig> rig, QObject *parent)
    : QObject(parent), m_rig(std::move(rig))
{
}

Calibrator::~Calibrator()
{
    m_abort = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_resultMutex);
    m_result.reset();
}

QString Calibrator::status() const
{
    std::lock_guard lock(m_statusMutex);
    return m_status;
}

void Calibrator::start(int outIdx, const QString &camSrc, int holdMs, double rx, double ry,
                       double rw, double rh)
{
    if (m_running.load())
        return;
    // The previous scan has finished; joining only waits for its last clean-up.
    if (m_thread.joinable())
        m_thread.join();
    m_abort = false;
    m_running = true;
    {
        std::lock_guard lock(m_resultMutex);
        m_result.reset();
    }
    setStage(0, QStringLiteral("Starting\u2026"));
    m_thread = std::thread([this, outIdx, camSrc, holdMs, rx, ry, rw, rh] {
        calibrationScan(outIdx, camSrc, holdMs, rx, ry, rw, rh);
    });
}

void Calibrator::abort()
{
    m_abort = true;
}

void Calibrator::setStage(int stage, const QString &text)
{
    m_stage = stage;
    {
        std::lock_guard lock(m_statusMutex);
        m_status = text;
    }
    QMetaObject::invokeMethod(
        this, [this] { emit stateChanged(); }, Qt::QueuedConnection);
}

void Calibrator::finishScan(bool ok, const QString &err)
{
    m_running = false;
    {
        std::lock_guard lock(m_statusMutex);
        m_status = ok ? QStringLiteral("Done") : err;
    }
    QMetaObject::invokeMethod(
        this,
        [this, ok, err] {
            emit stateChanged();
            emit finished(ok, err);
        },
        Qt::QueuedConnection);
}

void Calibrator::fail(Scan &scan, const QString &text)
{
    releaseCamera(scan);
    finishScan(false, text);
}

void Calibrator::releaseCamera(Scan &scan)
{
    m_rig->setPattern(scan.outIdx, kPatternNone);
    if (!scan.camera)
        return;
    scan.camera->setExposureLock(0);
    // Given back under the name it was taken with, so the pool's holder list stays right.
    m_rig->releaseCamera(scan.camera, scan.holder);
    scan.camera = nullptr;
}

bool Calibrator::showPattern(Scan &scan, int code)
{
    if (!m_rig->presenterReady())
        return false;
    m_rig->setPattern(scan.outIdx, code);
    const qint64 began = m_rig->nowMs();
    while (true) {
        if (m_abort.load() || !m_rig->presenterReady())
            return false;
        if (m_rig->framesShown(scan.outIdx, code) > 1) {
            const qint64 holdUntil = m_rig->nowMs() + std::max(scan.holdMs, 100);
            for (qint64 now = m_rig->nowMs(); now < holdUntil; now = m_rig->nowMs()) {
                if (m_abort.load())
                    return false;
                m_rig->sleepMs(int(std::min<qint64>(kHoldSliceMs, holdUntil - now)));
            }
            if (m_abort.load())
                return false;
            // Taken after the hold: the next capture only accepts frames that came later.
            int w = 0, h = 0, seq = 0;
            scan.lastSeq = scan.camera && scan.camera->latestFrameInfo(w, h, seq) ? seq : 0;
            return true;
        }
        if (m_rig->nowMs() - began > kPatternLimitMs)
            return false;
        m_rig->sleepMs(kPatternPollMs);
    }
}

bool Calibrator::grabFrame(Scan &scan)
{
    const qint64 began = m_rig->nowMs();
    int w = 0, h = 0, seq = 0;
    while (true) {
        if (m_abort.load())
            return false;
        if (scan.camera->latestFrameInfo(w, h, seq) && seq != scan.lastSeq)
            break;
        if (m_rig->nowMs() - began > kGrabLimitMs)
            return false;
        m_rig->sleepMs(kGrabPollMs);
    }
    if (w != scan.camW || h != scan.camH)
        return false;
    scan.lastSeq = seq;
    if (scan.uyvy) {
        const int rowBytes = sourceRowBytes(Uyvy, scan.camW);
        scan.camera->copyLatestFrame(scan.uyvyBuffer.data(), rowBytes, scan.camW, scan.camH);
        zmUyvyToRgba(scan.uyvyBuffer.data(), rowBytes, scan.rgba.data(), scan.camW * 4, scan.camW,
                     scan.camH);
    } else {
        scan.camera->copyLatestFrame(scan.rgba.data(), scan.camW * 4, scan.camW, scan.camH);
    }
    // A camera that changed its size meanwhile copied nothing useful.
    return scan.camera->latestFrameInfo(w, h, seq) && w == scan.camW && h == scan.camH;
}

bool Calibrator::captureGrid(Scan &scan, std::vector<uint16_t> &grid, std::vector<uint8_t> *thumb)
{
    grid.assign(size_t(scan.gridW) * scan.gridH, 0);
    if (thumb)
        thumb->assign(size_t(scan.gridW) * scan.gridH * 3, 0);
    const int t = scan.cell;
    for (int frame = 0; frame < 2; ++frame) {
        if (!grabFrame(scan))
            return false;
        for (int j = 0; j < scan.gridH; ++j) {
            const uint8_t *row = scan.rgba.data() + size_t(j * t + t / 2) * scan.camW * 4;
            for (int k = 0; k < scan.gridW; ++k) {
                const uint8_t *p = row + size_t(k * t + t / 2) * 4;
                const size_t c = size_t(j) * scan.gridW + k;
                grid[c] = uint16_t(grid[c] + ((54 * p[0] + 183 * p[1] + 19 * p[2]) >> 8));
                if (thumb && frame == 0)
                    std::copy(p, p + 3, thumb->begin() + qint64(c * 3));
            }
        }
    }
    return true;
}

void Calibrator::calibrationScan(int outIdx, const QString &camSrc, int holdMs, double rx,
                                 double ry, double rw, double rh)
{
    Scan scan;
    scan.outIdx = outIdx;
    scan.camSrc = camSrc;
    scan.holder = QStringLiteral("cal|") + camSrc;
    scan.holdMs = holdMs;
    scan.rx = rx;
    scan.ry = ry;
    scan.rw = rw;
    scan.rh = rh;

    if (!m_rig->presenterReady())
        return fail(scan, QStringLiteral("Presenter not ready"));
    int projW = 0, projH = 0;
    bool open = false;
    if (!m_rig->outputSize(outIdx, projW, projH, open))
        return fail(scan, QStringLiteral("Presenter not ready"));
    if (projW < 1 || projH < 1 || !open)
        return fail(scan, QStringLiteral("Output is not open"));
    scan.camera = m_rig->acquireCamera(scan.holder, camSrc);
    if (!scan.camera)
        return fail(scan, QStringLiteral("Camera open failed"));
    if (!scan.camera->isEnabled())
        return fail(scan, QStringLiteral("This camera input is switched off in SETUP > Control "
                                         "input > LIVE INPUTS - switch it on and scan again"));

    const qint64 waitBegan = m_rig->nowMs();
    while (true) {
        int w = 0, h = 0, seq = 0;
        if (scan.camera->latestFrameInfo(w, h, seq) && w > 0 && h > 0) {
            scan.camW = w;
            scan.camH = h;
            break;
        }
        if (m_abort.load())
            return fail(scan, QStringLiteral("Aborted"));
        if (m_rig->nowMs() - waitBegan > kFirstFrameLimitMs)
            return fail(scan, QStringLiteral("No frames from camera"));
        m_rig->sleepMs(kFirstFramePollMs);
    }

    scan.cell = std::max(1, (scan.camW + 959) / 960);
    scan.gridW = scan.camW / scan.cell;
    scan.gridH = scan.camH / scan.cell;
    if (scan.gridW < 32 || scan.gridH < 32)
        return fail(scan, QStringLiteral("Camera frame too small"));
    scan.rgba.assign(size_t(scan.camW) * scan.camH * 4, 0);
    scan.uyvy = scan.camera->pixelFormat() == Uyvy;
    if (scan.uyvy)
        scan.uyvyBuffer.assign(size_t(sourceRowBytes(Uyvy, scan.camW)) * scan.camH, 0);

    const int nX = bitsFor(projW);
    const int nY = bitsFor(projH);
    m_stages = 2 * nX + 2 * nY - 6;
    StripeCaptures &cap = scan.captures;
    cap.gridW = scan.gridW;
    cap.gridH = scan.gridH;
    cap.projW = projW;
    cap.projH = projH;
    cap.roiX = rx;
    cap.roiY = ry;
    cap.roiW = rw;
    cap.roiH = rh;

    const QString whiteFailed = QStringLiteral("Capture failed (white)");
    setStage(0, QStringLiteral("White reference"));
    if (!showPattern(scan, kPatternWhite))
        return fail(scan, whiteFailed);
    if (scan.camera->setExposureLock(1) == 1) {
        std::vector<uint16_t> black, white;
        if (!showPattern(scan, kPatternBlack) || !captureGrid(scan, black, nullptr) ||
            !showPattern(scan, kPatternWhite))
            return fail(scan, QStringLiteral("Capture failed (exposure)"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!captureGrid(scan, white, nullptr))
                break;
            if (!tooBright(white, black, scan.gridW, scan.gridH, rx, ry, rw, rh))
                break;
            if (scan.camera->setExposureLock(2) != 1)
                break;
            if (!showPattern(scan, kPatternWhite))
                return fail(scan, whiteFailed);
        }
    }
    if (!captureGrid(scan, cap.white, &scan.thumbnail))
        return fail(scan, whiteFailed);

    setStage(1, QStringLiteral("Black reference"));
    if (!showPattern(scan, kPatternBlack) || !captureGrid(scan, cap.black, nullptr))
        return fail(scan, QStringLiteral("Capture failed (black)"));

    const auto captureAxis = [&](int bits, int baseStage, const char *axis, int showCode,
                                 int inverseCode, std::vector<std::vector<uint16_t>> &shown,
                                 std::vector<std::vector<uint16_t>> &inverse) {
        const int count = bits - 2;
        shown.assign(size_t(std::max(0, count)), {});
        inverse.assign(size_t(std::max(0, count)), {});
        for (int s = 0; s < count; ++s) {
            const int b = bits - 1 - s;
            setStage(
                baseStage + 2 * s + 2,
                QStringLiteral("Scan %1 %2/%3").arg(QLatin1String(axis)).arg(s + 1).arg(count));
            if (!showPattern(scan, showCode + b) || !captureGrid(scan, shown[size_t(s)], nullptr) ||
                !showPattern(scan, inverseCode + b) ||
                !captureGrid(scan, inverse[size_t(s)], nullptr))
                return false;
        }
        return true;
    };
    if (!captureAxis(nX, 0, "X", kPatternStripesX, kPatternStripesXInv, cap.stripesX,
                     cap.stripesXInv))
        return fail(scan, QStringLiteral("Capture failed (X bits)"));
    if (!captureAxis(nY, 2 * (nX - 2), "Y", kPatternStripesY, kPatternStripesYInv, cap.stripesY,
                     cap.stripesYInv))
        return fail(scan, QStringLiteral("Capture failed (Y bits)"));

    m_rig->setPattern(outIdx, kPatternNone);
    if (m_abort.load())
        return fail(scan, QStringLiteral("Scan aborted"));

    setStage(m_stages.load(), QStringLiteral("Decoding\u2026"));
    auto result = std::make_unique<CalibrationResult>();
    const QString err = fitCalibration(*result, cap);
    if (!err.isEmpty())
        return fail(scan, err);
    result->scanImage = std::move(scan.thumbnail);
    if (m_abort.load())
        return fail(scan, QStringLiteral("Scan aborted"));
    {
        std::lock_guard lock(m_resultMutex);
        m_result = std::move(result);
    }
    releaseCamera(scan);
    {
        std::lock_guard lock(m_resultMutex);
        if (m_result) {
            const CalibrationResult &r = *m_result;
            qInfo("[calib] scan done: cam %dx%d grid %dx%d proj %dx%d contrast px %ld valid %.0f%% "
                  "of region",
                  scan.camW, scan.camH, r.gridW, r.gridH, r.projW, r.projH, long(r.contrastCells),
                  r.coverage * 100.0);
        }
    }
    finishScan(true, QString());
}

QVariantList Calibrator::meshResult(int c, int r)
{
    std::lock_guard lock(m_resultMutex);
    if (!m_result || c <= 1 || r <= 1)
        return {};
    const CalibrationResult &res = *m_result;
    QVariantList out;
    out.reserve(2 * c * r);
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < c; ++j) {
            double x = 0, y = 0;
            if (!meshNode(res, double(j) / (c - 1), double(i) / (r - 1), x, y))
                return {};
            out << x / std::max(1, res.projW) << y / std::max(1, res.projH);
        }
    }
    return out;
}

QVariantList Calibrator::footprintQuad()
{
    std::lock_guard lock(m_resultMutex);
    if (!m_result)
        return {};
    QVariantList out;
    for (int k = 0; k < 4; ++k)
        out << m_result->quadX[k] << m_result->quadY[k];
    return out;
}

double Calibrator::coverage()
{
    std::lock_guard lock(m_resultMutex);
    return m_result ? m_result->coverage : 0.0;
}

QVariantMap Calibrator::quality()
{
    std::lock_guard lock(m_resultMutex);
    if (!m_result)
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("warn"), false},
                {QStringLiteral("reason"), QStringLiteral("No scan result")}};
    return qualityReport(*m_result);
}

QVariantList Calibrator::planes()
{
    std::lock_guard lock(m_resultMutex);
    if (!m_result)
        return {};
    QVariantList out;
    for (size_t k = 0; k < m_result->planes.size(); ++k) {
        const CalPlane &p = m_result->planes[k];
        QVariantList hull;
        for (const auto &pt : p.hull)
            hull << pt.first << pt.second;
        out << QVariantMap{{QStringLiteral("index"), int(k)},
                           {QStringLiteral("points"), int(p.inliers)},
                           {QStringLiteral("hull"), hull},
                           {QStringLiteral("centre"), int(k) == m_result->centrePlane}};
    }
    return out;
}

QVariantList Calibrator::planeRect(int k, double aspect)
{
    std::lock_guard lock(m_resultMutex);
    double corners[8];
    if (!m_result || !planePinRect(*m_result, k, aspect, corners))
        return {};
    QVariantList out;
    for (double v : corners)
        out << v;
    return out;
}

QVariantList Calibrator::camToProjector(int k, const QVariantList &cam8)
{
    std::lock_guard lock(m_resultMutex);
    if (!m_result || cam8.size() != 8)
        return {};
    double cam[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        cam[i] = cam8[i].toDouble(&ok);
        if (!ok || !std::isfinite(cam[i]))
            return {};
    }
    double proj[8];
    if (!::camToProjector(*m_result, k, cam, proj))
        return {};
    QVariantList out;
    for (double v : proj)
        out << v;
    return out;
}

bool Calibrator::saveScanImage(const QString &path)
{
    std::lock_guard lock(m_resultMutex);
    return m_result && saveScanImageFile(*m_result, path);
}
