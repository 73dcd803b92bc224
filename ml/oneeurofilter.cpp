#include "ml/oneeurofilter.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
}

double OneEuroFilter::filter(double value, double dt, double minimumCutoff, double beta)
{
    if (!m_initialised) {
        m_previous = value;
        m_derivative = 0;
        m_initialised = true;
        return value;
    }
    const double ad = kTwoPi * dt / (kTwoPi * dt + 1.0); // derivative cutoff 1 Hz
    m_derivative = (value - m_previous) / dt * ad + (1.0 - ad) * m_derivative;
    const double cutoff = minimumCutoff + beta * std::fabs(m_derivative);
    const double a = kTwoPi * cutoff * dt / (kTwoPi * cutoff * dt + 1.0);
    m_previous = (1.0 - a) * m_previous + a * value;
    return m_previous;
}

void OneEuroFilter::reset()
{
    m_initialised = false;
    m_previous = 0;
    m_derivative = 0;
}
