#pragma once

#include "media/liveinputsource.h"

// A Spout sender received by name ("spout://").
class SpoutSource : public LiveInputSource
{
public:
    explicit SpoutSource(const QString &senderName);

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() override;
    QString modeText() override;
};
