#pragma once

#include "lighting/pixelgridspec.h"
#include "lighting/pixelpatch.h"

#include <QList>
#include <QString>

// Lays out a grid in wiring order with addresses that never split a fixture across universes and
// never touch a channel the patch already uses. Empty with the problem set on refusal; the
// caller appends the result and runs the whole-patch checks.
QList<PixelFixture> generateGrid(const PixelPatch &patch, const PixelGridSpec &spec, QString *problem = nullptr);
