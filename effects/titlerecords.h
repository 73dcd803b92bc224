#pragma once

#include "engine/effectentry.h"
#include "engine/titlerecord.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Title text records: the flat style maps that "text" entries (and, built on them, countdowns
// and lyrics lines) hand to the title renderer's style reader. Values are read at a time on the
// owner's timeline and carried as stored, without limits of their own: the style reader applies
// its defaults and limits.

// 1-based position of the first name equal to the text (exact, case-sensitive), else fallback.
int nameIndex(const QString &text, const QStringList &names, int fallback);

// The record of a title entry at time t, with "anim" when the animator is on.
TitleRecord buildTitleRecord(const EffectEntry &entry, double t);

// Adds the "anim" sub-map to a record when the entry's "animOn" holds.
void buildTextAnimator(const EffectEntry &entry, double t, QJsonObject &record);
