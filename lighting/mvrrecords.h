#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the MVR and GDTF readers give: plain records, no file handles or Qt objects.

// One fixture of a scene. Universes count from 0 (the MVR universe less one), channels 1 to 512;
// the position is the translation of the fixture's own matrix in millimetres, Z up.
struct MvrFixture {
    QString uuid;
    QString name;
    QString gdtfSpec; // file name of its fixture type inside the MVR
    QString gdtfMode; // name of its DMX mode
    int fixtureId = 0;
    int unitNumber = 0;
    int universe = 0;
    int channel = 1;
    int dmxBreak = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct MvrScene {
    QString provider;
    QString providerVersion;
    QString version;            // "verMajor.verMinor"
    QList<MvrFixture> fixtures; // the addressed ones, in document order
    QStringList layers;
    int unpatched = 0; // fixtures without an address, or with the address 0
    QStringList warnings;
};

struct GdtfDmxMode {
    QString name;
    int channels = 0;   // DMXChannel elements
    int footprint = 0;  // highest channel offset: channels one fixture takes
    QString colorOrder; // e.g. "RGB", "RGBW", "CMY"; empty when the mode says nothing of colour
    int colorCells = 0; // geometries that carry a colour channel
};

struct GdtfFixtureType {
    QString manufacturer;
    QString name;
    QString shortName;
    QList<GdtfDmxMode> modes;

    // The first mode whose name equals the text exactly, case included; null for none.
    const GdtfDmxMode *modeByName(const QString &modeName) const
    {
        for (const GdtfDmxMode &m : modes) {
            if (m.name == modeName)
                return &m;
        }
        return nullptr;
    }
};
