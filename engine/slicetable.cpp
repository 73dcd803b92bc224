#include "engine/slicetable.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVariantMap>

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

double number(const QVariantMap &m, const char *key)
{
    bool ok = false;
    const double v = m.value(QLatin1String(key)).toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace

namespace SliceTable {

void setSliceRects(const QVariantList &rects)
{
    QList<SliceRect> fresh;
    fresh.reserve(rects.size());
    for (const QVariant &v : rects) {
        const QVariantMap m = v.toMap(); // anything but a map reads as empty and is dropped
        SliceRect r;
        r.sid = m.value(QStringLiteral("sid")).toString();
        r.name = m.value(QStringLiteral("name")).toString();
        r.x0 = number(m, "x");
        r.y0 = number(m, "y");
        r.x1 = r.x0 + number(m, "w");
        r.y1 = r.y0 + number(m, "h");
        // Comparisons with NaN are false, so a non-number edge drops the entry too.
        if (r.x1 > r.x0 && r.y1 > r.y0)
            fresh.append(std::move(r));
    }
    Tables &t = tables();
    QMutexLocker lock(&t.sliceTableLock);
    t.slices.swap(fresh);
}

void setScreenGroups(const QVariantList &groups)
{
    QList<ScreenGroup> fresh;
    for (const QVariant &v : groups) {
        const QVariantMap m = v.toMap();
        ScreenGroup g;
        g.gid = m.value(QStringLiteral("gid")).toString();
        g.members = m.value(QStringLiteral("members")).toStringList();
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
