#pragma once

#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A device on the process display, owned by the calling thread, with validation on.
inline GfxDevicePtr makeTestDevice(const GfxDisplayPtr &display = GfxDisplay::instance())
{
    GfxValidation::setEnabled(true);
    GfxDevicePtr device;
    const GfxResult r = GfxDevice::create(display, {}, nullptr, 0, &device);
    EXPECT_EQ(r, GfxOk);
    return device;
}

inline GfxTextureDesc rgba8Desc(int width, int height, GfxBindFlags bind, GfxMiscFlags misc = {})
{
    GfxTextureDesc d;
    d.width = width;
    d.height = height;
    d.format = GfxFormat::RGBA8Unorm;
    d.bindFlags = bind;
    d.miscFlags = misc;
    return d;
}

inline GfxTexturePtr makeTexture(GfxDevice &device, const GfxTextureDesc &desc,
                                 const GfxSubresourceData *initial = nullptr)
{
    GfxTexturePtr texture;
    EXPECT_EQ(device.createTexture2D(desc, initial, &texture), GfxOk);
    return texture;
}

inline GfxTextureViewPtr makeRenderTarget(GfxDevice &device, const GfxTexturePtr &texture)
{
    GfxTextureViewPtr view;
    EXPECT_EQ(device.createRenderTargetView(texture, &view), GfxOk);
    return view;
}

// Every pixel of a packed RGBA8 readback, checked against one colour.
inline bool allPixelsAre(const QByteArray &pixels, std::array<quint8, 4> rgba)
{
    if (pixels.isEmpty() || pixels.size() % 4 != 0)
        return false;
    for (qsizetype i = 0; i < pixels.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            if (quint8(pixels[i + c]) != rgba[size_t(c)])
                return false;
        }
    }
    return true;
}

// A texture's shape and the bytes it should count.
struct TextureBytesCase {
    GfxFormat format;
    int width;
    int height;
    int mips;
    int array;
    int samples;
    qint64 bytes;
};

// A device of the process display and its immediate context, made for each test.
class GfxDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = makeTestDevice();
        ASSERT_TRUE(device);
        ctx = device->immediateContext();
    }
    void TearDown() override
    {
        ctx = nullptr;
        device.reset();
    }

    QByteArray read(const GfxTexturePtr &texture, int sub = 0)
    {
        QByteArray pixels;
        EXPECT_EQ(ctx->readSubresource(texture, sub, &pixels), GfxOk);
        return pixels;
    }

    GfxDevicePtr device;
    GfxContext *ctx = nullptr;
};

// Collects log lines while it lives.
class GfxLogCapture
{
public:
    GfxLogCapture() : m_previous(qInstallMessageHandler(&GfxLogCapture::handle))
    {
        QMutexLocker lock(&mutex());
        lines().clear();
    }
    ~GfxLogCapture() { qInstallMessageHandler(m_previous); }
    GfxLogCapture(const GfxLogCapture &) = delete;
    GfxLogCapture &operator=(const GfxLogCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    QStringList matching(const QString &part) const { return messages().filter(part); }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        QMutexLocker lock(&mutex());
        lines().append(msg);
    }

    QtMessageHandler m_previous;
};
