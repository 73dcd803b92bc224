#include "engine/lutgpucache.h"

#include "engine/lutlibrary.h"
#include "platform/gfx/gfxdevice.h"

#include <QDateTime>

#include <limits>

LutGpuCache::LutGpuCache(std::function<qint64()> nowMs) : m_nowMs(std::move(nowMs))
{
    if (!m_nowMs)
        m_nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

LutGpuCache::~LutGpuCache()
{
    releaseAll();
}

GfxTextureViewPtr LutGpuCache::texture(GfxDevice *device, int lutIndex, int *size)
{
    if (size)
        *size = 0;
    const quint32 generation = LutLibrary::instanceGeneration();
    if (generation != m_generation) {
        m_records.clear();
        m_generation = generation;
    }
    if (auto it = m_records.find(lutIndex); it != m_records.end()) {
        if (it->view) {
            if (size)
                *size = it->size;
            return it->view;
        }
        if (it->retryAtMs == 0 || m_nowMs() < it->retryAtMs)
            return {};
        m_records.erase(it);
    }

    const LutEntry entry = LutLibrary::instanceLoadedEntry(lutIndex);
    Record record;
    const int n = entry.size;
    if (n > 0 && device && entry.data.size() >= qsizetype(n) * n * n * 4) {
        GfxTextureDesc desc;
        desc.width = n;
        desc.height = n;
        desc.depth = n;
        desc.format = GfxFormat::RGBA32Float;
        desc.usage = GfxUsage::Immutable;
        desc.bindFlags = GfxBindShaderResource;
        GfxSubresourceData initial;
        initial.data = entry.data.constData();
        initial.rowPitch = 16 * n;
        initial.slicePitch = 16 * n * n;
        GfxTexturePtr texture;
        GfxTextureViewPtr view;
        if (gfxSucceeded(device->createTexture3D(desc, &initial, &texture)))
            device->createShaderResourceView(texture, &view);
        if (view) {
            record.texture = texture;
            record.view = view;
            record.size = n;
        } else {
            record.retryAtMs = m_nowMs() + kRetryMs;
            qWarning("[lut] %s: GPU could not create the 3D texture - retrying",
                     qPrintable(entry.name));
        }
    }
    m_records.insert(lutIndex, record);
    if (size)
        *size = record.size;
    return record.view;
}

GfxSamplerPtr LutGpuCache::sampler(GfxDevice *device)
{
    if (!m_sampler && device) {
        GfxSamplerDesc desc;
        desc.minFilter = GfxFilter::Linear;
        desc.magFilter = GfxFilter::Linear;
        desc.mipFilter = GfxFilter::Linear;
        desc.addressU = desc.addressV = desc.addressW = GfxAddressMode::Clamp;
        desc.mipLodBias = 0;
        desc.maxAnisotropy = 1;
        desc.minLod = 0;
        desc.maxLod = std::numeric_limits<float>::max();
        device->createSampler(desc, &m_sampler);
    }
    return m_sampler;
}

void LutGpuCache::releaseAll()
{
    m_records.clear();
    m_sampler.reset();
}
