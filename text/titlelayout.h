#pragma once

#include "text/textstyle.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTextLayout>

// One grapheme cluster of a laid-out title, in title pixels: x relative to the anchor, y
// relative to the vertical centre of the text block, downwards.
struct LaidGlyph
{
    QString text;
    double x = 0.0;
    double width = 0.0;
    double advance = 0.0;
    double baseline = 0.0;
    double top = 0.0;
    int line = 0;
    int pos = 0; // within the line's text (plain) or its paragraph (runs)
    int len = 0;
    int run = -1;
};

// Where one line of a styled (runs) title sits: a line of a paragraph's text layout, which all
// lines of that paragraph share, and what to add to its own coordinates.
struct TitleLinePlacement
{
    QSharedPointer<QTextLayout> layout;
    int line = 0;
    int start = 0;
    int length = 0;
    double xOffset = 0.0;
    double yOffset = 0.0;
};

struct TitleLayout
{
    QStringList lines;
    double lineHeight = 0.0;
    QList<double> lineX;
    QList<double> lineBaseline;
    QList<LaidGlyph> glyphs;
    bool visible = false;
    QList<double> lineHeights;               // runs only
    QList<TitleLinePlacement> placements;    // runs only
    QList<QFont> runFonts;                   // runs only
};

// Lays a title out once for a canvas of width canvasW (wrap widths are percentages of it).
// Titles with runs that are neither vertical nor mono go through the text engine's layout with
// one format per run; the others use the font's metrics, which keeps fixed-width digits possible.
TitleLayout layoutTitleText(const TextStyle &style, const QFont &font, const QFontMetricsF &metrics,
                            double canvasW);

// The plain path's lines: one grapheme per line when vertical, else paragraphs, word-wrapped
// to the wrap width when there is one.
QStringList splitTitleLines(const TextStyle &style, const QFontMetricsF &metrics, double canvasW);

// Fills the layout on the runs path.
void layoutTitleRuns(const TextStyle &style, const QFont &font, double canvasW, TitleLayout &layout);

// The font of run `index`, built from the title's font by the run's settings.
QFont titleRunFont(const TextStyle &style, const QFont &font, int index);

// Start offsets and lengths of the grapheme clusters of a text.
QList<QPair<int, int>> graphemeClusters(const QString &text);
