#pragma once

#include <QByteArray>

struct DeckTarget;
struct RenderSession;
class GfxTexture;
struct CompShareMeta;

// The values of one program mix, read once per tick.
struct MixValues {
    float alphaA = 1;
    float alphaB = 0;
    bool topB = true;
    int mode = 0; // 0 cross-fade, 1 wipe
    float prog = 0;
    float soft = 0.08f;
    float master = 1;
};

// Mixes the two rendered decks into the program ("prog") and its reduced copy ("prog|pv") and
// publishes both through the shared-texture registry.
class DeckRenderMix
{
public:
    // The deck's target at that size: the composition's, or the atlas's while the atlas is on
    // (another size releases all four deck targets).
    static DeckTarget *deckTarget(RenderSession &session, int index, int width, int height);
    static DeckTarget *previewTarget(RenderSession &session, int index, int width, int height);
    // A deck ended in black mode: its target (composition or atlas size) cleared to opaque black.
    static DeckTarget *renderEndedDeck(RenderSession &session, int index, int width, int height);

    // The whole mix of one tick: "prog" and "prog|pv". endedA/endedB: the decks showing black.
    static void mixAndPublish(RenderSession &session, DeckTarget *deckA, DeckTarget *deckB,
                              const MixValues &mix, int width, int height, bool endedA, bool endedB,
                              bool smallPreview);

    // "prog" at w x h (the atlas size while the atlas is on), drawn and published.
    static void mixProgram(RenderSession &session, DeckTarget *deckA, DeckTarget *deckB,
                           const MixValues &mix, int width, int height, bool derivePreview);

    // The longer side limited to 2560, both sides scaled by the same factor, rounded, at least 1.
    static void fitLongSide2560(int *width, int *height);
    static QByteArray previewSlotKey(const QByteArray &name) { return name + "|pv"; }
    // The wipe position and the soft edge in frame widths for a mix at w x h.
    static void wipeGeometry(const MixValues &mix, int width, int height, float *edge,
                             float *softness);
};
