#pragma once

#include <QByteArray>

// Test producer for engine views: publishes one frame of a single colour (0..255 per channel)
// under a shared-texture slot from a device of its own in the process display's share group.
// Runs on the calling thread (the test's GUI thread). False when no frame could be published.
bool publishSolidSlot(const QByteArray &slot, int red, int green, int blue, int width, int height);
