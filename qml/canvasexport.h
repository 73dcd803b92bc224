#pragma once

#include <QList>
#include <QString>

// The canvas seen as its screens, and its two exports: an SVG drawing and an After Effects
// script that builds a comp of the canvas with one guide layer per screen. Pure text makers.

struct CanvasScreen {
    QString name;
    long long x = 0, y = 0, w = 1, h = 1; // canvas pixels
    long long ow = 1, oh = 1;             // the slice's size on its output
    long long dens = 100;                 // % of the wall's real resolution the area carries
    QString col = QStringLiteral("#2f8df5");
    bool en = true;
    bool poly = false;
    long long inRot = 0;
    QString out; // display name, "—" when the slice points at no display
};

struct CanvasModel {
    QString show;
    long long w = 1920, h = 1080;
    double fps = 25;
    QList<CanvasScreen> screens;
};

// Halves upwards, also below zero (-2.5 gives -2).
long long roundHalfUp(double v);
// Shortest decimal text that reads back to v; whole numbers without a point.
QString canvasNumber(double v);
// The screen with its size, place, display and density worked out from slice values.
CanvasScreen canvasScreenOf(const QString &name, double sx, double sy, double sw, double sh,
                            double ow, double oh, const QString &col, bool en, bool poly,
                            double inRot, const QString &out);
QString canvasLabel(const CanvasScreen &s);
QString canvasExportSvg(const CanvasModel &m, const QString &version);
QString canvasExportJsx(const CanvasModel &m, const QString &version);
// The show name made safe as a file name: \ / : * ? " < > | become "_".
QString canvasFileStem(const QString &show);
