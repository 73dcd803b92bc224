#include "platform/gfx/gfxdeviceobjects_p.h"

#include "platform/gfx/gfxtexturestorage_p.h"

GfxDeviceObjects::GfxDeviceObjects()
{
    glCreateVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glCreateProgramPipelines(1, &m_pipeline);
}

GfxDeviceObjects::~GfxDeviceObjects()
{
    if (m_abandoned)
        return;
    for (const Entry &e : std::as_const(m_framebuffers))
        glDeleteFramebuffers(1, &e.framebuffer);
    glDeleteProgramPipelines(1, &m_pipeline);
    glDeleteVertexArrays(1, &m_vertexArray);
}

GLuint GfxDeviceObjects::framebuffer(const std::shared_ptr<GfxTextureStorage> &storage, int mip,
                                     int slice)
{
    const Key key{storage->id, mip, slice};
    if (const auto it = m_framebuffers.constFind(key); it != m_framebuffers.constEnd())
        return it->framebuffer;
    // A new target is a good moment to forget the framebuffers of textures that went away.
    sweep();
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    if (storage->target == GL_TEXTURE_2D_ARRAY ||
        storage->target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        glNamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0, storage->name, mip, slice);
    else
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, storage->name, mip);
    if (glCheckNamedFramebufferStatus(fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    m_framebuffers.insert(key, Entry{storage, fbo});
    return fbo;
}

void GfxDeviceObjects::sweep()
{
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();) {
        if (it->storage.expired()) {
            glDeleteFramebuffers(1, &it->framebuffer);
            it = m_framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}
