#pragma once

#include <vector>

// Holds the output sound back by whole milliseconds so it leaves together with the picture,
// which reaches the screens later through the video chain. Exact to the frame: a sample comes
// out delay x rate / 1000 frames after it went in. Owned by the render thread while it runs.
class AudioDelayLine
{
public:
    // Sizes the ring for maxDelayMs; the only call that allocates.
    void setup(int rate, int channels, int maxDelayMs);
    // Clamped to 0..maximum; switching on from 0 clears the ring first.
    void setDelayMs(int ms);
    void reset();
    // Delays the interleaved buffer in place.
    void process(float *buffer, int frames);

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    int maxDelayMs() const { return m_maxDelayMs; }
    int delayMs() const { return m_delayMs; }
    int ringFrames() const { return m_ringFrames; }
    int writePosition() const { return m_writePos; }

private:
    std::vector<float> m_ring;
    int m_rate = 48000;
    int m_channels = 2;
    int m_maxDelayMs = 0;
    int m_delayMs = 0;
    int m_ringFrames = 0;
    int m_writePos = 0;
};
