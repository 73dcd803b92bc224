#pragma once

#include "platform/gfx/adapters.h"
#include "platform/gfx/gfxtypes.h"

#include <optional>

// Every device the program makes for its own work (compositor, output windows, device and pixel
// outputs, remote preview, bake renderer, snapshots, the GPU probe) is made here, so all of them
// sit on one card: the render card chosen in SETUP, else the default adapter (the process
// display). Devices of one card share one display and so one share group.

// Stores the LUID of the chosen render card (0: no choice) and lets the missing-card warning
// appear once more. Start-up calls it once, before any device exists.
void setChosenRenderLuid(quint64 luid);
// The stored LUID; 0 when none is chosen.
quint64 chosenRenderLuid();

// The adapter with that LUID, or none; 0 finds none at once.
std::optional<GfxAdapterInfo> findAdapterByLuid(quint64 luid);
// findAdapterByLuid(chosenRenderLuid()).
std::optional<GfxAdapterInfo> chosenRenderAdapter();

// Makes a device owned by the calling thread (GfxDevice::create) on the chosen card, falling
// back to the default adapter when none is chosen, the chosen card is not in the machine
// ("[gpu] the video card chosen in SETUP is not in this machine any more - using the default
// adapter", once per stored choice) or it refuses a device ("[gpu] the chosen video card refused
// to create a device (0x%08lx) - falling back to the default adapter", every time). Returns the
// result of the last attempt unchanged. `outDevice`, `outFeatureLevel` and `outContext` may be
// null; the context is the device's immediate context and lives as long as the device.
GfxResult createDeviceOnChosenAdapter(GfxDeviceFlags flags, const GfxFeatureLevel *featureLevels,
                                      int featureLevelCount, GfxDevicePtr *outDevice,
                                      GfxFeatureLevel *outFeatureLevel, GfxContext **outContext);

// True when both LUIDs are non-zero and differ.
bool isOtherAdapter(quint64 deviceLuid, quint64 monitorLuid);
