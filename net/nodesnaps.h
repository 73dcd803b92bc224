#pragma once

#include <QImage>

// The latest preview image received from a node machine, per output index (process-wide,
// under a lock): written by the show network, read by the interface's "nodesnap" images.
QImage latestNodeSnap(int outputIndex);
void storeNodeSnap(int outputIndex, const QImage &image);
