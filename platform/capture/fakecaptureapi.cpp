#include "platform/capture/fakecaptureapi.h"

#include <cerrno>
#include <chrono>

namespace {

class FakeDevice : public CaptureDevice
{
public:
    explicit FakeDevice(std::shared_ptr<FakeCaptureApi::Device> d)
        : m_d(std::move(d))
    {
        std::lock_guard lock(m_d->mutex);
        ++m_d->openCount;
    }

    bool connect(int attempt, CaptureConnection &out, int &error) override
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_d->mutex);
            hook = m_d->onConnect;
        }
        if (hook)
            hook();
        std::lock_guard lock(m_d->mutex);
        const auto it = m_d->attempts.find(attempt);
        if (it == m_d->attempts.end()) {
            error = EINVAL;
            return false;
        }
        out = it->second;
        return true;
    }

    bool run() override
    {
        std::lock_guard lock(m_d->mutex);
        ++m_d->runCount;
        return true;
    }

    void stop() override
    {
        std::lock_guard lock(m_d->mutex);
        ++m_d->stopCount;
    }

    bool readSample(QByteArray &sample, int timeoutMs) override
    {
        std::unique_lock lock(m_d->mutex);
        if (!m_d->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return !m_d->samples.empty(); }))
            return false;
        sample = m_d->samples.front();
        m_d->samples.pop_front();
        return true;
    }

    bool getControl(CaptureControl control, long &value, long &flags) override
    {
        std::lock_guard lock(m_d->mutex);
        const auto it = m_d->controls.find(control);
        if (it == m_d->controls.end() || !it->second.present)
            return false;
        value = it->second.value;
        flags = it->second.flags;
        return true;
    }

    bool setControl(CaptureControl control, long value, long flags) override
    {
        std::lock_guard lock(m_d->mutex);
        const auto it = m_d->controls.find(control);
        if (it == m_d->controls.end() || !it->second.present)
            return false;
        if ((flags & kCaptureManualFlag) && !it->second.acceptsManual)
            return false;
        if (value < it->second.minimum || value > it->second.maximum)
            return false;
        it->second.value = value;
        it->second.flags = flags;
        return true;
    }

    bool controlRange(CaptureControl control, long &minimum, long &maximum, long &step) override
    {
        std::lock_guard lock(m_d->mutex);
        const auto it = m_d->controls.find(control);
        if (it == m_d->controls.end() || !it->second.present)
            return false;
        minimum = it->second.minimum;
        maximum = it->second.maximum;
        step = it->second.step;
        return true;
    }

private:
    std::shared_ptr<FakeCaptureApi::Device> m_d;
};

} // namespace

void FakeCaptureApi::Device::push(const QByteArray &sample)
{
    {
        std::lock_guard lock(mutex);
        samples.push_back(sample);
    }
    arrived.notify_all();
}

int FakeCaptureApi::Device::runs()
{
    std::lock_guard lock(mutex);
    return runCount;
}

int FakeCaptureApi::Device::stops()
{
    std::lock_guard lock(mutex);
    return stopCount;
}

int FakeCaptureApi::Device::opens()
{
    std::lock_guard lock(mutex);
    return openCount;
}

long FakeCaptureApi::Device::control(CaptureControl c)
{
    std::lock_guard lock(mutex);
    return controls[c].value;
}

long FakeCaptureApi::Device::controlFlags(CaptureControl c)
{
    std::lock_guard lock(mutex);
    return controls[c].flags;
}

std::shared_ptr<FakeCaptureApi::Device> FakeCaptureApi::addDevice(const QString &name, const QString &path)
{
    auto d = std::make_shared<Device>();
    d->entry.name = name;
    d->entry.path = path;
    d->entry.node = path;
    std::lock_guard lock(m_mutex);
    m_devices.append(d);
    return d;
}

void FakeCaptureApi::addUnreadable(const QString &node, int error)
{
    auto d = std::make_shared<Device>();
    d->entry.node = node;
    d->entry.readError = error;
    d->openable = false;
    std::lock_guard lock(m_mutex);
    m_devices.append(d);
}

void FakeCaptureApi::setCategoryBroken(bool broken)
{
    std::lock_guard lock(m_mutex);
    m_broken = broken;
}

bool FakeCaptureApi::enumerate(QList<CaptureDeviceEntry> &devices)
{
    devices.clear();
    std::lock_guard lock(m_mutex);
    if (m_broken)
        return false;
    for (const auto &d : m_devices)
        devices.append(d->entry);
    return !devices.isEmpty();
}

std::unique_ptr<CaptureDevice> FakeCaptureApi::open(const QString &id)
{
    std::lock_guard lock(m_mutex);
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &d : m_devices) {
            const QString &key = pass == 0 ? d->entry.path : d->entry.name;
            if (d->openable && !key.isEmpty() && key == id)
                return std::make_unique<FakeDevice>(d);
        }
    return nullptr;
}
