#pragma once

#include "engine/cullrole.h"
#include "engine/deckendmode.h"
#include "engine/deckrendermix.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QVariantList>

#include <optional>

struct CompositorValues;
struct DeckCommand;
struct EngineState;

// What the last rendered tick showed; two equal signatures mean nothing on screen can change.
struct StillSignature {
    QList<double> packed[2];
    QList<QByteArray> srcs[2];
    QVariantList fx[2];
    DeckEndMode endMode[2] = {DeckEndMode::Loop, DeckEndMode::Loop};
    bool ended[2] = {false, false};
    int width = 0;
    int height = 0;
    MixValues mix;
    bool smallPreview = false;
    int atlasGeneration = 0;
    // What this machine culls changes what is drawn as much as the layers do.
    QList<QRectF> cullRects;
    CullRole cullRole = CullRole::Off;

    // Packed numbers compare exactly; a NaN makes them unequal.
    bool operator==(const StillSignature &other) const;
};

// The compositor's render thread: owns the engine device while it runs and ticks once per frame
// period on absolute CLOCK_MONOTONIC deadlines, phase-locked to the display refresh when one is
// known.
class RenderThread
{
public:
    // The thread body; returns when running drops or the device is lost.
    static void run(CompositorValues &values, EngineState &state);

    // Releases everything the session made on its device; with `unpublish` also the slots.
    static void shutdownEngineSession(EngineState &state, bool unpublish);

    // A deck that ended in black mode: end mode Black, no loop, a length above 0.02 s and a
    // position at its end.
    static bool deckEnded(const DeckCommand &cmd, double position);
    // Nothing of the deck can change on its own: no effects or titles, and every shown source
    // is a non-live picture whose uploaded frame is the current one.
    static bool deckIsStill(EngineState &state, int deck, const DeckCommand &cmd);
};
