#pragma once

#include <cstdint>

// Linear timecode from audio samples: a bi-phase-mark decoder with an adaptive bit period turns
// level changes into bits, an 80-bit window finds the sync word and reads the frame, and a jump
// filter keeps single bad frames away from the published time. Runs per sample without
// allocating; owned by one thread.
class LtcDecoder
{
public:
    struct Stats {
        float peak = 0;
        long long transitions = 0;
        long long accepted = 0;
        long long rejected = 0;
    };

    explicit LtcDecoder(int sampleRate = 48000);

    // Back to the starting bit period (25 fps) at this rate, nothing accepted, no statistics.
    void reset(int sampleRate);
    void reset() { reset(m_rate); }

    // One sample (any scale; clamped to -1..1 after the gain). True when it completed a frame
    // that was accepted.
    bool feed(float x, float gain = 1.0f);

    // 0 no timecode, 1 freewheel, 2 locked, as of the samples fed so far.
    int state() const;

    int sampleRate() const { return m_rate; }
    long long samples() const { return m_n; }
    // Frame rate guessed from the bit period at the last frame read (24, 25 or 30).
    int fps() const { return m_fps; }
    bool hasAccepted() const { return m_lastAcceptedTime >= 0; }
    double seconds() const { return m_seconds; }
    uint32_t packed() const { return m_packed; }
    bool dropFrame() const { return m_dropFrame; }
    float envelope() const { return m_envelope; }
    double bitPeriod() const { return m_period; }
    const Stats &stats() const { return m_stats; }
    void clearStats() { m_stats = {}; }

private:
    void pushBit(int bit);
    bool decodeFrame();
    int frameBits(int first, int count) const;

    int m_rate = 48000;
    long long m_n = 0;
    long long m_sinceTransition = 0;
    bool m_haveLevel = false;
    bool m_high = false;
    float m_envelope = 0;
    double m_period = 24;
    double m_periodMin = 0;
    double m_periodMax = 0;
    bool m_half = false;
    long long m_halfLength = 0;
    // Newest bit in bit 0 of m_lo; the 16 oldest bits of the window in m_hi.
    uint64_t m_lo = 0;
    uint16_t m_hi = 0;
    long long m_lastSignal = -1;
    long long m_lastAcceptedIndex = -1;
    double m_lastAcceptedTime = -1;
    double m_candidateTime = -1;
    long long m_candidateIndex = 0;
    int m_agreement = 0;
    int m_fps = 25;
    double m_seconds = 0;
    uint32_t m_packed = 0;
    bool m_dropFrame = false;
    Stats m_stats;
};
