#pragma once

#include <vector>

// GO-to-picture latencies of a raw render loop with none of the program's code (see
// onairbaseline.cpp); `missed` counts GOs whose colour was never seen.
std::vector<double> measureGoBaseline(int gos, int *missed);
