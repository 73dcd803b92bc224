#include "net/syncsequenceguard.h"

#include <cmath>

bool SyncSequenceGuard::acceptSequence(const QString &id, const QString &runId, double counter,
                                       double stamp, qint64 nowMs)
{
    if (runId.isEmpty() || !std::isfinite(counter) || !std::isfinite(stamp))
        return false;
    const auto it = m_senders.find(id);
    if (it != m_senders.end()) {
        Entry &known = it.value();
        if (known.runId == runId) {
            if (!(counter > known.counter))
                return false;
            known.counter = counter;
            known.stamp = stamp;
            known.arrivalMs = nowMs;
            return true;
        }
        const QString runText = id + QLatin1Char('|') + runId;
        if (m_retired.contains(runText))
            return false;
        if (!(stamp > known.stamp) && nowMs - known.arrivalMs <= rerunAfterMs)
            return false;
        if (m_retired.size() >= maxRetired)
            m_retired.clear();
        m_retired.insert(id + QLatin1Char('|') + known.runId);
        known = Entry{runId, counter, stamp, nowMs};
        return true;
    }
    if (m_senders.size() >= maxSenders)
        m_senders.clear();
    m_senders.insert(id, Entry{runId, counter, stamp, nowMs});
    return true;
}
