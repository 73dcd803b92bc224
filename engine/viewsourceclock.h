#pragma once

#include <QString>

struct LayerState;

// How an engine view binds and times its layers' sources. The compositor drives its decks with
// the deck clock (driveLayerClock); a view follows its item's playhead, or lets its sources run
// by themselves, and holds live inputs back while it is parked.
class ViewSourceClock
{
public:
    // What the view's item says about time this frame.
    struct Transport {
        double playhead = 0.0;
        bool followPlayhead = false;
        bool playing = false;
    };

    // The holder name under which a view's layer takes its source from the pool: deck "|" URL,
    // with the timing appended for a shared URL; deck "|" substitute for a proxy copy.
    static QString holderName(const QString &deck, const LayerState &layer);

    // Opens the layer's source unless it was tried already or it has no URL. A parked view does
    // not open live inputs (and tries again once unparked). A new file source holds still until
    // its timing step decides otherwise.
    static void bindLayerSource(LayerState &layer, const QString &deck, bool parked);

    // The layer's media time for this frame and the drive of its source (pause, seek, run).
    // `force`: the playhead jumped.
    static void timeLayerSource(LayerState &layer, const Transport &transport, bool force);
};
