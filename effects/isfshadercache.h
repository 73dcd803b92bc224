#pragma once

#include <QByteArray>
#include <QString>

// The process-wide cache of compiled ISF shaders: in memory, and across restarts as one ".cso"
// file per key in isfCacheDir(). The key is the SHA-1 of the program version, profile, entry and
// the shader text, so an edited shader or a new program version compiles afresh.

// Compiled code of the text, or empty when the text is empty or does not compile. `name` ("isf:"
// + the shader id) names the shader in the log ("isf" when empty). Any thread: one without a GL
// context compiles on a small headless device of its own.
QByteArray compileIsfShaderCached(const QByteArray &text, const QString &name);

// Compiles attempted since the process started (answers from memory or disk do not count).
int isfCompileCount();

// Empties the memory cache; the folder stays.
void clearIsfShaderCache();

// ZOMO_ISF_CACHE when set and not empty, else the data folder + "/cache/isf".
QString isfCacheDir();
