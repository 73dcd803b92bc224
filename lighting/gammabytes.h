#pragma once

#include <QtGlobal>

// The 8-bit result of the response curve, round(applyGamma(v)), without a power per value: the
// curve rises, so the byte is the number of steps whose threshold the value reaches. A value
// within a hair of a threshold takes the exact path, so the result is always the rounded curve.
class GammaBytes
{
public:
    GammaBytes() = default;
    explicit GammaBytes(double gamma);

    double gamma() const { return m_gamma; }
    int operator()(double v) const;

private:
    static constexpr int kPerUnit = 4;
    static constexpr int kBuckets = 255 * kPerUnit + 1;
    double m_gamma = 1.0;
    bool m_identity = true;
    double m_threshold[255] = {};
    quint8 m_start[kBuckets] = {};
};
