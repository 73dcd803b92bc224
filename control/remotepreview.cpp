#include "control/remotepreview.h"

#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <chrono>

namespace
{

enum class CaptureError { None, NothingPublished, NoTexture, MapFailed };

// The worker's GPU state; the thread that made it alone uses it.
struct PreviewGpu {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    GfxTexturePtr mip;
    GfxTextureViewPtr mipView;
    GfxTexturePtr staging;
    int preparedW = 0;
    int preparedH = 0;
    int preparedTw = 0;
    RemotePreview::Level level;

    bool create()
    {
        const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
        if (gfxFailed(createDeviceOnChosenAdapter({}, levels, 2, &device, nullptr, &context)) ||
            !device || !context) {
            release();
            return false;
        }
        device->makeCurrent();
        return true;
    }

    void releaseTextures()
    {
        mipView.reset();
        mip.reset();
        staging.reset();
        preparedW = preparedH = preparedTw = 0;
    }

    void release()
    {
        releaseTextures();
        if (device)
            CompShare::instance().releaseConsumer(device);
        context = nullptr;
        device.reset();
    }

    bool prepare(int w, int h, int tw)
    {
        if (mip && staging && preparedW == w && preparedH == h && preparedTw == tw)
            return true;
        releaseTextures();
        GfxTextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.mipLevels = 0;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
        desc.miscFlags = GfxMiscGenerateMips;
        if (gfxFailed(createTrackedTexture(__FILE__, __LINE__, device.get(), &desc, nullptr, &mip)) ||
            !mip)
            return false;
        if (gfxFailed(device->createShaderResourceView(mip, &mipView)) || !mipView)
            return false;
        level = RemotePreview::chooseLevel(w, h, tw);
        GfxTextureDesc sdesc;
        sdesc.width = level.width;
        sdesc.height = level.height;
        sdesc.format = GfxFormat::RGBA8Unorm;
        sdesc.usage = GfxUsage::Staging;
        sdesc.cpuAccessFlags = GfxCpuAccessRead;
        if (gfxFailed(createTrackedTexture(__FILE__, __LINE__, device.get(), &sdesc, nullptr, &staging)) ||
            !staging)
            return false;
        preparedW = w;
        preparedH = h;
        preparedTw = tw;
        return true;
    }

    QByteArray capture(const QString &slot, int tw, int q, CaptureError *error)
    {
        *error = CaptureError::None;
        int w = 0;
        int h = 0;
        const GfxTextureViewPtr view =
            CompShare::instance().openShared(slot.toUtf8(), device, context, &w, &h);
        if (!view || w <= 0 || h <= 0) {
            *error = CaptureError::NothingPublished;
            return {};
        }
        const GfxTexturePtr source = view->texture();
        if (!source || !prepare(w, h, tw)) {
            *error = CaptureError::NoTexture;
            return {};
        }
        if (gfxFailed(context->copySubresourceRegion(mip, 0, 0, 0, source, 0)) ||
            gfxFailed(context->generateMips(mipView)) ||
            gfxFailed(context->copySubresourceRegion(staging, 0, 0, 0, mip, level.level))) {
            *error = CaptureError::NoTexture;
            return {};
        }
        GfxMappedSubresource mapped;
        if (gfxFailed(context->map(staging, 0, GfxMapType::Read, {}, &mapped)) || !mapped.data) {
            *error = CaptureError::MapFailed;
            return {};
        }
        const QImage wrapped(static_cast<const uchar *>(mapped.data), level.width, level.height,
                             mapped.rowPitch, QImage::Format_RGBA8888);
        int sw = 0;
        int sh = 0;
        RemotePreview::scaledSize(level.width, level.height, tw, &sw, &sh);
        const QImage rgb = wrapped.convertToFormat(QImage::Format_RGB888)
                               .scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        context->unmap(staging, 0);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        rgb.save(&buffer, "JPEG", q);
        return jpeg;
    }
};

} // namespace

RemotePreview::QualityRow RemotePreview::qualityRow(int quality)
{
    static constexpr QualityRow rows[3] = {{320, 55, 250}, {400, 70, 125}, {640, 80, 125}};
    return rows[std::clamp(quality, 0, 2)];
}

RemotePreview::Level RemotePreview::chooseLevel(int w, int h, int targetWidth)
{
    Level l{0, w, h};
    while (l.width / 2 >= targetWidth && l.height >= 2) {
        l.width /= 2;
        l.height /= 2;
        ++l.level;
    }
    return l;
}

void RemotePreview::scaledSize(int levelWidth, int levelHeight, int targetWidth, int *w, int *h)
{
    *w = std::max(1, std::min(targetWidth, levelWidth));
    *h = levelWidth > 0 ? std::max(1, int(qint64(levelHeight) * *w / levelWidth)) : 1;
}

RemotePreview::RemotePreview(QObject *parent)
    : QObject(parent)
{
    m_worker = std::thread([this] { run(); });
}

RemotePreview::~RemotePreview()
{
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void RemotePreview::setActive(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_active = on;
    }
    // Switching off wakes the worker so that it lets its device go at once.
    m_wake.notify_all();
}

void RemotePreview::setQuality(int q)
{
    m_quality = std::clamp(q, 0, 2);
}

void RemotePreview::setSource(const QString &slot)
{
    QMutexLocker lock(&m_sourceMutex);
    m_source = slot;
}

void RemotePreview::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_waitMutex);
    const bool wasActive = m_active.load();
    m_wake.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                      [&] { return m_stop.load() || m_active.load() != wasActive; });
}

void RemotePreview::run()
{
    PreviewGpu gpu;
    bool haveGpu = false;
    while (!m_stop.load()) {
        if (!m_active.load()) {
            if (haveGpu) {
                gpu.release();
                haveGpu = false;
                m_holdsDevice = false;
            }
            waitFor(100);
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!haveGpu) {
            if (!gpu.create()) {
                waitFor(1000);
                continue;
            }
            haveGpu = true;
            m_holdsDevice = true;
        }
        const QualityRow row = qualityRow(m_quality.load());
        QString slot;
        {
            QMutexLocker lock(&m_sourceMutex);
            slot = m_source;
        }
        CaptureError error;
        const QByteArray jpeg = gpu.capture(slot, row.targetWidth, row.jpegQuality, &error);
        if (!jpeg.isEmpty())
            emit frame(jpeg);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        if (elapsed < row.intervalMs)
            waitFor(int(row.intervalMs - elapsed));
    }
    gpu.release();
    m_holdsDevice = false;
}

QByteArray RemotePreview::grabJpeg(const QString &slot, int targetWidth, int jpegQuality,
                                   QString *error)
{
    PreviewGpu gpu;
    if (!gpu.create()) {
        if (error)
            *error = QStringLiteral("no D3D11 device for the preview");
        return {};
    }
    CaptureError e;
    const QByteArray jpeg = gpu.capture(slot, targetWidth, jpegQuality, &e);
    gpu.release();
    if (error) {
        switch (e) {
        case CaptureError::NothingPublished:
            *error = QStringLiteral("nothing is published on \"%1\"").arg(slot);
            break;
        case CaptureError::NoTexture: *error = QStringLiteral("no GPU texture for the preview"); break;
        case CaptureError::MapFailed:
            *error = QStringLiteral("the preview frame could not be mapped");
            break;
        case CaptureError::None: break;
        }
    }
    return jpeg;
}
