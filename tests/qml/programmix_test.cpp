#include "qml/programmix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using In = ProgramMix::Inputs;

In showing(int live)
{
    In in;
    in.live = live;
    in.incoming = live;
    in.viewWidth = 640;
    return in;
}

In fading(int kind, int incoming, double xfade, double soft = 0.0)
{
    In in;
    in.transitioning = true;
    in.transKind = kind;
    in.incoming = incoming;
    in.live = 1 - incoming;
    in.xfade = xfade;
    in.transSoft = soft;
    in.viewWidth = 640;
    return in;
}

struct LookCase {
    const char *what;
    In in;
    ProgramMix::DeckLook a;
    ProgramMix::DeckLook b;
};

// Each row: the monitor's two deck containers for one state of the air.
TEST(ProgramMix, DeckLooks)
{
    In producer = fading(1, 1, 0.3);
    producer.produce = true;
    In wipeProducer = fading(2, 1, 0.5);
    wipeProducer.produce = true;
    In wipeOnEngine = fading(2, 1, 0.5);
    wipeOnEngine.useProgMix = true;
    const LookCase cases[] = {
        {"deck A on air", showing(0), {1, 640, false, 1}, {0, 640, false, 1}},
        {"a cut to B swaps the opaque deck", showing(1), {0, 640, false, 1}, {1, 640, false, 1}},
        {"cross-fade: B at xfade over A",
         fading(1, 1, 0.5),
         {1, 640, false, 1},
         {0.5, 640, false, 2}},
        {"an unknown kind fades", fading(7, 0, 0.25), {0.25, 640, false, 2}, {1, 640, false, 1}},
        {"wipe to B, hard edge at half", fading(2, 1, 0.5), {1, 640, false, 1}, {1, 320, true, 2}},
        {"wipe to A with 8 % softness",
         fading(2, 0, 0.5, 0.08),
         {1, 640 * 0.5225, true, 2},
         {1, 640, false, 1}},
        {"a producer publishes whole decks", producer, {1, 640, false, 1}, {1, 640, false, 2}},
        {"a producer draws no wipe", wipeProducer, {1, 640, false, 1}, {1, 640, false, 2}},
        {"the compositor's mix draws the wipe",
         wipeOnEngine,
         {1, 640, false, 1},
         {1, 640, false, 2}},
    };
    for (const LookCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramMix::DeckLook a = ProgramMix::deckLook(c.in, 0);
        const ProgramMix::DeckLook b = ProgramMix::deckLook(c.in, 1);
        EXPECT_DOUBLE_EQ(a.opacity, c.a.opacity);
        EXPECT_NEAR(a.width, c.a.width, 1e-9);
        EXPECT_EQ(a.clip, c.a.clip);
        EXPECT_EQ(a.z, c.a.z);
        EXPECT_DOUBLE_EQ(b.opacity, c.b.opacity);
        EXPECT_NEAR(b.width, c.b.width, 1e-9);
        EXPECT_EQ(b.clip, c.b.clip);
        EXPECT_EQ(b.z, c.b.z);
    }
}

// The monitor's alphas are the ones the pump hands the compositor.
TEST(ProgramMix, AlphasAreThePumps)
{
    for (const In &in :
         {showing(0), showing(1), fading(1, 1, 0.4), fading(2, 0, 0.7), fading(0, 1, 0.2)}) {
        const PumpMix mix = ProgramMix::pumpMixOf(in);
        EXPECT_DOUBLE_EQ(ProgramMix::deckLook(in, 0).opacity, mix.alphaA);
        EXPECT_DOUBLE_EQ(ProgramMix::deckLook(in, 1).opacity, mix.alphaB);
        EXPECT_EQ(ProgramMix::wipeOn(in), mix.wipe != 0);
    }
}

TEST(ProgramMix, WipeFraction)
{
    const struct {
        double xfade, soft, w, h, want;
    } cases[] = {
        {0.5, 0.08, 1920, 1080, 0.5225}, {0.957, 0.08, 1920, 1080, 1.0},
        {0.5, 0.0, 1920, 1080, 0.5},     {0.5, 0.08, 0, 1080, 1.0}, // a width of 0 counts as 1
        {-0.2, 0.08, 1920, 1080, 0.0},   {1.5, 0.0, 1920, 1080, 1.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(ProgramMix::wipeFraction(c.xfade, c.soft, c.w, c.h), c.want, 1e-4) << c.xfade;
    EXPECT_EQ(ProgramMix::wipeFraction(std::nan(""), 0.08, 1920, 1080), 0.0);
}

TEST(ProgramMix, ColourBufferCap)
{
    const struct {
        double w, h;
        int fw, fh;
    } cases[] = {
        {3200, 1800, 2560, 1440}, {4000, 1000, 2560, 640}, {2560, 1440, 0, 0},
        {1000, 3000, 853, 2560},  {2561, 1, 2560, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProgramMix::cappedSide(c.w, c.w, c.h), c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(ProgramMix::cappedSide(c.h, c.w, c.h), c.fh) << c.w << "x" << c.h;
    }
}

TEST(ProgramMix, ChangesAreAnnouncedOnce)
{
    ProgramMix mix;
    int changes = 0;
    QObject::connect(&mix, &ProgramMix::changed, [&] { ++changes; });
    mix.setXfade(0.5);
    mix.setXfade(0.5);
    mix.setTransKind(2);
    EXPECT_EQ(changes, 2);
    mix.setTransitioning(true);
    mix.setIncoming(1);
    mix.setViewWidth(100);
    EXPECT_TRUE(mix.wipeOn());
    EXPECT_TRUE(mix.clipB());
    EXPECT_DOUBLE_EQ(mix.widthB(), 100 * 0.5 * (1 + 0.08 * 1080.0 / 1920.0));
}
} // namespace
