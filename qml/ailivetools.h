#pragma once

#include "qml/aitoolbranch.h"

// The live operation tools whose logic is in the program: GO a cue, blackout, the timecode
// source, the composition canvas, and a snapshot of what an output shows.
class AiLiveTools
{
public:
    static void addTo(AiToolTable &table);
};
