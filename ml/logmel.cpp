#include "ml/logmel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace
{

constexpr int fftSize = 400;
constexpr int hop = 160;
constexpr int bins = fftSize / 2 + 1;
using cd = std::complex<double>;

const std::array<cd, fftSize> &roots()
{
    static const std::array<cd, fftSize> table = [] {
        std::array<cd, fftSize> t{};
        for (int k = 0; k < fftSize; ++k)
            t[size_t(k)] = std::polar(1.0, -2.0 * M_PI * k / fftSize);
        return t;
    }();
    return table;
}

const std::array<float, fftSize> &hann()
{
    static const std::array<float, fftSize> window = [] {
        std::array<float, fftSize> w{};
        for (int i = 0; i < fftSize; ++i)
            w[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / fftSize));
        return w;
    }();
    return window;
}

// Decimation in time, radix 5 for odd lengths and 2 otherwise (400 = 2^4 * 5^2).
void dft(const cd *in, int n, int stride, cd *out)
{
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    const int radix = (n % 2 != 0) ? 5 : 2;
    const int m = n / radix;
    cd sub[fftSize];
    for (int q = 0; q < radix; ++q)
        dft(in + q * stride, m, stride * radix, sub + q * m);
    const int step = fftSize / n;
    const auto &w = roots();
    for (int k = 0; k < n; ++k) {
        cd sum = 0;
        for (int q = 0; q < radix; ++q)
            sum += sub[q * m + (k % m)] * w[size_t((q * k * step) % fftSize)];
        out[k] = sum;
    }
}

double melOf(double hz)
{
    return hz < 1000.0 ? 3.0 * hz / 200.0 : 15.0 + std::log(hz / 1000.0) * 27.0 / std::log(6.4);
}

double hzOf(double mel)
{
    return mel < 15.0 ? mel * 200.0 / 3.0 : 1000.0 * std::exp((mel - 15.0) * std::log(6.4) / 27.0);
}

} // namespace

void powerSpectrum400(const double *values, double *power)
{
    cd in[fftSize];
    cd out[fftSize];
    for (int i = 0; i < fftSize; ++i)
        in[i] = values[i];
    dft(in, fftSize, 1, out);
    for (int k = 0; k < bins; ++k)
        power[k] = std::norm(out[k]);
}

const std::vector<float> &melFilterBank()
{
    static const std::vector<float> bank = [] {
        std::vector<float> f(size_t(melBands) * bins);
        const double top = melOf(8000.0);
        double edges[melBands + 2];
        for (int i = 0; i < melBands + 2; ++i)
            edges[i] = hzOf(top * i / (melBands + 1));
        for (int j = 0; j < melBands; ++j) {
            const double lo = edges[j], mid = edges[j + 1], hi = edges[j + 2];
            for (int k = 0; k < bins; ++k) {
                const double hz = 40.0 * k;
                const double w =
                    std::max(0.0, std::min((hz - lo) / (mid - lo), (hi - hz) / (hi - mid)));
                f[size_t(j) * bins + size_t(k)] = float(w * 2.0 / (hi - lo));
            }
        }
        return f;
    }();
    return bank;
}

std::vector<float> computeLogMel(const float *samples, qsizetype count)
{
    const qsizetype n = std::clamp<qsizetype>(count, 0, windowSamples);
    const auto &window = hann();
    const auto &bank = melFilterBank();
    std::vector<float> mel(size_t(melBands) * melFrames);

    double frame[fftSize];
    double power[bins];
    for (int t = 0; t < melFrames; ++t) {
        const qsizetype first = qsizetype(hop) * t - fftSize / 2;
        if (first >= n) {
            for (int j = 0; j < melBands; ++j)
                mel[size_t(j) * melFrames + size_t(t)] = -10.0f; // log10 of the floor
            continue;
        }
        for (int k = 0; k < fftSize; ++k) {
            qsizetype p = first + k;
            if (p < 0)
                p = -p;
            else if (p >= windowSamples)
                p = 2 * (windowSamples - 1) - p;
            frame[k] = double(p < n ? samples[p] : 0.0f) * double(window[size_t(k)]);
        }
        powerSpectrum400(frame, power);
        for (int j = 0; j < melBands; ++j) {
            const float *filter = bank.data() + size_t(j) * bins;
            double e = 0.0;
            for (int k = 0; k < bins; ++k)
                e += double(filter[k]) * power[k];
            mel[size_t(j) * melFrames + size_t(t)] = float(std::log10(std::max(e, 1e-10)));
        }
    }

    const float top = *std::max_element(mel.begin(), mel.end());
    for (float &v : mel)
        v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
    return mel;
}
