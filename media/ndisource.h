#pragma once

#include "media/liveinputsource.h"

// An NDI source received by name ("ndi://").
class NdiSource : public LiveInputSource
{
public:
    explicit NdiSource(const QString &sourceName);

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() override;
    QString modeText() override;
};
