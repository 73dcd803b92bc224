#include "engine/deckfxrecord.h"

#include <QLatin1String>

DeckFxRecord DeckFxRecord::fromEntry(const DeckFxEntry &entry, int fxIndex)
{
    DeckFxRecord r;
    for (const EffectOp &op : entry.ops) {
        if (op.code == EffectOpCode::RandTime) {
            r.randSegFrames = op.a1;
            r.randSeed = qint32(op.a2);
            continue;
        }
        r.ops.append(op.record(quint32(fxIndex * 64 + 64 + r.ops.size())));
    }
    r.texts = entry.texts;
    r.prefetch = entry.prefetch;
    r.splitMode = entry.split == QLatin1String("piece")   ? SplitMode::Piece
                  : entry.split == QLatin1String("draft") ? SplitMode::Draft
                                                          : SplitMode::Ordinary;
    r.pxOk = entry.pxOk;
    r.moving = !entry.ops.isEmpty() || !entry.texts.isEmpty();
    return r;
}

QList<DeckFxRecord> DeckFxRecord::fromEntries(const QList<DeckFxEntry> &entries)
{
    QList<DeckFxRecord> records;
    records.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        records.append(fromEntry(entries[i], i));
    return records;
}
