#include "platform/gfx/gfxtexture.h"

#include "platform/gfx/gfxtexturestorage_p.h"

GfxTexture::GfxTexture(std::shared_ptr<GfxTextureStorage> storage, const GfxDevicePtr &device,
                       bool opened)
    : GfxResource(Kind::Texture2D, device), m_storage(std::move(storage)), m_opened(opened)
{
}

GfxTexture::~GfxTexture() = default;

const GfxTextureDesc &GfxTexture::desc() const
{
    return m_storage->desc;
}

bool GfxTexture::isShared() const
{
    return m_storage->isShared();
}

quint32 GfxTexture::glName() const
{
    return m_storage->name;
}

quint32 GfxTexture::glTarget() const
{
    return m_storage->target;
}

quint32 GfxTexture::glInternalFormat() const
{
    return m_storage->info->glInternalFormat;
}

quint64 GfxTexture::storageId() const
{
    return m_storage->id;
}

qint64 GfxTexture::byteSize() const
{
    return gfxTextureBytes(m_storage->desc);
}

int GfxTexture::subresourceWidth(int subresource) const
{
    return m_storage->widthOf(subresource);
}

int GfxTexture::subresourceHeight(int subresource) const
{
    return m_storage->heightOf(subresource);
}
