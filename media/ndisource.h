#pragma once

#include "media/liveinputsource.h"

#include <atomic>

// An NDI sender received by name ("ndi://"; an empty name takes the first sender found). Its
// thread searches with a finder of its own, connects, watches the connection (offline after 2 s
// without one, searching again after 5 s) and stores each received frame as RGBA.
class NdiSource : public LiveInputSource
{
public:
    explicit NdiSource(const QString &sourceName);
    ~NdiSource() override;

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() override;
    int64_t lastArrivalTime() override;
    QString modeText() override;

protected:
    void run() override;

private:
    const QByteArray m_name;
    std::atomic<double> m_rate{0.0};
    LiveFrame m_spare;
};
