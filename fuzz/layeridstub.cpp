// The effect compiler looks layers up by id in the deck on air; the fuzzer's deck has three.
#include "engine/deckcomposer.h"

const LayerIdIndex *DeckComposer::currentLayerIdIndex()
{
    static const LayerIdIndex index{{QStringLiteral("L1"), 0}, {QStringLiteral("L2"), 1},
                                    {QStringLiteral("L3"), 2}};
    return &index;
}
