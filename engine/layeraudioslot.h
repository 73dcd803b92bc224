#pragma once

#include <QString>

// What one layer (or one side of a clip cross-fade) plays on the sound side at the playhead. The
// interface reads it as a map with the same names.
struct LayerAudioSlot {
    QString asrc;     // the sound's source URL; empty in a gap
    double acs = 0.0; // clip start, seconds on the deck
    double acl = 0.0; // clip length
    double asi = 0.0; // source in point
    double vol = 0.0; // level with fades, clip level, cross-fade gain and deck gain
    bool aud = false; // the layer sounds
    bool loop = true;
    double aspeed = 1.0; // speed factor

    bool operator==(const LayerAudioSlot &other) const = default;
};
