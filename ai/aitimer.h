#pragma once

#include <functional>

// A single-shot timer of the assistant client and the tool server. The services get theirs from
// an AiTimerSource, so tests drive time with a fake clock instead of waiting.
class AiTimer
{
public:
    virtual ~AiTimer() = default;
    virtual void start(int ms) = 0;  // (re)starts with this interval
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
    std::function<void()> onTimeout;
};
