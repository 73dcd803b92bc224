#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QString>

#include <array>

struct GfxAdapterInfo;

// What the runs that move frames from one adapter to another share: their devices, the adapter
// that stands in for a second video card, and the producer's frame.

// A device on `display` with BGRA support, feature level 11_1 and then 11_0; null when none can
// be made (or without a display).
GfxDevicePtr makeCrossAdapterDevice(const GfxDisplayPtr &display);

// A separate share group on the device behind the process display: to the rest of the program it
// is another video card, so it stands in for a second card on every machine. Made on the first
// call and kept for the process (EGL is torn down at exit before static destructors run); null,
// with the reason in `error`, when it cannot be made.
GfxDisplayPtr standInAdapterDisplay(QString *error = nullptr);

// A card of its own: neither a software adapter nor Microsoft's basic render adapter (vendor id
// 0x1414), which hardware enumerations on other platforms report without the software flag.
bool isHardwareCard(const GfxAdapterInfo &adapter);

// The producer's step for one frame of `slot`: the slot's next ring texture at the size, cleared
// to the colour and published. False when the ring texture or its target view cannot be made.
bool publishSolidFrame(const GfxDevicePtr &producer, const QByteArray &slot, int width, int height,
                       const std::array<float, 4> &rgba);
