#pragma once

// One smoothed value: a low-pass filter whose cutoff rises with the speed of the value, so slow
// movement is smoothed strongly and fast movement follows with little lag.
class OneEuroFilter
{
public:
    // The first call after a reset returns the value itself.
    double filter(double value, double dt, double minimumCutoff, double beta);
    void reset();
    bool initialised() const { return m_initialised; }

private:
    bool m_initialised = false;
    double m_previous = 0;
    double m_derivative = 0;
};
