#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QHash>
#include <QMutex>
#include <QUuid>

#include <memory>

// What textures and buffers have in common: the device that made them (by identity, no
// reference), the display whose share group holds their GL objects (a reference: the group
// outlives its objects), and private data that lives exactly as long as the resource object.
//
// Private data is how components hang their own bookkeeping on a resource, as Direct3D's
// SetPrivateDataInterface does: the video-memory ledger attaches its trackers there, and they are
// released when the last reference to the resource (views included) is gone.
class GfxResource
{
public:
    enum class Kind { Texture2D, Buffer };

    virtual ~GfxResource();
    GfxResource(const GfxResource &) = delete;
    GfxResource &operator=(const GfxResource &) = delete;

    Kind kind() const { return m_kind; }
    quint64 deviceId() const { return m_deviceId; }
    // The creating (or opening) device while it lives.
    GfxDevicePtr device() const { return m_device.lock(); }
    const GfxDisplayPtr &display() const { return m_display; }
    // The GL name of the object in the share group (0 for staging textures, which are buffers).
    virtual quint32 glName() const = 0;

    // Stores `data` under `guid`, replacing (and releasing) what was there; null removes it.
    void setPrivateData(const QUuid &guid, std::shared_ptr<void> data);
    std::shared_ptr<void> privateData(const QUuid &guid) const;

    // A label shown by GL debuggers.
    void setDebugName(const QByteArray &name);

protected:
    GfxResource(Kind kind, const GfxDevicePtr &device);

private:
    Kind m_kind;
    quint64 m_deviceId = 0;
    std::weak_ptr<GfxDevice> m_device;
    GfxDisplayPtr m_display;
    mutable QMutex m_privateMutex;
    QHash<QUuid, std::shared_ptr<void>> m_private;
};
