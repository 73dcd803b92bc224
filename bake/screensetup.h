#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>
#include <QString>

// The screen setup of a show or screen map as the split planner and the media scanner read it:
// slices (screens) become boxes on the canvas, after polygon and turn. Pure functions; any
// missing or mistyped key reads as its default.

struct SetupBox {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    bool valid = false;

    double area() const;
};

struct SetupSlice {
    QString name; // "SCREEN" when blank
    QString sid;
    qint32 disp = 0;
    SetupBox box;
    QString note; // "", "is a polygon", "is a tilted polygon" or "is turned by N°"
};

SetupSlice readSetupSlice(const QJsonObject &slice);
// The slice's box as a rectangle; null when the box is not valid.
QRectF setupSliceRect(const QJsonObject &slice);
// True only for an output index inside the array whose "contentSrc" is exactly "action".
bool displayShowsAction(const QJsonArray &displays, int index);
// Grows `into` to cover `add`; an invalid `add` changes nothing.
void uniteBox(SetupBox &into, const SetupBox &add);
