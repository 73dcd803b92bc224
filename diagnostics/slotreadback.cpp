#include "diagnostics/slotreadback.h"

#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <cstring>

bool makeSelfTestDevice(GfxDevicePtr *device, GfxContext **context)
{
    const GfxFeatureLevel levels[] = {GfxFeatureLevel::Level11_1, GfxFeatureLevel::Level11_0};
    if (gfxFailed(createDeviceOnChosenAdapter({}, levels, 2, device, nullptr, context)) || !*device ||
        !*context)
        return false;
    (*device)->makeCurrent();
    return true;
}

bool readTexture(const GfxDevicePtr &device, GfxContext *context, const GfxTexturePtr &texture,
                 int width, int height, QByteArray *frame)
{
    frame->clear();
    if (!texture || width < 1 || height < 1)
        return false;
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.usage = GfxUsage::Staging;
    desc.cpuAccessFlags = GfxCpuAccessRead;
    GfxTexturePtr staging;
    if (gfxFailed(createTrackedTexture(__FILE__, __LINE__, device.get(), &desc, nullptr, &staging)) ||
        !staging)
        return false;
    if (gfxFailed(context->copyResource(staging, texture)))
        return false;
    GfxMappedSubresource mapped;
    if (gfxFailed(context->map(staging, 0, GfxMapType::Read, {}, &mapped)) || !mapped.data)
        return false;
    frame->resize(qsizetype(width) * height * 4);
    const auto *src = static_cast<const char *>(mapped.data);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->data() + qsizetype(y) * width * 4, src + qsizetype(y) * mapped.rowPitch,
                    size_t(width) * 4);
    context->unmap(staging, 0);
    return true;
}

bool readSharedSlot(const GfxDevicePtr &device, GfxContext *context, const QByteArray &slot,
                    QByteArray *frame, int *width, int *height)
{
    frame->clear();
    *width = 0;
    *height = 0;
    int w = 0;
    int h = 0;
    GfxTexturePtr texture;
    {
        const GfxTextureViewPtr view = CompShare::instance().openShared(slot, device, context, &w, &h);
        if (!view || w < 1 || h < 1)
            return false;
        texture = view->texture();
    }
    if (!readTexture(device, context, texture, w, h, frame))
        return false;
    *width = w;
    *height = h;
    return true;
}
