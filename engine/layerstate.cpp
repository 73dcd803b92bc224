#include "engine/layerstate.h"

bool LayerState::insideWindow(double playhead) const
{
    return clipLen <= 0.0 || (clipStart <= playhead && playhead < clipStart + clipLen);
}
