#pragma once

#include <QVariantMap>

// What one pump tick reads of the show: the on-air logic's deck and transition state, the show
// control's wake flag and video master, and the show clock. Converted once from the map that the
// window hands over.
struct PumpInputs
{
    struct Deck
    {
        double ph = 0.0;
        bool play = false;
        double len = 0.0;
        int onEnd = 0; // 0 Still, 1 Loop, 2 Black, 3 Next, 4 to a cue
        int epoch = 0;
    };

    bool active = false;
    double videoMaster = 1.0;
    int mirrorDeck = -1;
    Deck decks[2];
    bool transitioning = false;
    int transKind = 0;
    int incoming = -1;
    int live = 0;
    double xfade = 0.0;
    double transSoft = 0.0;
    double showClock = 0.0;
    bool clockOn = false;

    static PumpInputs fromMap(const QVariantMap &m);
};
