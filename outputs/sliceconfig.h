#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <array>
#include <map>
#include <vector>

// One slice of an output: where it reads from the composition, where it lands on the display,
// and everything the present loop needs to draw it. Parsed once per configuration change.
struct SliceConfig
{
    float sx = 0, sy = 0, sw = 0, sh = 0; // source rectangle, composition pixels
    float ox = 0, oy = 0, ow = 0, oh = 0; // output rectangle, display design pixels
    bool mh = false, mv = false;
    float inRot = 0;  // degrees
    float outRot = 0; // degrees
    float op = 1;
    float wx[4] = {0, 0, 0, 0}; // corner-pin offsets, design pixels, corners TL TR BL BR
    float wy[4] = {0, 0, 0, 0};
    float gR = 1, gG = 1, gB = 1;
    float lR = 0, lG = 0, lB = 0;
    float gam = 1;
    float tmp = 0;
    float tnt = 0;
    float hue = 0; // degrees
    float sat = 1;
    float inB = 0, inW = 1;
    float outB = 0, outW = 1;
    QString route;     // empty = the program
    QString routeFrom; // source faded from while a route fade runs
    float rfOp = 1;
    float rop = 1;
    int rblend = 0;
    int rfBlend = 0;
    int fadeInMs = 0, fadeOutMs = 0;
    bool beOn = false;
    float beL = 0, beT = 0, beR = 0, beB = 0; // fractions of the slice (given in percent)
    double bePow = 1.0;
    double beLum = 0.5;
    double beGamR = 2.2, beGamG = 2.2, beGamB = 2.2;
    float beBlack = 0;
    float beBlackPow = 2;
    bool beGuide = false;
    bool test = false;
    QString name;
    QString testImg;
    bool hasTestImage = false; // testImage came from testImg
    int testPattern = 0;       // 0 = test card, 1.. = pattern number
    int testCellW = 100, testCellH = 100; // at least 2
    int testSweep = 0;         // 0 off, 1 across, 2 down, 3 around the centre, 4 outward
    double testSweepSec = 3.0;
    QString testColA = QStringLiteral("#1f4fd8");
    QString testColB = QStringLiteral("#f0a020");
    QImage testImage;
    float colR = 0.2f, colG = 0.55f, colB = 0.95f; // identification colour
    bool sel = false;
    bool meshOn = false;
    int meshC = 0, meshR = 0;
    bool meshSmooth = true;
    std::vector<float> meshPts;                      // x then y of each point, row by row
    std::map<int, std::array<float, 4>> meshTans;    // point index -> hx, hy, vx, vy
    bool meshEdit = false;
    int maskType = 0;             // 0 none, 2 ellipse, other >= 1 polygon from maskPts
    std::vector<float> maskPts;   // pairs in slice space, what maskImage is built from
    QImage maskImage;
    bool polyOn = false;
    int polyN = 0;
    std::vector<float> polyIn;
    std::vector<float> polyOut;
};

// Reads one entry of "slices". Numbers that are not finite never reach the record: a slice with
// a non-finite position, size, corner pin or rotation comes back with sw = 0 so that the
// caller drops it; non-finite colour and blend values take their defaults; a mesh, polygon
// or mask point list holding a non-finite number is emptied (the mesh falls back to the
// corner pin, the polygon draws nothing, the mask covers the whole slice).
SliceConfig parseSliceConfig(const QVariantMap &map);

// A slice is kept only when its source and output rectangles are not empty.
bool sliceHasArea(const SliceConfig &slice);

// Size of a slice's test card: ow x oh (the output's width or height where a value is not
// above 0), truncated, at least 2 and at most maxTestCardSide on each side.
QSize sliceTestCardSize(const SliceConfig &slice, int outputWidth, int outputHeight);

inline constexpr int maxTestCardSide = 16384;
