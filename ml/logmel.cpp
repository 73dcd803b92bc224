#include "ml/logmel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace
{

constexpr int fftSize = 400;
constexpr int hop = 160;
constexpr int bins = fftSize / 2 + 1;
using cd = std::complex<double>;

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

// The 400-point transform of real values as a 200-point complex one of the even and odd values
// (Stockham, radices 5, 5, 2, 2, 2, twiddles computed once), then split into the 201 bins.
class Fft400
{
public:
    static const Fft400 &instance()
    {
        static const Fft400 plan;
        return plan;
    }

    void power(const double *values, double *out) const
    {
        cd a[half];
        cd b[half];
        for (int k = 0; k < half; ++k)
            a[k] = cd(values[2 * k], values[2 * k + 1]);
        cd *x = a;
        cd *y = b;
        int n = half;
        int s = 1;
        for (const Stage &st : m_stages) {
            const int p = st.radix;
            const int m = n / p;
            for (int q = 0; q < m; ++q) {
                for (int t = 0; t < s; ++t) {
                    cd in[5];
                    for (int j = 0; j < p; ++j)
                        in[j] = x[t + s * (q + j * m)];
                    for (int k = 0; k < p; ++k) {
                        cd sum = in[0];
                        for (int j = 1; j < p; ++j)
                            sum += in[j] * st.small[size_t(j * p + k)];
                        y[t + s * (p * q + k)] = sum * st.twiddle[size_t(q * p + k)];
                    }
                }
            }
            n = m;
            s *= p;
            std::swap(x, y);
        }
        for (int k = 0; k <= half; ++k) {
            const cd zk = x[k % half];
            const cd zr = std::conj(x[(half - k) % half]);
            const cd even = (zk + zr) * 0.5;
            const cd odd = (zk - zr) * cd(0.0, -0.5);
            out[k] = std::norm(even + m_split[size_t(k)] * odd);
        }
    }

private:
    static constexpr int half = fftSize / 2;
    struct Stage {
        int radix = 2;
        std::vector<cd> small;   // e^(-2 pi i jk / radix)
        std::vector<cd> twiddle; // e^(-2 pi i qk / n), q < n / radix
    };

    Fft400()
    {
        int n = half;
        for (const int p : {5, 5, 2, 2, 2}) {
            Stage st;
            st.radix = p;
            st.small.resize(size_t(p * p));
            for (int j = 0; j < p; ++j)
                for (int k = 0; k < p; ++k)
                    st.small[size_t(j * p + k)] = std::polar(1.0, -2.0 * M_PI * (j * k % p) / p);
            const int m = n / p;
            st.twiddle.resize(size_t(m * p));
            for (int q = 0; q < m; ++q)
                for (int k = 0; k < p; ++k)
                    st.twiddle[size_t(q * p + k)] = std::polar(1.0, -2.0 * M_PI * q * k / n);
            m_stages.push_back(std::move(st));
            n = m;
        }
        for (int k = 0; k <= half; ++k)
            m_split[size_t(k)] = std::polar(1.0, -2.0 * M_PI * k / fftSize);
    }

    std::vector<Stage> m_stages;
    std::array<cd, half + 1> m_split;
};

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
    Fft400::instance().power(values, power);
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

namespace
{

// Each filter's bins with a weight: a band sums only those.
const std::array<std::pair<int, int>, melBands> &filterSpans()
{
    static const std::array<std::pair<int, int>, melBands> spans = [] {
        std::array<std::pair<int, int>, melBands> r{};
        const auto &bank = melFilterBank();
        for (int j = 0; j < melBands; ++j) {
            int lo = bins, hi = 0;
            for (int k = 0; k < bins; ++k) {
                if (bank[size_t(j) * bins + size_t(k)] != 0.0f) {
                    lo = std::min(lo, k);
                    hi = k + 1;
                }
            }
            r[size_t(j)] = {std::min(lo, hi), hi};
        }
        return r;
    }();
    return spans;
}

} // namespace

std::vector<float> computeLogMel(const float *samples, qsizetype count)
{
    const qsizetype n = std::clamp<qsizetype>(count, 0, windowSamples);
    const auto &window = hann();
    const auto &bank = melFilterBank();
    const auto &spans = filterSpans();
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
            for (int k = spans[size_t(j)].first; k < spans[size_t(j)].second; ++k)
                e += double(filter[k]) * power[k];
            mel[size_t(j) * melFrames + size_t(t)] = float(std::log10(std::max(e, 1e-10)));
        }
    }

    const float top = *std::max_element(mel.begin(), mel.end());
    for (float &v : mel)
        v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
    return mel;
}
