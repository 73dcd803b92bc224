#pragma once

#include "qml/aitoolbranch.h"

// The pixel mapping and desk binding tools: the patch of the pixel map (profiles, fixtures,
// output nodes, the universe ceiling) through the pixel-map model, its transmission through the
// pixel output, and the binding map that desks and MIDI controllers share.
class AiPixelTools
{
public:
    static void addTo(AiToolTable &table);
};
