#pragma once

#include "media/liveinputsource.h"

// A Spout sender of another program ("spout://" followed by its name; empty follows the active
// sender). Its thread receives the sender's picture as RGBA every 3 ms, resizes its buffer when
// the sender changes size, and is offline after 2 s without a connection.
class SpoutSource : public LiveInputSource
{
public:
    explicit SpoutSource(const QString &senderName);
    ~SpoutSource() override;

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() override;
    int64_t lastArrivalTime() override;
    QString modeText() override;

protected:
    void run() override;

private:
    const QByteArray m_name;
    LiveFrame m_spare;
};
