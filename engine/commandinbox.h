#pragma once

#include "engine/cullrole.h"
#include "engine/deckcommand.h"
#include "engine/prewarmslot.h"
#include "engine/routejob.h"

#include <QList>
#include <QMutex>
#include <QRectF>
#include <QStringList>

// What the invokables hand the render thread, all under one lock: written on the GUI thread,
// copied by the render thread once per tick (the prewarm slots when they changed). Everything in
// it is a record already; the render thread converts nothing.
struct CommandInbox {
    QMutex mutex;
    DeckCommand decks[2];
    QStringList routes;
    QList<RouteJob> routeJobs;
    QList<QRectF> cullRects; // regions of this machine, in composition pixels, w and h above 0
    CullRole cullRole = CullRole::Off;
    PrewarmSlot prewarm[2];
    bool prewarmChanged = false;
};
