#pragma once

#include "text/cuedisplaystate.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The crew "ACTION" status page: a state in, a picture out. No state, timers or threads of its
// own, so the output presenter and the interface's preview paint it wherever they like.

// The page at exactly width x height, 8-bit RGBA (straight alpha); null when a side is below 1.
QImage drawCueDisplay(int width, int height, const CueDisplayState &state);

// The "frozen data" overlay for a final picture of width x height whose page is turned by
// `rotation` degrees: transparent except for the warning band at the page's top. Null when a
// side is below 1.
QImage drawCueDisplayStale(int width, int height, int rotation);

// The image turned clockwise by degrees (reduced into 0..359), nearest-pixel; the image itself
// when that is 0 or the image is null.
QImage rotatedImage(const QImage &image, int degrees);

// One line of a cue number (mono bold, number colour, or the name colour when that is invalid)
// followed by the cue name (elided to the rest of the rectangle).
void drawCueNumberAndName(QPainter &painter, const QRectF &rect, const QString &number,
                          const QString &name, double numberSize, double nameSize,
                          const QColor &nameColour, const QColor &numberColour);

// How many of the state's marker rows fit on a page of width x height; the others are counted
// in the "+ n MORE" notice.
int cueDisplayRowsShown(int width, int height, const CueDisplayState &state);
