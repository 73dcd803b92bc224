#include "diagnostics/xpresentbench.h"
#include "platform/gfx/adapters.h"

#include <gtest/gtest.h>

namespace
{

GfxAdapterInfo card(quint64 luid, const char *name, quint32 vendor = 0x10DE, bool software = false)
{
    GfxAdapterInfo a;
    a.luid = luid;
    a.name = QString::fromLatin1(name);
    a.vendorId = vendor;
    a.software = software;
    return a;
}

struct CardsCase {
    const char *what;
    QList<GfxAdapterInfo> adapters;
    QList<GfxOutputInfo> outputs;
    QList<PresentBenchScreen> screens;
    int render;
    int monitor;
    QRect monitorRect;
};

TEST(PresentBenchCards, RenderCardFirstMonitorOnTheFirstLaterCardWithAScreen)
{
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 3840, 2160);
    const CardsCase cases[] = {
        {"two cards, the monitor on the second",
         {card(1, "A"), card(2, "B")},
         {{"DP-1", 2}},
         {{"DP-1", right}},
         0,
         1,
         right},
        {"one hardware card only", {card(1, "A")}, {{"DP-1", 1}}, {{"DP-1", left}}, 0, -1, {}},
        {"software and basic render adapters are no cards",
         {card(kGfxSoftwareAdapterLuid, "llvmpipe", 0, true), card(5, "Basic", 0x1414),
          card(1, "A"), card(2, "B")},
         {{"DP-1", 2}},
         {{"DP-1", right}},
         2,
         3,
         right},
        {"a monitor on the render card does not count",
         {card(1, "A"), card(2, "B")},
         {{"DP-1", 1}},
         {{"DP-1", left}},
         0,
         -1,
         {}},
        {"a second card without an output is passed over for a later one",
         {card(1, "A"), card(2, "B"), card(3, "C")},
         {{"HDMI-A-1", 3}, {"DP-2", 3}},
         {{"DP-2", left}, {"HDMI-1", right}},
         0,
         2,
         right},
        {"an output the window system does not show is no monitor",
         {card(1, "A"), card(2, "B")},
         {{"DP-3", 2}},
         {{"DP-1", left}},
         0,
         -1,
         {}},
        {"an output of an unknown card matches no card",
         {card(1, "A"), card(2, "B")},
         {{"DP-1", 0}},
         {{"DP-1", left}},
         0,
         -1,
         {}},
        {"no adapters at all", {}, {}, {}, -1, -1, {}},
    };
    for (const CardsCase &c : cases) {
        const PresentBenchCards cards = findPresentBenchCards(c.adapters, c.outputs, c.screens);
        EXPECT_EQ(cards.render, c.render) << c.what;
        EXPECT_EQ(cards.monitor, c.monitor) << c.what;
        EXPECT_EQ(cards.monitorRect, c.monitorRect) << c.what;
        EXPECT_EQ(cards.found(), c.render >= 0 && c.monitor >= 0) << c.what;
    }
}

TEST(PresentBenchCards, KernelAndWindowSystemNamesOfOneOutput)
{
    const struct {
        const char *connector;
        const char *screen;
        bool same;
    } cases[] = {
        {"DP-1", "DP-1", true},         {"HDMI-A-1", "HDMI-1", true},
        {"HDMI-A-1", "HDMI-A-1", true}, {"DVI-A-2", "DVI-2", true},
        {"HDMI-A-1", "HDMI-2", false},  {"DVI-D-1", "DVI-1", false},
        {"DP-1", "DP-10", false},       {"", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sameOutputName(QString::fromLatin1(c.connector), QString::fromLatin1(c.screen)),
                  c.same)
            << c.connector << " / " << c.screen;
}

struct FiguresCase {
    const char *what;
    QList<double> intervals;
    QList<double> presents;
    PresentBenchFigures expected;
};

TEST(PresentBenchFigures, AveragesMaximaAndSlowIntervals)
{
    const FiguresCase cases[] = {
        {"nothing measured gives zeros", {}, {}, {0, 0, 0, 0, 0}},
        {"even pacing has no slow interval", {20, 20, 20, 20}, {1, 3, 2, 2}, {20, 20, 0, 2, 3}},
        // avg 12.5: 20 is over 18.75, 10 is not.
        {"a long interval counts as slow", {10, 10, 10, 20}, {1, 1, 1, 1}, {12.5, 20, 1, 1, 1}},
        // avg 10: 15 is exactly 1.5 times it, not longer.
        {"exactly 1.5 times the average is not slow", {5, 10, 15}, {4, 4, 4}, {10, 15, 0, 4, 4}},
    };
    for (const FiguresCase &c : cases) {
        const PresentBenchFigures f = presentBenchFigures(c.intervals, c.presents);
        EXPECT_DOUBLE_EQ(f.intervalAvgMs, c.expected.intervalAvgMs) << c.what;
        EXPECT_DOUBLE_EQ(f.intervalMaxMs, c.expected.intervalMaxMs) << c.what;
        EXPECT_EQ(f.slowIntervals, c.expected.slowIntervals) << c.what;
        EXPECT_DOUBLE_EQ(f.presentAvgMs, c.expected.presentAvgMs) << c.what;
        EXPECT_DOUBLE_EQ(f.presentMaxMs, c.expected.presentMaxMs) << c.what;
    }
}

} // namespace
