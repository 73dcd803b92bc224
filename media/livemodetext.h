#pragma once

#include <QByteArray>

// The mode text of a live input: "1920x1080p59.94", "1280x720p50", "1920x1080i" before the rate
// is known; empty without a size.
QByteArray liveModeText(int width, int height, double rate, bool interlaced);
