#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantList>

// One queued frame of an offline render: the Deck layer block (34 numbers per layer, bottom
// layer first), one UTF-8 source URL per layer and the effect list the layers' fxIndex points
// into. Layer descriptions only: a queued frame holds no pixels.
struct BakeFrame {
    QList<double> packed;
    QList<QByteArray> srcs;
    QVariantList fx;
};
