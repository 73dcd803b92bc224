#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class GfxShader;

// A device of its own with a square input and output texture, the layer vertex shader, a
// 160-byte vertex constant buffer and a linear clamping sampler: what an effect chain hands an
// ISF effect, for the ISF self-test runs.
struct IsfRenderFixture {
    GfxDevicePtr device;
    GfxTexturePtr input;
    GfxTexturePtr output;
    GfxTextureViewPtr inputView;
    GfxTextureViewPtr outputTarget;
    GfxBufferPtr constants;
    GfxSamplerPtr sampler;
    std::unique_ptr<GfxShader> vertexShader;
    int side = 0;

    IsfRenderFixture();
    ~IsfRenderFixture();
    // False: no device at all.
    bool createDevice();
    // False: a resource did not come up.
    bool createResources(int sideLength);
    // Uploads `side` rows of 4 x side bytes.
    void upload(const QByteArray &rgba);
    // The output's pixels, rows packed; empty when they cannot be read.
    QByteArray readOutput();
    // What the driver said about this fixture's device (its debug messages above notification
    // level), oldest first, while the fixture lives.
    QStringList deviceMessages() const;
};
