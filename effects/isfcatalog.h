#pragma once

#include "effects/isfshaderentry.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The effect type under which a stack names the shader: "isf:" + the name, with "#" in front of
// a name of digits only (a bare number after "isf:" means an entry id).
QString isfCatalogType(const QString &name);

// The parameter maps of the entry's inputs as the effect cards read them ("key", "label",
// "type", "def", "min", "max", ...; a point gives an "_x" and a "_y" map).
QVariantList isfCatalogParams(const IsfShaderEntry &entry);

// {"id", "type", "name", "credit", "error", "params"}.
QVariantMap isfCatalogEntry(const IsfShaderEntry &entry);
