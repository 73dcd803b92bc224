#include "ml/logmel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <random>

namespace
{

float at(const std::vector<float> &mel, int band, int frame)
{
    return mel[size_t(band) * melFrames + size_t(frame)];
}

std::vector<float> tone(double hz, int count, double amplitude = 0.5)
{
    std::vector<float> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        s[size_t(i)] = float(amplitude * std::sin(2 * M_PI * hz * i / 16000.0));
    return s;
}

TEST(LogMel, SilenceIsMinusOnePointFiveEverywhere)
{
    const std::vector<float> silence(16000, 0.0f);
    for (const qsizetype count : {qsizetype(0), qsizetype(16000)}) {
        const std::vector<float> mel = computeLogMel(silence.data(), count);
        ASSERT_EQ(mel.size(), size_t(melBands) * melFrames);
        for (const float v : mel)
            ASSERT_FLOAT_EQ(v, -1.5f);
    }
}

TEST(LogMel, FramesAfterOneSecondHoldTheFloorOfTheLoudestValue)
{
    const std::vector<float> s = tone(440, 16000);
    const std::vector<float> mel = computeLogMel(s.data(), qsizetype(s.size()));
    float top = -1e9f;
    for (const float v : mel)
        top = std::max(top, v);
    // top is (M + 4)/4, so M = 4 top - 4; frames from 102 on are (max(-10, M - 8) + 4)/4.
    const float floor = (std::max(-10.0f, (4 * top - 4) - 8) + 4) / 4;
    for (int band = 0; band < melBands; ++band) {
        EXPECT_FLOAT_EQ(at(mel, band, 102), floor);
        EXPECT_FLOAT_EQ(at(mel, band, 2999), floor);
    }
    // Frame 101 still reaches back into the audio (its window starts at sample 15,960).
    EXPECT_GT(at(mel, 10, 101), floor);
}

TEST(LogMel, OnlyTheFirstThirtySecondsCount)
{
    std::vector<float> s = tone(1000, 600000);
    const std::vector<float> a = computeLogMel(s.data(), 480000);
    for (size_t i = 480000; i < s.size(); ++i)
        s[i] = 0.9f; // what lies beyond the window must not matter
    EXPECT_EQ(computeLogMel(s.data(), qsizetype(s.size())), a);
}

TEST(LogMel, TransformMatchesTheDefinitionOfTheDft)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    double x[400];
    for (double &v : x)
        v = u(rng);
    double power[201];
    powerSpectrum400(x, power);
    for (int k = 0; k <= 200; ++k) {
        std::complex<double> sum = 0;
        for (int n = 0; n < 400; ++n)
            sum += x[n] * std::polar(1.0, -2 * M_PI * k * n / 400);
        ASSERT_NEAR(power[k], std::norm(sum), 1e-9 * (1 + std::norm(sum))) << "bin " << k;
    }
}

// A pure tone on a bin lands in the band whose filter weighs that bin most.
TEST(LogMel, ToneLandsInItsBand)
{
    const std::vector<float> &bank = melFilterBank();
    for (const double hz : {280.0, 1000.0, 2520.0, 6000.0}) {
        const std::vector<float> s = tone(hz, 32000);
        const std::vector<float> mel = computeLogMel(s.data(), qsizetype(s.size()));
        int loudest = 0;
        for (int band = 1; band < melBands; ++band) {
            if (at(mel, band, 100) > at(mel, loudest, 100))
                loudest = band;
        }
        // The filter with the greatest weight at the tone's bin.
        const int bin = int(std::lround(hz / 40));
        int strongest = 0;
        for (int band = 1; band < melBands; ++band) {
            if (bank[size_t(band) * 201 + size_t(bin)] >
                bank[size_t(strongest) * 201 + size_t(bin)])
                strongest = band;
        }
        EXPECT_NEAR(loudest, strongest, 1) << hz << " Hz";
        EXPECT_GT(bank[size_t(strongest) * 201 + size_t(bin)], 0.0f);
    }
}

// An independent computation with numpy's real FFT, the same window, padding, Slaney filter bank
// and clamp: the two agree to float precision on a chirp with noise.
TEST(LogMel, AgreesWithNumpy)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no /usr/bin/python3";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<float> s(200000);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 0.01f);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / 16000;
        s[i] = float(0.4 * std::sin(2 * M_PI * (200 + 300 * t) * t)) + noise(rng);
    }
    QFile in(dir.filePath(QStringLiteral("in.f32")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char *>(s.data()), qint64(s.size() * sizeof(float)));
    in.close();

    const QString script = QStringLiteral(R"PY(
import numpy as np, sys
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
N = 480000
x = np.concatenate([x[:N], np.zeros(max(0, N - len(x)))])
x = np.pad(x, 200, mode='reflect')
w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)
frames = np.stack([x[160 * t:160 * t + 400] * w for t in range(3000)])
p = np.abs(np.fft.rfft(frames, axis=1)) ** 2
def mel(f):
    f = np.asarray(f, dtype=np.float64)
    return np.where(f < 1000, 3 * f / 200, 15 + np.log(np.maximum(f, 1e-9) / 1000) * 27 / np.log(6.4))
def hz(m):
    return np.where(m < 15, m * 200 / 3, 1000 * np.exp((m - 15) * np.log(6.4) / 27))
e = hz(np.linspace(0, mel(8000), 130))
f = 40.0 * np.arange(201)
fb = np.zeros((128, 201))
for j in range(128):
    up = (f - e[j]) / (e[j + 1] - e[j])
    down = (e[j + 2] - f) / (e[j + 2] - e[j + 1])
    fb[j] = np.maximum(0, np.minimum(up, down)) * 2 / (e[j + 2] - e[j])
m = np.log10(np.maximum(fb @ p.T, 1e-10))
m = (np.maximum(m, m.max() - 8) + 4) / 4
m.astype(np.float32).tofile(sys.argv[2])
)PY");
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, in.fileName(),
                                                  dir.filePath(QStringLiteral("out.f32"))});
    ASSERT_TRUE(py.waitForFinished(120000));
    if (py.exitCode() != 0 && py.readAllStandardError().contains("No module named 'numpy'"))
        GTEST_SKIP() << "numpy is not installed";
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

    QFile out(dir.filePath(QStringLiteral("out.f32")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray ref = out.readAll();
    ASSERT_EQ(ref.size(), qsizetype(melBands) * melFrames * 4);
    const float *r = reinterpret_cast<const float *>(ref.constData());
    const std::vector<float> mel = computeLogMel(s.data(), qsizetype(s.size()));
    double worst = 0;
    for (size_t i = 0; i < mel.size(); ++i)
        worst = std::max(worst, std::fabs(double(mel[i]) - double(r[i])));
    EXPECT_LT(worst, 1e-4);
}

} // namespace
