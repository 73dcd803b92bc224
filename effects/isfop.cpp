#include "effects/isfop.h"

bool buildIsfOp(const EffectEntry &entry, double t, EffectOp &out)
{
    Q_UNUSED(entry);
    Q_UNUSED(t);
    Q_UNUSED(out);
    // An "isf:" entry names its shader by a key into the shader library, and this build carries
    // no shader library: no key can resolve, so every such entry yields no operation and is left
    // out of the layer's list, as an entry whose shader is missing would be.
    return false;
}
