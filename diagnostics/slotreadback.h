#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>

class GfxContext;

// A device of the test's own on the chosen card, with its immediate context; false when none
// can be made. The device is current on the calling thread afterwards.
bool makeSelfTestDevice(GfxDevicePtr *device, GfxContext **context);

// Reads the latest published frame of a shared slot through the test's own device: RGBA 8-bit,
// rows packed from the top. False, with an empty frame and zero sizes, when the slot has
// nothing published or a step fails.
bool readSharedSlot(const GfxDevicePtr &device, GfxContext *context, const QByteArray &slot,
                    QByteArray *frame, int *width, int *height);

// Reads a texture of the test's own device the same way.
bool readTexture(const GfxDevicePtr &device, GfxContext *context, const GfxTexturePtr &texture,
                 int width, int height, QByteArray *frame);
