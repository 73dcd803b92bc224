#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class IFrameSource;
struct EngineState;
struct PrewarmSlot;

// Opens the file sources of the next cues before their GO: each cued layer's source is acquired
// from the pool under the very holder name the binder will ask for once the cue plays on its
// deck, paused and seeked to the first frame it will show, so the GO finds the pool entry open.
// Lives in the engine state; runs on the render thread only when the cued layers changed.
class Prewarm
{
public:
    struct Wanted {
        QString url;
        double start = 0.0; // media seconds of the clip's first frame
    };
    using WantedList = QList<std::pair<QString, Wanted>>; // holder name -> wanted, first wins

    Prewarm() = default;
    Prewarm(const Prewarm &) = delete;
    Prewarm &operator=(const Prewarm &) = delete;
    // The owner calls releaseAll first; a map still holding sources at destruction gives them
    // straight back to the pool.
    ~Prewarm();

    // The holder names, URLs and start times the layers of both slots (slot 0 first) want; live
    // inputs and slots without layers or deck key want nothing.
    static WantedList wantedSources(const PrewarmSlot (&cued)[2]);

    // One run on copies of the two slots, outside the inbox lock: releases (through the
    // release worker) what is no longer wanted and opens what is missing.
    void prewarmSources(EngineState &state, const PrewarmSlot (&cued)[2]);

    // Takes copies of the slots under the inbox lock when the changed flag is up, lowers it and
    // runs once after unlocking. Answers whether a run happened.
    bool runIfChanged(EngineState &state);

    // Teardown: every prewarmed source goes back to the pool at once.
    void releaseAll();

    int size() const { return int(m_sources.size()); }
    bool holds(const QString &holder) const { return m_sources.contains(holder); }
    IFrameSource *source(const QString &holder) const { return m_sources.value(holder); }
    QStringList holders() const { return m_sources.keys(); }

    // Whether ZOMO_NO_PREWARM (a non-zero integer) switches prewarming off; read once per
    // process. setSwitchedOff replaces the reading for this map only (tests).
    static bool switchedOffByEnvironment();
    void setSwitchedOff(bool off) { m_switchedOff = off; }

private:
    QHash<QString, IFrameSource *> m_sources; // one pool reference each
    std::optional<bool> m_switchedOff;
};
