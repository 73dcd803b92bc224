#pragma once

// What the engine's GPU tests share: a 64 x 36 composition, layers that fill it, colour checks
// and a reader of the program on a device of its own.

#include "engine/decklayerblock.h"
#include "gpu/compshare.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxvalidation.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace enginetest
{

constexpr int compW = 64;
constexpr int compH = 36;
// A 1920 x 1080 generated picture scaled onto the whole 64 x 36 composition.
constexpr double fullScale = 100.0 * compW / 1920.0;

using Rgba = std::array<int, 4>;

inline DeckSlot fullLayer()
{
    DeckSlot s;
    s.px = 0;
    s.py = 0;
    s.sx = fullScale;
    s.sy = fullScale;
    return s;
}

struct Layer {
    DeckSlot slot;
    QString src;
    QVariantMap fx = {}; // the interface's fx map; empty: none
};

// A deck as the interface hands it to setDeck: the block numbers, one source per slot and the
// fx maps the slots' fxIndex points into.
struct DeckMaps {
    QList<double> packed;
    QStringList srcs;
    QVariantList fx;
};

inline DeckMaps deckMapsOf(const QList<Layer> &layers)
{
    DeckMaps d;
    for (const Layer &l : layers) {
        DeckSlot slot = l.slot;
        if (!l.fx.isEmpty()) {
            slot.fxIndex = int(d.fx.size());
            d.fx.append(l.fx);
        }
        slot.appendTo(d.packed);
        d.srcs.append(l.src);
    }
    return d;
}

inline bool near(const Rgba &a, const Rgba &b, int tolerance = 3)
{
    for (int i = 0; i < 4; ++i) {
        if (std::abs(a[size_t(i)] - b[size_t(i)]) > tolerance)
            return false;
    }
    return true;
}

inline std::string text(const Rgba &c)
{
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
           "," + std::to_string(c[3]) + ")";
}

// Writes the expected and the actual picture of a failed comparison (RGBA, rows of width * 4
// bytes) as "<name>-expected.png" and "<name>-actual.png" next to ctest's log, or into the
// working folder when the test runs by itself; gives the two paths for the failure message.
inline std::string writeComparisonPngs(const QString &name, int width, int height,
                                       const QByteArray &expected, const QByteArray &actual)
{
    const QByteArray buildDir = qgetenv("ZOMO_TEST_BINARY_DIR");
    const QDir dir(buildDir.isEmpty() ? QDir::currentPath()
                                      : QString::fromLocal8Bit(buildDir) + "/Testing/Temporary");
    std::string written;
    const std::pair<const char *, const QByteArray *> pictures[] = {{"expected", &expected},
                                                                    {"actual", &actual}};
    for (const auto &[kind, pixels] : pictures) {
        if (pixels->size() < qsizetype(width) * height * 4)
            continue;
        const QString path = dir.filePath(name + "-" + kind + ".png");
        const QImage image(reinterpret_cast<const uchar *>(pixels->constData()), width, height,
                           width * 4, QImage::Format_RGBA8888);
        if (dir.mkpath(".") && image.save(path))
            written += (written.empty() ? "" : ", ") + path.toStdString();
    }
    return written.empty() ? "no pictures written" : "pictures: " + written;
}

// Reads "prog" the way an output does: on its own device, through the shared-texture registry.
class ProgramReader
{
public:
    ProgramReader()
    {
        GfxValidation::setEnabled(true);
        EXPECT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
    }
    ~ProgramReader() { CompShare::instance().releaseConsumer(m_device); }

    bool read(const QByteArray &slot = "prog") { return readAnySize(slot) && m_width == compW && m_height == compH; }

    // Reads a slot of whatever size it was published at.
    bool readAnySize(const QByteArray &slot)
    {
        int w = 0, h = 0;
        const GfxTextureViewPtr view =
            CompShare::instance().openShared(slot, m_device, m_device->immediateContext(), &w, &h);
        if (!view)
            return false;
        QByteArray pixels;
        if (gfxFailed(m_device->immediateContext()->readSubresource(view->texture(), 0, &pixels)))
            return false;
        m_width = view->texture()->width();
        m_height = view->texture()->height();
        m_pixels = pixels;
        return w == m_width && h == m_height;
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Reads only the part of a frame of frameW x frameH that `want` covers, as a sliced output
    // does; the pixels are those of the part.
    bool readRegion(const QRect &want, int frameW, int frameH)
    {
        CompShareRegion region{
            want.left(), want.top(), want.left() + want.width(), want.top() + want.height(),
            frameW,      frameH};
        int w = 0, h = 0;
        const GfxTextureViewPtr view = CompShare::instance().openShared(
            "prog", m_device, m_device->immediateContext(), &w, &h, false, &region);
        if (!view || region.x0 != want.left() || region.y0 != want.top())
            return false;
        QByteArray pixels;
        if (gfxFailed(m_device->immediateContext()->readSubresource(view->texture(), 0, &pixels)))
            return false;
        m_width = view->texture()->width();
        m_height = view->texture()->height();
        m_pixels = pixels;
        return m_width == want.width() && m_height == want.height();
    }

    Rgba at(QPoint p) const { return at(p.x(), p.y()); }
    Rgba at(int x, int y) const
    {
        const int i = (y * m_width + x) * 4;
        if (i < 0 || i + 3 >= m_pixels.size())
            return {-1, -1, -1, -1};
        const auto *p = reinterpret_cast<const unsigned char *>(m_pixels.constData()) + i;
        return {p[0], p[1], p[2], p[3]};
    }

private:
    GfxDevicePtr m_device;
    QByteArray m_pixels;
    int m_width = 0;
    int m_height = 0;
};

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 8000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace enginetest
