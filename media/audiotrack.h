#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class AudioEngine;

// The sound of one source of one deck: a thread that decodes and resamples the file into about
// a quarter second of float samples, which the render thread mixes. It follows its deck loosely
// (seeks only when the target jumps) and pauses by not being consumed.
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

    // Render thread, under the engine's mix mutex.
    void mixInto(float *buffer, int frames, float master);

    bool isOpen() const { return m_open.load(); }
    QByteArray path() const { return m_path; }
    double durationSec() const { return m_duration.load(); }
    // Unread samples in the FIFO.
    size_t queuedSamples();

    std::atomic<bool> audible{true};
    std::atomic<bool> playing{false};
    std::atomic<bool> mixOut{false};
    std::atomic<bool> loop{true};
    std::atomic<float> volume{1.0f};

private:
    void run();
    void decodeLoop(class AudioTrackDecoder &decoder);
    void emptyFifo();
    static int interruptRequested(void *opaque);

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
    std::atomic<bool> m_seekRequest{false};
    std::atomic<double> m_seekTarget{0};
    std::atomic<double> m_requestedSpeed{1.0};
    std::atomic<bool> m_rebuildRequest{false};
    std::atomic<double> m_duration{0};
    bool m_readErrorReported = false;
    double m_lastTarget = -1e9;
};
