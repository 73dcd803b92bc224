#pragma once

#include "platform/gfx/adapters.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the machine has for rendering: every video card with its memory, driver and identity,
// every screen with the card that drives it, the card the engine really renders on and the
// level it reaches there. A plain value, built once at start for the GPU report.

struct GpuAdapterInfo
{
    QString name;
    quint32 vendorId = 0;
    quint32 deviceId = 0;
    quint64 vramBytes = 0; // the card's own memory; 0 when the driver does not say
    bool software = false;
    quint64 luid = 0;
    QString driver; // empty when no driver version could be read
};

struct GpuScreenInfo
{
    QString name;
    // Index into the inventory's adapters; -1 when the card is unknown, the adapter count or
    // more for a card the engine cannot render on (a display-only card).
    int adapterIndex = -1;
};

struct GpuInventory
{
    QList<GpuAdapterInfo> adapters;
    int ours = -1; // the adapter the engine renders on; -1 when unknown
    // "11_1" down to "9_1" (see gpuFeatureLevelOfGl); empty when no test device could be made.
    QString featureLevel;
    QList<GpuScreenInfo> screens;
};

// What the probe's test device found: the card it landed on and the level it reached.
struct GpuTestDevice
{
    quint64 adapterLuid = 0; // 0 when its card could not be told
    QString featureLevel;    // "11_1" .. "9_1"
};

// The adapter flag that marks a software renderer, as the report's software test takes it.
inline constexpr quint32 kGpuAdapterFlagSoftware = 2;
// The vendor id of Microsoft's software renderers (Basic Render Driver, WARP); counted as
// software even without the flag, as on a machine without a graphics driver.
inline constexpr quint32 kGpuSoftwareVendorId = 0x1414;

bool isSoftwareAdapter(quint32 vendorId, quint32 flags);

// The level text of the GL version a context reached. The engine's devices need 4.5 core, so
// 4.5 and up is "11_1" and everything the engine cannot run on lies below "11_0": 4.3/4.4
// (compute, no direct state access) "10_1", 4.0-4.2 "10_0", 3.3 "9_3", 3.1/3.2 "9_2", anything
// older "9_1"; no context (0.0) gives an empty text. "11_0" is never produced here.
QString gpuFeatureLevelOfGl(int major, int minor);

// The inventory of this machine: the EGL devices of gfxListAdapters, the given screens
// (by default the kernel's connected screen connectors) and a test device created by the
// rule every engine device follows.
GpuInventory probeGpuInventory();
GpuInventory probeGpuInventory(const QList<GfxOutputInfo> &screens);

// The inventory from what the probe saw, without touching the machine. Devices without an
// identity (LUID 0) are left out with their screens; screens come adapter by adapter, then
// those of unknown or display-only cards.
GpuInventory buildGpuInventory(const QList<GfxAdapterInfo> &devices,
                               const QList<GfxOutputInfo> &screens,
                               const std::optional<GpuTestDevice> &testDevice);

// LUIDs of all EGL devices in enumeration order, 0 for a device without an identity, so that
// a position in the list is always the device's index.
QList<quint64> listAdapterLuids();

// Position of the interface card in the list: the key is uiLuid when it is not 0, else
// renderLuid; -1 when the key is 0 or not in the list (never another card's index).
int indexOfAdapterLuid(const QList<quint64> &luids, quint64 renderLuid, quint64 uiLuid);
