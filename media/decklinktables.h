#pragma once

// The per-input DeckLink tables, indexed by DeckLink device number: the operator's deinterlace
// and scale modes, the interlaced and in-use flags that the inputs publish, and the release
// requests and open counts that a card profile change uses. Every element is atomic; an index
// outside a table's slots is ignored (reads give the table's default).
class DeckLinkTables
{
public:
    static constexpr int kModeSlots = 8;
    static constexpr int kCardSlots = 16;

    static void setDeinterlace(int slot, int mode);
    static int deinterlace(int slot); // -1 (automatic) outside or unset
    static void setScale(int slot, int mode);
    static int scale(int slot);
    static void setInterlaced(int slot, bool on);
    static bool interlaced(int slot);
    static void setInUse(int slot, bool on);
    static bool inUse(int slot);
    static void setRelease(int slot, bool on);
    static bool release(int slot);
    static void addOpenCount(int slot, int delta);
    static int openCount(int slot);
};

// The names the card profile code calls them by.
inline int deckInputOpenCount(int slot)
{
    return DeckLinkTables::openCount(slot);
}
inline void setDeckInputRelease(int slot, bool on)
{
    DeckLinkTables::setRelease(slot, on);
}
inline bool deckInputInUse(int slot)
{
    return DeckLinkTables::inUse(slot);
}
