#pragma once

#include "text/textstyle.h"

#include <QByteArray>
#include <QList>

// Cache keys of drawn titles (UTF-8): every key of a title starts with its style key and "|".

// The style key, "|", canvas width, "x", canvas height.
QByteArray titleImageKey(const TextStyle &style, int canvasW, int canvasH);

// The whole-image key, "|A", and "B" with the blur level count when that is above 0.
QByteArray titleRasterKey(const TextStyle &style, int canvasW, int canvasH);

// The key a title's picture is cached under: the atlas key or the whole-image key.
QByteArray titleCacheKey(const TextStyle &style, int canvasW, int canvasH);

// True when cacheKey begins with titleKey + "|" and goes on after it.
bool startsWithKeyPrefix(const QByteArray &cacheKey, const QString &titleKey);

// True when some title is boxed and drawn through the glyph atlas.
bool anyBoxedAtlasTitle(const QList<TextStyle> &styles);

// The titles in order, each boxed atlas title preceded by its box-only copy, so that the box is
// drawn under the glyphs (the atlas draws no box).
QList<TextStyle> expandBoxOnlyTitles(const QList<TextStyle> &styles);
