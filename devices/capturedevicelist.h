#pragma once

#include <QVariantList>

// The live video inputs of this machine as the interface lists them: DeckLink inputs by device
// number ("decklink://N", names ending in "  [DeckLink]"), AJA inputs ("aja://N", "  [AJA]"), then
// the capture devices in the system's order ("capture://" and the device path, else the name).
// A DeckLink card's own capture-device twin is hidden while a native DeckLink entry exists,
// unless ZOMO_SHOW_WDM_DUPES asks for it.
QVariantList listCaptureInputs();
// Appends the DeckLink inputs; returns how many were appended.
int listDeckLinkInputs(QVariantList &list);
// Appends one row per capture-capable AJA card.
void appendAjaInputRows(QVariantList &list);
// A name that starts with "Blackmagic" or contains "DeckLink", in any case.
bool isDeckLinkNamed(const QString &name);
