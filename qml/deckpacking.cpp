#include "qml/deckpacking.h"

#include "engine/compositorengine.h"
#include "engine/deckcomposer.h"
#include "engine/decklayerblock.h"

#include <QStringList>

QVariantMap DeckPacking::compositeLayers(const QVariantList &layers, double ph, double master)
{
    QList<DeckLayer> records;
    records.reserve(layers.size());
    for (const QVariant &l : layers)
        records.append(CompositorEngine::deckLayerFromMap(l.toMap()));
    QList<double> packed;
    QStringList srcs;
    QList<DeckFxEntry> fx;
    DeckComposer::composeDeck(records, ph, master, packed, srcs, fx);

    QVariantList p;
    p.reserve(packed.size());
    for (qsizetype i = 0; i < packed.size(); ++i)
        p.append(i % kDeckSlotSize == SlotOp ? packed[i] * master : packed[i]);
    QVariantList entries;
    entries.reserve(fx.size());
    for (const DeckFxEntry &e : fx)
        entries.append(CompositorEngine::deckFxEntryMap(e));
    return {{QStringLiteral("p"), p}, {QStringLiteral("s"), srcs}, {QStringLiteral("fx"), entries}};
}
