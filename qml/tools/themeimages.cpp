// Writes the theme background images and the logo into a folder at build time, so that no
// binary image lives in the repository. The two tiles are exact; the gradients, the brushed
// texture and the emblem are drawn from fixed numbers, so every build gives the same pixels.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{

struct Rgb {
    double r, g, b;
};

// A soft elliptical glow: `add` at the centre, falling off as a Gaussian.
struct Glow {
    double cx, cy, sx, sy;
    Rgb add;

    double weight(double x, double y) const
    {
        const double dx = (x - cx) / sx, dy = (y - cy) / sy;
        return std::exp(-0.5 * (dx * dx + dy * dy));
    }
};

int channel(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

QImage gradient(Rgb base, std::initializer_list<Glow> glows, double glowFromY = -1)
{
    QImage img(1600, 900, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        // Below glowFromY only; the glow then rises from nothing at that line.
        double rise = 1;
        if (glowFromY >= 0)
            rise = y <= glowFromY ? 0 : std::pow((y - glowFromY) / (899 - glowFromY), 2);
        for (int x = 0; x < img.width(); ++x) {
            Rgb c = base;
            for (const Glow &g : glows) {
                const double w = g.weight(x, y) * rise;
                c.r += g.add.r * w;
                c.g += g.add.g * w;
                c.b += g.add.b * w;
            }
            line[x] = qRgb(channel(c.r), channel(c.g), channel(c.b));
        }
    }
    return img;
}

QImage glassBackground()
{
    // Night blue, a blue glow right of the middle in the upper half, faint violet bottom-left.
    return gradient({6, 10, 18},
                    {{1074, 257, 330, 240, {6, 25, 38}}, {0, 900, 330, 260, {16, 7, 31}}});
}

QImage neonBackground()
{
    // Near black, violet in the top-left corner, teal rising from the bottom centre.
    return gradient({2, 5, 11}, {{0, 0, 380, 260, {15, 5, 20}}, {800, 900, 520, 260, {5, 27, 34}}});
}

QImage hudBackground()
{
    // Black-blue over the upper half, a cyan-teal glow rising from the bottom centre.
    return gradient({1, 4, 10}, {{800, 899, 560, 1e9, {6, 22, 28}}}, 450);
}

QImage transparentTile(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

QImage neonGrid()
{
    const QRgb line = qRgba(25, 230, 255, 62), point = qRgba(25, 230, 255, 120);
    QImage img = transparentTile(96);
    for (int i = 0; i < 96; ++i) {
        img.setPixel(i, 95, line);
        img.setPixel(95, i, line);
    }
    for (int y : {11, 35, 59, 83})
        for (int x : {11, 35, 59, 83})
            img.setPixel(x, y, point);
    return img;
}

QImage hudDots()
{
    QImage img = transparentTile(18);
    img.setPixel(9, 9, qRgba(79, 216, 255, 180));
    img.setPixel(10, 9, qRgba(79, 216, 255, 70));
    img.setPixel(9, 10, qRgba(79, 216, 255, 40));
    return img;
}

// A fixed small generator, so that the texture does not depend on the library's random engines.
class Noise
{
public:
    explicit Noise(uint32_t seed) : m_state(seed) {}
    // Uniform in [-1, 1).
    double next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return (m_state / 4294967296.0) * 2 - 1;
    }

private:
    uint32_t m_state;
};

QImage analogBrushed()
{
    // Each row has its own strength and sign, so rows differ far more than columns: horizontal
    // streaks. Along a row only a slow wave with a whole period across the tile and a little
    // grain change it, so the tile meets itself without a seam.
    constexpr int size = 128;
    constexpr double pi = 3.14159265358979323846;
    Noise noise(0x5eedu);
    QImage img = transparentTile(size);
    for (int y = 0; y < size; ++y) {
        const double row = noise.next() * 9.5;
        const double phase = (noise.next() + 1) * pi;
        for (int x = 0; x < size; ++x) {
            const double v = row + 1.5 * std::sin(2 * pi * x / size + phase) + noise.next() * 0.8;
            const int alpha = std::clamp(int(std::lround(std::fabs(v))), 0, 11);
            img.setPixel(x, y, v >= 0 ? qRgba(255, 255, 255, alpha) : qRgba(0, 0, 0, alpha));
        }
    }
    return img;
}

// Letters drawn as strokes inside a cell of width w and height h at (x, y).
void addLetterZ(QPainterPath &p, double x, double y, double w, double h)
{
    p.moveTo(x, y);
    p.lineTo(x + w, y);
    p.lineTo(x, y + h);
    p.lineTo(x + w, y + h);
}

void addLetterO(QPainterPath &p, double x, double y, double w, double h)
{
    p.addEllipse(QRectF(x, y, w, h));
}

void addLetterM(QPainterPath &p, double x, double y, double w, double h)
{
    p.moveTo(x, y + h);
    p.lineTo(x, y);
    p.lineTo(x + w / 2, y + h * 0.6);
    p.lineTo(x + w, y);
    p.lineTo(x + w, y + h);
}

QImage logo()
{
    QImage img(447, 377, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);

    QPainterPath emblem;
    emblem.addEllipse(QPointF(223.5, 130), 104, 104);
    emblem.addEllipse(QPointF(223.5, 130), 78, 78);
    // A play mark inside the rings: the product shows pictures.
    emblem.moveTo(198, 92);
    emblem.lineTo(262, 130);
    emblem.lineTo(198, 168);
    emblem.closeSubpath();

    QPainterPath letters;
    const double top = 272, h = 62, w = 64, gap = 26;
    double x = (447 - (4 * w + 3 * gap)) / 2;
    addLetterZ(letters, x, top, w, h);
    x += w + gap;
    addLetterO(letters, x, top, w, h);
    x += w + gap;
    addLetterM(letters, x, top, w, h);
    x += w + gap;
    addLetterO(letters, x, top, w, h);

    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow: wide faint strokes under narrow brighter ones, violet-blue.
    for (int i = 0; i < 8; ++i) {
        const double width = 26 - i * 3;
        QPen pen(QColor(120, 110, 255, 10 + i * 4), width, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(emblem);
        painter.drawPath(letters);
    }
    painter.setPen(QPen(QColor(236, 240, 255), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(emblem);
    painter.drawPath(letters);
    painter.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

bool save(const QImage &img, const QString &path, bool withAlpha)
{
    const QImage out = withAlpha ? img.convertToFormat(QImage::Format_ARGB32)
                                 : img.convertToFormat(QImage::Format_RGB888);
    // Written beside the target and moved over it, so a build never leaves half a file.
    const QString temp = path + QStringLiteral(".part");
    if (!out.save(temp, "PNG")) {
        std::fprintf(stderr, "themeimages: cannot write %s\n", qPrintable(temp));
        return false;
    }
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        std::fprintf(stderr, "themeimages: cannot replace %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: themeimages <output folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.mkpath(QStringLiteral("img/theme"))) {
        std::fprintf(stderr, "themeimages: cannot create %s/img/theme\n", argv[1]);
        return 1;
    }
    const QString theme = root.filePath(QStringLiteral("img/theme/"));
    const bool ok = save(glassBackground(), theme + QStringLiteral("glass_bg.png"), false) &&
                    save(neonBackground(), theme + QStringLiteral("neon_bg.png"), false) &&
                    save(hudBackground(), theme + QStringLiteral("hud_bg.png"), false) &&
                    save(neonGrid(), theme + QStringLiteral("neon_grid.png"), true) &&
                    save(hudDots(), theme + QStringLiteral("hud_dots.png"), true) &&
                    save(analogBrushed(), theme + QStringLiteral("analog_brushed.png"), true) &&
                    save(logo(), root.filePath(QStringLiteral("zomo_logo.png")), true);
    return ok ? 0 : 1;
}
