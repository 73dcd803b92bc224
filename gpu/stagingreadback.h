#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>

// The CPU copy of an output's picture that the device outputs read: one staging texture on the
// worker's device, kept from picture to picture and made anew only when the picture's size
// changes; it is booked in the video-memory ledger under the caller's component. Owned by one
// worker thread.
class StagingReadback
{
public:
    // The format number of 8-bit B, G, R, A pictures; every other format reads as R, G, B, A.
    static constexpr int kBgra8Format = 87;

    // A picture mapped for reading; unmapped when it goes. Empty when the picture was dropped.
    class Picture
    {
    public:
        Picture() = default;
        Picture(Picture &&other) noexcept;
        Picture &operator=(Picture &&other) = delete;
        ~Picture();

        explicit operator bool() const { return m_data != nullptr; }
        const uint8_t *data() const { return m_data; }
        int rowPitch() const { return m_rowPitch; }
        // The format the staging texture was made with (a later change of the picture's format
        // alone does not remake it).
        GfxFormat format() const { return m_format; }
        bool isBgra() const { return int(m_format) == kBgra8Format; }

    private:
        friend class StagingReadback;
        GfxContext *m_context = nullptr;
        GfxTexturePtr m_staging;
        const uint8_t *m_data = nullptr;
        int m_rowPitch = 0;
        GfxFormat m_format = GfxFormat::Unknown;
    };

    // `ledgerTag`: the component the staging texture is booked under ("ndiout", ...).
    StagingReadback(GfxDevice *device, GfxContext *context, QByteArray ledgerTag);
    ~StagingReadback();
    StagingReadback(const StagingReadback &) = delete;
    StagingReadback &operator=(const StagingReadback &) = delete;

    // Copies `picture` (width x height, as the slot reported it) into the staging texture and
    // maps it for reading, waiting for the copy. Empty when the picture is dropped: no staging
    // texture can be made (the next picture tries again), the copy or the map fails, or a map
    // that reports success gives no data.
    Picture readPicture(const GfxTexturePtr &picture, int width, int height);
    // Lets the staging texture go (the worker's end).
    void release();

private:
    bool prepare(const GfxTexturePtr &picture, int width, int height);

    GfxDevice *m_device;
    GfxContext *m_context;
    QByteArray m_ledgerTag;
    GfxTexturePtr m_staging;
    int m_width = 0;
    int m_height = 0;
    GfxFormat m_format = GfxFormat::Unknown;
};
