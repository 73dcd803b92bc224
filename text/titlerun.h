#pragma once

#include <QString>

// A styled stretch of a title's text, in UTF-16 code units of the text.
struct TitleRun
{
    int from = 0;
    int len = 0;
    QString font;      // empty keeps the title's family
    QString color;     // empty keeps the title's colour
    double size = 0.0; // 0 or less keeps the title's size
    int bold = -1;     // 1 weight 700, 0 weight 400, otherwise the title's
    int italic = -1;   // below 0 the title's, 1 italic, otherwise upright
    int underline = -1; // below 0 the title's, 1 underlined, otherwise not
    bool hidden = false; // keeps its place in the layout, not drawn

    bool operator==(const TitleRun &) const = default;
};
