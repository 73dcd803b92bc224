#pragma once

#include "engine/cullrole.h"
#include "engine/deckcommand.h"
#include "engine/deckendmode.h"
#include "engine/deckfxrecord.h"
#include "engine/deckrendermix.h"
#include "engine/publishlatency.h"
#include "engine/routejob.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QStringList>

#include <optional>

struct CompositorValues;
struct EngineState;

// What the last rendered tick showed; two equal signatures mean nothing on screen can change.
struct StillSignature {
    QList<double> packed[2];
    QList<QByteArray> srcs[2];
    QList<DeckFxRecord> fx[2];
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
// known. A tick runs as named stages: take the commands, step the clocks, bind the sources,
// decide the still hold, render the decks and the mix, publish the statistics, pace.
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

private:
    // The values of one rendered tick, handed from stage to stage.
    struct Frame {
        int fps = 50;
        int width = 0;
        int height = 0;
        qint64 tickStartNs = 0;
        qint64 syncEndNs = 0;
        qint64 renderStartNs = 0;
        DeckCommand cmds[2];
        bool ended[2] = {false, false};
        bool routesEmpty = true;
        QStringList routes;
        QList<RouteJob> routeJobs;
        MixValues mix;
        bool smallPreview = false;
        bool held = false; // the still hold skips the drawing
        qint64 deckMs[2] = {0, 0};
        qint64 drawCpuNs = 0; // CPU time of the drawing stage (decks and mix)
    };

    RenderThread(CompositorValues &values, EngineState &state);

    // Device, shaders and release worker; false (running cleared) when the device is unusable.
    bool startSession();
    // One tick; false when the loop must end (device lost).
    bool tick();
    bool deviceAlive();
    // Counts down the three ticks an inactive engine still renders; answers whether this one does.
    bool stepActivity(bool active);
    void renderTick(Frame &f);

    void beginFrame(Frame &f);
    void takeCommands(Frame &f);
    void stepClocks(Frame &f);
    void bindSources(Frame &f);
    // Titles of the prefetch lists go to the background worker or are staged; staged titles
    // get their next band of rows.
    void prepareTitles(Frame &f);
    void prepareTargets(Frame &f);
    void decideStill(Frame &f);
    void renderDecks(Frame &f);
    void publishStatistics(const Frame &f);

    // The one-minute tick-rate line and the one-second statistics.
    void measureRates(int fps, bool active, qint64 nowNs);
    void pace(int fps, bool active);
    void phaseLock(qint64 periodUs, qint64 nowNs);
    void waitForDeadline(qint64 periodUs, bool active);

    CompositorValues &m_values;
    EngineState &m_state;

    // Pacing and the one-second and one-minute reports.
    qint64 m_deadlineNs = 0;
    qint64 m_lastSecondNs = 0;
    int m_frames = 0;
    qint64 m_maxLateUs = 0;
    bool m_lockLogged = false;
    PublishLatency m_publishLatency;
    bool m_phaseLost = false;
    qint64 m_rateCount = 0;
    qint64 m_rateStartNs = 0;
    qint64 m_uploadTotalUs = 0;

    // Activity, still hold and the smoothness line.
    int m_ticksLeft = 3;
    int m_stillCount = 0;
    std::optional<StillSignature> m_previous;
    qint64 m_lastSmoothLineNs = 0;

    bool m_noPhaseLock = false;
    bool m_noStillHold = false;
};
