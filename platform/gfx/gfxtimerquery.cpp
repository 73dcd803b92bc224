#include "platform/gfx/gfxtimerquery.h"

#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxgl_p.h"

GfxTimerQuery::GfxTimerQuery(quint32 startName, quint32 endName, const GfxDevicePtr &device)
    : m_start(startName), m_end(endName), m_device(device)
{
}

GfxTimerQuery::~GfxTimerQuery()
{
    const GfxDevicePtr device = m_device.lock();
    if (!device)
        return; // the context went with its device, and the queries with it
    const GLuint names[2] = {m_start, m_end};
    if (device->isOwnedByCurrentThread() && device->makeCurrent()) {
        glDeleteQueries(2, names);
        return;
    }
    const GLuint start = m_start;
    const GLuint end = m_end;
    device->deferRelease(std::shared_ptr<void>(nullptr, [start, end](void *) {
        const GLuint pending[2] = {start, end};
        glDeleteQueries(2, pending);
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
        glGetQueryObjectiv(m_end, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            return GfxErrorWasStillDrawing;
    }
    GLuint64 start = 0;
    GLuint64 end = 0;
    glGetQueryObjectui64v(m_start, GL_QUERY_RESULT, &start);
    glGetQueryObjectui64v(m_end, GL_QUERY_RESULT, &end);
    if (ns)
        *ns = end > start ? end - start : 0;
    return GfxOk;
}
