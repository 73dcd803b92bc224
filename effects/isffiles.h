#pragma once

#include <QString>

// The first rule a shader name breaks (empty, too long, characters, spaces at the ends, a
// reserved device name, digits only), or empty text when it keeps them all.
QString isfNameRuleError(const QString &name);

// Whether "Generated in ZOMO" stands within the first 600 characters.
bool isfTextIsGenerated(const QString &text);
