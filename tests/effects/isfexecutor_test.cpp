#include "effects/isflibrary.h"
#include "effects/isfruntime.h"
#include "engine/effectexecutor.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

constexpr int kSide = 8;

// The layer's effect chain with ISF ops: a good shader replaces the frame, a broken or
// over-budget one is skipped and the layer keeps what the ops before it made.
TEST(IsfInEffectChain, RefusedShadersLeaveTheLayerAsItWas)
{
    QTemporaryDir dir;
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("green.fs", "/*{}*/\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    write("broken.fs", "/*{}*/\nvoid main() { gl_FragColor = missing(); }\n");
    QByteArray greedy = "/*{\"PASSES\": [";
    for (const char *t : {"a", "b", "c", "d"})
        greedy += "{\"TARGET\": \"" + QByteArray(t) +
                  "\", \"WIDTH\": \"16384\", \"HEIGHT\": \"16384\", \"FLOAT\": true},";
    greedy += "{}]}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    write("greedy.fs", greedy);
    IsfLibrary library;
    library.scan(dir.path());

    GfxDevicePtr device;
    ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
    GfxTextureViewPtr targets[2];
    GfxTextureViewPtr views[2];
    GfxTexturePtr textures[2];
    GfxTextureDesc d;
    d.width = d.height = kSide;
    d.format = GfxFormat::RGBA8Unorm;
    d.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device->createTexture2D(d, nullptr, &textures[i]), GfxOk);
        ASSERT_EQ(device->createRenderTargetView(textures[i], &targets[i]), GfxOk);
        ASSERT_EQ(device->createShaderResourceView(textures[i], &views[i]), GfxOk);
    }
    GfxContext *context = device->immediateContext();
    context->clearRenderTargetView(targets[0], {1, 0, 0, 1});

    EffectRuntimeHooks &hooks = effectRuntimeHooks();
    const EffectRuntimeHooks saved = hooks;
    installIsfRuntimeHooks(hooks);
    {
        EffectExecutor executor;
        ASSERT_TRUE(executor.load(device.get()));
        const auto isfOp = [&](const char *name, quint32 key) {
            EffectOpRecord op;
            op.code = EffectOpCode::Isf;
            op.a1 = float(library.indexOfName(QLatin1String(name)));
            op.key = key;
            return op;
        };
        int index = 0;
        executor.runEffectOps({isfOp("broken", 64), isfOp("greedy", 65)}, targets, views, &index,
                              kSide, kSide, nullptr);
        QByteArray px;
        ASSERT_EQ(context->readSubresource(textures[index], 0, &px), GfxOk);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(quint8(px[0]), 255);
        EXPECT_EQ(quint8(px[1]), 0);

        executor.runEffectOps({isfOp("broken", 64), isfOp("green", 66)}, targets, views, &index,
                              kSide, kSide, nullptr);
        ASSERT_EQ(context->readSubresource(textures[index], 0, &px), GfxOk);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(quint8(px[0]), 0);
        EXPECT_EQ(quint8(px[1]), 255);
        EffectExecutor::releaseRuntimes();
        executor.release();
    }
    hooks = saved;
}

} // namespace
