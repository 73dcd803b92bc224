#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// The replay guard of the show sync port: each sender's messages must come with a rising
// counter within one run; a new run of a sender is taken when its wall clock moved forward or
// its previous run has been silent for 10 s, and a run that was replaced never comes back.
class SyncSequenceGuard
{
public:
    static constexpr int maxSenders = 512;
    static constexpr int maxRetired = 2048;
    static constexpr qint64 rerunAfterMs = 10000;

    // Whether the message (sender id, run id, counter, wall-clock stamp) arriving at `nowMs`
    // (any monotonic millisecond clock) is new; remembers it when it is.
    bool acceptSequence(const QString &id, const QString &runId, double counter, double stamp,
                        qint64 nowMs);

private:
    struct Entry {
        QString runId;
        double counter = 0;
        double stamp = 0;
        qint64 arrivalMs = 0;
    };
    QHash<QString, Entry> m_senders;
    QSet<QString> m_retired;
};
