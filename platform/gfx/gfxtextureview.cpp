#include "platform/gfx/gfxtextureview.h"

#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"

GfxTextureView::GfxTextureView(Kind kind, const GfxTexturePtr &texture, quint64 deviceId,
                               int firstMip, int mipCount, int arraySlice, quint32 viewName)
    : m_kind(kind), m_texture(texture), m_deviceId(deviceId), m_firstMip(firstMip),
      m_mipCount(mipCount), m_arraySlice(arraySlice), m_viewName(viewName)
{
}

GfxTextureView::~GfxTextureView()
{
    if (m_viewName && m_texture && m_texture->display())
        m_texture->display()->releaseGlObject(GfxDisplay::GlObject::Texture, m_viewName);
}

quint32 GfxTextureView::glName() const
{
    return m_viewName ? m_viewName : m_texture->glName();
}
