#include "platform/gfx/gfxresource.h"

#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxgl_p.h"

GfxResource::GfxResource(Kind kind, const GfxDevicePtr &device)
    : m_kind(kind), m_deviceId(device ? device->id() : 0), m_device(device),
      m_display(device ? device->display() : GfxDisplayPtr())
{
}

GfxResource::~GfxResource()
{
    // Private data goes before the GL object: a ledger tracker takes its bytes out as the
    // resource disappears, whichever thread drops the last reference.
    QHash<QUuid, std::shared_ptr<void>> data;
    {
        QMutexLocker lock(&m_privateMutex);
        data.swap(m_private);
    }
}

void GfxResource::setPrivateData(const QUuid &guid, std::shared_ptr<void> data)
{
    std::shared_ptr<void> previous;
    QMutexLocker lock(&m_privateMutex);
    if (data) {
        std::shared_ptr<void> &slot = m_private[guid];
        previous.swap(slot);
        slot = std::move(data);
    } else {
        previous = m_private.take(guid);
    }
    lock.unlock();
    // `previous` is released here, outside the lock.
}

std::shared_ptr<void> GfxResource::privateData(const QUuid &guid) const
{
    QMutexLocker lock(&m_privateMutex);
    return m_private.value(guid);
}

void GfxResource::setDebugName(const QByteArray &name)
{
    if (!m_display || !m_display->isGroupContextCurrent() || glName() == 0)
        return;
    const GLenum identifier = m_kind == Kind::Buffer ? GL_BUFFER : GL_TEXTURE;
    glObjectLabel(identifier, glName(), GLsizei(name.size()), name.constData());
}
