#pragma once

#include <array>
#include <atomic>

// Measures one audio stream for the meters and the audio-reactive visuals: a peak envelope,
// three smoothed bands and their level, a 64-band logarithmic spectrum and a 512-sample scope.
// One thread feeds it; any thread reads the published values, each its own atomic.
class AudioAnalyzer
{
public:
    static constexpr int spectrumBands = 64;
    static constexpr int scopeSize = 512;
    static constexpr int windowSize = 1024;

    void analyze(const float *samples, int frames, int channels, int sampleRate);
    void reset();
    // Level of a frequency range in the spectrum of the last step (feeding thread only).
    float bandLevel(float loHz, float hiHz) const;

    float low() const { return m_low.load(std::memory_order_relaxed); }
    float mid() const { return m_mid.load(std::memory_order_relaxed); }
    float high() const { return m_high.load(std::memory_order_relaxed); }
    float level() const { return m_level.load(std::memory_order_relaxed); }
    float peak() const { return m_peak.load(std::memory_order_relaxed); }
    // Band 1 low, 2 mid, 3 high, 4 level; any other number 0.
    float band(int number) const;
    float spectrum(int k) const { return m_spectrum[size_t(k)].load(std::memory_order_relaxed); }
    float scope(int i) const { return m_scope[size_t(i)].load(std::memory_order_relaxed); }
    int scopePosition() const { return m_scopePos.load(std::memory_order_relaxed); }
    // The 64 spectrum values and the raw scope ring with its write index.
    void copyTexture(float bands[spectrumBands], float ring[scopeSize], int *writeIndex) const;

private:
    void spectrumStep(int sampleRate);

    std::atomic<float> m_low{0}, m_mid{0}, m_high{0}, m_level{0}, m_peak{0};
    std::array<std::atomic<float>, spectrumBands> m_spectrum{};
    std::array<std::atomic<float>, scopeSize> m_scope{};
    std::atomic<int> m_scopePos{0};
    std::array<float, windowSize> m_window{};
    int m_windowFill = 0;
    int m_scopeCounter = 0;
    // The transform of the last step, per analyzer so two feeding threads never share it.
    std::array<float, windowSize> m_re{};
    std::array<float, windowSize> m_im{};
    float m_binWidth = 46.875f;
};
