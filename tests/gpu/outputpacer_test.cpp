#include "gpu/outputpacer.h"

#include <gtest/gtest.h>

#include <vector>

// Arrival times of pictures against an output at 30 fps (interval 33.33 ms): which are rendered.
TEST(OutputPacerTest, DecimatesRestartsAndToleratesHalfAMillisecond)
{
    struct Row {
        const char *name;
        int fps;
        std::vector<double> arrivals;
        std::vector<bool> taken;
    } rows[] = {
        {"the first picture is taken at once", 30, {5.0}, {true}},
        {"a 60 fps source into 30 fps: every other picture",
         30,
         {0.0, 16.67, 33.33, 50.0, 66.67, 83.33, 100.0},
         {true, false, true, false, true, false, true}},
        {"up to 0.5 ms early is still on time", 30, {10.0, 42.84}, {true, true}},
        {"earlier than that is skipped", 30, {10.0, 42.82}, {true, false}},
        {"after a stall of more than two intervals the schedule restarts",
         30,
         {10.0, 111.0, 120.0, 143.9},
         {true, true, false, true}},
        {"a stall of up to two intervals catches up instead",
         30,
         {0.0, 99.0, 101.0, 110.0, 120.0},
         {true, true, true, true, false}},
        {"rate 0 runs at 25", 0, {0.0, 39.0, 39.6, 79.6}, {true, false, true, true}},
    };
    for (const Row &row : rows) {
        OutputPacer pacer(row.fps);
        for (size_t k = 0; k < row.arrivals.size(); ++k)
            EXPECT_EQ(pacer.admit(row.arrivals[k]), row.taken[k])
                << row.name << ", picture " << k << " at " << row.arrivals[k] << " ms";
    }
}
