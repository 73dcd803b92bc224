#pragma once

#include <vector>

// The effect passes of bench/effects_bench.cpp as bare full-screen shader draws in a plain loop,
// with none of the program's code (see effectsbaseline.cpp): the milliseconds of each frame.
std::vector<double> measureEffectsBaseline(int frames, int width, int height);
