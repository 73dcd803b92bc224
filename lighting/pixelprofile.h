#pragma once

#include <QString>

// Colour channel layout of one cell; the codes are stored in the patch.
enum class PixelColorOrder : int { RGB = 0, RBG = 1, GRB = 2, GBR = 3, BRG = 4, BGR = 5, RGBW = 6, Mono = 7 };

// How a cell's colour is read from the picture; the codes are stored in the patch.
enum class PixelFilter : int { None = 0, Box = 1, Anamorphic = 2 };

struct PixelColorOrderRow
{
    int code;
    const char *text;
    int channels;
};
inline constexpr PixelColorOrderRow kColorOrders[] = {
    {0, "RGB", 3}, {1, "RBG", 3}, {2, "GRB", 3}, {3, "GBR", 3},
    {4, "BRG", 3}, {5, "BGR", 3}, {6, "RGBW", 4}, {7, "Mono", 1},
};

struct PixelFilterRow
{
    int code;
    const char *text;
};
inline constexpr PixelFilterRow kSampleFilters[] = {{0, "None"}, {1, "Box"}, {2, "Anamorphic"}};

// A filter wider than this averages too much of the wall into one cell.
inline constexpr double kMaxFilterCells = 16.0;

// Text form of a colour order code; a code outside the table is written as "RGB".
QString colorOrderText(int code);
// Code of a colour order text, compared without regard to case; -1 when no row matches.
int colorOrderFromText(const QString &text);
// Colour channels per cell; 3 for a code outside the table.
int colorOrderChannels(int code);
// Text form of a filter code; a code outside the table is written as "Box".
QString sampleFilterText(int code);
// Code of a filter text, compared without regard to case; -1 when no row matches.
int sampleFilterFromText(const QString &text);

// What a fixture is: its cell grid, colour layout, response curve and sampling filter.
struct PixelProfile
{
    QString id;
    QString name;
    int cellsX = 1;
    int cellsY = 1;
    int color = int(PixelColorOrder::RGB);
    int bits = 8;
    double gamma = 2.5;
    bool snakeCells = false;
    bool freeform = false;   // one cell described; each fixture carries its own count
    int filter = int(PixelFilter::Box);
    double filterX = 1.0;
    double filterY = 1.0;

    int channelsPerCell() const { return colorOrderChannels(color) * (bits == 16 ? 2 : 1); }
    // Saturates instead of overflowing for absurd grids, so that the checks refuse them.
    int defaultCells() const;

    bool operator==(const PixelProfile &) const = default;
};
