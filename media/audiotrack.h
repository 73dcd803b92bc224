#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class AudioEngine;

// The sound of one source of one deck: a thread that decodes and resamples the file into about
// a quarter second of float samples, which the render thread mixes. It follows its deck loosely
// (seeks only when the target jumps) and pauses by not being consumed. Whenever it starts playing
// (first play, resume, after a seek or a speed change) its first sample is where the deck stands
// at the render period that takes it; while it plays on, slow drift is never corrected.
class AudioTrack
{
public:
    explicit AudioTrack(AudioEngine *engine);
    ~AudioTrack();
    AudioTrack(const AudioTrack &) = delete;
    AudioTrack &operator=(const AudioTrack &) = delete;

    // GUI thread.
    bool open(const QString &key);
    void stop();
    void release();
    void setSpeed(double x);
    void syncPosition(double target, bool inWindow, bool loop);
    // Where the deck puts this track at a time of the engine's clock, and how many file seconds
    // it moves per second (0 while the deck stands).
    void followDeck(double target, double rate, bool loop, qint64 atNs);

    // Render thread, under the engine's mix mutex; `periodNs` is the period's time on the
    // engine's clock.
    void mixInto(float *buffer, int frames, float master, qint64 periodNs);

    bool isOpen() const { return m_open.load(); }
    QByteArray path() const { return m_path; }
    double durationSec() const { return m_duration.load(); }
    // Unread samples in the FIFO.
    size_t queuedSamples();
    // The file time of the next unread sample; NaN while the FIFO is empty.
    double queuedFromSec();

    std::atomic<bool> audible{true};
    std::atomic<bool> playing{false};
    std::atomic<bool> mixOut{false};
    std::atomic<bool> loop{true};
    std::atomic<float> volume{1.0f};

private:
    // Decoded runs in the FIFO: the sample index at which one starts, its file time and the file
    // time each of its frames carries.
    struct FifoRun {
        size_t index;
        double startSec;
        double secPerFrame;
    };

    void run();
    void decodeLoop(class AudioTrackDecoder &decoder);
    void emptyFifo();
    static int interruptRequested(void *opaque);
    // Under the FIFO mutex.
    double headSecLocked() const;
    double deckSecLocked(qint64 nowNs) const;
    bool startAtDeckLocked(qint64 periodNs);

    AudioEngine *m_engine;
    int m_outRate = 48000;
    int m_outChannels = 2;
    std::atomic<bool> m_open{false};
    QByteArray m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_fifoMutex;
    std::vector<float> m_fifo;
    size_t m_readPos = 0;
    std::vector<FifoRun> m_runs;
    // The next period that consumes this track starts it at the deck's position.
    bool m_startPending = true;
    // Seeks asked for by the pending start.
    int m_startSeeks = 0;
    // Silence played before the FIFO when the deck has not reached its first sample yet.
    size_t m_leadSamples = 0;
    // The deck as the last followDeck saw it.
    bool m_deckKnown = false;
    double m_deckSec = 0;
    double m_deckRate = 0;
    bool m_deckLoop = true;
    qint64 m_deckAtNs = 0;
    // Render thread: the track was consumed in the previous period.
    bool m_wasPlaying = false;
    std::atomic<bool> m_seekRequest{false};
    std::atomic<double> m_seekTarget{0};
    std::atomic<double> m_requestedSpeed{1.0};
    std::atomic<bool> m_rebuildRequest{false};
    std::atomic<double> m_duration{0};
    bool m_readErrorReported = false;
    double m_lastTarget = -1e9;
};
