#include "effects/effectopbuilder.h"

#include "effects/colourops.h"
#include "effects/distortops.h"
#include "effects/generatorops.h"
#include "effects/isfop.h"
#include "effects/layoutops.h"
#include "effects/matteops.h"
#include "effects/particleops.h"

bool buildEffectOps(const EffectEntry &entry, double t, EffectOp &out)
{
    // Every type belongs to exactly one family, so the families can be asked in any order.
    return buildParticleOp(entry, t, out) || buildIsfOp(entry, t, out) ||
           buildDistortOp(entry, t, out) || buildGeneratorOp(entry, t, out) ||
           buildLayoutOp(entry, t, out) || buildMatteOp(entry, t, out) ||
           buildColourOp(entry, t, out);
}
