#pragma once

#include "engine/deckfxentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The format in which a deck's picture travels from the deck composition (GUI thread) to the
// render thread: per slot 34 numbers, one source URL and an optional effect entry. Slot order is
// drawing order (slot 0 lowest); the ghost slots of clip cross-fades follow all regular slots.

// Positions of the numbers inside one slot.
enum DeckSlotIndex : int {
    SlotPx = 0,
    SlotPy = 1,
    SlotSx = 2,
    SlotSy = 3,
    SlotOp = 4,
    SlotRot = 5,
    SlotAx = 6,
    SlotAy = 7,
    SlotBlend = 8,
    SlotVis = 9,
    SlotClipStart = 10,
    SlotClipLen = 11,
    SlotSourceIn = 12,
    SlotAdj = 13,
    SlotFxIndex = 14,
    SlotLoop = 15,
    SlotSpeed = 16,
    SlotCropL = 17,
    SlotCropT = 18,
    SlotCropR = 19,
    SlotCropB = 20,
    SlotFeaL = 21,
    SlotFeaT = 22,
    SlotFeaR = 23,
    SlotFeaB = 24,
    SlotCp0x = 25,
    SlotCp0y = 26,
    SlotCp1x = 27,
    SlotCp1y = 28,
    SlotCp2x = 29,
    SlotCp2y = 30,
    SlotCp3x = 31,
    SlotCp3y = 32,
    SlotGhostLink = 33,
};

inline constexpr int kDeckSlotSize = 34;

// Blend codes of the blend number.
enum DeckBlend : int { BlendNormal = 0, BlendAdd = 1, BlendScreen = 2, BlendMultiply = 3 };

// One slot's numbers as typed values. Defaults are those the producers use for a layer without
// the key. Flags follow the engine's reading: any value other than 0 is on (NaN included).
struct DeckSlot {
    double px = 960.0;
    double py = 540.0;
    double sx = 100.0;
    double sy = 100.0;
    double op = 100.0;
    double rot = 0.0;
    double ax = 0.0;
    double ay = 0.0;
    int blend = BlendNormal;
    bool vis = true;
    double clipStart = 0.0;
    double clipLen = 0.0;
    double sourceIn = 0.0;
    bool adj = false;
    int fxIndex = -1;
    bool loop = true;
    double speed = 1.0;
    double crop[4] = {0, 0, 0, 0};                  // fractions: left, top, right, bottom
    double feather[4] = {0, 0, 0, 0};               // fractions: left, top, right, bottom
    double cornerPin[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // cp0x cp0y cp1x cp1y cp2x cp2y cp3x cp3y
    int ghostLink = 0;

    // Reads 34 numbers. Integers are truncated; a NaN or out-of-range blend, fxIndex or
    // ghostLink reads as its "none" value (0, -1, 0) instead of an undefined conversion.
    // A speed of exactly 0 reads as 1.
    static DeckSlot fromNumbers(const double *numbers);
    // Appends the 34 numbers in block order.
    void appendTo(QList<double> &packed) const;

    // ghostLink - 1: the slot this ghost belongs to, -1 for a regular slot.
    int parentIndex() const { return ghostLink > 0 ? ghostLink - 1 : -1; }
    // The corner pin is on when any of its eight numbers differs from 0.
    bool cornerPinOn() const;
    // clipLen <= 0, or clipStart <= position < clipStart + clipLen.
    bool insideClip(double position) const;
};

// The trio as the producers hand it over. The render side keeps URLs as UTF-8 byte strings;
// the static helpers below work on either form.
class DeckLayerBlock
{
public:
    QList<double> packed;
    QStringList srcs;
    QList<DeckFxEntry> fx;

    void clear();
    int slotCount() const { return slotCount(packed); }
    DeckSlot slot(int index) const { return slotAt(packed, index); }
    QString source(int index) const;
    // The fx entry a slot refers to; false (and an empty entry) when fxIndex is outside fx.
    bool fxEntry(int index, DeckFxEntry *entry) const;
    // Appends one slot: its numbers, its URL and, when given, its fx entry, whose index is
    // written into the slot's fxIndex.
    void appendSlot(const DeckSlot &slot, const QString &src,
                    const std::optional<DeckFxEntry> &fxEntry = std::nullopt);

    // size / 34 rounded down; trailing numbers are ignored.
    static int slotCount(const QList<double> &packed);
    // Slot `index` of a packed list; default numbers when the slot does not exist.
    static DeckSlot slotAt(const QList<double> &packed, int index);
    // Every whole slot of a packed list, in order.
    static QList<DeckSlot> slotsOf(const QList<double> &packed);
    static QByteArray sourceAt(const QList<QByteArray> &srcs, int index);
    static QString sourceAt(const QStringList &srcs, int index);
    static bool fxEntryAt(const QList<DeckFxEntry> &fx, int fxIndex, DeckFxEntry *entry);
};
