#pragma once

#include <QString>

#include <cstdint>

struct DeckLinkDisplayMode;

// Texts of the DeckLink lists: a display mode ("1280x720p59.94"), a four-character code and a
// card profile's label.

// "%1x%2%3%4": width, height, "i" for a field-first mode else "p", and the rate (time scale /
// duration) in at most 4 significant digits, nothing when it is not above 0.
QString deckModeText(const DeckLinkDisplayMode &mode);
// Four Latin-1 characters, first character from the most significant byte.
QString fourccText(uint32_t code);
// "2 devices · full duplex — input AND output on one device" for "2dfd"; other codes are their
// own label.
QString profileLabel(const QString &code);
