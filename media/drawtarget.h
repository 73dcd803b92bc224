#pragma once

#include <QImage>

#include <cstdint>

struct ClockOptions;

// A view of a generated source's RGBA canvas for the drawing routines below, with the ink that
// they draw in. Pixels outside the canvas are skipped.
struct DrawTarget {
    uint8_t *pixels = nullptr; // rows of width * 4 bytes
    int width = 0;
    int height = 0;
    uint8_t r = 255, g = 255, b = 255;

    void clear();
    // Every pixel of the rectangle becomes the ink with alpha 255.
    void fillRect(int x, int y, int w, int h);
    // Seven-segment digit in a cell of width c; mask bits: 0 top, 1 upper left, 2 upper right,
    // 3 middle, 4 lower left, 5 lower right, 6 bottom.
    void drawSegmentDigit(int x, int y, int c, int h, int t, int mask);
    // Anti-aliased line of half thickness r with round ends.
    void drawThickLine(double x1, double y1, double x2, double y2, double r);
    // Anti-aliased ring of radius R and half thickness r.
    void drawRing(double cx, double cy, double R, double r);
    // A hand at fraction of a turn clockwise from 12 o'clock, lengthFactor * R long, with a tail.
    void drawClockHand(double cx, double cy, double R, double fraction, double lengthFactor,
                       double radius);

    // Clears and draws HH:MM:SS:FF for a show frame counter c (c < 0: dashes).
    void drawTimecode(int c, double seconds, int rate);
    // Clears and draws HH:MM or HH:MM:SS.
    void drawDigitalClock(int hours, int minutes, int seconds, const ClockOptions &options);
    // Clears and draws the dial (the built-in one when dial is null) and the hands.
    void drawAnalogClock(int hours, int minutes, int seconds, double msFraction,
                         const ClockOptions &options, const QImage &dial);

private:
    void blend(int x, int y, double coverage);
    void drawDigitPairs(int firstX, const int *fields, int count);
};

// Segment masks of the digits 0 to 9.
inline constexpr int DIGIT_SEGMENTS[10] = {119, 36, 93, 109, 46, 107, 123, 37, 127, 111};

// Every generated source draws on a fixed canvas of this size.
inline constexpr int kGeneratedWidth = 1920;
inline constexpr int kGeneratedHeight = 1080;

// Copies min(h, canvas height) rows of min(w, canvas width) pixels of an RGBA canvas; nothing
// when dst is null or its pitch cannot hold such a row.
void copyCanvasRows(const uint8_t *canvas, void *dst, int dstPitch, int w, int h);
