#include "media/drawtarget.h"

#include "media/clockoptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kDigitCell = 128;
constexpr int kDigitHeight = 200;
constexpr int kStroke = 18;
constexpr int kDigitsTop = 440;
constexpr int kPairStep = 300;
constexpr int kDashMask = 1 << 3;
constexpr double kClockRadius = 486.0;
constexpr int kDialSize = 1015;

double distanceToSegment(double px, double py, double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double len2 = dx * dx + dy * dy;
    double u = 0.0;
    if (len2 > 0.0)
        u = std::clamp(((px - x1) * dx + (py - y1) * dy) / len2, 0.0, 1.0);
    return std::hypot(px - (x1 + u * dx), py - (y1 + u * dy));
}

} // namespace

void DrawTarget::clear()
{
    if (pixels && width > 0 && height > 0)
        std::memset(pixels, 0, size_t(width) * size_t(height) * 4);
}

void DrawTarget::fillRect(int x, int y, int w, int h)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    for (int yy = y0; yy < y1; ++yy) {
        uint8_t *p = pixels + (size_t(yy) * width + x0) * 4;
        for (int xx = x0; xx < x1; ++xx, p += 4) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
}

void DrawTarget::drawSegmentDigit(int x, int y, int c, int h, int t, int mask)
{
    const int W = c - 24;
    const int L = W - 2 * t;
    const int h2 = h / 2, t2 = t / 2;
    if (mask & 1)
        fillRect(x + t, y, L, t);
    if (mask & 2)
        fillRect(x, y + t, t, h2 - t);
    if (mask & 4)
        fillRect(x + W - t, y + t, t, h2 - t);
    if (mask & 8)
        fillRect(x + t, y + h2 - t2, L, t);
    if (mask & 16)
        fillRect(x, y + h2, t, h2 - t);
    if (mask & 32)
        fillRect(x + W - t, y + h2, t, h2 - t);
    if (mask & 64)
        fillRect(x + t, y + h - t, L, t);
}

void DrawTarget::blend(int x, int y, double coverage)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    const int a = int(std::floor(std::clamp(coverage, 0.0, 1.0) * 255.0));
    if (a <= 0)
        return;
    uint8_t *p = pixels + (size_t(y) * width + x) * 4;
    if (p[3] == 0) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = uint8_t(a);
        return;
    }
    p[0] = uint8_t((r * a + p[0] * (255 - a)) / 255);
    p[1] = uint8_t((g * a + p[1] * (255 - a)) / 255);
    p[2] = uint8_t((b * a + p[2] * (255 - a)) / 255);
    p[3] = uint8_t(std::max<int>(p[3], a));
}

void DrawTarget::drawThickLine(double x1, double y1, double x2, double y2, double radius)
{
    const int bx0 = int(std::floor(std::min(x1, x2) - radius - 1));
    const int by0 = int(std::floor(std::min(y1, y2) - radius - 1));
    const int bx1 = int(std::ceil(std::max(x1, x2) + radius + 1));
    const int by1 = int(std::ceil(std::max(y1, y2) + radius + 1));
    for (int y = std::max(by0, 0); y <= std::min(by1, height - 1); ++y)
        for (int x = std::max(bx0, 0); x <= std::min(bx1, width - 1); ++x)
            blend(x, y, radius - distanceToSegment(x + 0.5, y + 0.5, x1, y1, x2, y2));
}

void DrawTarget::drawRing(double cx, double cy, double R, double radius)
{
    const double reach = R + radius + 1;
    const int bx0 = int(std::floor(cx - reach)), by0 = int(std::floor(cy - reach));
    const int bx1 = int(std::ceil(cx + reach)), by1 = int(std::ceil(cy + reach));
    for (int y = std::max(by0, 0); y <= std::min(by1, height - 1); ++y)
        for (int x = std::max(bx0, 0); x <= std::min(bx1, width - 1); ++x) {
            const double d = std::abs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - R);
            blend(x, y, radius - d);
        }
}

void DrawTarget::drawClockHand(double cx, double cy, double R, double fraction,
                               double lengthFactor, double radius)
{
    const double theta = 2.0 * M_PI * fraction;
    const double s = std::sin(theta), c = std::cos(theta);
    drawThickLine(cx - s * 0.08 * R, cy + c * 0.08 * R, cx + s * lengthFactor * R,
                  cy - c * lengthFactor * R, radius);
}

void DrawTarget::drawDigitPairs(int firstX, const int *fields, int count)
{
    for (int i = 0; i < count; ++i) {
        const int x = firstX + kPairStep * i;
        const int v = fields[i];
        int tens = kDashMask, units = kDashMask;
        if (v >= 100) {
            units = DIGIT_SEGMENTS[v % 10];
        } else if (v >= 0) {
            tens = DIGIT_SEGMENTS[v / 10];
            units = DIGIT_SEGMENTS[v % 10];
        }
        drawSegmentDigit(x, kDigitsTop, kDigitCell, kDigitHeight, kStroke, tens);
        drawSegmentDigit(x + kDigitCell, kDigitsTop, kDigitCell, kDigitHeight, kStroke, units);
        if (i + 1 < count) {
            fillRect(x + 269, 497, kStroke, kStroke);
            fillRect(x + 269, 564, kStroke, kStroke);
        }
    }
}

void DrawTarget::drawTimecode(int c, double seconds, int rate)
{
    clear();
    int fields[4] = {-1, -1, -1, -1};
    if (c >= 0) {
        const int f = rate < 1 ? 25 : rate;
        const long long s = (long long)std::floor(std::max(seconds, 0.0));
        fields[0] = int((s / 3600) % 100);
        fields[1] = int((s / 60) % 60);
        fields[2] = int(s % 60);
        fields[3] = int((long long)std::floor(f * seconds) % f);
    }
    drawDigitPairs(382, fields, 4);
}

void DrawTarget::drawDigitalClock(int hours, int minutes, int seconds, const ClockOptions &options)
{
    clear();
    int shownHours = hours;
    if (!options.h24) {
        shownHours = hours % 12;
        if (shownHours == 0)
            shownHours = 12;
    }
    const int fields[3] = {shownHours, minutes, seconds};
    drawDigitPairs(options.seconds ? 532 : 682, fields, options.seconds ? 3 : 2);
}

void DrawTarget::drawAnalogClock(int hours, int minutes, int seconds, double msFraction,
                                 const ClockOptions &options, const QImage &dial)
{
    clear();
    const double R = kClockRadius;
    double cx = 960.0, cy = 540.0;
    if (dial.isNull()) {
        drawRing(cx, cy, R, 5.832);
        for (int i = 0; i < 60; ++i) {
            const double a = i * M_PI / 30.0;
            const bool major = i % 5 == 0;
            const double inner = (major ? 0.88 : 0.94) * R;
            const double outer = 0.99 * R;
            drawThickLine(cx + std::sin(a) * inner, cy - std::cos(a) * inner,
                          cx + std::sin(a) * outer, cy - std::cos(a) * outer,
                          major ? 5.832 : 2.43);
        }
    } else {
        const int ox = (width - kDialSize) / 2, oy = (height - kDialSize) / 2;
        for (int row = 0; row < dial.height(); ++row) {
            const uint8_t *src = dial.constScanLine(row);
            for (int col = 0; col < dial.width(); ++col) {
                const int x = ox + col, y = oy + row;
                if (src[col * 4 + 3] == 0 || x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                std::memcpy(pixels + (size_t(y) * width + x) * 4, src + col * 4, 4);
            }
        }
        cx = kDialSize * options.dialCentreX / 100.0 + 452.5;
        cy = kDialSize * options.dialCentreY / 100.0 + 32.5;
    }
    const double sec = options.smooth ? seconds + msFraction : double(seconds);
    const double m = sec / 60.0;
    const double o = (minutes + m) / 60.0;
    drawClockHand(cx, cy, R, ((hours % 12) + o) / 12.0, options.hourHand, 9.72);
    drawClockHand(cx, cy, R, o, options.minuteHand, 6.804);
    if (options.seconds)
        drawClockHand(cx, cy, R, m, options.secondHand, 2.916);
    drawThickLine(cx, cy, cx, cy, 12.15);
}

void copyCanvasRows(const uint8_t *canvas, void *dst, int dstPitch, int w, int h)
{
    const int rows = std::min(h, kGeneratedHeight);
    const int rowBytes = std::min(w, kGeneratedWidth) * 4;
    if (!dst || rows <= 0 || rowBytes <= 0 || dstPitch < rowBytes)
        return;
    auto *out = static_cast<uint8_t *>(dst);
    for (int y = 0; y < rows; ++y)
        std::memcpy(out + size_t(y) * dstPitch, canvas + size_t(y) * kGeneratedWidth * 4, size_t(rowBytes));
}
