#pragma once

#include <QImage>
#include <QString>

// The source card the golden scenes and the effect runs use as media: colour bars over a
// gradient, 1280 x 720 RGBA. Variant 0 is opaque, variant 1 carries an alpha ramp.
class GoldenSourceCard
{
public:
    static QImage card(int variant);
    // Saves the card as "<folder>/golden-src<variant>.png" and returns that path (also when the
    // save failed: the run that reads it reports the missing picture).
    static QString writeGoldenSourcePng(const QString &folder, int variant);
};
