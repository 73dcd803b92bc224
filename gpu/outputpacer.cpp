#include "gpu/outputpacer.h"

OutputPacer::OutputPacer(int fps) : m_intervalMs(1000.0 / (fps > 0 ? fps : 25)) {}

bool OutputPacer::admit(double nowMs)
{
    if (m_dueMs - 0.5 > nowMs)
        return false;
    if (m_dueMs <= 0.0 || nowMs > m_dueMs + 2.0 * m_intervalMs)
        m_dueMs = nowMs;
    m_dueMs += m_intervalMs;
    return true;
}
