#include "lighting/gammabytes.h"

#include <algorithm>
#include <cmath>

GammaBytes::GammaBytes(double gamma) : m_gamma(gamma)
{
    m_identity = gamma <= 0.0 || qFuzzyCompare(gamma, 1.0);
    if (m_identity)
        return;
    // m_threshold[k]: the smallest value whose byte is k + 1.
    for (int k = 0; k < 255; ++k)
        m_threshold[k] = 255.0 * std::pow((k + 0.5) / 255.0, 1.0 / gamma);
    // The byte at the start of every quarter step, so a lookup walks at most a few steps.
    int byte = 0;
    for (int q = 0; q < kBuckets; ++q) {
        const double v = q / double(kPerUnit);
        while (byte < 255 && v >= m_threshold[byte])
            ++byte;
        m_start[q] = quint8(byte);
    }
}

int GammaBytes::operator()(double v) const
{
    if (m_identity || v <= 0.0 || v >= 255.0)
        return int(std::clamp(std::round(std::clamp(v, 0.0, 255.0)), 0.0, 255.0));
    int byte = m_start[int(v * kPerUnit)];
    while (byte < 255 && v >= m_threshold[byte])
        ++byte;
    const bool nearAbove = byte < 255 && m_threshold[byte] - v < 1e-9;
    const bool nearBelow = byte > 0 && v - m_threshold[byte - 1] < 1e-9;
    if (nearAbove || nearBelow)
        return int(std::clamp(std::round(255.0 * std::pow(v / 255.0, m_gamma)), 0.0, 255.0));
    return byte;
}
