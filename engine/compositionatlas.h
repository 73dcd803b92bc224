#pragma once

#include "gpu/compsharetypes.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

// The composition atlas: when the readers of "prog" need only some regions of the composition,
// "prog" carries just those, packed side by side, with their layout as frame metadata.
class CompositionAtlas
{
public:
    struct Packed {
        CompShareMeta layout; // published with the packed frame as it is
        int width = 0;
        int height = 0;
    };

    // Packs requests (left, top, right, bottom in composition pixels) into shelves; false when
    // they would take 80 % of the composition or more.
    static bool pack(const QList<QRect> &requests, int width, int height, Packed *out);

    // One decision per rendered tick from the requests the readers made (fullFrame: some reader
    // needs the whole frame). Logs and raises the generation on every change; true when
    // something changed.
    bool update(int width, int height, const QList<QRect> &requests, bool fullFrame,
                bool switchedOff);

    bool isOn() const { return m_on; }
    const CompShareMeta &layout() const { return m_layout; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int generation() const { return m_generation; }

private:
    bool m_on = false;
    CompShareMeta m_layout;
    int m_width = 0;
    int m_height = 0;
    int m_generation = 0;
};

// The proxy regions of this machine's outputs and whether it is a show master (cull role 1),
// process-wide under one mutex.
void setProxyRegionList(const QList<QRectF> &regions);
void setCullSecondaryFlag(bool on);
QList<QRectF> readProxyRegions(bool *cullSecondary = nullptr);
