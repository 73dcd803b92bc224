#include "media/capturesource.h"

#include "core/shutdowntrace.h"
#include "platform/capture/captureapi.h"

#include <QDebug>

#include <chrono>
#include <cstdlib>

namespace {

constexpr int kWatchMs = 20;
constexpr int kPollMs = 5;
constexpr int64_t kDeadMs = 2000;

const char *const kNextFormat[] = {"RGB24", "RGB32", "YUY2", "RGB24 in the device's own uncompressed mode"};

int controlIndex(CaptureControl c)
{
    return c == CaptureControl::Exposure ? 0 : c == CaptureControl::Gain ? 1 : 2;
}

const char *autoText(long flags)
{
    return (flags & kCaptureAutoFlag) ? "auto" : "manual";
}

} // namespace

CaptureSource::CaptureSource(const QString &deviceIdentity)
    : LiveInputSource(QStringLiteral("capture"), deviceIdentity, Rgba8)
    , m_deviceId(deviceIdentity.toUtf8())
{
    startThread();
}

CaptureSource::~CaptureSource()
{
    appendShutdownTrace("capture: stopping grab thread");
    stopThread();
    appendShutdownTrace("capture: grab thread stopped");
}

void CaptureSource::setActive(bool active)
{
    storeActive(active);
}

void CaptureSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool CaptureSource::isEnabled()
{
    return enabledFlag();
}

bool CaptureSource::isOffline()
{
    if (usesInstalledDevice())
        return LiveInputSource::isOffline();
    return offlineFlag() || !m_built.load();
}

int CaptureSource::setExposureLock(int command)
{
    if (usesInstalledDevice())
        return requestExposureLock(command);
    const int answers = m_exposureAnswers.load();
    m_exposureRequest = command;
    for (int i = 0; i < 50; ++i) {
        if (m_exposureAnswers.load() != answers)
            return m_exposureResult.load();
        // The caller's own thread waits in real time: the graph thread answers on its next pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchMs));
    }
    return 0;
}

std::unique_ptr<CaptureDevice> CaptureSource::buildGraph()
{
    const std::shared_ptr<CaptureApi> api = captureApi();
    for (int attempt = 0; attempt < 5 && running(); ++attempt) {
        m_geometry = CaptureGeometry();
        qInfo().noquote() << "[capture] starting device:" << QString::fromUtf8(m_deviceId);
        std::unique_ptr<CaptureDevice> device = api->open(QString::fromUtf8(m_deviceId));
        if (!device) {
            qWarning("[capture] device NOT FOUND by id");
            return nullptr;
        }
        CaptureConnection c;
        int error = 0;
        if (!device->connect(attempt, c, error)) {
            qWarning("[capture] RenderStream fail (format/busy?) 0x%x", unsigned(error));
            continue;
        }
        CaptureGeometry g;
        g.width = c.width;
        g.topDown = c.height < 0;
        g.height = std::abs(c.height);
        g.bitsPerPixel = c.bitsPerPixel > 0 ? c.bitsPerPixel : 24;
        g.kind = captureSubtypeKind(c.subtype);
        g.stride = c.stride;
        const QString subtypeText = captureSubtypeText(c.subtype);
        if (g.kind == 0 && g.bitsPerPixel <= 16) {
            const char s[5] = {char(c.subtype & 0xff), char((c.subtype >> 8) & 0xff),
                               char((c.subtype >> 16) & 0xff), char(c.subtype >> 24), 0};
            qWarning("[capture] UNKNOWN video subtype '%s' (0x%08lx) at %d bpp - falling back to the RGB path, "
                     "which will most likely give no picture. Tell us this code.",
                     s, (unsigned long)c.subtype, g.bitsPerPixel);
        }
        if (g.width < 1 || g.height < 1) {
            qWarning().noquote() << "[capture] unknown frame format (formattype" << Qt::hex << c.subtype
                                 << ") - the geometry is unknown, there will be no frames";
            return nullptr;
        }
        if (isReadableCaptureSubtype(c.subtype)) {
            m_geometry = g;
            if (enabledFlag())
                device->run();
            qInfo().noquote() << "[capture] RUNNING" << QString::fromUtf8(m_deviceId.right(40)) << g.width << "x"
                              << g.height << "bpp" << g.bitsPerPixel << "format"
                              << (g.kind == 1 ? "UYVY" : g.kind == 2 ? "YUY2" : "RGB") << "subtype" << subtypeText;
            return device;
        }
        if (attempt < 4) {
            qWarning().noquote() << "[capture] device connected as" << subtypeText
                                 << "- ZOMO cannot read that as is; rebuilding the graph asking for"
                                 << kNextFormat[attempt] << "(Windows inserts its decoder)";
        } else {
            qWarning().noquote() << "[capture] device connected as" << subtypeText
                                 << "and no uncompressed format was accepted - there will be no frames";
        }
    }
    return nullptr;
}

void CaptureSource::run()
{
    if (runInstalledDevice())
        return;
    std::unique_ptr<CaptureDevice> device = buildGraph();
    if (!device) {
        exchangeOffline(true);
        qWarning("[capture] FAILED to start (m_failed=true)");
        // Stays alive to answer exposure requests until the source goes.
        while (sleepMs(kWatchMs))
            answerExposure(nullptr);
        return;
    }
    m_lastFrameMs = nowMs();
    bool runningEnabled = enabledFlag();
    setDeviceOpen(true);
    m_built = true;
    QByteArray sample;
    int64_t lastWatch = nowMs();
    while (running()) {
        if (runningEnabled && device->readSample(sample, 0)) {
            handleSample(sample);
        } else if (!sleepMs(kPollMs)) {
            break;
        }
        const int64_t now = nowMs();
        if (now - lastWatch < kWatchMs && m_exposureRequest.load() < 0 && enabledFlag() == runningEnabled)
            continue;
        lastWatch = now;
        answerExposure(device.get());
        const bool enabled = enabledFlag();
        if (enabled != runningEnabled) {
            if (enabled) {
                device->run();
                m_lastFrameMs = now;
            } else {
                device->stop();
            }
            qInfo("[capture] %s by SETUP", enabled ? "RESUMED" : "STOPPED");
            runningEnabled = enabled;
        }
        if (runningEnabled && m_lastFrameMs.load() > 0 && now - m_lastFrameMs.load() > kDeadMs && !offlineFlag()) {
            exchangeOffline(true);
            qWarning("[capture] NO FRAMES FOR 2 s - the input is considered dead (MEDIA OFFLINE)");
        }
    }
    if (m_saved.saved)
        applyExposureRequest(device.get(), 0);
    device->stop();
    setDeviceOpen(false);
}

void CaptureSource::answerExposure(CaptureDevice *device)
{
    const int request = m_exposureRequest.exchange(-1);
    if (request < 0)
        return;
    m_exposureResult = device ? (applyExposureRequest(device, request) ? 1 : 0) : 0;
    m_exposureAnswers.fetch_add(1);
}

void CaptureSource::markAlive()
{
    m_lastFrameMs = nowMs();
    if (exchangeOffline(false))
        qInfo("[capture] frames are back - offline cleared");
}

void CaptureSource::handleSample(const QByteArray &sample)
{
    if (sample.isEmpty() || m_geometry.width <= 0 || m_geometry.height <= 0)
        return;
    if (!activeFlag()) {
        markAlive();
        return;
    }
    const CaptureGeometry &g = m_geometry;
    const CaptureSampleResult r = convertCaptureSample(
        g, reinterpret_cast<const uint8_t *>(sample.constData()), size_t(sample.size()), m_spare);
    if (r != CaptureSampleResult::Stored) {
        if (!m_droppedWarned.exchange(true)) {
            const long needed = long(captureSampleBytes(g));
            if (g.kind != 0)
                qWarning("[capture] frame DROPPED: buffer %ld bytes, a %dx%d YUV frame needs %ld", long(sample.size()),
                         g.width, g.height, needed);
            else
                qWarning("[capture] frame DROPPED: buffer %ld bytes, a %dx%d %d-bit frame needs %d - the device "
                         "sends a different (compressed?) format than it announced",
                         long(sample.size()), g.width, g.height, g.bitsPerPixel, int(needed));
        }
        return;
    }
    const int n = frameCounter();
    if (n == 0 || n == 30) {
        const LiveFrame &f = m_spare;
        const int cy = g.height / 2;
        if (f.format == Uyvy) {
            const int cx = (g.width / 2) & ~1;
            const qsizetype at = qsizetype(cy) * f.rowBytes + qsizetype(cx) * 2 + 1;
            const int luma = at < f.pixels.size() ? int(uint8_t(f.pixels[at])) : -1;
            qInfo().noquote() << "[capture] frame" << n << QString::fromUtf8(m_deviceId.right(34)) << g.width << "x"
                              << g.height << "UYVY centerY" << luma;
        } else {
            const qsizetype at = qsizetype(cy) * f.rowBytes + qsizetype(g.width / 2) * 4;
            const bool in = at + 2 < f.pixels.size();
            qInfo().noquote() << "[capture] frame" << n << QString::fromUtf8(m_deviceId.right(34)) << g.width << "x"
                              << g.height << "centerRGB" << (in ? int(uint8_t(f.pixels[at])) : -1)
                              << (in ? int(uint8_t(f.pixels[at + 1])) : -1)
                              << (in ? int(uint8_t(f.pixels[at + 2])) : -1);
        }
    }
    publishFrame(m_spare);
    markAlive();
}

bool CaptureSource::applyExposureRequest(CaptureDevice *device, int request)
{
    const CaptureControl controls[3] = {CaptureControl::Exposure, CaptureControl::Gain, CaptureControl::WhiteBalance};
    if (request == 1) {
        if (!m_saved.saved) {
            for (CaptureControl c : controls) {
                const int i = controlIndex(c);
                m_saved.present[i] = device->getControl(c, m_saved.value[i], m_saved.flags[i]);
            }
            m_saved.saved = true;
        }
        bool locked = false;
        for (CaptureControl c : controls) {
            long value = 0, flags = 0;
            if (device->getControl(c, value, flags)) {
                const bool ok = device->setControl(c, value, kCaptureManualFlag);
                if (c == CaptureControl::Exposure)
                    locked = ok;
            }
        }
        long now = 0, nowFlags = 0;
        device->getControl(CaptureControl::Exposure, now, nowFlags);
        qInfo("[capture] exposure LOCK: was %ld (%s) -> %ld manual=%d%s", m_saved.value[0], autoText(m_saved.flags[0]),
              now, (nowFlags & kCaptureManualFlag) ? 1 : 0, locked ? "" : " - the camera does not take a manual exposure");
        return locked;
    }
    if (request == 2) {
        long value = 0, flags = 0, minimum = 0, maximum = 0, step = 0;
        if (!device->getControl(CaptureControl::Exposure, value, flags) ||
            !device->controlRange(CaptureControl::Exposure, minimum, maximum, step))
            return false;
        const long next = value - (step < 2 ? 1 : step);
        const bool ok = next >= minimum && device->setControl(CaptureControl::Exposure, next, kCaptureManualFlag);
        qInfo("[capture] exposure DOWN: %ld -> %ld (range %ld..%ld)%s", value, next, minimum, maximum,
              ok ? "" : " - at the limit");
        return ok;
    }
    if (request == 0) {
        if (m_saved.saved) {
            for (CaptureControl c : controls) {
                const int i = controlIndex(c);
                if (m_saved.present[i])
                    device->setControl(c, m_saved.value[i], m_saved.flags[i]);
            }
            qInfo("[capture] exposure RESTORED to %ld (%s)", m_saved.value[0], autoText(m_saved.flags[0]));
            m_saved = Saved();
        }
        return true;
    }
    return false;
}
