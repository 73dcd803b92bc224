#pragma once

// The A/B program mix as the compositor takes it (setMix's arguments in order).
struct PumpMix
{
    double alphaA = 1.0;
    double alphaB = 0.0;
    bool topB = false;
    int wipe = 0;
    double prog = 0.0;
    double soft = 0.0;

    friend bool operator==(const PumpMix &, const PumpMix &) = default;
};
