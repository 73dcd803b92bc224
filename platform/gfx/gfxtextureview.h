#pragma once

#include "platform/gfx/gfxtypes.h"

// A view of a texture: what shaders read (shader resource), what draws write (render target) or
// what compute shaders read and write (unordered access). A view holds a reference to its
// texture, so a texture released by its creator while a view of it exists stays alive (and
// booked in the video-memory ledger) until the view goes.
//
// GL has no view objects; a shader-resource view of a mip range that is not the whole texture
// gets a GL texture view of its own, every other view binds the texture itself.
class GfxTextureView
{
public:
    enum class Kind { ShaderResource, RenderTarget, UnorderedAccess };

    // Made by GfxDevice::create...View.
    GfxTextureView(Kind kind, const GfxTexturePtr &texture, quint64 deviceId, int firstMip,
                   int mipCount, int arraySlice, quint32 viewName);
    ~GfxTextureView();
    GfxTextureView(const GfxTextureView &) = delete;
    GfxTextureView &operator=(const GfxTextureView &) = delete;

    Kind kind() const { return m_kind; }
    const GfxTexturePtr &texture() const { return m_texture; }
    quint64 deviceId() const { return m_deviceId; }
    // Shader resource: the mip range; render target and unordered access: the mip written.
    int firstMip() const { return m_firstMip; }
    int mipCount() const { return m_mipCount; }
    int arraySlice() const { return m_arraySlice; }
    // The GL texture to bind: the view's own GL texture view, else the texture's name.
    quint32 glName() const;

private:
    Kind m_kind;
    GfxTexturePtr m_texture;
    quint64 m_deviceId = 0;
    int m_firstMip = 0;
    int m_mipCount = 1;
    int m_arraySlice = 0;
    quint32 m_viewName = 0;
};
