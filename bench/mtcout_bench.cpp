// MTC out timing: lateness of each quarter frame of MidiRouter's generator (on the loopback
// MIDI backend) against a bare loop, run beside it, that sleeps to the same absolute deadlines and
// does nothing else, at 24, 25 and 30 fps; goal p99 at most 1.5x the bare loop's. Then MtcReader,
// wired to the generator's output, must read within one frame of the show clock without a seek.
// Usage: bench_mtcout [seconds per rate, default 60]
#include "control/midirouter.h"
#include "control/mtcreader.h"
#include "platform/midi/loopbackmidibackend.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Baseline: none of our code, absolute sleeps on the monotonic clock.
std::vector<double> bareLoopLatenessUs(int fps, double seconds)
{
    const qint64 qfNs = qint64(1e9 / (fps * 4.0));
    const qint64 t0 = nowNs();
    const long long count = (long long)(seconds * fps * 4);
    std::vector<double> late;
    late.reserve(size_t(count));
    for (long long k = 1; k <= count; ++k) {
        const qint64 due = t0 + k * qfNs;
        timespec ts{time_t(due / 1000000000LL), long(due % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        late.push_back(double(nowNs() - due) / 1000.0);
    }
    return late;
}

std::vector<double> generatorLatenessUs(int fps, double seconds)
{
    auto backend = std::make_shared<LoopbackMidiBackend>();
    backend->plugOutput(QStringLiteral("MTC out"));
    MidiRouter router(backend);
    router.start();
    router.mtcStart(QStringLiteral("MTC out"), fps, false, 0);
    const long long count = (long long)(seconds * fps * 4);
    backend->waitForSent(QStringLiteral("MTC out"), int(count) + 1, int(seconds * 1000) + 5000);
    router.mtcStop();
    const QList<qint64> at = backend->sentTimesNs(QStringLiteral("MTC out"));
    const double qfNs = 1e9 / (fps * 4.0);
    // The thread's own start is not visible from outside: the earliest send, less its place in
    // the schedule, is the best estimate of it.
    double t0 = double(at.value(0));
    for (qsizetype k = 0; k < at.size(); ++k)
        t0 = std::min(t0, double(at[k]) - double(k) * qfNs);
    std::vector<double> late;
    for (qsizetype k = 1; k < at.size(); ++k)
        late.push_back((double(at[k]) - t0 - double(k) * qfNs) / 1000.0);
    return late;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    bool allOk = true;
    for (int fps : {24, 25, 30}) {
        // Side by side, so both see the same load of the machine.
        std::vector<double> bare;
        std::thread baseline([&] { bare = bareLoopLatenessUs(fps, seconds); });
        const auto gen = generatorLatenessUs(fps, seconds);
        baseline.join();
        const double g99 = percentile(gen, 0.99), b99 = percentile(bare, 0.99);
        const double ratio = b99 > 0 ? g99 / b99 : 0;
        allOk = allOk && ratio <= 1.5;
        std::printf("[bench] MTC out %d fps over %.0f s: %zu quarter frames, lateness p50 %.0f us "
                    "p99 %.0f us max "
                    "%.0f us; bare absolute-sleep loop (baseline) p50 %.0f us p99 %.0f us; p99 "
                    "ratio %.2fx (goal "
                    "<= 1.5x) -> %s\n",
                    fps, seconds, gen.size(), percentile(gen, 0.5), g99, percentile(gen, 1.0),
                    percentile(bare, 0.5), b99, ratio, ratio <= 1.5 ? "ok" : "OVER");
    }

    // The reader on the generator's wire: within one frame of the show clock, no seek.
    auto backend = std::make_shared<LoopbackMidiBackend>();
    backend->plugOutput(QStringLiteral("MTC wire"));
    backend->plugInput(QStringLiteral("MTC wire"));
    backend->link(QStringLiteral("MTC wire"), QStringLiteral("MTC wire"));
    MidiRouter router(backend);
    router.start();
    MtcReader reader(backend);
    reader.startByName(QStringLiteral("MTC wire"));
    const double start = 3600.0;
    const auto t0 = Clock::now();
    router.mtcStart(QStringLiteral("MTC wire"), 25, false, start);
    double worstFrames = 0;
    int samples = 0;
    std::vector<double> diffs;
    double lastSeen = -1;
    const double readSeconds = std::min(seconds, 10.0);
    // Each new time is compared with the show clock when it appears (the reader publishes one
    // every two frames, as a set of eight quarter frames completes).
    while (std::chrono::duration<double>(Clock::now() - t0).count() < readSeconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const double read = reader.seconds();
        if (reader.state() != 2 || read == lastSeen)
            continue;
        lastSeen = read;
        const double show = start + std::chrono::duration<double>(Clock::now() - t0).count();
        worstFrames = std::max(worstFrames, std::fabs(read - show) * 25.0);
        diffs.push_back(std::fabs(read - show) * 25.0);
        ++samples;
    }
    router.mtcStop();
    reader.stop();
    std::printf("[bench] MtcReader on the loopback over %.0f s: %d readings, p50 %.2f p99 %.2f "
                "worst %.2f frames from "
                "the show clock (goal <= 1 frame) -> %s\n",
                readSeconds, samples, percentile(diffs, 0.5), percentile(diffs, 0.99), worstFrames,
                samples > 0 && worstFrames <= 1.0 ? "ok" : "OVER");
    return 0;
}
