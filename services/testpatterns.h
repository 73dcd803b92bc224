#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The painted line-up pictures: the standard test card and the simple two-colour patterns
// (1 checker, 2 grid, 3 solid, 4 circles, 5 diagonals, 6 dots). The outputs show them and the
// media bin writes them as picture files, so both must come from these painters. Pictures are
// 8-bit RGBA with straight alpha, of exactly the size asked; a null picture when it cannot be
// allocated. They need the application object for their fonts.

// The 100-pixel grid with labelled thousands, the centre circle with grey ramp and colour bars,
// the label, the resolution, a legend, side panels on wide cards and corner coordinates.
QImage drawTestCard(int width, int height, const QString &label);

// Filled with colour A ("#1f4fd8" when empty) and drawn in colour B ("#f0a020" when empty);
// cell sides below 3 count as 2. Any pattern number outside 1..6 (3 among them) is colour A
// alone. The label and the size are written in a rounded box in the middle.
QImage drawTestPattern(int width, int height, int pattern, int cellW, int cellH,
                       const QString &colourA, const QString &colourB, const QString &label);

// Parts of the test card: the 75 % row of seven bars above the 100 % row, and `steps` grey
// blocks from black to white above a black-to-white gradient.
void drawColourBars(QPainter &painter, const QRectF &rect);
void drawGreyRamp(QPainter &painter, const QRectF &rect, int steps);
