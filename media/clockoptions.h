#pragma once

#include <QString>

#include <cstdint>

// What a "clock://" URL asks for: "analog" or "digital", then "?" and "&"-separated keys.
struct ClockOptions {
    bool analog = false;
    bool h24 = true;
    bool seconds = true;
    bool smooth = false;
    uint8_t colour[3] = {255, 255, 255};
    QString dial; // image path, empty for the built-in dial
    double dialCentreX = 50.0; // percent of the dial image's width
    double dialCentreY = 50.0;
    double hourHand = 0.55; // fractions of the dial radius
    double minuteHand = 0.8;
    double secondHand = 0.88;
};

// Bounds of the dial placement numbers: far beyond any dial, within the drawing's pixel range.
inline constexpr double maxDialCentre = 10000.0; // percent
inline constexpr double maxHandLength = 100.0;   // dial radii

// Parses the text after "clock://". Unknown keys and parts without "=" are ignored; a number
// that is not finite or that a double cannot hold reads as 0, one beyond its bound as the bound.
ClockOptions parseClockUrl(const QString &text);

// Reads "%02x%02x%02x" from the text into rgb; components that do not parse keep their value.
void scanHexColour(const QByteArray &text, uint8_t rgb[3]);
