#include "engine/frameupload.h"

#include "engine/layerdraw.h"
#include "media/liveinputs.h"
#include "media/sourcepool.h"

#include "media/iframesource.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Fills whatever it is asked to copy with one byte value and remembers the layout it was given.
class LayoutSource : public IFrameSource
{
public:
    explicit LayoutSource(int format, bool hasFrame = true) : m_format(format), m_hasFrame(hasFrame)
    {
    }
    bool latestFrameInfo(int &w, int &h, int &seq) override
    {
        w = h = seq = 0;
        return false;
    }
    void copyLatestFrame(void *, int, int, int) override {}
    bool copyFrameAt(double, void *dst, int dstPitch, int w, int h) override
    {
        pitch = dstPitch;
        width = w;
        height = h;
        if (m_hasFrame)
            std::memset(dst, 0x7f, size_t(dstPitch) * size_t(sourceRowCount(m_format, h)));
        return m_hasFrame;
    }
    int pixelFormat() override { return m_format; }
    int frameCounter() override { return 1; }
    bool isOffline() override { return false; }

    int pitch = 0;
    int width = 0;
    int height = 0;

private:
    int m_format;
    bool m_hasFrame;
};

TEST(UploadSourceFrame, PitchAndRowsFollowThePixelFormat)
{
    GfxDevicePtr device;
    ASSERT_TRUE(gfxSucceeded(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device)));
    struct Case {
        const char *name;
        int format;
        GfxFormat textureFormat;
        int width, height, pitch;
    };
    const Case cases[] = {
        {"BC1 1080p: 8 bytes per block", Bc1, GfxFormat::BC1Unorm, 1920, 1080, 3840},
        {"BC3: 16 bytes per block", Bc3, GfxFormat::BC3Unorm, 64, 36, 256},
        {"RGBA8: 4 bytes per texel", Rgba8, GfxFormat::RGBA8Unorm, 64, 36, 256},
    };
    for (const Case &c : cases) {
        GfxTextureDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.format = c.textureFormat;
        desc.bindFlags = GfxBindShaderResource;
        GfxTexturePtr texture;
        ASSERT_TRUE(gfxSucceeded(device->createTexture2D(desc, nullptr, &texture))) << c.name;
        LayoutSource source(c.format);
        EXPECT_TRUE(uploadSourceFrame(device->immediateContext(), texture, &source, 0.0, c.width,
                                      c.height, c.format))
            << c.name;
        EXPECT_EQ(source.pitch, c.pitch) << c.name;
        EXPECT_EQ(source.width, c.width) << c.name;
        EXPECT_EQ(source.height, c.height) << c.name;
    }

    GfxTextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource;
    GfxTexturePtr texture;
    ASSERT_TRUE(gfxSucceeded(device->createTexture2D(desc, nullptr, &texture)));
    LayoutSource empty(Rgba8, false);
    EXPECT_FALSE(uploadSourceFrame(device->immediateContext(), texture, &empty, 0.0, 8, 8, Rgba8))
        << "a source without a frame uploads nothing";
    EXPECT_FALSE(uploadSourceFrame(device->immediateContext(), texture, nullptr, 0.0, 8, 8, Rgba8));
    EXPECT_FALSE(uploadSourceFrame(nullptr, texture, &empty, 0.0, 8, 8, Rgba8));

    // The written texels are the source's.
    LayoutSource grey(Rgba8);
    ASSERT_TRUE(uploadSourceFrame(device->immediateContext(), texture, &grey, 0.0, 8, 8, Rgba8));
    QByteArray pixels;
    ASSERT_TRUE(gfxSucceeded(device->immediateContext()->readSubresource(texture, 0, &pixels)));
    ASSERT_EQ(pixels.size(), 8 * 8 * 4);
    EXPECT_EQ(quint8(pixels[0]), 0x7f);
    EXPECT_EQ(quint8(pixels[pixels.size() - 1]), 0x7f);
}

// A live input of one colour at 1920 x 1080, as a camera would deliver it.
class CameraSource : public IFrameSource
{
public:
    bool latestFrameInfo(int &w, int &h, int &seq) override
    {
        w = 1920;
        h = 1080;
        seq = 1;
        return true;
    }
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override
    {
        for (int y = 0; y < h; ++y) {
            auto *row = static_cast<unsigned char *>(dst) + qsizetype(y) * dstPitch;
            for (int x = 0; x < w; ++x) {
                row[x * 4] = 10;
                row[x * 4 + 1] = 200;
                row[x * 4 + 2] = 30;
                row[x * 4 + 3] = 255;
            }
        }
    }
    int pixelFormat() override { return Rgba8; }
    int frameCounter() override { return 1; }
    bool isOffline() override { return false; }
    bool isLive() override { return true; }
};

// Engine views upload pooled live inputs at preview size unless the input is on the
// full-quality list; the compositor always uploads them whole.
TEST(UploadSourceFrame, LiveInputPreviewsAreReduced)
{
    GfxDevicePtr device;
    ASSERT_TRUE(gfxSucceeded(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device)));
    setFrameSourceMaker([](const QString &) -> std::unique_ptr<IFrameSource> {
        return std::make_unique<CameraSource>();
    });
    IFrameSource *camera =
        acquireSource(QStringLiteral("route|ndi://cam"), QStringLiteral("ndi://cam"));
    ASSERT_NE(camera, nullptr);
    LayerDraw draw;
    ASSERT_TRUE(draw.load(device.get()));
    struct Case {
        const char *name;
        bool viewUpload;
        QString fullQuality;
        QSize texture;
    };
    const Case cases[] = {
        {"an engine view reduces a live input", true, QStringLiteral("[]"), {480, 270}},
        {"the full-quality list keeps it whole",
         true,
         QStringLiteral("[\"ndi://cam\"]"),
         {1920, 1080}},
        {"the compositor keeps it whole", false, QStringLiteral("[]"), {1920, 1080}},
    };
    for (const Case &c : cases) {
        setFullQualityPreviews(c.fullQuality);
        FrameUpload uploads;
        uploads.reducePreviews = c.viewUpload;
        uploads.upload(device.get(), device->immediateContext(), &draw, camera, -1.0);
        const SourceTextureEntry *e = uploads.entry(camera);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(QSize(e->width, e->height), c.texture) << c.name;
        EXPECT_EQ(QSize(e->sourceWidth, e->sourceHeight), QSize(1920, 1080)) << c.name;
        ASSERT_TRUE(e->currentView()) << c.name;
        QByteArray pixels;
        ASSERT_TRUE(gfxSucceeded(
            device->immediateContext()->readSubresource(e->shown[size_t(e->current)], 0, &pixels)))
            << c.name;
        ASSERT_EQ(pixels.size(), c.texture.width() * c.texture.height() * 4) << c.name;
        EXPECT_EQ(quint8(pixels[1]), 200) << c.name;
        uploads.drop(camera);
        EXPECT_EQ(uploads.entry(camera), nullptr) << c.name;
    }
    setFullQualityPreviews(QStringLiteral("[]"));
    releaseSource(camera, QStringLiteral("route|ndi://cam"));
    setFrameSourceMaker({});
}

} // namespace
