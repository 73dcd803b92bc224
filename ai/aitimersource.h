#pragma once

#include "ai/aitimer.h"

#include <memory>

// Makes the single-shot timers of the assistant client and the tool server.
class AiTimerSource
{
public:
    virtual ~AiTimerSource() = default;
    virtual std::unique_ptr<AiTimer> makeTimer() = 0;
};
