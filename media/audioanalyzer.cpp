#include "media/audioanalyzer.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double pi = 3.14159265358979323846;

float finiteOr0(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

void smoothInto(std::atomic<float> &stored, float raw)
{
    const float v = finiteOr0(stored.load(std::memory_order_relaxed));
    const float r = finiteOr0(raw);
    stored.store(r > v ? v + (r - v) * 0.55f : v + (r - v) * 0.12f, std::memory_order_relaxed);
}

// In-place radix-2 decimation-in-time transform of n points.
void fft(float *re, float *im, int n)
{
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int size = 2; size <= n; size <<= 1) {
        const double angle = -2.0 * pi / size;
        const float wr = float(std::cos(angle));
        const float wi = float(std::sin(angle));
        for (int start = 0; start < n; start += size) {
            float cr = 1.0f, ci = 0.0f;
            for (int k = 0; k < size / 2; ++k) {
                const int a = start + k;
                const int b = a + size / 2;
                const float tr = re[b] * cr - im[b] * ci;
                const float ti = re[b] * ci + im[b] * cr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
                const float nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
}

} // namespace

void AudioAnalyzer::analyze(const float *samples, int frames, int channels, int sampleRate)
{
    if (!samples || frames <= 0 || channels <= 0)
        return;
    const int h = std::max(1, sampleRate / 1024);
    float e = m_peak.load(std::memory_order_relaxed);
    if (!std::isfinite(e))
        e = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const float *frame = samples + size_t(i) * size_t(channels);
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += frame[c];
        const float m = finiteOr0(sum / float(channels));
        if (std::fabs(m) > e)
            e = std::fabs(m);
        else
            e *= 0.9995f;
        if (++m_scopeCounter >= h) {
            m_scopeCounter = 0;
            const int pos = m_scopePos.load(std::memory_order_relaxed);
            m_scope[size_t(pos)].store(std::clamp(m, -1.0f, 1.0f), std::memory_order_relaxed);
            m_scopePos.store((pos + 1) % scopeSize, std::memory_order_relaxed);
        }
        m_window[size_t(m_windowFill++)] = m;
        if (m_windowFill == windowSize) {
            m_windowFill = 0;
            m_peak.store(std::clamp(e, 0.0f, 1.0f), std::memory_order_relaxed);
            spectrumStep(sampleRate);
        }
    }
    m_peak.store(std::clamp(e, 0.0f, 1.0f), std::memory_order_relaxed);
}

void AudioAnalyzer::spectrumStep(int sampleRate)
{
    // The Hann window (1023 in the denominator), computed once for every analyzer.
    static const std::array<double, windowSize> hann = [] {
        std::array<double, windowSize> w{};
        for (int n = 0; n < windowSize; ++n)
            w[size_t(n)] = 0.5 * (1.0 - std::cos(2.0 * pi * n / 1023.0));
        return w;
    }();
    for (int n = 0; n < windowSize; ++n) {
        m_re[size_t(n)] = float(m_window[size_t(n)] * hann[size_t(n)]);
        m_im[size_t(n)] = 0.0f;
    }
    fft(m_re.data(), m_im.data(), windowSize);
    m_binWidth = float(sampleRate) / float(windowSize);
    const float rawLow = bandLevel(20.0f, 250.0f);
    const float rawMid = bandLevel(250.0f, 2000.0f);
    const float rawHigh = bandLevel(2000.0f, 16000.0f);
    const float rawLevel = std::clamp((rawLow + rawMid + rawHigh) / 3.0f, 0.0f, 1.0f);
    smoothInto(m_low, rawLow);
    smoothInto(m_mid, rawMid);
    smoothInto(m_high, rawHigh);
    smoothInto(m_level, rawLevel);
    const double growth = std::log(533.3333) / spectrumBands;
    for (int k = 0; k < spectrumBands; ++k) {
        const float lo = float(30.0 * std::exp(k * growth));
        const float hi = float(30.0 * std::exp((k + 1) * growth));
        smoothInto(m_spectrum[size_t(k)], bandLevel(lo, hi));
    }
}

float AudioAnalyzer::bandLevel(float loHz, float hiHz) const
{
    if (!(m_binWidth > 0.0f))
        return 0.0f;
    const int first = std::max(1, int(loHz / m_binWidth));
    const int last = std::min(511, int(hiHz / m_binWidth));
    if (last < first)
        return 0.0f;
    double sum = 0.0;
    for (int b = first; b <= last; ++b)
        sum += std::sqrt(double(m_re[size_t(b)]) * m_re[size_t(b)] +
                         double(m_im[size_t(b)]) * m_im[size_t(b)]);
    const double mean = sum / (last - first + 1);
    const double db = (20.0 * std::log10(mean / 512.0 + 0.000001) + 60.0) / 60.0;
    return float(std::clamp(db, 0.0, 1.0));
}

void AudioAnalyzer::reset()
{
    m_windowFill = 0;
    m_scopePos.store(0, std::memory_order_relaxed);
    for (auto *v : {&m_low, &m_mid, &m_high, &m_level, &m_peak})
        v->store(0.0f, std::memory_order_relaxed);
    for (auto &v : m_spectrum)
        v.store(0.0f, std::memory_order_relaxed);
    for (auto &v : m_scope)
        v.store(0.0f, std::memory_order_relaxed);
}

float AudioAnalyzer::band(int number) const
{
    switch (number) {
    case 1:
        return low();
    case 2:
        return mid();
    case 3:
        return high();
    case 4:
        return level();
    default:
        return 0.0f;
    }
}

void AudioAnalyzer::copyTexture(float bands[spectrumBands], float ring[scopeSize],
                                int *writeIndex) const
{
    for (int k = 0; k < spectrumBands; ++k)
        bands[k] = spectrum(k);
    for (int i = 0; i < scopeSize; ++i)
        ring[i] = scope(i);
    if (writeIndex)
        *writeIndex = scopePosition();
}
