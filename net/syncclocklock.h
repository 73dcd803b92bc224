#pragma once

#include <QString>

#include <array>

// A follower's measurement of the master's steady clock: the best of the last 16 query and
// answer round trips gives the offset; three samples with a best round trip under 50 ms lock.
// Pure state; the caller supplies the clock readings.
class SyncClockLock
{
public:
    static constexpr int ringSize = 16;
    static constexpr int samplesToLock = 3;
    static constexpr double lockRoundTripMs = 50;
    static constexpr double maxRoundTripMs = 2000;
    static constexpr qint64 loseAfterMs = 5000;

    enum class Answer { Ignored, Taken, Locked };

    // Measuring another master starts again with no samples.
    void followMaster(const QString &masterId);
    QString masterId() const { return m_masterId; }

    // One answer: the query's steady time t1, the master's t2, this clock now (steady ms) and
    // now on the elapsed timer. Locked when this answer made the lock rise.
    Answer takeAnswer(double t1, double t2, double steadyNowMs, qint64 elapsedNowMs);

    // True when the lock was lost now: locked and no answer for more than 5 s. The master,
    // offset and round trip stay.
    bool loseIfSilent(qint64 elapsedNowMs);

    // Service stopped: no samples, not locked, no master.
    void reset();

    bool locked() const { return m_locked; }
    double bestOffsetMs() const { return m_bestOffset; }
    double bestRoundTripMs() const { return m_bestRoundTrip; }
    int sampleCount() const { return m_count; }

private:
    void dropSamples();

    struct Sample {
        double roundTrip = 0;
        double offset = 0;
    };
    std::array<Sample, ringSize> m_ring{};
    int m_count = 0;
    int m_position = 0;
    QString m_masterId;
    bool m_locked = false;
    double m_bestOffset = 0;
    double m_bestRoundTrip = 0;
    qint64 m_lastAnswerMs = 0;
};
