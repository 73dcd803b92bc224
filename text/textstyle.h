#pragma once

#include "text/glyphanimstate.h"
#include "text/textanimator.h"
#include "text/titlerun.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// The parsed style of one title: every value the title renderers need, in fixed units, and the
// cache key that names the title's picture. Position, rotation, opacity and the per-frame
// animation values are left out of the key, so moving, turning or fading never redraws.
struct TextStyle
{
    QString text;
    QString font;
    QString align;
    QString color;
    QString key;
    double size = 72.0;
    double rot = 0.0;
    double x = 50.0;
    double y = 50.0;
    double op = 100.0;
    bool vertical = false;
    bool bold = false;
    bool italic = false;
    double tracking = 0.0;
    bool underline = false;
    int weight = 0;
    double wrap = 0.0;
    double linegap = 0.0;
    double outline = 0.0;
    QString outlinecolor;
    double shadowx = 0.0;
    double shadowy = 0.0;
    QString shadowcolor;
    double boxopacity = 0.0;
    QString boxcolor;
    double boxpad = 0.0;
    bool mono = false;
    bool hasGlyphEffects = false;
    QList<GlyphAnimState> glyphStates;
    TextAnimator anim;
    QList<TitleRun> runs;
    double fit = 0.0;
    double stack = 0.0;
    bool chainOn = false;
    int chainK = 0;
    int chainVis = -1;
    int chainSeed = 0;
    double chainP = 1.0;
    double chainZ = 0.0;
    double chainFill = 90.0;
    double chainR = 1.0;
    bool popOn = false;
    int popRun = -1;
    double popP = 1.0;
    double exit = 0.0;
    bool turn = false;

    // The shares of the canvas width and height a title anchored at x/y may use.
    QPair<double, double> roomFractions() const;

    // Per-glyph effects, or ZOMO_TEXT_ATLAS set to a non-zero integer (read once per process).
    bool usesGlyphAtlas() const;

    // Pre-blurred copies each glyph of the atlas carries: 0 without an enabled blurring
    // animator, else 1..29.
    int blurLevelCount() const;

    // Queues the title's picture for this canvas on the title worker unless it is already
    // queued or finished. Nothing for a canvas side below 1 or a blank text.
    void renderInBackground(int canvasWidth, int canvasHeight) const;
};

// The largest pixel size a title or one of its runs is drawn at. The font engine cannot draw
// larger glyphs (it silently substitutes small ones), and no picture that fits a GPU texture
// would hold them anyway.
constexpr double maxTitlePixelSize = 16384.0;

// True when the title and every run are at or below maxTitlePixelSize.
bool titleSizeDrawable(const TextStyle &style);

// Fills a default-constructed record from a title's style map; never fails.
void parseTextStyle(const QVariantMap &map, TextStyle &style);

// The cache key of the record as it stands (parseTextStyle stores it in `key`).
QString textStyleKey(const TextStyle &style);

// The title's font: family, unhinted, pixel size, weight, italic and tracking.
QFont titleFont(const TextStyle &style);

// The fill colour of a run (the title's outside runs or for a run without a colour).
QColor runColor(const TextStyle &style, int runIndex);

// Colour texts of the record: empty gives the fallback, unparsable text gives `invalid`.
QColor styleColor(const QString &text, const QColor &fallback);
