#pragma once

#include <QStringList>
#include <QtGlobal>

#include <functional>

// "--gpuburn [seconds] [duty] [weight]": keeps the GPU busy with a heavy pixel shader so that
// load readings can be watched against a known load.

struct GpuBurnOptions {
    int seconds = 20;     // 1..120
    int dutyPercent = 60; // busy share of each 100 ms period, 1..100
    int weight = 600;     // loop count of the pixel shader, 100..20000
};

// The first three entries after "--gpuburn", by position, as decimal integers (a word reads as
// 0), brought into range; missing ones keep their defaults.
GpuBurnOptions gpuBurnOptions(const QStringList &args);

// The run's pacing, with the clock, the sleep, the GPU pass and the report passed in.
struct GpuBurnHooks {
    std::function<qint64()> nowNs; // a steady clock
    std::function<void(int ms)> sleepMs;
    std::function<void()> pass; // one draw, waited for until the GPU is done
    std::function<void(qint64 seconds, long passes)> report;
};

// Periods of 100 ms until the run time is reached: passes while the period is younger than the
// duty (a pass that runs longer still completes), then the rest of the period asleep; about once
// a second the whole seconds since the start and the passes since the previous report.
void runGpuBurnPeriods(const GpuBurnOptions &options, const GpuBurnHooks &hooks);
