#pragma once

#include "engine/decklayer.h"
#include "engine/titlerecord.h"

#include <QList>
#include <QString>

// Title records of an effect chain outside the deck composer (the interface's own producer,
// matrix routes, test gates), built through the composer's services: "text" and "countdown"
// entries that are on, in chain order. An empty or unreadable chain gives no records.

// Countdowns count from 0 for their "duration" alone.
QList<TitleRecord> buildFxTexts(const QString &fxJson, double ph);

// Countdowns count over the given clip, and lyrics entries that show words give their record
// (look-ahead included), built against `layers`.
QList<TitleRecord> buildClipTexts(const QString &fxJson, double ph, double clipStart,
                                  double clipLen, const QList<DeckLayer> &layers);
