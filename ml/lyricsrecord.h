#pragma once

#include "engine/decklayer.h"
#include "engine/effectentry.h"
#include "engine/titlerecord.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The title a "lyrics" effect shows at a playhead: the words of the song that the source
// layer's clip plays at that moment, in one of five appearances (Line, Karaoke, Punch, Stack,
// Camera chain), as a title text record with styled runs and the animation values the title
// renderer needs. GUI thread only (it shares the lyric line cache).

// The record at ph, with "prefetch" holding the coming titles (0.3 s and 1 s ahead) that draw
// differently from it and from each other.
TitleRecord buildLyricsRecord(const EffectEntry &entry, double ph, const QList<DeckLayer> &layers);

// The record at t without look-ahead. "str" is empty when nothing is sung.
TitleRecord lyricsRecordAt(const EffectEntry &entry, double t, const QList<DeckLayer> &layers);

// Capitals and the kinetic appearances' default font and weight, in place.
void finishLyricsRecord(const EffectEntry &entry, const QString &mode, QJsonObject &record);

// A styled range of "str": from and len in UTF-16 units plus the word style's keys in the
// renderer's terms; "size" is the style's percent of the title size, within 1..2000.
QJsonObject lyricsRunMap(int from, int len, const QJsonObject &style, double size);
