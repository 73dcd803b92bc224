#pragma once

#include <QList>
#include <QRect>
#include <QString>

struct GfxAdapterInfo;
struct GfxOutputInfo;

// "--xpresentbench": frames rendered on the render card shown in a full-screen window on a
// monitor of another card, once with the window's swap chain on the render card (the window
// system copies each frame across) and once on the monitor's card (each frame crosses through a
// shared-texture slot first). Figures, no verdict.

// A screen of the window system: its name (the output's, as the window system spells it) and
// its desktop rectangle.
struct PresentBenchScreen {
    QString name;
    QRect geometry;
};

// The two cards of the bench as indices into the adapter list (-1: not found) and the monitor.
struct PresentBenchCards {
    int render = -1;
    int monitor = -1;
    QRect monitorRect;
    bool found() const { return render >= 0 && monitor >= 0; }
};

// The render card is the first hardware card (not software, not Microsoft's basic render
// adapter); the monitor card is the first later hardware card with a connected output that the
// window system shows as a screen, and the screen of its first such output is the monitor.
// Later cards are not looked at.
PresentBenchCards findPresentBenchCards(const QList<GfxAdapterInfo> &adapters,
                                        const QList<GfxOutputInfo> &outputs,
                                        const QList<PresentBenchScreen> &screens);

// Whether a kernel connector name ("HDMI-A-1") and a window system's output name are one output:
// equal, or equal once the kernel's "-A" of HDMI-A and DVI-A is left out, as X drivers name them.
bool sameOutputName(const QString &connector, const QString &screenName);

// One run's figures in milliseconds; all 0 when nothing was measured.
struct PresentBenchFigures {
    double intervalAvgMs = 0;
    double intervalMaxMs = 0;
    int slowIntervals = 0; // longer than 1.5 times the average
    double presentAvgMs = 0;
    double presentMaxMs = 0;
};

PresentBenchFigures presentBenchFigures(const QList<double> &intervalsMs,
                                        const QList<double> &presentsMs);
