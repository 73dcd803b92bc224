#pragma once

#include "platform/gfx/gfxdevice.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

// Objects kept per GPU device. Only that device's render thread uses its entry; the table is
// shared between threads. Entries leave the table under its lock and are destroyed by the
// caller, outside it (on the device's own thread where they hold its objects).
template <typename T> class PerDeviceTable
{
public:
    using Entries = QHash<quint64, std::shared_ptr<T>>;

    std::shared_ptr<T> of(const GfxDevice *device, bool create)
    {
        if (!device)
            return {};
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.find(device->id());
        if (it != m_entries.end())
            return it.value();
        if (!create)
            return {};
        auto made = std::make_shared<T>();
        m_entries.insert(device->id(), made);
        return made;
    }

    // The entry of the device current on this thread, if it has one.
    std::shared_ptr<T> ofThisThread()
    {
        const GfxDevicePtr device = GfxDevice::currentOnThisThread();
        return of(device.get(), false);
    }

    // Takes the entry of the device current on this thread out of the table.
    std::shared_ptr<T> takeThisThread()
    {
        const GfxDevicePtr device = GfxDevice::currentOnThisThread();
        if (!device)
            return {};
        QMutexLocker lock(&m_mutex);
        return m_entries.take(device->id());
    }

    Entries takeAll()
    {
        Entries all;
        QMutexLocker lock(&m_mutex);
        all.swap(m_entries);
        return all;
    }

    int size() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_entries.size());
    }

private:
    mutable QMutex m_mutex;
    Entries m_entries;
};
