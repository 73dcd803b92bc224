#pragma once

#include <QString>

// The first rule a shader name breaks (empty, too long, characters, spaces at the ends, a
// reserved device name, digits only), or empty text when it keeps them all.
QString isfNameRuleError(const QString &name);

// Copies `source` to `destination` through a temporary sibling (destination + ".zomo_tmp") that
// replaces the destination only when complete and written through to disk; the destination keeps
// its old content, or stays absent, on failure.
bool copyFileAtomic(const QString &source, const QString &destination);

// Whether "Generated in ZOMO" stands within the first 600 characters.
bool isfTextIsGenerated(const QString &text);
