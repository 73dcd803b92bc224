#pragma once

#include "text/textstyle.h"
#include "text/titlelayout.h"

#include <QFont>
#include <optional>

#include <QList>

// Ink width of every laid line of a title, in line order, and the sum of its line heights.
struct TitleLineWidths
{
    QList<double> widths;
    double totalHeight = 0.0;
};

// Sizes a title for a canvas: "fit" scales the whole title, "stack" and a chain size every
// line through its runs. Only sizes change; the caller's record is not touched.
TextStyle fitTitleStyle(const TextStyle &style, double canvasW, double canvasH);

// A copy whose runs are sized line by line to `percent` of the canvas width; with `stack` the
// whole stack then shrinks to fit the room around its anchor.
enum class RunSizing { Lines, Stack };
TextStyle fitRunSizesToWidth(const TextStyle &style, double canvasW, double canvasH, double percent,
                             RunSizing sizing);

TitleLineWidths titleLineWidths(const TextStyle &style, double layoutW);

// A title fitted to its canvas and laid out, as both title renderers start from it.
struct FittedTitle
{
    TextStyle style;
    QFont font;
    TitleLayout layout;
};
// Nothing when the canvas is empty, the fitted size cannot be drawn (glyphs beyond the font
// engine's largest size come out as substitutes) or nothing of the text is visible.
std::optional<FittedTitle> fitAndLayOutTitle(const TextStyle &original, int canvasW, int canvasH);

