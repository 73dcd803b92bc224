#include "media/decklinktables.h"

#include <array>
#include <atomic>

namespace {

struct Tables {
    Tables()
    {
        for (auto &d : deinterlace)
            d = -1;
    }
    std::array<std::atomic<int>, DeckLinkTables::kModeSlots> deinterlace;
    std::array<std::atomic<int>, DeckLinkTables::kModeSlots> scale{};
    std::array<std::atomic<bool>, DeckLinkTables::kModeSlots> interlaced{};
    std::array<std::atomic<bool>, DeckLinkTables::kModeSlots> inUse{};
    std::array<std::atomic<bool>, DeckLinkTables::kCardSlots> release{};
    std::array<std::atomic<int>, DeckLinkTables::kCardSlots> openCount{};
};

Tables &tables()
{
    static Tables t;
    return t;
}

bool mode(int slot)
{
    return slot >= 0 && slot < DeckLinkTables::kModeSlots;
}

bool card(int slot)
{
    return slot >= 0 && slot < DeckLinkTables::kCardSlots;
}

} // namespace

void DeckLinkTables::setDeinterlace(int slot, int m)
{
    if (mode(slot))
        tables().deinterlace[size_t(slot)].exchange(m);
}

int DeckLinkTables::deinterlace(int slot)
{
    return mode(slot) ? tables().deinterlace[size_t(slot)].load() : -1;
}

void DeckLinkTables::setScale(int slot, int m)
{
    if (mode(slot))
        tables().scale[size_t(slot)].exchange(m);
}

int DeckLinkTables::scale(int slot)
{
    return mode(slot) ? tables().scale[size_t(slot)].load() : 0;
}

void DeckLinkTables::setInterlaced(int slot, bool on)
{
    if (mode(slot))
        tables().interlaced[size_t(slot)] = on;
}

bool DeckLinkTables::interlaced(int slot)
{
    return mode(slot) && tables().interlaced[size_t(slot)].load();
}

void DeckLinkTables::setInUse(int slot, bool on)
{
    if (mode(slot))
        tables().inUse[size_t(slot)] = on;
}

bool DeckLinkTables::inUse(int slot)
{
    return mode(slot) && tables().inUse[size_t(slot)].load();
}

void DeckLinkTables::setRelease(int slot, bool on)
{
    if (card(slot))
        tables().release[size_t(slot)] = on;
}

bool DeckLinkTables::release(int slot)
{
    return card(slot) && tables().release[size_t(slot)].load();
}

void DeckLinkTables::addOpenCount(int slot, int delta)
{
    if (card(slot))
        tables().openCount[size_t(slot)].fetch_add(delta);
}

int DeckLinkTables::openCount(int slot)
{
    return card(slot) ? tables().openCount[size_t(slot)].load() : 0;
}
