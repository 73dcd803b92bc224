#pragma once

#include "engine/xfclip.h"

#include <QList>

struct LayerClip;

// Shared rules of clip cross-fades: a dissolve is stored on the incoming clip as two reaches
// around its start (xfL before, xfR after). Pure functions on a layer's clip rows.
class ClipCrossFade
{
public:
    static constexpr double kAdjacency = 0.02;
    static constexpr double kMinDissolve = 0.0001;
    static constexpr double kPreRoll = 1.0;
    static constexpr double kMinDivisor = 0.000001;
    static constexpr double kLimitMargin = 0.04;
    static constexpr double kUnbounded = 1000000000.0;
    static constexpr double kMinNatural = 0.05;

    struct Pair {
        int main = -1;  // outgoing clip
        int ghost = -1; // incoming clip
        double k = 0.0; // progress 0..1; 0 during the pre-roll second
        bool active() const { return main >= 0 && ghost >= 0; }
    };

    struct Window {
        double start = 0.0;
        double len = 0.0;
        double sourceIn = 0.0;
    };

    struct Limits {
        int prev = -1;
        double maxL = 0.0;
        double maxR = 0.0;
    };

    // Speed percent as a factor; a speed of exactly 0 gives 1.
    static double speedFactor(double speedPercent);
    static XfClip fromLayerClip(const LayerClip &clip);

    static bool usableAsOutgoing(const XfClip &row);
    static bool carriesDissolve(const XfClip &row);
    // The clip that row c fades in from (-1: none).
    static int prevOf(const QList<XfClip> &rows, int c);
    // The clip that row p fades out into (-1: none).
    static int nextOf(const QList<XfClip> &rows, int p);
    // The first active pair in list order at time t.
    static Pair activePair(const QList<XfClip> &rows, double t);
    // Row i's window, widened at its head when it fades in and at its tail when it fades out.
    static Window window(const QList<XfClip> &rows, int i);
    // How far clip q's dissolve may reach on either side of its start.
    static Limits limits(const QList<XfClip> &rows, int q);
    // Opacities in percent [outgoing, incoming] that make the incoming clip drawn over the
    // outgoing one a linear dissolve; k is used unclamped.
    static void opacityPair(double opA, double opB, double k, double *outMain, double *outGhost);
};

inline int xfPrevOf(const QList<XfClip> &rows, int c)
{
    return ClipCrossFade::prevOf(rows, c);
}
inline int xfNextOf(const QList<XfClip> &rows, int p)
{
    return ClipCrossFade::nextOf(rows, p);
}
inline ClipCrossFade::Pair activeXfPair(const QList<XfClip> &rows, double t)
{
    return ClipCrossFade::activePair(rows, t);
}
inline ClipCrossFade::Window xfWindow(const QList<XfClip> &rows, int i)
{
    return ClipCrossFade::window(rows, i);
}
inline void xfOpacityPair(double opA, double opB, double k, double *outMain, double *outGhost)
{
    ClipCrossFade::opacityPair(opA, opB, k, outMain, outGhost);
}
