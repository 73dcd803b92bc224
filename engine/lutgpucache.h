#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QHash>

#include <functional>

// The 3D textures of the colour LUT effect on one device: a LUT index of the library becomes a
// view of an immutable RGBA32F texture of the table, built once and kept until the library is
// rescanned. One cache per renderer, used on that renderer's thread only (no lock of its own).
// A texture the device refuses is tried again 2 s later, not on every frame.
class LutGpuCache
{
public:
    // `nowMs`: wall clock in ms since the epoch (tests pass their own).
    explicit LutGpuCache(std::function<qint64()> nowMs = {});
    ~LutGpuCache();
    LutGpuCache(const LutGpuCache &) = delete;
    LutGpuCache &operator=(const LutGpuCache &) = delete;

    // The view of the table at `lutIndex`, or null; `size` gets its edge length (0 without).
    // Bind it only when it is not null and the size is above 1.
    GfxTextureViewPtr texture(GfxDevice *device, int lutIndex, int *size = nullptr);
    // Linear, clamped on all three axes; made on first use (null while it cannot be made).
    GfxSamplerPtr sampler(GfxDevice *device);
    void releaseAll();

    // How many records are held (tests).
    int recordCount() const { return int(m_records.size()); }

    static constexpr qint64 kRetryMs = 2000;

private:
    struct Record {
        GfxTexturePtr texture;
        GfxTextureViewPtr view;
        int size = 0;
        qint64 retryAtMs = 0; // 0: never
    };

    std::function<qint64()> m_nowMs;
    QHash<int, Record> m_records;
    quint32 m_generation = 0;
    GfxSamplerPtr m_sampler;
};
