#include "gpu/stagingreadback.h"

#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxtexture.h"

#include <utility>

StagingReadback::Picture::Picture(Picture &&other) noexcept
    : m_context(std::exchange(other.m_context, nullptr)), m_staging(std::move(other.m_staging)),
      m_data(std::exchange(other.m_data, nullptr)), m_rowPitch(other.m_rowPitch),
      m_format(other.m_format)
{
}

StagingReadback::Picture::~Picture()
{
    if (m_context && m_staging)
        m_context->unmap(m_staging, 0);
}

StagingReadback::StagingReadback(GfxDevice *device, GfxContext *context, QByteArray ledgerTag)
    : m_device(device), m_context(context), m_ledgerTag(std::move(ledgerTag))
{
}

StagingReadback::~StagingReadback() = default;

void StagingReadback::release()
{
    m_staging.reset();
    m_width = m_height = 0;
}

bool StagingReadback::prepare(const GfxTexturePtr &picture, int width, int height)
{
    if (m_staging && m_width == width && m_height == height)
        return true;
    release();
    GfxTextureDesc desc = picture->desc();
    desc.usage = GfxUsage::Staging;
    desc.bindFlags = {};
    desc.cpuAccessFlags = GfxCpuAccessRead;
    desc.miscFlags = {};
    GfxTexturePtr made;
    if (gfxFailed(createTrackedTexture(m_ledgerTag.constData(), __LINE__, m_device, &desc, nullptr,
                                       &made)) ||
        !made)
        return false;
    m_staging = std::move(made);
    m_width = width;
    m_height = height;
    m_format = desc.format;
    return true;
}

StagingReadback::Picture StagingReadback::readPicture(const GfxTexturePtr &picture, int width,
                                                      int height)
{
    Picture out;
    if (!picture || !m_device || !m_context || !prepare(picture, width, height))
        return out;
    if (gfxFailed(m_context->copyResource(m_staging, picture)))
        return out;
    GfxMappedSubresource mapped;
    if (gfxFailed(m_context->map(m_staging, 0, GfxMapType::Read, {}, &mapped)))
        return out;
    out.m_context = m_context;
    out.m_staging = m_staging;
    if (!mapped.data)
        return out; // unmapped again as `out` goes; no data, nothing to read
    out.m_data = static_cast<const uint8_t *>(mapped.data);
    out.m_rowPitch = mapped.rowPitch;
    out.m_format = m_format;
    return out;
}
