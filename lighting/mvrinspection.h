#pragma once

#include <QString>
#include <QVariantMap>

// What an MVR file holds, before anything of it is placed: who wrote it, its layers, its fixture
// types with their counts and (from their GDTF files) footprints and colour layout, and the
// address clashes inside the file. Reads the file; changes nothing. GUI thread or any other.
//
// The map: "ok", and either "why" or "provider", "version", "layers", "fixtures", "unpatched",
// "warnings", "types" (by ascending type key "spec|mode"), "clashes", "bboxW", "bboxH".
QVariantMap inspectMvrFile(const QString &path);

// A fixture type of a scene: its GDTF file name, "|" and its DMX mode name.
QString mvrTypeKey(const QString &gdtfSpec, const QString &gdtfMode);
