#include "engine/decklayerblock.h"

#include <cmath>

namespace
{

// Truncates toward zero; NaN, infinities and values outside int read as `none`.
int truncatedInt(double v, int none)
{
    if (!std::isfinite(v) || v <= -2147483648.0 || v >= 2147483648.0)
        return none;
    return static_cast<int>(v);
}

bool flag(double v)
{
    return v != 0.0; // NaN compares unequal, so it reads as on
}

} // namespace

DeckSlot DeckSlot::fromNumbers(const double *n)
{
    DeckSlot s;
    s.px = n[SlotPx];
    s.py = n[SlotPy];
    s.sx = n[SlotSx];
    s.sy = n[SlotSy];
    s.op = n[SlotOp];
    s.rot = n[SlotRot];
    s.ax = n[SlotAx];
    s.ay = n[SlotAy];
    s.blend = truncatedInt(n[SlotBlend], BlendNormal);
    s.vis = flag(n[SlotVis]);
    s.clipStart = n[SlotClipStart];
    s.clipLen = n[SlotClipLen];
    s.sourceIn = n[SlotSourceIn];
    s.adj = flag(n[SlotAdj]);
    s.fxIndex = truncatedInt(n[SlotFxIndex], -1);
    s.loop = flag(n[SlotLoop]);
    s.speed = n[SlotSpeed] == 0.0 ? 1.0 : n[SlotSpeed];
    for (int i = 0; i < 4; ++i) {
        s.crop[i] = n[SlotCropL + i];
        s.feather[i] = n[SlotFeaL + i];
    }
    for (int i = 0; i < 8; ++i)
        s.cornerPin[i] = n[SlotCp0x + i];
    s.ghostLink = truncatedInt(n[SlotGhostLink], 0);
    return s;
}

void DeckSlot::appendTo(QList<double> &packed) const
{
    const double numbers[kDeckSlotSize] = {px,
                                           py,
                                           sx,
                                           sy,
                                           op,
                                           rot,
                                           ax,
                                           ay,
                                           double(blend),
                                           vis ? 1.0 : 0.0,
                                           clipStart,
                                           clipLen,
                                           sourceIn,
                                           adj ? 1.0 : 0.0,
                                           double(fxIndex),
                                           loop ? 1.0 : 0.0,
                                           speed == 0.0 ? 1.0 : speed,
                                           crop[0],
                                           crop[1],
                                           crop[2],
                                           crop[3],
                                           feather[0],
                                           feather[1],
                                           feather[2],
                                           feather[3],
                                           cornerPin[0],
                                           cornerPin[1],
                                           cornerPin[2],
                                           cornerPin[3],
                                           cornerPin[4],
                                           cornerPin[5],
                                           cornerPin[6],
                                           cornerPin[7],
                                           double(ghostLink)};
    for (double v : numbers)
        packed.append(v);
}

bool DeckSlot::cornerPinOn() const
{
    for (double v : cornerPin) {
        if (v != 0.0)
            return true;
    }
    return false;
}

bool DeckSlot::insideClip(double position) const
{
    return clipLen <= 0.0 || (clipStart <= position && position < clipStart + clipLen);
}

void DeckLayerBlock::clear()
{
    packed.clear();
    srcs.clear();
    fx.clear();
}

QString DeckLayerBlock::source(int index) const
{
    return sourceAt(srcs, index);
}

bool DeckLayerBlock::fxEntry(int index, DeckFxEntry *entry) const
{
    if (index < 0 || index >= slotCount()) {
        if (entry)
            *entry = DeckFxEntry();
        return false;
    }
    return fxEntryAt(fx, slot(index).fxIndex, entry);
}

void DeckLayerBlock::appendSlot(const DeckSlot &s, const QString &src,
                                const std::optional<DeckFxEntry> &fxEntry)
{
    DeckSlot copy = s;
    if (fxEntry) {
        copy.fxIndex = int(fx.size());
        fx.append(*fxEntry);
    }
    copy.appendTo(packed);
    srcs.append(src);
}

int DeckLayerBlock::slotCount(const QList<double> &packed)
{
    return int(packed.size() / kDeckSlotSize);
}

DeckSlot DeckLayerBlock::slotAt(const QList<double> &packed, int index)
{
    if (index < 0 || index >= slotCount(packed))
        return DeckSlot();
    return DeckSlot::fromNumbers(packed.constData() + qsizetype(index) * kDeckSlotSize);
}

QList<DeckSlot> DeckLayerBlock::slotsOf(const QList<double> &packed)
{
    const int n = slotCount(packed);
    QList<DeckSlot> layers;
    layers.reserve(n);
    for (int i = 0; i < n; ++i)
        layers.append(DeckSlot::fromNumbers(packed.constData() + qsizetype(i) * kDeckSlotSize));
    return layers;
}

QByteArray DeckLayerBlock::sourceAt(const QList<QByteArray> &srcs, int index)
{
    return index >= 0 && index < srcs.size() ? srcs.at(index) : QByteArray();
}

QString DeckLayerBlock::sourceAt(const QStringList &srcs, int index)
{
    return index >= 0 && index < srcs.size() ? srcs.at(index) : QString();
}

bool DeckLayerBlock::fxEntryAt(const QList<DeckFxEntry> &fx, int fxIndex, DeckFxEntry *entry)
{
    if (fxIndex < 0 || fxIndex >= fx.size()) {
        if (entry)
            *entry = DeckFxEntry();
        return false;
    }
    if (entry)
        *entry = fx.at(fxIndex);
    return true;
}
