#include "media/audiodelayline.h"

#include <algorithm>

void AudioDelayLine::setup(int rate, int channels, int maxDelayMs)
{
    m_rate = rate <= 0 ? 48000 : rate;
    m_channels = channels <= 0 ? 2 : channels;
    m_maxDelayMs = std::max(0, maxDelayMs);
    m_ringFrames = int(static_cast<long long>(m_maxDelayMs) * m_rate / 1000) + 1;
    m_ring.assign(size_t(m_ringFrames) * size_t(m_channels), 0.0f);
    m_writePos = 0;
    m_delayMs = std::min(m_delayMs, m_maxDelayMs);
}

void AudioDelayLine::setDelayMs(int ms)
{
    const int d = std::clamp(ms, 0, m_maxDelayMs);
    // Nothing recorded before a pause may come out after it.
    if (m_delayMs <= 0 && d > 0)
        reset();
    m_delayMs = d;
}

void AudioDelayLine::reset()
{
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_writePos = 0;
}

void AudioDelayLine::process(float *buffer, int frames)
{
    if (!buffer || frames <= 0 || m_delayMs <= 0 || m_ringFrames < 2 || m_ring.empty())
        return;
    const int delayFrames = int(static_cast<long long>(m_delayMs) * m_rate / 1000);
    if (delayFrames == 0)
        return;
    const int ch = m_channels;
    for (int i = 0; i < frames; ++i) {
        int readPos = m_writePos - delayFrames;
        while (readPos < 0)
            readPos += m_ringFrames;
        float *frame = buffer + size_t(i) * size_t(ch);
        float *out = m_ring.data() + size_t(readPos) * size_t(ch);
        float *in = m_ring.data() + size_t(m_writePos) * size_t(ch);
        for (int j = 0; j < ch; ++j) {
            const float sample = frame[j];
            frame[j] = out[j];
            in[j] = sample;
        }
        if (++m_writePos == m_ringFrames)
            m_writePos = 0;
    }
}
