#pragma once

#include "outputs/sliceconfig.h"

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <vector>

// The typed configuration of one output, parsed from the interface's map on the GUI thread with
// every image the present loop shows already prepared; the present loop only copies it.
struct OutputConfig
{
    float dispW = 1920; // design size of the display in pixels
    float dispH = 1080;
    bool test = false;    // the whole output shows a test card
    bool showFps = true;
    QString name;
    QString route;        // empty = the program
    int fit = 0;          // 0, 1 or 2
    std::vector<SliceConfig> slices;
    QImage testImage;
    bool actionOn = false;   // the output is a crew action screen
    QImage actionImage;
    int actionSerial = -1;   // moves when fresh action data arrived
    QImage staleOverlay;
    bool grid = false;
    int gridStep = 64;       // design pixels, at least 1
    QImage gridImage;
    bool guides = false;
    bool blank = false;
    int pixSuper = 1;        // 1..8
    // Read only while the images are built; kept for the label and the test image.
    QString testImg;
    int mon = 0;
    QVariantMap action;      // the "action" map as given (empty = no action screen)
};

// Parses the display keys and "slices" (slices without area dropped, list order kept). The
// images are left null: preparing them needs the output's pixel size and the painters.
// A non-finite dispW or dispH takes its default.
OutputConfig parseOutputConfig(const QVariantMap &map);

// "name · Mon n" with n = mon + 1: the label of the display's test card.
QString outputTestLabel(const OutputConfig &config);

// The label of a slice's test card: the display label, " · " and the slice name.
QString sliceTestLabel(const OutputConfig &config, const SliceConfig &slice);

// The action map's "rot" as an integer reduced into 0..359.
int actionRotation(const QVariantMap &action);

// The grid spacing in output pixels: gridStep x outputWidth / dispW (x 1 when dispW is not
// above 0).
double gridStepInPixels(const OutputConfig &config, int outputWidth);
