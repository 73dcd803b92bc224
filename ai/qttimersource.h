#pragma once

#include "ai/aitimersource.h"

// Real timers on the calling thread's event loop.
class QtTimerSource : public AiTimerSource
{
public:
    std::unique_ptr<AiTimer> makeTimer() override;
};
