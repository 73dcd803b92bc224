#pragma once

#include "platform/gfx/adapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// A made-up sysfs (and /proc) tree in a temporary folder, for the statistics readers.
class FakeSysTree
{
public:
    QString root() const { return m_dir.path(); }

    // Writes `text` at root/relPath, making the folders on the way.
    bool write(const QString &relPath, const QByteArray &text) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + relPath;
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }
    bool remove(const QString &relPath) const
    {
        return QFile::remove(m_dir.path() + QLatin1Char('/') + relPath);
    }
    bool makeDir(const QString &relPath) const
    {
        return QDir().mkpath(m_dir.path() + QLatin1Char('/') + relPath);
    }

private:
    QTemporaryDir m_dir;
};

// A hardware card as the adapter list gives it, reached through /dev/dri/<renderNode>.
inline GfxAdapterInfo fakeCard(quint64 luid, const QString &name, quint32 vendorId,
                               const QString &renderNode, quint64 dedicatedBytes = 0)
{
    GfxAdapterInfo a;
    a.luid = luid;
    a.name = name;
    a.vendorId = vendorId;
    a.drmRenderNode = renderNode.isEmpty() ? QString() : QStringLiteral("/dev/dri/") + renderNode;
    a.dedicatedMemoryBytes = dedicatedBytes;
    return a;
}

// The software renderer as the adapter list gives it.
inline GfxAdapterInfo fakeSoftwareCard()
{
    GfxAdapterInfo a;
    a.luid = kGfxSoftwareAdapterLuid;
    a.name = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    a.software = true;
    return a;
}

// An amdgpu card under class/drm/<renderNode>/device with every figure the driver offers.
inline void writeAmdCard(const FakeSysTree &tree, const QString &renderNode)
{
    const QString dev = QStringLiteral("class/drm/%1/device/").arg(renderNode);
    tree.write(dev + QStringLiteral("gpu_busy_percent"), "37\n");
    tree.write(dev + QStringLiteral("mem_info_vram_used"), "2147483648\n");
    tree.write(dev + QStringLiteral("pp_dpm_sclk"), "0: 500Mhz \n1: 1000Mhz *\n2: 2000Mhz \n");
    tree.write(dev + QStringLiteral("power/runtime_status"), "active\n");
    const QString hw = dev + QStringLiteral("hwmon/hwmon3/");
    tree.write(hw + QStringLiteral("temp1_input"), "64600\n");
    tree.write(hw + QStringLiteral("temp1_crit"), "100000\n");
    tree.write(hw + QStringLiteral("temp1_emergency"), "105000\n");
    tree.write(hw + QStringLiteral("fan1_input"), "1450\n");
    tree.write(hw + QStringLiteral("power1_average"), "90000000\n");
    tree.write(hw + QStringLiteral("power1_cap"), "180000000\n");
}
