#include "engine/titletexts.h"

#include "engine/deckcomposer.h"
#include "engine/effectentry.h"

namespace
{

QList<TitleRecord> chainTexts(const QString &fxJson, double ph, double clipStart, double clipLen,
                              const QList<DeckLayer> *layers)
{
    const DeckComposerServices &svc = DeckComposer::services();
    QList<TitleRecord> out;
    if (fxJson.isEmpty())
        return out;
    for (const EffectEntry &entry : parseEffectEntries(fxJson)) {
        if (!entry.on)
            continue;
        if (entry.type == QLatin1String("text")) {
            if (svc.titleRecord)
                out.append(svc.titleRecord(entry, ph));
        } else if (entry.type == QLatin1String("countdown")) {
            if (svc.countdownRecord)
                out.append(svc.countdownRecord(entry, ph, clipStart, clipLen));
        } else if (layers && entry.type == QLatin1String("lyrics") && svc.lyricsRecord) {
            const TitleRecord line = svc.lyricsRecord(entry, ph, *layers);
            if (!line.text().isEmpty())
                out.append(line);
        }
    }
    return out;
}

} // namespace

QList<TitleRecord> buildFxTexts(const QString &fxJson, double ph)
{
    return chainTexts(fxJson, ph, 0.0, 0.0, nullptr);
}

QList<TitleRecord> buildClipTexts(const QString &fxJson, double ph, double clipStart,
                                  double clipLen, const QList<DeckLayer> &layers)
{
    return chainTexts(fxJson, ph, clipStart, clipLen, &layers);
}
