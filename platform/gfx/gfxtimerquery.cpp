#include "platform/gfx/gfxtimerquery.h"

#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxgl_p.h"

GfxTimerQuery::GfxTimerQuery(quint32 name, const GfxDevicePtr &device)
    : m_name(name), m_device(device)
{
}

GfxTimerQuery::~GfxTimerQuery()
{
    const GfxDevicePtr device = m_device.lock();
    if (!device || !m_name)
        return; // the context went with its device, and the query with it
    const GLuint name = m_name;
    if (device->isOwnedByCurrentThread() && device->makeCurrent()) {
        glDeleteQueries(1, &name);
        return;
    }
    device->deferRelease(std::shared_ptr<void>(nullptr, [name](void *) {
        glDeleteQueries(1, &name);
    }));
}

GfxResult GfxTimerQuery::elapsedNs(bool wait, quint64 *ns)
{
    if (ns)
        *ns = 0;
    const GfxDevicePtr device = m_device.lock();
    if (!device)
        return GfxErrorDeviceRemoved;
    if (const GfxResult r = device->begin("elapsedNs"); r != GfxOk)
        return r;
    if (!m_ended || m_running)
        return GfxErrorInvalidCall;
    if (!wait) {
        GLint available = 0;
        glGetQueryObjectiv(m_name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            return GfxErrorWasStillDrawing;
    }
    GLuint64 value = 0;
    glGetQueryObjectui64v(m_name, GL_QUERY_RESULT, &value);
    if (ns)
        *ns = value;
    return GfxOk;
}
