#include "engine/publishlatency.h"

#include <algorithm>

void PublishLatency::record(qint64 latencyUs)
{
    if (latencyUs < 0)
        return;
    m_samples[size_t(m_next)] = latencyUs;
    m_next = (m_next + 1) % window;
    m_count = std::min(m_count + 1, window);
}

qint64 PublishLatency::shortestUs() const
{
    if (m_count == 0)
        return 0;
    return *std::min_element(m_samples.begin(), m_samples.begin() + m_count);
}

void PublishLatency::reset()
{
    m_count = 0;
    m_next = 0;
}
