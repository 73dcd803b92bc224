#include "text/titlechain.h"

#include "text/titlesmooth.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{

constexpr double degrees = std::numbers::pi / 180.0;

// A link is pushed clear of this many links before it. Lyric chains are a handful of lines; a
// title of many thousands of lines must not cost a quadratic number of box tests every frame.
constexpr qsizetype maxPushedAgainst = 256;

// Sine and cosine of an angle in degrees, rounded to single precision as the GPU sees them.
struct Turn {
    double c;
    double s;
    explicit Turn(double deg)
        : c(double(float(std::cos(deg * degrees)))), s(double(float(std::sin(deg * degrees))))
    {
    }
};

// Clockwise on screen (y grows downwards).
QPointF rotated(const QPointF &p, const Turn &t)
{
    return {p.x() * t.c - p.y() * t.s, p.x() * t.s + p.y() * t.c};
}

QRectF linkBox(const QPointF &centre, const QSizeF &size, int turn)
{
    const QSizeF s = turn != 0 ? size.transposed() : size;
    return QRectF(centre.x() - s.width() / 2.0, centre.y() - s.height() / 2.0, s.width(),
                  s.height());
}

// Strict overlap of two boxes; touching edges do not count.
bool overlaps(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() &&
           b.top() < a.bottom();
}

struct Camera {
    QPointF pos;
    double rot = 0.0;
    double zoom = 1.0;
};

double fittingZoom(double bw, double bh, double fillPercent, double w, double h)
{
    double z = 1.0;
    if (bw > 0.0)
        z = std::min(1.0, std::min(0.98, fillPercent / 100.0) * w / bw);
    if (bh > 0.0)
        z = std::min(z, 0.85 * h / bh);
    // A fill that is no number must not make the camera's zoom one.
    return std::isfinite(z) ? std::max(z, 0.001) : 1.0;
}

double geometric(double from, double to, double s)
{
    return std::exp(std::log(from) + (std::log(to) - std::log(from)) * s);
}

} // namespace

QList<int> chainTurns(int seed, int count)
{
    QList<int> turns;
    if (count <= 0)
        return turns;
    turns.reserve(count);
    turns.append(0);
    const auto useed = std::uint32_t(seed);
    for (int i = 1; i < count; ++i) {
        std::uint32_t h = (0x9E3779B9u + std::uint32_t(i) * 0x85EBCA77u) ^ (useed * 0x9E3779B1u);
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
        h *= 0xC2B2AE3Du;
        h ^= h >> 16;
        const std::uint32_t d = h % 3u;
        const int previous = turns.last();
        if (previous != 0)
            turns.append(d == 0 ? 0 : previous);
        else
            turns.append(d == 0 ? 0 : (d == 1 ? 90 : -90));
    }
    return turns;
}

QList<QPointF> chainWordPositions(const QList<QSizeF> &sizes, const QList<int> &turns)
{
    const qsizetype n = std::min(sizes.size(), turns.size());
    QList<QPointF> pos;
    if (n <= 0)
        return pos;
    pos.reserve(n);
    pos.append(QPointF(0, 0));
    for (qsizetype i = 1; i < n; ++i) {
        const double w0 = sizes[i - 1].width(), h0 = sizes[i - 1].height();
        const double w1 = sizes[i].width(), h1 = sizes[i].height();
        const int t0 = turns[i - 1], t1 = turns[i];
        const double gap = 0.04 * std::min(h0, h1);
        const Turn a0(t0);
        const QPointF forward(a0.c, a0.s);
        const QPointF down(-a0.s, a0.c);
        QPointF centre;
        QPointF push;
        if (t1 == t0) {
            centre = pos[i - 1] + down * ((h0 + h1) / 2.0 + gap) + forward * ((w1 - w0) / 2.0);
            push = down;
        } else {
            const Turn a1(t1);
            const double side = a1.c * a0.s - a1.s * a0.c >= 0.0 ? 1.0 : -1.0;
            centre = pos[i - 1] + forward * side * (w0 / 2.0 + gap + h1 / 2.0) +
                     down * (w1 / 2.0 - h0 / 2.0);
            push = forward * side;
        }
        const bool horizontal = std::abs(push.x()) > 0.5;
        for (int round = 0; round < 64; ++round) {
            const QRectF mine = linkBox(centre, sizes[i], t1).adjusted(0.5, 0.5, -0.5, -0.5);
            double worst = 0.0;
            bool hit = false;
            for (qsizetype j = std::max<qsizetype>(0, i - maxPushedAgainst); j < i; ++j) {
                const QRectF other =
                    linkBox(pos[j], sizes[j], turns[j]).adjusted(0.5, 0.5, -0.5, -0.5);
                if (!overlaps(mine, other))
                    continue;
                double overlap;
                if (horizontal)
                    overlap =
                        push.x() > 0 ? other.right() - mine.left() : mine.right() - other.left();
                else
                    overlap =
                        push.y() > 0 ? other.bottom() - mine.top() : mine.bottom() - other.top();
                worst = hit ? std::max(worst, overlap) : overlap;
                hit = true;
            }
            const double move = hit ? worst + gap : 0.0;
            if (!(move > 0.0))
                break;
            centre += push * move;
        }
        pos.append(centre);
    }
    return pos;
}

QList<GlyphAnimState> chainGlyphStates(const TextStyle &style, const TitleAtlas &atlas)
{
    QList<GlyphAnimState> states = GlyphAnimState::defaults(atlas.glyphs.size());
    const double W = atlas.canvasW;
    const double H = atlas.canvasH;
    if (W <= 0 || H <= 0 || atlas.glyphs.isEmpty())
        return states;

    int n = 1;
    for (const TitleGlyph &g : atlas.glyphs)
        n = std::max(n, g.lineIndex + 1);
    QList<QRectF> inked(n);
    QList<QRectF> cells(n);
    QList<bool> hasInk(n, false);
    QList<bool> hasCell(n, false);
    for (const TitleGlyph &g : atlas.glyphs) {
        if (g.lineIndex < 0)
            continue;
        const int l = g.lineIndex;
        cells[l] = hasCell[l] ? cells[l].united(g.cell) : g.cell;
        hasCell[l] = true;
        if (!g.blank && !g.fill.isEmpty()) {
            inked[l] = hasInk[l] ? inked[l].united(g.box) : g.box;
            hasInk[l] = true;
        }
    }
    QList<QRectF> boxes(n);
    QList<QSizeF> sizes(n);
    for (int l = 0; l < n; ++l) {
        boxes[l] = hasInk[l] && !inked[l].isEmpty() ? inked[l] : cells[l];
        sizes[l] = boxes[l].size();
    }
    const QList<int> turn = chainTurns(style.chainSeed, n);
    const QList<QPointF> pos = chainWordPositions(sizes, turn);

    const auto cameraOf = [&](int l) {
        return Camera{pos[l], double(-turn[l]),
                      fittingZoom(sizes[l].width(), sizes[l].height(), style.chainFill, W, H)};
    };
    const int k = std::clamp(style.chainK, 0, n - 1);
    Camera cam = cameraOf(k);
    if (k > 0 && style.chainP < 1.0) {
        const double s = titleSmooth(style.chainP);
        const Camera from = cameraOf(k - 1);
        cam.pos = from.pos + (cam.pos - from.pos) * s;
        cam.rot = from.rot + (cam.rot - from.rot) * s;
        cam.zoom = geometric(from.zoom, cam.zoom, s) * (1.0 - 0.2 * std::sin(std::numbers::pi * s));
    }
    if (style.chainZ > 0.0) {
        QRectF bounds;
        for (int l = 0; l < n; ++l) {
            const QRectF extent = linkBox(pos[l], sizes[l], turn[l]);
            bounds = l == 0 ? extent : bounds.united(extent);
        }
        const double zf = fittingZoom(bounds.width(), bounds.height(), style.chainFill, W, H);
        const double s = titleSmooth(style.chainZ);
        cam.pos = cam.pos + (bounds.center() - cam.pos) * s;
        cam.rot = cam.rot * (1.0 - s);
        cam.zoom = geometric(cam.zoom, std::min(cam.zoom, zf), s);
    }

    const double cx = std::floor(W / 2.0 + 0.5);
    const double cy = std::floor(H / 2.0 + 0.5);
    double ax = style.x / 100.0 * W;
    double ay = style.y / 100.0 * H;
    if (style.rot == 0.0) {
        ax = std::floor(ax + 0.5);
        ay = std::floor(ay + 0.5);
    }

    QList<int> count(n, 0);
    QList<int> number(atlas.glyphs.size(), 0);
    for (qsizetype i = 0; i < atlas.glyphs.size(); ++i) {
        const TitleGlyph &g = atlas.glyphs.at(i);
        if (g.blank || g.lineIndex < 0)
            continue;
        number[i] = count[g.lineIndex]++;
    }

    const Turn camTurn(cam.rot);
    for (qsizetype i = 0; i < atlas.glyphs.size(); ++i) {
        const TitleGlyph &g = atlas.glyphs.at(i);
        const int l = std::clamp(g.lineIndex, 0, n - 1);
        const QPointF anchor(g.cell.left() + g.cell.width() / 2.0, g.baseline);
        const QPointF d = rotated(anchor - boxes[l].center(), Turn(turn[l])) + pos[l] - cam.pos;
        const QPointF p = rotated(d, camTurn) * cam.zoom + QPointF(cx - ax, cy - ay);
        GlyphAnimState &s = states[i];
        s.x = p.x() - anchor.x();
        s.y = p.y() - anchor.y();
        s.rotation = turn[l] + cam.rot;
        s.scaleX = cam.zoom * 100.0;
        s.scaleY = cam.zoom * 100.0;
        if (l < style.chainVis)
            s.opacity = 100.0;
        else if (l > style.chainVis)
            s.opacity = 0.0;
        else
            s.opacity = std::clamp(count[l] * style.chainR * 1.3 - number[i], 0.0, 1.0) * 100.0;
    }
    return states;
}
