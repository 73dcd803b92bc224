#include "enginetestkit.h"

#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "gpu/compshare.h"
#include "media/clocksource.h"
#include "media/drawtarget.h"
#include "media/showtimecode.h"
#include "media/sourcepool.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace
{

// The clock draws on a 1920 x 1080 canvas; the composition is a tenth of that on each side.
constexpr int compW = 192;
constexpr int compH = 108;
constexpr int reduction = kGeneratedWidth / compW;
static_assert(kGeneratedHeight / compH == reduction);

// An orange digital clock with seconds. The unknown key keeps this test's pool entry its own.
const QString clockUrl = QStringLiteral("clock://digital?c=ff8000&s=1&probe=compositorclock");

using Rgba = std::array<int, 4>;

struct Probe {
    int x = 0;
    int y = 0;
    Rgba colour{};
};

// The newest frame of a source, as big as the generated canvas.
std::vector<uint8_t> canvasOf(IFrameSource &source)
{
    std::vector<uint8_t> frame(size_t(kGeneratedWidth) * kGeneratedHeight * 4);
    source.copyLatestFrame(frame.data(), kGeneratedWidth * 4, kGeneratedWidth, kGeneratedHeight);
    return frame;
}

// The clock's own frame for the wall time `ms`, drawn by a second source of the same URL.
std::vector<uint8_t> clockFrame(int64_t ms)
{
    ClockSource source(clockUrl.mid(8));
    source.setWallClock([ms] { return ms; });
    return canvasOf(source);
}

// The composition pixels the reduced frame determines whatever the filter: those whose
// neighbourhood of canvas pixels (the sampled 2 x 2 and a pixel of slack around it) is all one
// colour. A canvas pixel shows over the opaque backdrop by its straight alpha.
std::vector<Probe> uniformProbes(const std::vector<uint8_t> &frame,
                                 const Rgba &backdrop = {0, 0, 0, 255})
{
    std::vector<Probe> probes;
    for (int y = 0; y < compH; ++y) {
        for (int x = 0; x < compW; ++x) {
            const int cx = x * reduction + reduction / 2 - 2;
            const int cy = y * reduction + reduction / 2 - 2;
            const uint8_t *first = &frame[(size_t(cy) * kGeneratedWidth + size_t(cx)) * 4];
            bool uniform = true;
            for (int dy = 0; dy < 4 && uniform; ++dy) {
                for (int dx = 0; dx < 4 && uniform; ++dx) {
                    const uint8_t *p =
                        &frame[(size_t(cy + dy) * kGeneratedWidth + size_t(cx + dx)) * 4];
                    uniform = std::equal(p, p + 4, first);
                }
            }
            if (!uniform)
                continue;
            Rgba c{};
            for (size_t i = 0; i < 3; ++i)
                c[i] = (first[i] * first[3] + backdrop[i] * (255 - first[3]) + 127) / 255;
            c[3] = 255;
            probes.push_back({x, y, c});
        }
    }
    return probes;
}

bool near(const Rgba &a, const Rgba &b)
{
    for (size_t i = 0; i < 4; ++i) {
        if (std::abs(a[i] - b[i]) > 3)
            return false;
    }
    return true;
}

// Reads "prog" on a device of its own through the shared-texture registry, as an output does.
class ProgramReader
{
public:
    ProgramReader()
    {
        EXPECT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
    }
    ~ProgramReader() { CompShare::instance().releaseConsumer(m_device); }

    bool read()
    {
        int w = 0, h = 0;
        const GfxTextureViewPtr view = CompShare::instance().openShared(
            "prog", m_device, m_device->immediateContext(), &w, &h);
        if (!view || w != compW || h != compH || view->texture()->width() != compW)
            return false;
        return gfxSucceeded(
            m_device->immediateContext()->readSubresource(view->texture(), 0, &m_pixels));
    }

    Rgba at(int x, int y) const
    {
        const qsizetype i = (qsizetype(y) * compW + x) * 4;
        if (i < 0 || i + 3 >= m_pixels.size())
            return {-1, -1, -1, -1};
        const auto *p = reinterpret_cast<const unsigned char *>(m_pixels.constData()) + i;
        return {p[0], p[1], p[2], p[3]};
    }

    const QByteArray &pixels() const { return m_pixels; }

    // Probes that do not show their colour.
    int misses(const std::vector<Probe> &probes) const
    {
        int n = 0;
        for (const Probe &p : probes)
            n += near(at(p.x, p.y), p.colour) ? 0 : 1;
        return n;
    }

private:
    GfxDevicePtr m_device;
    QByteArray m_pixels;
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 8000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

TEST(CompositorClock, ProgramFollowsTheClockPicture)
{
    // The pool makes this test's clock with a wall clock the test sets. Static: the pooled
    // source is closed on another thread and may outlive this function.
    static std::atomic<int64_t> wallMs{0};
    setFrameSourceMaker([](const QString &url) -> std::unique_ptr<IFrameSource> {
        if (url != clockUrl)
            return makeFrameSource(url);
        auto clock = std::make_unique<ClockSource>(url.mid(8));
        clock->setWallClock([] { return wallMs.load(); });
        return clock;
    });

    CompositorEngine engine;
    engine.start(50, compW, compH);
    engine.setMix(1, 0, false);
    DeckSlot slot;
    slot.px = 0;
    slot.py = 0;
    slot.sx = slot.sy = 100.0 / reduction;
    DeckLayerBlock block;
    block.appendSlot(slot, clockUrl);

    // A whole minute, so the seconds read 00 in every time zone; then 08 (the middle bar of the
    // last digit comes in) and 01 (most of it goes).
    constexpr int64_t minute = 1800000000000LL;
    const int64_t times[] = {minute, minute + 8000, minute + 1000};
    ProgramReader reader;
    std::vector<Probe> previous;
    wallMs.store(times[0]);
    engine.setDeck("progA", block.packed, block.srcs, {}, 0, true, 60, true, 1, 0);
    for (const int64_t ms : times) {
        wallMs.store(ms);
        const std::vector<Probe> probes = uniformProbes(clockFrame(ms));
        int inked = 0;
        for (const Probe &p : probes)
            inked += p.colour[0] > 200 ? 1 : 0;
        ASSERT_GT(inked, 100) << "the digits leave solid probe pixels at this size";
        ASSERT_GT(probes.size(), size_t(compW * compH / 2));

        int misses = -1;
        EXPECT_TRUE(waitFor([&] {
            misses = reader.read() ? reader.misses(probes) : -1;
            return misses == 0;
        })) << "at "
            << ms << " ms: " << misses << " of " << probes.size()
            << " probe pixels differ from the clock's own frame";

        if (!previous.empty()) {
            // The same place in both pictures with another colour: the clock's time moved it.
            int moved = 0;
            size_t j = 0;
            for (const Probe &p : probes) {
                while (j < previous.size() &&
                       (previous[j].y < p.y || (previous[j].y == p.y && previous[j].x < p.x)))
                    ++j;
                if (j < previous.size() && previous[j].x == p.x && previous[j].y == p.y &&
                    !near(previous[j].colour, p.colour))
                    ++moved;
            }
            EXPECT_GE(moved, 3) << "at " << ms << " ms the program changed where the clock did";
        }
        previous = probes;
    }

    engine.setDeck("progA", {}, {}, {}, 0, true, 60, true, 2, 0);
    engine.stop();
    setFrameSourceMaker({});
}

// Generated pictures over a red layer: the red shows wherever they draw nothing, their ink
// wherever they draw.
TEST(CompositorClock, LayersUnderGeneratedPicturesShowWhereTheyDrawNothing)
{
    static std::atomic<int64_t> wallMs{1800000000000LL + 8000};
    // Clocks of this test run on its wall clock; the unknown key keeps their pool entries its own.
    const auto make = [](const QString &url) -> std::unique_ptr<IFrameSource> {
        if (!url.contains(QLatin1String("probe=overlayer")))
            return makeFrameSource(url);
        auto clock = std::make_unique<ClockSource>(url.mid(8));
        clock->setWallClock([] { return wallMs.load(); });
        return clock;
    };
    setFrameSourceMaker(make);
    // The timecode off: four pairs of dashes.
    setShowTimecode(0, false, 25);

    struct Case {
        const char *what;
        const char *name; // of the pictures written on failure
        QString url;
        Rgba ink;
    };
    const Case cases[] = {
        {"digital clock",
         "digital",
         QStringLiteral("clock://digital?c=ff8000&s=1&probe=overlayer"),
         {255, 128, 0, 255}},
        {"analogue clock",
         "analog",
         QStringLiteral("clock://analog?c=00c0ff&s=1&probe=overlayer"),
         {0, 192, 255, 255}},
        {"timecode", "timecode", QStringLiteral("tc://#00FF00"), {0, 255, 0, 255}},
    };
    const Rgba red{255, 0, 0, 255};

    CompositorEngine engine;
    engine.start(50, compW, compH);
    engine.setMix(1, 0, false);
    DeckSlot slot;
    slot.px = 0;
    slot.py = 0;
    slot.sx = slot.sy = 100.0 / reduction;
    ProgramReader reader;
    int epoch = 0;
    for (const Case &c : cases) {
        DeckLayerBlock block;
        block.appendSlot(slot, QStringLiteral("solid://#FF0000"));
        block.appendSlot(slot, c.url);
        engine.setDeck("progA", block.packed, block.srcs, {}, 0, true, 60, true, ++epoch, 0);

        const std::unique_ptr<IFrameSource> reference = make(c.url);
        const std::vector<Probe> probes = uniformProbes(canvasOf(*reference), red);
        int backdrop = 0, inked = 0;
        for (const Probe &p : probes) {
            backdrop += near(p.colour, red) ? 1 : 0;
            inked += near(p.colour, c.ink) ? 1 : 0;
        }
        ASSERT_GT(backdrop, compW * compH / 2) << c.what;
        ASSERT_GE(inked, 20) << c.what << ": strokes wide enough for solid probe pixels";

        int misses = -1;
        const bool shown = waitFor([&] {
            misses = reader.read() ? reader.misses(probes) : -1;
            return misses == 0;
        });
        if (!shown) {
            // Pixels the picture does not decide stay transparent in the expected picture.
            QByteArray expected(compW * compH * 4, 0);
            for (const Probe &p : probes) {
                for (size_t i = 0; i < 4; ++i)
                    expected[(p.y * compW + p.x) * 4 + qsizetype(i)] = char(p.colour[i]);
            }
            const Probe &firstRed = *std::find_if(
                probes.begin(), probes.end(), [&](const Probe &p) { return near(p.colour, red); });
            ADD_FAILURE() << c.what << ": " << misses << " of " << probes.size()
                          << " probe pixels differ from the picture over red; at " << firstRed.x
                          << "," << firstRed.y << " want " << enginetest::text(red) << " got "
                          << enginetest::text(reader.at(firstRed.x, firstRed.y)) << "; "
                          << enginetest::writeComparisonPngs(
                                 QStringLiteral("compositorclock-over-red-") +
                                     QLatin1String(c.name),
                                 compW, compH, expected, reader.pixels());
        }
    }

    engine.setDeck("progA", {}, {}, {}, 0, true, 60, true, ++epoch, 0);
    engine.stop();
    setFrameSourceMaker({});
}

} // namespace
