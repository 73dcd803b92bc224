#pragma once

#include "media/livedevice.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// How a capture device's samples are read: the kind of its media subtype and the conversion of
// one sample into the frame store's layout (UYVY for 4:2:2 devices, RGBA8 for RGB devices).

// 1 for the UYVY family, 2 for the YUY2 family, 0 for everything else (the RGB path).
int captureSubtypeKind(uint32_t subtype);
// Whether the capture source reads the subtype without a decoder in between.
bool isReadableCaptureSubtype(uint32_t subtype);
// "YUY2 (0x32595559)"; "GUID (0xe436eb7d)" when the four bytes are not printable.
QString captureSubtypeText(uint32_t subtype);

struct CaptureGeometry {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;
    bool topDown = false;
    int kind = 0;
    int stride = 0; // bytes per row as the device states it; 0: the bitmap rule
};

enum class CaptureSampleResult {
    Stored,
    Short,     // the buffer is smaller than the announced frame
    Unusable,  // no size, or a row layout that cannot hold the announced pixels
};

// Bytes the announced frame needs.
int64_t captureSampleBytes(const CaptureGeometry &g);
// Converts one sample into `frame` (its buffer is reused when the size stays).
CaptureSampleResult convertCaptureSample(const CaptureGeometry &g, const uint8_t *data, size_t length,
                                         LiveFrame &frame);
