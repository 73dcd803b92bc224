#include "engine/slicetable.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace {

// Immortal: effects may read the tables from threads that outlive static destruction order.
struct Tables
{
    QMutex sliceTableLock;
    QList<SliceRect> slices;
    QList<ScreenGroup> groups;
};

Tables &tables()
{
    static Tables *t = new Tables;
    return *t;
}

} // namespace

namespace SliceTable {

void setSliceRects(QList<SliceRect> rects)
{
    QList<SliceRect> fresh;
    fresh.reserve(rects.size());
    for (SliceRect &r : rects) {
        if (r.x1 > r.x0 && r.y1 > r.y0)
            fresh.append(std::move(r));
    }
    Tables &t = tables();
    QMutexLocker lock(&t.sliceTableLock);
    t.slices.swap(fresh);
}

void setScreenGroups(QList<ScreenGroup> groups)
{
    QList<ScreenGroup> fresh;
    for (ScreenGroup &g : groups) {
        if (!g.gid.isEmpty() && !g.members.isEmpty())
            fresh.append(std::move(g));
    }
    Tables &t = tables();
    QMutexLocker lock(&t.sliceTableLock);
    t.groups.swap(fresh);
}

QList<SliceRect> sliceRects()
{
    Tables &t = tables();
    QMutexLocker lock(&t.sliceTableLock);
    return t.slices;
}

QList<ScreenGroup> screenGroups()
{
    Tables &t = tables();
    QMutexLocker lock(&t.sliceTableLock);
    return t.groups;
}

void snapshot(QList<SliceRect> *slices, QList<ScreenGroup> *groups)
{
    Tables &t = tables();
    QMutexLocker lock(&t.sliceTableLock);
    *slices = t.slices;
    *groups = t.groups;
}

} // namespace SliceTable
