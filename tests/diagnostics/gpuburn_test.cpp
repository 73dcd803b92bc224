#include "diagnostics/gpuburn.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct OptionsCase {
    const char *what;
    QStringList args;
    int seconds;
    int duty;
    int weight;
};

TEST(GpuBurnOptions, ReadsThreeNumbersByPositionAndBringsThemIntoRange)
{
    const OptionsCase cases[] = {
        {"no arguments: the defaults", {"zomo", "--gpuburn"}, 20, 60, 600},
        {"zeros reach the lower bounds", {"zomo", "--gpuburn", "0", "0", "0"}, 1, 1, 100},
        {"too large reaches the upper bounds",
         {"zomo", "--gpuburn", "500", "150", "99999"},
         120,
         100,
         20000},
        {"a word counts as 0", {"zomo", "--gpuburn", "five", "30", "1000"}, 1, 30, 1000},
        {"missing ones keep their defaults", {"zomo", "--gpuburn", "7"}, 7, 60, 600},
        {"negative numbers are brought up", {"zomo", "--gpuburn", "-5", "-1", "-100"}, 1, 1, 100},
        {"a fourth entry is not read", {"zomo", "--gpuburn", "3", "40", "200", "9"}, 3, 40, 200},
        {"entries before the option are not read", {"zomo", "12", "--gpuburn", "4"}, 4, 60, 600},
        {"positions count even for another option",
         {"zomo", "--gpuburn", "--verbose", "80"},
         1,
         80,
         600},
    };
    for (const OptionsCase &c : cases) {
        const GpuBurnOptions o = gpuBurnOptions(c.args);
        EXPECT_EQ(o.seconds, c.seconds) << c.what;
        EXPECT_EQ(o.dutyPercent, c.duty) << c.what;
        EXPECT_EQ(o.weight, c.weight) << c.what;
    }
}

struct Report {
    qint64 seconds;
    long passes;
    bool operator==(const Report &) const = default;
};

struct PacingCase {
    const char *what;
    int seconds;
    int duty;
    qint64 passMs; // what one pass costs on the fake clock
    std::vector<Report> reports;
    long totalPasses;
    int sleeps;
};

// A clock that moves only when a pass runs or the run sleeps.
TEST(GpuBurnPacing, PeriodsOfPassesAndSleepReportedOnceASecond)
{
    const PacingCase cases[] = {
        // 10 passes of 10 ms fill each 100 ms period; no sleep at all.
        {"duty 100 never sleeps", 3, 100, 10, {{1, 100}, {2, 100}, {3, 100}}, 300, 0},
        // Passes at 0, 25, 50 (the last ends at 75, past the duty), then 40 ms asleep: 115 ms
        // per period, a report after the ninth (1035 ms).
        {"passes until the duty is reached, then the rest asleep", 1, 60, 25, {{1, 27}}, 27, 9},
        // One pass of 500 ms and 99 ms asleep: the period runs over, and the second one ends
        // the run at 1198 ms with its report.
        {"a pass longer than the duty still completes", 1, 1, 500, {{1, 2}}, 2, 2},
        // 350 ms periods: reports at 1050 ms and 2100 ms; the run is over at 2100.
        {"report seconds are whole seconds since the start", 2, 50, 300, {{1, 3}, {2, 3}}, 6, 6},
    };
    for (const PacingCase &c : cases) {
        qint64 now = 5'000'000'000; // an arbitrary origin
        std::vector<Report> reports;
        long passes = 0;
        int sleeps = 0;
        GpuBurnHooks hooks;
        hooks.nowNs = [&now] { return now; };
        hooks.sleepMs = [&](int ms) {
            ++sleeps;
            now += qint64(ms) * 1000000;
        };
        hooks.pass = [&] {
            ++passes;
            now += c.passMs * 1000000;
        };
        hooks.report = [&](qint64 s, long n) { reports.push_back({s, n}); };
        runGpuBurnPeriods({c.seconds, c.duty, 600}, hooks);
        EXPECT_EQ(reports, c.reports) << c.what;
        EXPECT_EQ(passes, c.totalPasses) << c.what;
        EXPECT_EQ(sleeps, c.sleeps) << c.what;
    }
}

} // namespace
