#include "gpu/gpuinventory.h"

#include "gpu/gputestdevice.h"

bool isSoftwareAdapter(quint32 vendorId, quint32 flags)
{
    // Memory plays no part: an integrated GPU reporting 0 MB of its own is still a GPU.
    return (flags & kGpuAdapterFlagSoftware) != 0 || vendorId == kGpuSoftwareVendorId;
}

QString gpuFeatureLevelOfGl(int major, int minor)
{
    const int v = major * 10 + minor;
    if (v <= 0)
        return {};
    if (v >= 45)
        return QStringLiteral("11_1");
    if (v >= 43)
        return QStringLiteral("10_1");
    if (v >= 40)
        return QStringLiteral("10_0");
    if (v >= 33)
        return QStringLiteral("9_3");
    if (v >= 31)
        return QStringLiteral("9_2");
    return QStringLiteral("9_1");
}

GpuInventory buildGpuInventory(const QList<GfxAdapterInfo> &devices,
                               const QList<GfxOutputInfo> &screens,
                               const std::optional<GpuTestDevice> &testDevice)
{
    GpuInventory inv;
    QList<bool> placed(screens.size(), false);
    for (const GfxAdapterInfo &d : devices) {
        if (d.luid == 0)
            continue;
        GpuAdapterInfo a;
        a.name = d.name;
        a.vendorId = d.vendorId;
        a.deviceId = d.deviceId;
        a.vramBytes = d.dedicatedMemoryBytes;
        a.software = isSoftwareAdapter(d.vendorId, d.software ? kGpuAdapterFlagSoftware : 0);
        a.luid = d.luid;
        a.driver = d.driverVersion;
        inv.adapters.append(a);
        const int index = int(inv.adapters.size()) - 1;
        for (int s = 0; s < screens.size(); ++s) {
            if (!placed[s] && screens[s].adapterLuid == d.luid) {
                inv.screens.append({screens[s].name, index});
                placed[s] = true;
            }
        }
    }
    // Screens whose card is not among the adapters: unknown (-1), or a card the engine cannot
    // render on, which counts as "another adapter".
    for (int s = 0; s < screens.size(); ++s) {
        if (placed[s])
            continue;
        inv.screens.append({screens[s].name, screens[s].adapterLuid == 0
                                                 ? -1
                                                 : int(inv.adapters.size())});
    }

    if (!testDevice)
        return inv;
    inv.featureLevel = testDevice->featureLevel;
    for (int i = 0; i < inv.adapters.size(); ++i) {
        if (testDevice->adapterLuid != 0 && inv.adapters[i].luid == testDevice->adapterLuid) {
            inv.ours = i;
            break;
        }
    }
    return inv;
}

GpuInventory probeGpuInventory(const QList<GfxOutputInfo> &screens)
{
    return buildGpuInventory(gfxListAdapters(), screens, makeGpuTestDevice());
}

GpuInventory probeGpuInventory()
{
    return probeGpuInventory(gfxListOutputs());
}

QList<quint64> listAdapterLuids()
{
    QList<quint64> luids;
    for (const GfxAdapterInfo &a : gfxListAdapters())
        luids.append(a.luid);
    return luids;
}

int indexOfAdapterLuid(const QList<quint64> &luids, quint64 renderLuid, quint64 uiLuid)
{
    const quint64 key = uiLuid != 0 ? uiLuid : renderLuid;
    if (key == 0)
        return -1;
    return int(luids.indexOf(key));
}
