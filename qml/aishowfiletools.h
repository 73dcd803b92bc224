#pragma once

#include "qml/aitoolbranch.h"

// The show file tools: saving (an outside agent's save lands in the show's AI area unless it
// asks for the main file), the recent shows, and opening another show.
class AiShowFileTools
{
public:
    static void addTo(AiToolTable &table);
};
