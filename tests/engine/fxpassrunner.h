#pragma once

// One effect pass over a small picture on a device of the tests' own, read back as bytes.

#include "fxreference.h"

#include "engine/effectexecutor.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"

#include <gtest/gtest.h>

namespace fxref
{

struct FxPassRunner {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    EffectExecutor executor;
    GfxSamplerPtr sampler;

    // The device, the executor with psFx and psBlur, and the linear clamp sampler.
    bool open()
    {
        GfxValidation::setEnabled(true);
        if (GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device) != GfxOk)
            return false;
        context = device->immediateContext();
        return executor.load(device.get()) && executor.psFx() && executor.psBlur() &&
               device->createSampler(GfxSamplerDesc{}, &sampler) == GfxOk;
    }
    void close()
    {
        executor.release();
        sampler.reset();
        context = nullptr;
        device.reset();
    }

    GfxTexturePtr texture(const Picture &p, bool renderTarget, const QByteArray *data)
    {
        GfxTextureDesc desc;
        desc.width = p.w;
        desc.height = p.h;
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags =
            GfxBindShaderResource | (renderTarget ? GfxBindRenderTarget : GfxBindFlags{});
        const GfxSubresourceData init{data ? data->constData() : nullptr, p.w * 4, 0};
        GfxTexturePtr t;
        EXPECT_EQ(device->createTexture2D(desc, data ? &init : nullptr, &t), GfxOk);
        return t;
    }
    GfxTextureViewPtr view(const GfxTexturePtr &t)
    {
        GfxTextureViewPtr v;
        EXPECT_EQ(device->createShaderResourceView(t, &v), GfxOk);
        return v;
    }

    // One pass of `shader` from `src` into the other buffer of a pair of its size; the bytes of
    // that buffer afterwards.
    QByteArray run(const GfxShader *shader, const Picture &src, const float fxA[4],
                   const float fxB[4], const float fxC[4], const float *cols,
                   const FxPassTextures *extra)
    {
        const QByteArray data = src.bytes();
        GfxTexturePtr textures[2] = {texture(src, true, &data), texture(src, true, nullptr)};
        GfxTextureViewPtr targets[2];
        GfxTextureViewPtr views[2];
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(device->createRenderTargetView(textures[i], &targets[i]), GfxOk);
            views[i] = view(textures[i]);
        }
        context->setSampler(0, sampler);
        GfxViewport viewport;
        viewport.width = float(src.w);
        viewport.height = float(src.h);
        context->setViewport(viewport);
        int index = 0;
        executor.runFxPass(shader, fxA, fxB, fxC, targets, views, &index, cols, extra);
        EXPECT_EQ(index, 1);
        QByteArray pixels;
        EXPECT_EQ(context->readSubresource(textures[1], 0, &pixels), GfxOk);
        EXPECT_EQ(pixels.size(), qsizetype(src.w * src.h * 4));
        return pixels;
    }
};

} // namespace fxref
