#pragma once

#include <QByteArray>
#include <QList>

// The layers of a cue about to play on a deck, whose sources are opened ahead of its GO.
struct PrewarmSlot {
    QByteArray deckKey;
    QList<double> packed;
    QList<QByteArray> srcs;
};
