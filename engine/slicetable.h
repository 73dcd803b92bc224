#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A slice's source rectangle in normalised composition coordinates; x1 > x0 and y1 > y0 always.
struct SliceRect
{
    QString sid;
    QString name;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// A named set of slices; effects name it as "g:" + gid.
struct ScreenGroup
{
    QString gid;
    QStringList members;
};

// The process-wide slice and screen-group tables that slice-targeting effects read. Both are
// replaced whole by the interface whenever its outputs or groups change; a reader sees either the
// whole old or the whole new table.
namespace SliceTable {

// Replaces the slice table; entries without a positive width and height (x1 > x0, y1 > y0; a NaN
// edge fails both) are dropped.
void setSliceRects(QList<SliceRect> rects);
// Replaces the screen-group table; groups without an id or members are dropped.
void setScreenGroups(QList<ScreenGroup> groups);

// Copies of the current tables.
QList<SliceRect> sliceRects();
QList<ScreenGroup> screenGroups();
// Copies of both, taken together: a reader never pairs new slices with old groups.
void snapshot(QList<SliceRect> *slices, QList<ScreenGroup> *groups);

} // namespace SliceTable
