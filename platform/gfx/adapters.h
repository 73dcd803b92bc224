#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// The machine's video cards as EGL devices (EGL_EXT_device_enumeration), each with a 64-bit id
// that plays the adapter LUID everywhere in the program (settings, report, counters, device
// checks).
//
// LUID of a hardware device: the device number (st_rdev) of its DRM render node, or of its DRM
// card node when the driver offers no render node. It is stable while the machine runs and is
// the same number the kernel uses for the card, so counters and sysfs lookups can be keyed by
// it. The software device (EGL_MESA_device_software) has no node and gets
// kGfxSoftwareAdapterLuid. 0 never names a card: it means "no choice" in the settings.

// 'SOFT' in ASCII. Far above any (major << 8 | minor) of a DRM node, so it cannot collide.
inline constexpr quint64 kGfxSoftwareAdapterLuid = 0x534F4654ull;

struct GfxAdapterInfo
{
    // 0 when the device cannot be identified (a hardware device without any DRM node); such
    // an entry keeps its place in the list but is not a card one can choose.
    quint64 luid = 0;
    // GL_RENDERER of a context on the device; without a context, the kernel driver and PCI ids.
    QString name;
    bool software = false;
    void *eglDevice = nullptr; // EGLDeviceEXT, owned by the EGL implementation
    QString drmRenderNode;     // "/dev/dri/renderD128"; empty for the software device
    QString drmDeviceFile;     // "/dev/dri/card0"; empty when the driver does not say
    // The driver's own version as GL_VERSION gives it after the GL version ("Mesa 22.3.6");
    // empty when no context could be made.
    QString driverVersion;
    // Memory that belongs to the card itself, as the kernel (amdgpu's mem_info_vram_total) or
    // an NVIDIA driver reports it; 0 when the driver does not say, and for the software device.
    quint64 dedicatedMemoryBytes = 0;
    quint32 vendorId = 0; // PCI ids from sysfs; 0 when unknown (always for the software device)
    quint32 deviceId = 0;
    // Highest GL version a context on this device reached (4.5 core is tried first, then any
    // core and then any context); 0.0 when none could be made.
    int glMajor = 0;
    int glMinor = 0;
    bool glCore = false;
    // GL_DEVICE_UUID_EXT of a context on the device, 16 bytes; empty without GL_EXT_memory_object.
    QByteArray deviceUuid;
};

// Every EGL device in eglQueryDevicesEXT order. Enumerated once per process (the first call
// opens a short-lived context on each device to read its name and GL version) and cached;
// safe to call from any thread, and it leaves the caller's current EGL context in place.
QList<GfxAdapterInfo> gfxListAdapters();

// The same enumeration done afresh, uncached (what gfxListAdapters does on its first call).
QList<GfxAdapterInfo> gfxEnumerateAdapters();

// The entry with this LUID, or null; a LUID of 0 finds nothing.
const GfxAdapterInfo *gfxFindAdapter(const QList<GfxAdapterInfo> &adapters, quint64 luid);

// Which listed card the GL context current on this thread runs on: the one whose device UUID
// matches, else the only one with the same GL_RENDERER. 0 when there is no current context or
// the answer is not unique (two identical cards without device UUIDs).
quint64 gfxAdapterLuidOfCurrentContext();

// A screen connector with a monitor plugged in, as the kernel lists it (/sys/class/drm), with
// the LUID of the card it hangs off: the device number of that card's render node (or card
// node), so a card without an EGL device still gets a LUID that matches no adapter.
struct GfxOutputInfo
{
    QString name;         // connector name without the card prefix, "HDMI-A-1"
    quint64 adapterLuid = 0; // 0 when the card is unknown
};

// Connected connectors in card order, then connector order; read afresh on every call
// (monitors come and go). Empty where there is no DRM (containers, this kind of test machine).
QList<GfxOutputInfo> gfxListOutputs();

// The driver part of a GL_VERSION string: what follows the version number and any
// parenthesised profile words ("4.5 (Core Profile) Mesa 22.3.6" -> "Mesa 22.3.6").
QString gfxDriverVersionFromGlVersion(const QString &glVersion);
