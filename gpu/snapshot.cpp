#include "gpu/snapshot.h"

#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QBuffer>
#include <QImage>

namespace
{

QString notPublishing(const QString &slot)
{
    return QStringLiteral("output \"%1\" is not publishing frames (closed or frozen) - open it "
                          "first")
        .arg(slot);
}

QString frameError(const QString &slot, const char *what)
{
    return QStringLiteral("the frame of \"%1\" could not be %2").arg(slot, QLatin1String(what));
}

// Reads the slot on `device` and encodes it; the device is the caller's to release.
QString snapshotOn(const GfxDevicePtr &device, GfxContext *context, const QString &slotName,
                   int maxWidth, bool jpeg, int quality, QByteArray *out, int *outWidth,
                   int *outHeight, qint64 maxAgeMs)
{
    const QByteArray slot = slotName.toUtf8();
    CompShare &share = CompShare::instance();
    const qint64 age = share.msSincePublish(slot);
    if (age < 0 || (maxAgeMs >= 0 && age > maxAgeMs))
        return notPublishing(slotName);

    int width = 0;
    int height = 0;
    GfxTextureViewPtr view =
        share.openShared(slot, device, context, &width, &height, false, nullptr);
    if (!view || width < 1 || height < 1)
        return notPublishing(slotName);
    const GfxTexturePtr source = view->texture();
    if (!source)
        return frameError(slotName, "copied for reading");

    GfxTextureDesc desc = source->desc();
    desc.usage = GfxUsage::Staging;
    desc.bindFlags = {};
    desc.cpuAccessFlags = GfxCpuAccessRead;
    desc.miscFlags = {};
    GfxTexturePtr staging;
    if (gfxFailed(
            createTrackedTexture(__FILE__, __LINE__, device.get(), &desc, nullptr, &staging)) ||
        !staging)
        return frameError(slotName, "copied for reading");

    GfxMappedSubresource mapped;
    if (gfxFailed(context->copyResource(staging, source)) ||
        gfxFailed(context->map(staging, 0, GfxMapType::Read, {}, &mapped)) || !mapped.data)
        return frameError(slotName, "mapped");
    // The view may hold a crop or another size than asked; the image follows the texture.
    const int imageWidth = std::min(width, source->width());
    const int imageHeight = std::min(height, source->height());
    QImage image = QImage(static_cast<const uchar *>(mapped.data), imageWidth, imageHeight,
                          mapped.rowPitch, QImage::Format_RGBA8888)
                       .copy();
    context->unmap(staging, 0);
    staging.reset();

    if (maxWidth > 0 && image.width() > maxWidth) {
        const int scaledHeight =
            std::max(1, int(qint64(image.height()) * maxWidth / image.width()));
        image =
            image.scaled(maxWidth, scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (outWidth)
        *outWidth = image.width();
    if (outHeight)
        *outHeight = image.height();

    out->clear();
    QBuffer buffer(out);
    if (!buffer.open(QIODevice::WriteOnly))
        return frameError(slotName, "encoded");
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const bool ok = jpeg ? rgb.save(&buffer, "JPEG", quality) : rgb.save(&buffer, "PNG");
    if (!ok || out->isEmpty())
        return frameError(slotName, "encoded");
    return {};
}

} // namespace

QString snapshotTexture(const QString &slotName, int maxWidth, bool jpeg, int quality,
                        QByteArray *out, int *outWidth, int *outHeight, qint64 maxAgeMs)
{
    if (!out)
        return QStringLiteral("no buffer to write the frame into");

    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    if (gfxFailed(createDeviceOnChosenAdapter({}, levels, 2, &device, nullptr, &context)) ||
        !device || !context)
        return QStringLiteral("no D3D11 device for the snapshot");

    const QString result = snapshotOn(device, context, slotName, maxWidth, jpeg, quality, out,
                                      outWidth, outHeight, maxAgeMs);
    CompShare::instance().releaseConsumer(device);
    return result;
}
