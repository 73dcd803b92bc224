#pragma once

#include "platform/gfx/gfxgl_p.h"

#include <QHash>

#include <memory>

class GfxTextureStorage;

// GL objects that belong to one context and are not shared: the vertex array every draw uses,
// the program pipeline, and one framebuffer per render target (texture, mip, slice), kept until
// the texture is gone. Made and used with the device's context current.
class GfxDeviceObjects
{
public:
    GfxDeviceObjects();
    ~GfxDeviceObjects();
    GfxDeviceObjects(const GfxDeviceObjects &) = delete;
    GfxDeviceObjects &operator=(const GfxDeviceObjects &) = delete;

    GLuint vertexArray() const { return m_vertexArray; }
    GLuint pipeline() const { return m_pipeline; }
    // The framebuffer with that subresource as colour attachment 0; 0 when it is incomplete.
    GLuint framebuffer(const std::shared_ptr<GfxTextureStorage> &storage, int mip, int slice);
    // Deletes the framebuffers of textures that are gone.
    void sweep();
    int framebufferCount() const { return int(m_framebuffers.size()); }
    // The device's context is no longer current here: leave the objects to die with it.
    void abandon() { m_abandoned = true; }

private:
    struct Key {
        quint64 storage;
        int mip;
        int slice;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, key.storage, key.mip, key.slice);
    }
    struct Entry {
        std::weak_ptr<GfxTextureStorage> storage;
        GLuint framebuffer = 0;
    };

    GLuint m_vertexArray = 0;
    GLuint m_pipeline = 0;
    QHash<Key, Entry> m_framebuffers;
    bool m_abandoned = false;
};
