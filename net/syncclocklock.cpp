#include "net/syncclocklock.h"

#include <cmath>

void SyncClockLock::dropSamples()
{
    m_count = 0;
    m_position = 0;
}

void SyncClockLock::followMaster(const QString &masterId)
{
    if (masterId == m_masterId)
        return;
    m_masterId = masterId;
    dropSamples();
    m_locked = false;
}

SyncClockLock::Answer SyncClockLock::takeAnswer(double t1, double t2, double steadyNowMs,
                                                qint64 elapsedNowMs)
{
    const double roundTrip = steadyNowMs - t1;
    if (!std::isfinite(t1) || !std::isfinite(t2) || !(roundTrip >= 0) || roundTrip > maxRoundTripMs)
        return Answer::Ignored;
    m_ring[size_t(m_position)] = {roundTrip, t2 - (steadyNowMs + t1) / 2};
    m_position = (m_position + 1) % ringSize;
    m_count = qMin(m_count + 1, ringSize);
    // Ring order: the oldest sample first once the ring has wrapped.
    const int first = m_count < ringSize ? 0 : m_position;
    const Sample *best = nullptr;
    for (int i = 0; i < m_count; ++i) {
        const Sample &s = m_ring[size_t((first + i) % ringSize)];
        if (!best || s.roundTrip < best->roundTrip)
            best = &s;
    }
    m_bestOffset = best->offset;
    m_bestRoundTrip = best->roundTrip;
    const bool wasLocked = m_locked;
    m_locked = m_count >= samplesToLock && m_bestRoundTrip < lockRoundTripMs;
    m_lastAnswerMs = elapsedNowMs;
    return m_locked && !wasLocked ? Answer::Locked : Answer::Taken;
}

bool SyncClockLock::loseIfSilent(qint64 elapsedNowMs)
{
    if (!m_locked || elapsedNowMs - m_lastAnswerMs <= loseAfterMs)
        return false;
    m_locked = false;
    dropSamples();
    return true;
}

void SyncClockLock::reset()
{
    dropSamples();
    m_locked = false;
    m_masterId.clear();
}
