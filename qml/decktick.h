#pragma once

#include <QString>

// One deck's state for a pump tick, as the compositor's tickDeck takes it.
struct DeckTick
{
    QString key;
    int srcSel = 0;
    double ph = 0.0;
    bool play = false;
    double master = 1.0;
    double len = 0.0;
    bool loopEnd = false;
    int epoch = 0;
    int endMode = 1;

    friend bool operator==(const DeckTick &, const DeckTick &) = default;
};
