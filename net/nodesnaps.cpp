#include "net/nodesnaps.h"

#include <QHash>

#include <mutex>

namespace {
std::mutex g_mutex;
QHash<int, QImage> g_snaps;
} // namespace

QImage latestNodeSnap(int outputIndex)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_snaps.value(outputIndex);
}

void storeNodeSnap(int outputIndex, const QImage &image)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_snaps.insert(outputIndex, image);
}
