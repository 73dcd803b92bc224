#include "lighting/universerenderer.h"

#include "lighting/gammabytes.h"
#include "lighting/picturerows.h"
#include "lighting/pixelpatch.h"

#include <QHash>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
// Boxes of eight pixels a load on processors that have the wider registers.
#define ZM_WIDE_BOXES 1
#include <immintrin.h>
#endif

namespace
{

// Curve tables take at most this many bytes in all; cells past it use the curve directly.
constexpr qsizetype kTableBytesMax = qsizetype(4) << 20;

// How a cell's box is summed.
enum class BoxKind : quint8 {
    Black, // the cell's centre is off the picture
    Small, // 4-byte pixels, at least 4 a row and at most 256 in all: 16-bit sums in one pass
    Wide,  // a Small box of at least 8 a row, on a processor that reads eight at a time
    Any,
};

// One cell: the box it averages and where its slots start.
struct Cell {
    qsizetype offset = 0; // first byte of the box's top-left pixel
    int width = 0;        // pixels per row
    int rows = 0;
    int table = -1;   // first byte of its curve table, or -1: through the curve
    quint16 slot = 0; // first byte of the cell in its universe block
    BoxKind kind = BoxKind::Black;
};

#if defined(__SSE2__)
// Sums of the four bytes of the pixels of a Small box, as four 16-bit values (byte k of each
// pixel in bits 16k..16k+15). Four pixels a load; a row's last load ends at the row's end and
// its pixels that the loads before it took are masked off, so no byte past the box is read.
inline quint64 smallBoxSums(const uchar *p, qsizetype stride, int width, int rows)
{
    alignas(16) static const quint32 tailMasks[4][4] = {
        {0, 0, 0, 0},
        {0, 0, 0, 0xFFFFFFFF},
        {0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    const __m128i zero = _mm_setzero_si128();
    const int quads = width >> 2;
    const int tail = width & 3;
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(tailMasks[tail]));
    const qsizetype tailAt = 4 * qsizetype(width) - 16;
    // Lanes 0..3 take the even pixels, 4..7 the odd ones, in two sums so that the adds of one
    // load do not wait for each other: at most 256 x 255 in all, so no lane overflows.
    __m128i low = zero;
    __m128i high = zero;
    for (int y = 0; y < rows; ++y, p += stride) {
        const uchar *q = p;
        for (int k = 0; k < quads; ++k, q += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
        if (tail) {
            const __m128i v =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + tailAt)), mask);
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
    }
    __m128i acc = _mm_add_epi16(low, high);
    acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 8));
    quint64 sums;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&sums), acc);
    return sums;
}
#else
inline quint64 smallBoxSums(const uchar *p, qsizetype stride, int width, int rows)
{
    quint64 s[4] = {0, 0, 0, 0};
    for (int y = 0; y < rows; ++y, p += stride)
        for (int x = 0; x < 4 * width; x += 4)
            for (int k = 0; k < 4; ++k)
                s[k] += p[x + k];
    return s[0] | (s[1] << 16) | (s[2] << 32) | (s[3] << 48);
}
#endif

#if defined(ZM_WIDE_BOXES)
std::atomic<bool> g_wideBoxesAllowed{true};

bool wideBoxesAvailable()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available && g_wideBoxesAllowed.load(std::memory_order_relaxed);
}

// smallBoxSums eight pixels a load, for boxes of at least 8 pixels a row.
__attribute__((target("avx2"))) inline quint64 wideBoxSums(const uchar *p, qsizetype stride,
                                                           int width, int rows)
{
    alignas(32) static const quint32 tailMasks[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, ~0u},
        {0, 0, 0, 0, 0, 0, ~0u, ~0u},
        {0, 0, 0, 0, 0, ~0u, ~0u, ~0u},
        {0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u},
        {0, 0, 0, ~0u, ~0u, ~0u, ~0u, ~0u},
        {0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
        {0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
    };
    const __m256i zero = _mm256_setzero_si256();
    const int octs = width >> 3;
    const int tail = width & 7;
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i *>(tailMasks[tail]));
    const qsizetype tailAt = 4 * qsizetype(width) - 32;
    // Sixteen 16-bit lanes, each byte of a pixel in four of them, in two sums as above.
    __m256i low = zero;
    __m256i high = zero;
    for (int y = 0; y < rows; ++y, p += stride) {
        const uchar *q = p;
        for (int k = 0; k < octs; ++k, q += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
            low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(v, zero));
            high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(v, zero));
        }
        if (tail) {
            const __m256i v = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + tailAt)), mask);
            low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(v, zero));
            high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(v, zero));
        }
    }
    const __m256i acc = _mm256_add_epi16(low, high);
    __m128i half = _mm_add_epi16(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    half = _mm_add_epi16(half, _mm_srli_si128(half, 8));
    quint64 sums;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&sums), half);
    return sums;
}
#else
std::atomic<bool> g_wideBoxesAllowed{true};

bool wideBoxesAvailable()
{
    return false;
}
inline quint64 wideBoxSums(const uchar *p, qsizetype stride, int width, int rows)
{
    return smallBoxSums(p, stride, width, rows);
}
#endif

// The bytes of an 8-bit cell whose slots are plain colour values; the curve is monotone, so
// RGBW's white, the smallest of the three values, is the smallest of their bytes.
inline void writeBytes(int colorCode, int r, int g, int b, uchar *slot)
{
    switch (colorCode) {
    case 0:
        slot[0] = uchar(r);
        slot[1] = uchar(g);
        slot[2] = uchar(b);
        break;
    case 1:
        slot[0] = uchar(r);
        slot[1] = uchar(b);
        slot[2] = uchar(g);
        break;
    case 2:
        slot[0] = uchar(g);
        slot[1] = uchar(r);
        slot[2] = uchar(b);
        break;
    case 3:
        slot[0] = uchar(g);
        slot[1] = uchar(b);
        slot[2] = uchar(r);
        break;
    case 4:
        slot[0] = uchar(b);
        slot[1] = uchar(r);
        slot[2] = uchar(g);
        break;
    case 5:
        slot[0] = uchar(b);
        slot[1] = uchar(g);
        slot[2] = uchar(r);
        break;
    case 6:
        slot[0] = uchar(r);
        slot[1] = uchar(g);
        slot[2] = uchar(b);
        slot[3] = uchar(std::min({r, g, b}));
        break;
    default:
        break;
    }
}

// Asks for the cache line holding p. GCC drops __builtin_prefetch in a loop whose only work
// is prefetching, so the instruction is written out.
inline void prefetchLine(const uchar *p)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

// The picture was just copied out of the GPU and a box's rows lie a whole line apart, so each
// row of a box starts a short stream the processor does not foresee: ask for the rows of the
// box a few cells ahead while this one is summed. Only the start and end of each row are asked
// for, which covers the boxes a few cells wide that strips of cells give.
constexpr int kPrefetchCells = 8;
inline void prefetchAhead(const Cell *cell, const Cell *end, const uchar *bits, qsizetype stride)
{
    if (end - cell <= kPrefetchCells)
        return;
    const Cell &next = cell[kPrefetchCells];
    const uchar *p = bits + next.offset;
    const qsizetype last = 4 * qsizetype(next.width) - 1;
    for (int y = 0; y < next.rows; ++y, p += stride) {
        prefetchLine(p);
        prefetchLine(p + last);
    }
}

// The cells of one fixture, in order, and what its profile makes of them.
struct Run {
    int block = 0; // index of its universe in the plan's block list
    int firstCell = 0;
    int cellCount = 0;
    int color = 0;
    bool wide = false;    // 16 bits
    bool byCurve = false; // 8 bits and every slot a plain colour value: the curve's bytes
    double gamma = 1.0;
    int curve = 0; // index into the plan's curves when byCurve
    // Small or Wide when every cell's box is of that kind and its bytes come from a table.
    BoxKind tabled = BoxKind::Any;
};

// The bytes of the cells of a run whose boxes are all Small and whose bytes all come from
// tables: the loop where nearly all the time goes, kept free of other branches.
void smallTabledCells(const Cell *cell, const Cell *end, const uchar *bits, qsizetype stride,
                      const uchar *tables, int color, const int shifts[3], uchar *out)
{
    for (; cell != end; ++cell) {
        prefetchAhead(cell, end, bits, stride);
        const quint64 s = smallBoxSums(bits + cell->offset, stride, cell->width, cell->rows);
        const uchar *table = tables + cell->table;
        writeBytes(color, table[(s >> shifts[0]) & 0xFFFF], table[(s >> shifts[1]) & 0xFFFF],
                   table[(s >> shifts[2]) & 0xFFFF], out + cell->slot);
    }
}

// The same for Wide boxes.
#if defined(ZM_WIDE_BOXES)
__attribute__((target("avx2"))) void wideTabledCells(const Cell *cell, const Cell *end,
                                                     const uchar *bits, qsizetype stride,
                                                     const uchar *tables, int color,
                                                     const int shifts[3], uchar *out)
{
    for (; cell != end; ++cell) {
        prefetchAhead(cell, end, bits, stride);
        const quint64 s = wideBoxSums(bits + cell->offset, stride, cell->width, cell->rows);
        const uchar *table = tables + cell->table;
        writeBytes(color, table[(s >> shifts[0]) & 0xFFFF], table[(s >> shifts[1]) & 0xFFFF],
                   table[(s >> shifts[2]) & 0xFFFF], out + cell->slot);
    }
}
#else
void wideTabledCells(const Cell *cell, const Cell *end, const uchar *bits, qsizetype stride,
                     const uchar *tables, int color, const int shifts[3], uchar *out)
{
    smallTabledCells(cell, end, bits, stride, tables, color, shifts, out);
}
#endif

// A box size under one curve, while the plan is made: how many cells have it, and where its
// table starts.
struct TableUse {
    int curve = 0;
    qint64 pixels = 0;
    qint64 cells = 0;
    int table = -1;
};

int roundClamped(double v, int top)
{
    return int(std::clamp(std::round(v), 0.0, double(top)));
}

// The channel values of one cell in slot order; the count written, or -1 for a colour order
// outside the table (its slots stay untouched).
int slotValues(int colorCode, double r, double g, double b, double out[4])
{
    switch (colorCode) {
    case 0:
        out[0] = r;
        out[1] = g;
        out[2] = b;
        return 3;
    case 1:
        out[0] = r;
        out[1] = b;
        out[2] = g;
        return 3;
    case 2:
        out[0] = g;
        out[1] = r;
        out[2] = b;
        return 3;
    case 3:
        out[0] = g;
        out[1] = b;
        out[2] = r;
        return 3;
    case 4:
        out[0] = b;
        out[1] = r;
        out[2] = g;
        return 3;
    case 5:
        out[0] = b;
        out[1] = g;
        out[2] = r;
        return 3;
    case 6:
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = std::min({r, g, b});
        return 4;
    case 7:
        out[0] = (30.0 * r + 59.0 * g + 11.0 * b) / 100.0;
        return 1;
    default:
        return -1;
    }
}

// Both lists unchanged: the same shared data (which the plan's copy keeps alive, so it cannot
// have been freed and reused), or equal values.
bool sameRendering(const PixelPatch &kept, const PixelPatch &now)
{
    if (kept.maxUniverses != now.maxUniverses)
        return false;
    const bool sameFixtures = kept.fixtures.constData() == now.fixtures.constData() &&
                              kept.fixtures.size() == now.fixtures.size();
    const bool sameProfiles = kept.profiles.constData() == now.profiles.constData() &&
                              kept.profiles.size() == now.profiles.size();
    if (sameFixtures && sameProfiles)
        return true;
    return kept.fixtures == now.fixtures && kept.profiles == now.profiles;
}

} // namespace

struct UniverseRenderer::Plan {
    PixelPatch patch;
    int outIndex = 0;
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    int bytesPerPixel = 0;
    int red = 0;
    int green = 0;
    int blue = 0;

    QList<int> universes; // blocks in the order they are made
    std::vector<Run> runs;
    std::vector<Cell> cells;
    std::vector<GammaBytes> curves;
    std::vector<uchar> tables;

    bool fits(const PixelPatch &p, const PictureRows &rows, int out) const
    {
        return out == outIndex && rows.width == width && rows.height == height &&
               rows.stride == stride && rows.bytesPerPixel == bytesPerPixel && rows.red == red &&
               rows.green == green && rows.blue == blue && sameRendering(patch, p);
    }

    void make(const PixelPatch &p, const PictureRows &rows, int out);
    int curveFor(double gamma);
    DmxUniverseFrame render(const PictureRows &rows) const;
};

int UniverseRenderer::Plan::curveFor(double gamma)
{
    for (size_t k = 0; k < curves.size(); ++k)
        if (curves[k].gamma() == gamma)
            return int(k);
    curves.emplace_back(gamma);
    return int(curves.size() - 1);
}

void UniverseRenderer::Plan::make(const PixelPatch &p, const PictureRows &rows, int out)
{
    patch = p;
    outIndex = out;
    width = rows.width;
    height = rows.height;
    stride = rows.stride;
    bytesPerPixel = rows.bytesPerPixel;
    red = rows.red;
    green = rows.green;
    blue = rows.blue;
    universes.clear();
    runs.clear();
    cells.clear();
    curves.clear();
    tables.clear();

    const PixelBounds bounds = p.boundsFor(out);
    if (!bounds.any || width <= 0 || height <= 0)
        return;
    const int w = width;
    const int h = height;
    double sx = bounds.rect.width() > 0 ? w / bounds.rect.width() : 1.0;
    double sy = bounds.rect.height() > 0 ? h / bounds.rect.height() : 1.0;
    if (sx <= 0)
        sx = 1.0;
    if (sy <= 0)
        sy = 1.0;
    const double left = bounds.rect.left();
    const double top = bounds.rect.top();

    // Room for every cell at once: a fixture that fits a universe has at most 512 cells.
    qsizetype cellsAtMost = 0;
    for (const PixelFixture &f : p.fixtures)
        if (out < 0 || f.out == out)
            cellsAtMost += std::min(p.cellCount(f), kUniverseSize);
    cells.reserve(size_t(cellsAtMost));

    QHash<int, int> blockOf;
    // Few box sizes repeat over many cells: the last one found is tried first.
    std::vector<TableUse> uses;
    size_t lastUse = 0;
    const auto useOf = [&](int curve, qint64 pixels) {
        if (lastUse < uses.size() && uses[lastUse].curve == curve && uses[lastUse].pixels == pixels)
            return int(lastUse);
        for (lastUse = 0; lastUse < uses.size(); ++lastUse)
            if (uses[lastUse].curve == curve && uses[lastUse].pixels == pixels)
                return int(lastUse);
        uses.push_back({curve, pixels, 0, -1});
        return int(lastUse);
    };
    for (const PixelFixture &f : p.fixtures) {
        if (out >= 0 && f.out != out)
            continue;
        const PixelProfile *prof = p.profileById(f.profileId);
        if (!prof)
            continue;
        if (f.universe < 0 || f.universe >= p.maxUniverses)
            continue;
        const int s = prof->channelsPerCell();
        const int n = p.cellCount(f);
        if (f.startChannel < 1 || qint64(n) * s + f.startChannel - 1 > kUniverseSize)
            continue;
        auto block = blockOf.constFind(f.universe);
        if (block == blockOf.constEnd()) {
            block = blockOf.insert(f.universe, int(universes.size()));
            universes.append(f.universe);
        }
        // A colour order outside the table writes nothing into its slots.
        if (f.disabled || prof->color < 0 || prof->color > 7)
            continue;

        Run run;
        run.block = *block;
        run.firstCell = int(cells.size());
        run.cellCount = n;
        run.color = prof->color;
        run.wide = prof->bits == 16;
        run.byCurve = !run.wide && prof->color <= 6;
        run.gamma = prof->gamma;
        if (run.byCurve)
            run.curve = curveFor(prof->gamma);

        const bool anamorphic = prof->filter == int(PixelFilter::Anamorphic);
        const bool single = prof->filter == int(PixelFilter::None);
        const double hx = prof->filterX * 0.5 * sx;
        const double hy = (anamorphic ? prof->filterY : prof->filterX) * 0.5 * sy;
        for (int t = 0; t < n; ++t) {
            const QPointF pos = PixelPatch::cellPositionIn(*prof, f, n, t);
            const double px = (pos.x() - left + 0.5) * sx;
            const double py = (pos.y() - top + 0.5) * sy;
            const int column = int(std::floor(px));
            const int row = int(std::floor(py));
            Cell cell;
            cell.slot = quint16(t * s + f.startChannel - 1);
            if (column >= 0 && row >= 0 && column < w && row < h) {
                int x0 = column;
                int x1 = column;
                int y0 = row;
                int y1 = row;
                if (!single) {
                    x0 = int(std::floor(px - hx));
                    x1 = std::max(int(std::ceil(px + hx)) - 1, x0);
                    y0 = int(std::floor(py - hy));
                    y1 = std::max(int(std::ceil(py + hy)) - 1, y0);
                    x0 = std::clamp(x0, 0, w - 1);
                    x1 = std::clamp(x1, 0, w - 1);
                    y0 = std::clamp(y0, 0, h - 1);
                    y1 = std::clamp(y1, 0, h - 1);
                }
                cell.offset = qsizetype(y0) * stride + qsizetype(x0) * bytesPerPixel;
                cell.width = x1 - x0 + 1;
                cell.rows = y1 - y0 + 1;
                const qint64 pixels = qint64(cell.width) * cell.rows;
                if (bytesPerPixel != 4 || cell.width < 4 || pixels > 256)
                    cell.kind = BoxKind::Any;
                else if (cell.width >= 8 && wideBoxesAvailable())
                    cell.kind = BoxKind::Wide;
                else
                    cell.kind = BoxKind::Small;
                // Until the tables are made: which use the cell counts under.
                if (run.byCurve) {
                    cell.table = useOf(run.curve, pixels);
                    ++uses[size_t(cell.table)].cells;
                }
            }
            cells.push_back(cell);
        }
        runs.push_back(run);
    }

    // A table of every sum a box size can give pays off when its cells look up more values
    // than it holds (three a cell).
    for (TableUse &use : uses) {
        const qint64 entries = 255 * use.pixels + 1;
        if (3 * use.cells < entries / 4 || qsizetype(tables.size()) + entries > kTableBytesMax)
            continue;
        const GammaBytes &curve = curves[size_t(use.curve)];
        use.table = int(tables.size());
        tables.resize(size_t(use.table + entries));
        const double pixels = double(use.pixels);
        for (qint64 sum = 0; sum < entries; ++sum)
            tables[size_t(use.table + sum)] = uchar(curve(double(sum) / pixels));
    }
    for (Cell &cell : cells)
        if (cell.table >= 0)
            cell.table = uses[size_t(cell.table)].table;
    for (Run &run : runs) {
        if (!run.byCurve || run.cellCount == 0)
            continue;
        const Cell *first = cells.data() + run.firstCell;
        const BoxKind kind = first->kind;
        if (kind != BoxKind::Small && kind != BoxKind::Wide)
            continue;
        if (std::all_of(first, first + run.cellCount,
                        [kind](const Cell &c) { return c.kind == kind && c.table >= 0; }))
            run.tabled = kind;
    }
}

DmxUniverseFrame UniverseRenderer::Plan::render(const PictureRows &rows) const
{
    DmxUniverseFrame frame;
    if (universes.isEmpty())
        return frame;
    frame.reserve(universes.size());
    std::vector<uchar *> blocks(size_t(universes.size()));
    for (qsizetype k = 0; k < universes.size(); ++k) {
        auto it = frame.insert(universes.at(k), QByteArray(kUniverseSize, '\0'));
        blocks[size_t(k)] = reinterpret_cast<uchar *>(it.value().data());
    }

    const uchar *bits = rows.bits;
    const qsizetype lineBytes = rows.stride;
    const int redShift = 16 * rows.red;
    const int greenShift = 16 * rows.green;
    const int blueShift = 16 * rows.blue;
    // The sums of one cell's box in red, green, blue order.
    const auto sums = [&](const Cell &cell, quint64 rgb[3]) {
        switch (cell.kind) {
        case BoxKind::Black:
            rgb[0] = rgb[1] = rgb[2] = 0;
            return;
        case BoxKind::Small: {
            const quint64 s = smallBoxSums(bits + cell.offset, lineBytes, cell.width, cell.rows);
            rgb[0] = (s >> redShift) & 0xFFFF;
            rgb[1] = (s >> greenShift) & 0xFFFF;
            rgb[2] = (s >> blueShift) & 0xFFFF;
            return;
        }
        case BoxKind::Wide: {
            const quint64 s = wideBoxSums(bits + cell.offset, lineBytes, cell.width, cell.rows);
            rgb[0] = (s >> redShift) & 0xFFFF;
            rgb[1] = (s >> greenShift) & 0xFFFF;
            rgb[2] = (s >> blueShift) & 0xFFFF;
            return;
        }
        case BoxKind::Any:
            break;
        }
        quint64 s[4];
        rows.sumBox(bits + cell.offset, cell.width, cell.rows, s);
        rgb[0] = s[rows.red];
        rgb[1] = s[rows.green];
        rgb[2] = s[rows.blue];
    };
    const auto pixelsOf = [](const Cell &cell) {
        return cell.kind == BoxKind::Black ? 1.0 : double(cell.width) * double(cell.rows);
    };

    const int shifts[3] = {redShift, greenShift, blueShift};
    for (const Run &run : runs) {
        uchar *out = blocks[size_t(run.block)];
        const Cell *cell = cells.data() + run.firstCell;
        const Cell *end = cell + run.cellCount;
        if (run.tabled == BoxKind::Wide) {
            wideTabledCells(cell, end, bits, lineBytes, tables.data(), run.color, shifts, out);
            continue;
        }
        if (run.tabled == BoxKind::Small) {
            smallTabledCells(cell, end, bits, lineBytes, tables.data(), run.color, shifts, out);
            continue;
        }
        if (run.byCurve) {
            const GammaBytes &curve = curves[size_t(run.curve)];
            for (; cell != end; ++cell) {
                quint64 rgb[3];
                sums(*cell, rgb);
                if (cell->table >= 0) {
                    const uchar *table = tables.data() + cell->table;
                    writeBytes(run.color, table[rgb[0]], table[rgb[1]], table[rgb[2]],
                               out + cell->slot);
                } else {
                    const double n = pixelsOf(*cell);
                    writeBytes(run.color, curve(double(rgb[0]) / n), curve(double(rgb[1]) / n),
                               curve(double(rgb[2]) / n), out + cell->slot);
                }
            }
            continue;
        }
        // 16 bits and Mono need the curve's real values.
        for (; cell != end; ++cell) {
            quint64 rgb[3];
            sums(*cell, rgb);
            const double n = pixelsOf(*cell);
            const double r = applyGamma(double(rgb[0]) / n, run.gamma);
            const double g = applyGamma(double(rgb[1]) / n, run.gamma);
            const double b = applyGamma(double(rgb[2]) / n, run.gamma);
            double values[4];
            const int count = slotValues(run.color, r, g, b, values);
            uchar *slot = out + cell->slot;
            for (int k = 0; k < count; ++k) {
                if (run.wide) {
                    const int q = roundClamped(values[k] * 257.0, 65535);
                    slot[2 * k] = uchar(q >> 8);
                    slot[2 * k + 1] = uchar(q & 0xFF);
                } else {
                    slot[k] = uchar(roundClamped(values[k], 255));
                }
            }
        }
    }
    return frame;
}

void UniverseRenderer::allowEightPixelLoads(bool allowed)
{
    g_wideBoxesAllowed.store(allowed);
}

UniverseRenderer::UniverseRenderer() = default;
UniverseRenderer::~UniverseRenderer() = default;

DmxUniverseFrame UniverseRenderer::render(const PixelPatch &patch, const QImage &picture,
                                          int outIndex)
{
    if (picture.isNull())
        return {};
    QImage converted;
    const PictureRows rows = PictureRows::of(picture, converted);
    if (!m_plan)
        m_plan = std::make_unique<Plan>();
    if (m_plansMade == 0 || !m_plan->fits(patch, rows, outIndex)) {
        m_plan->make(patch, rows, outIndex);
        ++m_plansMade;
    } else {
        // An equal patch read anew: holding its lists lets the next picture's copy, which
        // shares them, pass on the cheap check.
        m_plan->patch = patch;
    }
    return m_plan->render(rows);
}
