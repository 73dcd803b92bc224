#include "engine/deckcommand.h"

void DeckCommand::setBlock(QList<double> numbers, QList<QByteArray> sources,
                           QList<DeckFxRecord> effects)
{
    layers = DeckLayerBlock::slotsOf(numbers);
    packed = std::move(numbers);
    srcs = std::move(sources);
    fx = std::move(effects);
}
