#pragma once

#include "engine/effectbuffers.h"
#include "engine/routeclipclock.h"
#include "engine/routejob.h"
#include "engine/titlerecord.h"
#include "text/textstyle.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>

class IFrameSource;
struct EngineState;
struct RenderSession;

// The routing matrix on the render thread: one pooled source per routed Source URL, published
// as "route|" + URL every tick (file sources with clip settings on the route's own clock), and
// every job drawn into its own "route|job|" + key at its size with its transform, effects and
// titles.
//
// Usage (render thread, once per tick, in this order):
//   routes.updateRouteSources(state, routeList);   // after the deck binding
//   ... decks and mix ...
//   routes.renderRouteJobs(state, jobs, globalSpeed);
//   routes.releaseAll(state, unpublish);            // engine session teardown
class RouteJobs
{
public:
    RouteJobs() = default;
    RouteJobs(const RouteJobs &) = delete;
    RouteJobs &operator=(const RouteJobs &) = delete;

    void updateRouteSources(EngineState &state, const QStringList &routes);
    void renderRouteJobs(EngineState &state, const QList<RouteJob> &jobs, double globalSpeed);
    // A full-target copy pass; nothing when either view is missing.
    static void copyTextureToTarget(RenderSession &session, const GfxTextureViewPtr &source,
                                    const GfxTextureViewPtr &target, int width, int height,
                                    bool ycocg, bool alpha);
    // Makes a pair of w x h current, from the parked pairs when one fits; false when the
    // caller must make one (it then calls makeJobTargets).
    bool takeJobTargets(int width, int height);
    bool makeJobTargets(GfxDevice *device, int width, int height);
    void releaseJobTargets();
    // Routes whose source is a device input let it go (the alias table changed): the binder
    // opens the device the alias now names on the next tick.
    void dropDeviceInputRoutes(EngineState &state);
    // Sources, slots, clip states and job targets go; with `unpublish` the slots as well.
    void releaseAll(bool unpublish);

    // Sources the routes hold, for the upload cache.
    QSet<IFrameSource *> sources() const;
    // This tick's titles of jobs with the effect path (they keep their title textures).
    const QList<TextStyle> &titles() const { return m_titles; }
    const EffectPair &currentPair() const { return m_pair; }
    int parkedPairs() const { return int(m_parked.size()); }

    // The job's own number: FNV-1a 64 of the key's UTF-8, low 32 bits with the top bit set.
    static quint32 jobId(const QString &key);
    // The layer's place in the w x h target as fractions: left, top, right, bottom.
    static std::array<double, 4> jobLayerFractions(const RouteJob &job, int sourceWidth,
                                                   int sourceHeight, int width, int height);
    // The job's layer record (numbers only; the caller sets the source).
    static LayerState jobLayer(const RouteJob &job);
    // Target sizes are held to 1 .. 8192.
    static int clampTargetSide(int side);

private:
    struct ParkedPair {
        EffectPair pair;
        int width = 0;
        int height = 0;
    };

    void renderJob(EngineState &state, const RouteJob &job, IFrameSource *source);
    void publishSourceTexture(RenderSession &session, const QString &url, IFrameSource *source);

    QHash<QString, IFrameSource *> m_sources; // Source URL -> one pool reference (or null)
    QHash<QString, RouteClipState> m_clips;
    QHash<QString, RouteClipTime> m_clipTimes; // this tick's
    EffectPair m_pair;
    int m_pairWidth = 0;
    int m_pairHeight = 0;
    QList<ParkedPair> m_parked;
    QSet<QString> m_publishedJobs;
    QList<TextStyle> m_titles;
};
