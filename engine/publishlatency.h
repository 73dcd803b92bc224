#pragma once

#include <QtGlobal>

#include <array>

// How long after its deadline a tick publishes its frame: the wake-up plus the render. The phase
// lock places the publish, not the deadline, 0.3 of a period after a refresh, so it needs this
// lead. The shortest of the last ticks is used: no frame lands sooner than that point, and a slow
// frame, which cannot be foreseen, keeps the most room before the next refresh.
class PublishLatency
{
public:
    // Notes one tick's time from its deadline to its publish. Negative values are ignored.
    void record(qint64 latencyUs);
    // The shortest of the recorded ticks (at most the last 15), 0 before the first.
    qint64 shortestUs() const;
    void reset();

private:
    static constexpr int window = 15;
    std::array<qint64, window> m_samples{};
    int m_count = 0;
    int m_next = 0;
};
