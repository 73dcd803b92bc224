#pragma once

#include <array>

// The colour correction of one live input, applied by the compositor when it uploads the
// input's picture. Values in this order: gain R, G, B ("gR", "gG", "gB"), black level R, G, B
// ("lR", "lG", "lB"), gamma ("gam"), temperature ("tmp"), tint ("tnt"), hue in degrees ("hue"),
// saturation ("sat"), input black and white ("inB", "inW"), output black and white ("outB",
// "outW").
struct InputCc {
    static constexpr int kCount = 15;
    static constexpr const char *kKeys[kCount] = {"gR",  "gG",  "gB",  "lR",  "lG",
                                                  "lB",  "gam", "tmp", "tnt", "hue",
                                                  "sat", "inB", "inW", "outB", "outW"};
    static constexpr std::array<float, kCount> kNeutral = {1, 1, 1, 0, 0, 0, 1, 0,
                                                          0, 0, 1, 0, 1, 0, 1};

    std::array<float, kCount> values = kNeutral;
};
