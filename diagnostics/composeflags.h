#pragma once

#include <vector>

// The composition self-test's results, 1 for a pass: the summary line's flags in its order, and
// the results that count in the verdict but have lines of their own.
struct ComposeFlags {
    // The summary line's flags, in its order.
    int kinds = 0, clock = 0, capfmt = 0, presentq = 0, bakeidx = 0, adjPack = 0, adjEye = 0,
        eyeClosed = 0, stride = 0, order = 0, kf = 0, fx = 0, fade = 0, misc = 0, solo = 0,
        hold = 0, ed = 0, edCache = 0, edTouch = 0, aSrc = 0, aVol = 0, aMute = 0, aLink = 0,
        aSolo = 0, aSpeed = 0, clipA = 0, clipGap = 0, clipB = 0, clipAud = 0, clipPx = 0,
        clipKeys = 0, clipInh = 0, clipFxInh = 0, clipKeysEmpty = 0, clipVol = 0, flipStatic = 0,
        flipAnim = 0, flipCross = 0, genPack = 0, strobe = 0, randZoom = 0, fxBool = 0,
        randTime = 0, mirrorTile = 0, mask = 0, trails = 0, trackMatte = 0, echo = 0, setMatte = 0,
        postTime = 0, blinds = 0, turb = 0, dispMap = 0, timeDisp = 0, preview = 0;
    // Results printed on their own lines.
    int multyScreen = 0, chroma = 0, leaveColour = 0, ccKeep = 0, masterOvl = 0;

    std::vector<int> summary() const
    {
        return {kinds,      clock,      capfmt,    presentq, bakeidx,    adjPack,       adjEye,
                eyeClosed,  stride,     order,     kf,       fx,         fade,          misc,
                solo,       hold,       ed,        edCache,  edTouch,    aSrc,          aVol,
                aMute,      aLink,      aSolo,     aSpeed,   clipA,      clipGap,       clipB,
                clipAud,    clipPx,     clipKeys,  clipInh,  clipFxInh,  clipKeysEmpty, clipVol,
                flipStatic, flipAnim,   flipCross, genPack,  strobe,     randZoom,      fxBool,
                randTime,   mirrorTile, mask,      trails,   trackMatte, echo,          setMatte,
                postTime,   blinds,     turb,      dispMap,  timeDisp,   preview};
    }
};
