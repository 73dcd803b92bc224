#include "engine/layereffectpass.h"

#include "core/processswitches.h"
#include "engine/deckrender.h"
#include "engine/effectcounters.h"
#include "engine/effectoprecord.h"
#include "engine/layerstate.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"

#include <QRect>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{

constexpr float degToRad = 0.01745329252f;
constexpr double pi = 3.14159265358979323846;

// v + 0.5 truncated; NaN gives 0 and values beyond int are held at its ends, so a hostile op
// value cannot make the conversion undefined.
int roundInt(float v)
{
    if (!(v == v))
        return 0;
    const double r = std::trunc(double(v) + 0.5);
    return int(std::clamp(r, double(INT_MIN), double(INT_MAX)));
}

// ceil(|v|) + 2 pixels, held below a bound far beyond any canvas so that sums stay in range; a
// NaN reach counts as the whole frame.
int reachOf(float v)
{
    if (!(v == v))
        return -1;
    return int(std::min(std::ceil(std::fabs(double(v))), 1.0e6)) + 2;
}

quint32 mix32(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

float gradientValue(int mode, int c, int r, int columns, int rows)
{
    switch (mode) {
    case 1:
        return columns < 2 ? 0.0f : float(c) / float(columns - 1);
    case 2:
        return rows < 2 ? 0.0f : float(r) / float(rows - 1);
    case 3: {
        const float dx = columns < 2 ? 0.0f : 2.0f * float(c) / float(columns - 1) - 1.0f;
        const float dy = rows < 2 ? 0.0f : 2.0f * float(r) / float(rows - 1) - 1.0f;
        return std::min(std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0f), 1.0f);
    }
    default:
        return 0.0f;
    }
}

} // namespace

int LayerEffectPass::effectOpMargin(const EffectOpRecord &op)
{
    using enum EffectOpCode;
    // Ops that only change the pixels under the layer.
    static constexpr EffectOpCode inPlace[] = {
        BrightContrast, HueSat, Levels,     Invert,     Posterize, Mono,        Scanlines, Noise,
        Vignette,       Chroma, Tritone,    LumaKey,    Spill,     Lut,         Crop,      LayerCc,
        Strobe,         Mask,   TrackMatte, LeaveColor, Venetian,  PersonMatte, BodyTrack};
    switch (op.code) {
    case Sharpen:
    case Edge:
        return 2;
    case RgbShift:
    case Pixelate:
    case Blur:
        return reachOf(op.a1);
    case Glow:
        return reachOf(op.a2);
    default:
        return std::find(std::begin(inPlace), std::end(inPlace), op.code) != std::end(inPlace) ? 0
                                                                                               : -1;
    }
}

QList<EffectOpCode> LayerEffectPass::boundedEffectOpCodes()
{
    using enum EffectOpCode;
    return {BrightContrast, HueSat,      Levels,    Invert,  Posterize,  Mono,
            Sharpen,        Edge,        Scanlines, Noise,   Vignette,   RgbShift,
            Pixelate,       Chroma,      Tritone,   LumaKey, Spill,      Lut,
            Crop,           LayerCc,     Strobe,    Mask,    TrackMatte, LeaveColor,
            Venetian,       PersonMatte, BodyTrack, Blur,    Glow};
}

int LayerEffectPass::layerEffectMargin(const LayerState &layer)
{
    qint64 sum = 0;
    for (const EffectOpRecord &op : layer.ops) {
        const int reach = effectOpMargin(op);
        if (reach < 0)
            return -1;
        sum += reach;
    }
    return int(std::min<qint64>(sum, 1 << 30));
}

bool LayerEffectPass::needsLayerRect(const LayerState &layer)
{
    for (const EffectOpRecord &op : layer.ops) {
        if (op.code == EffectOpCode::Crop || op.code == EffectOpCode::Mask ||
            op.code == EffectOpCode::PersonMatte || op.code == EffectOpCode::SliceEcho)
            return true;
    }
    return false;
}

LayerRect LayerEffectPass::layerRectFor(const LayerState &layer, const std::array<float, 4> &rect,
                                        int width, int height)
{
    LayerRect r;
    r.valid = true;
    r.x0 = (rect[0] + 1.0f) / 2.0f;
    r.y0 = (1.0f - rect[1]) / 2.0f;
    r.x1 = (rect[2] + 1.0f) / 2.0f;
    r.y1 = (1.0f - rect[3]) / 2.0f;
    r.pivotX = r.x0 + float(layer.ax) / 100.0f * (r.x1 - r.x0);
    r.pivotY = r.y0 + float(layer.ay) / 100.0f * (r.y1 - r.y0);
    r.rotation = float(layer.rot);
    r.aspect = height > 0 ? float(width) / float(height) : 1.0f;
    return r;
}

LayerScissor LayerEffectPass::layerScissorRect(const LayerState &layer,
                                               const std::array<float, 4> &rect, float rotation,
                                               float anchorX, float anchorY, int width, int height,
                                               int margin)
{
    LayerScissor box;
    if (width < 1 || height < 1)
        return box;
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float cx0 = x0 + (x1 - x0) * layer.cropL, cy0 = y0 + (y1 - y0) * layer.cropT;
    const float cx1 = x1 - (x1 - x0) * layer.cropR, cy1 = y1 - (y1 - y0) * layer.cropB;
    const float pivotX = x0 + anchorX / 100.0f * (x1 - x0);
    const float pivotY = y0 + anchorY / 100.0f * (y1 - y0);
    const float aspect = std::max(float(width) / float(height), 1e-6f);
    const float theta = rotation * degToRad;
    const float c = std::cos(theta), s = -std::sin(theta);
    const float offsets[4][2] = {{layer.cp0x, layer.cp0y},
                                 {layer.cp1x, layer.cp1y},
                                 {layer.cp2x, layer.cp2y},
                                 {layer.cp3x, layer.cp3y}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        const float px = (i & 1) ? cx1 : cx0;
        const float py = (i & 2) ? cy1 : cy0;
        const float dx = (px - pivotX) * aspect, dy = py - pivotY;
        float x = pivotX + (dx * c - dy * s) / aspect;
        float y = pivotY + dx * s + dy * c;
        if (layer.cpOn) {
            x += 2 * offsets[i][0];
            y -= 2 * offsets[i][1];
        }
        const double pxX = (double(x) + 1.0) / 2.0 * width;
        const double pxY = (1.0 - double(y)) / 2.0 * height;
        minX = std::min(minX, pxX);
        maxX = std::max(maxX, pxX);
        minY = std::min(minY, pxY);
        maxY = std::max(maxY, pxY);
    }
    // A NaN anywhere leaves the box whole: it never pays then.
    if (!(minX <= maxX) || !(minY <= maxY)) {
        box.right = width;
        box.bottom = height;
        return box;
    }
    const double grow = double(std::max(margin, 0)) + 2.0;
    auto clampTo = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    box.left = clampTo(std::floor(minX - grow), width);
    box.top = clampTo(std::floor(minY - grow), height);
    box.right = clampTo(std::ceil(maxX + grow), width);
    box.bottom = clampTo(std::ceil(maxY + grow), height);
    const double area = double(box.right - box.left) * double(box.bottom - box.top);
    box.pays = double(width) * double(height) * 0.9 > area;
    return box;
}

LayerScissor LayerEffectPass::scissorClearRect(const LayerScissor &box, int margin, int width,
                                               int height)
{
    LayerScissor r = box;
    const qint64 m = std::max(margin, 0);
    auto low = [m](int edge) {
        const qint64 v = edge - m;
        return v < 1 ? 0 : int(v);
    };
    r.left = low(box.left);
    r.top = low(box.top);
    r.right = int(std::min<qint64>(box.right + m, width));
    r.bottom = int(std::min<qint64>(box.bottom + m, height));
    return r;
}

quint64 LayerEffectPass::matteKey(quint32 deckWord, int layerIndex)
{
    return (quint64(deckWord) << 32) ^ quint64(quint32(layerIndex) | 0x80000000u);
}

quint64 LayerEffectPass::referencedKey(quint32 deckWord, int layerIndex)
{
    return (quint64(deckWord) << 32) ^ quint64(quint32(layerIndex) | 0x40000000u);
}

quint64 LayerEffectPass::bodyTrackKey(quint32 deckWord, quint32 opKey)
{
    return (quint64(deckWord) << 32) | quint64(opKey | 0x20000000u);
}

GridParams LayerEffectPass::gridParams(const EffectOpRecord &op)
{
    const float *v = op.cols;
    GridParams p;
    p.columns = std::clamp(roundInt(op.a1), 1, 64);
    p.rows = std::clamp(roundInt(op.a2), 1, 64);
    const int flags = roundInt(op.a3);
    p.order = flags & 15;
    p.fit = (flags >> 4) & 15;
    p.hide = (flags & 0x100) != 0;
    p.layerCount = std::clamp(roundInt(v[4]), 0, 16);
    for (int i = 0; i < 16; ++i)
        p.layerNumbers[size_t(i)] = roundInt(v[5 + i]);
    p.seed = quint32(roundInt(v[0]));
    p.size = v[1];
    p.sizeRandomness = v[2];
    p.gap = v[3];
    p.tintMode = roundInt(v[21]);
    p.colourGradient = roundInt(v[26]);
    for (int k = 0; k < 3; ++k) {
        p.colourA[k] = v[22 + k];
        p.colourB[k] = v[27 + k];
    }
    p.hueRandomness = v[25];
    p.opacityBase = 1.0f - std::clamp(v[30], 0.0f, 1.0f);
    p.opacityRandomness = v[31];
    p.rotation = v[32];
    p.rotationRandomness = v[33];
    p.sizeGradient = roundInt(v[34]);
    p.sizeEnd = v[35];
    p.opacityGradient = roundInt(v[36]);
    p.opacityEnd = v[37];
    p.jitter = v[38];
    p.rotationSpread = v[39];
    p.wobble = v[40];
    p.wobbleSpeed = v[41];
    p.time = v[42];
    p.mirror = roundInt(v[43]);
    return p;
}

std::vector<int> LayerEffectPass::gridCellOrder(int columns, int rows, int order)
{
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    std::vector<int> cells;
    cells.reserve(size_t(columns) * size_t(rows));
    if (order == 1) {
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r)
                cells.push_back(r * columns + c);
        return cells;
    }
    if (order == 2) {
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < columns; ++k)
                cells.push_back(r * columns + (r % 2 == 0 ? k : columns - 1 - k));
        return cells;
    }
    for (int i = 0; i < columns * rows; ++i)
        cells.push_back(i);
    if (order == 5 || order == 6) {
        const double mx = (columns - 1) / 2.0, my = (rows - 1) / 2.0;
        auto distance = [&](int i) {
            const double dx = i % columns - mx, dy = i / columns - my;
            return dx * dx + dy * dy;
        };
        std::stable_sort(cells.begin(), cells.end(), [&](int a, int b) {
            return order == 5 ? distance(a) < distance(b) : distance(a) > distance(b);
        });
    }
    return cells;
}

std::vector<GridCell> LayerEffectPass::buildWarpMesh(const GridParams &p)
{
    const int columns = std::clamp(p.columns, 1, 64), rows = std::clamp(p.rows, 1, 64);
    const int n = columns * rows;
    const int count = std::clamp(p.layerCount, 0, 16);
    std::vector<int> slotTable(size_t(n), -1);
    if (count >= 1) {
        if (p.order == 3) {
            for (int i = 0; i < n; ++i)
                slotTable[size_t(i)] = (i / columns + i % columns) % count;
        } else if (p.order == 4) {
            for (int i = 0; i < n; ++i)
                slotTable[size_t(i)] = i % count;
            for (int k = n - 1; k >= 1; --k) {
                const quint32 x = quint32(k) + p.seed * 0x9E3779B1u;
                const int j = int(mix32(x) % quint32(k + 1));
                std::swap(slotTable[size_t(k)], slotTable[size_t(j)]);
            }
        } else {
            const std::vector<int> visit = gridCellOrder(columns, rows, p.order);
            for (int i = 0; i < n; ++i)
                slotTable[size_t(visit[size_t(i)])] = i % count;
        }
    }

    std::vector<GridCell> cells(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        GridCell &cell = cells[size_t(i)];
        const int r = i / columns, c = i % columns;
        auto R = [&](quint32 salt) {
            const quint32 h = mix32(((p.seed ^ salt) * 0x9E3779B9u) ^ (quint32(i) + 0x632BE5ABu));
            return float(h & 0xFFFFFFu) * (1.0f / 16777216.0f);
        };
        auto G = [&](int mode) { return gradientValue(mode, c, r, columns, rows); };
        cell.row = r;
        cell.column = c;

        int cm = c, rm = r;
        if ((p.mirror & 1) && c >= (columns + 1) / 2) {
            cell.mirrorX = true;
            cm = columns - c - 1;
        }
        if ((p.mirror & 2) && r >= (rows + 1) / 2) {
            cell.mirrorY = true;
            rm = rows - r - 1;
        }
        cell.slot = slotTable[size_t(cm + rm * columns)];

        float k = (1.0f - R(0xA5A5A5A5u) * std::clamp(p.sizeRandomness, 0.0f, 1.0f)) *
                  std::clamp(p.size, 0.0f, 1.0f);
        if (p.sizeGradient != 0)
            k = ((std::max(p.sizeEnd, 0.0f) - 1.0f) * G(p.sizeGradient) + 1.0f) * k;

        float cx = (float(c) + 0.5f) / float(columns), cy = (float(r) + 0.5f) / float(rows);
        if (p.jitter > 0) {
            cx += (2 * R(0x1234567u) - 1) * p.jitter / float(columns);
            cy += (2 * R(0x7654321u) - 1) * p.jitter / float(rows);
        }
        if (p.wobble > 0) {
            const double twoPi = 2 * pi;
            const double phase = std::max(p.wobbleSpeed, 0.0f) * double(p.time) * twoPi;
            cx += float((0.4 * std::sin(twoPi * R(0x2BADF00Du) + 1.7 * phase) +
                         0.6 * std::sin(twoPi * R(0x51ED27u) + phase)) *
                        p.wobble / columns);
            cy += float((0.4 * std::sin(twoPi * R(0x600DCAFEu) + 1.3 * phase) +
                         0.6 * std::sin(twoPi * R(0xDDBA11u) + 0.9 * phase)) *
                        p.wobble / rows);
        }

        const float gap = std::clamp(p.gap, 0.0f, 0.5f);
        const float hw = (1 - gap) / float(columns) / 2, hh = (1 - gap) / float(rows) / 2;
        cell.left = cx - hw * k;
        cell.right = cx + hw * k;
        cell.top = cy - hh * k;
        cell.bottom = cy + hh * k;

        const float t = columns < 2 ? 0.5f : float(c) / float(columns - 1);
        cell.rotation = (2 * R(0x0F0F0F0Fu) - 1) * p.rotationRandomness + p.rotation +
                        (t - 0.5f) * p.rotationSpread;

        float o =
            (1 - R(0x3C3C3C3Cu) * std::clamp(p.opacityRandomness, 0.0f, 1.0f)) * p.opacityBase;
        if (p.opacityGradient != 0)
            o = ((std::clamp(p.opacityEnd, 0.0f, 1.0f) - 1) * G(p.opacityGradient) + 1) * o;
        cell.opacity = std::clamp(o, 0.0f, 1.0f);

        if (p.tintMode == 1 || p.tintMode == 2) {
            cell.tintMode = p.tintMode;
            const float g = G(p.colourGradient);
            float rgb[3];
            for (int ch = 0; ch < 3; ++ch)
                rgb[ch] = p.colourA[ch] + (p.colourB[ch] - p.colourA[ch]) * g;
            if (p.hueRandomness > 0) {
                const double angle = (2 * R(0x77777777u) - 1) * pi * p.hueRandomness;
                const double co = std::cos(angle), si = std::sin(angle);
                const double kk = (1 - co) / 3, s = si * std::sqrt(1.0 / 3.0);
                const double r0 = rgb[0], g0 = rgb[1], b0 = rgb[2];
                rgb[0] =
                    float(std::clamp((kk + co) * r0 + (kk - s) * g0 + (kk + s) * b0, 0.0, 1.0));
                rgb[1] =
                    float(std::clamp((kk + s) * r0 + (kk + co) * g0 + (kk - s) * b0, 0.0, 1.0));
                rgb[2] =
                    float(std::clamp((kk - s) * r0 + (kk + s) * g0 + (kk + co) * b0, 0.0, 1.0));
            }
            for (int ch = 0; ch < 3; ++ch)
                cell.tint[ch] = rgb[ch];
        }
    }
    return cells;
}

bool LayerEffectPass::placeCell(const GridCell &cell, int fit, const std::array<float, 4> &rect,
                                float rotation, float anchorX, float anchorY, int width, int height,
                                int sourceWidth, int sourceHeight, CellPlacement *out)
{
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    CellPlacement p;
    p.left = x0 + (x1 - x0) * cell.left;
    p.right = x0 + (x1 - x0) * cell.right;
    p.top = y0 + (y1 - y0) * cell.top;
    p.bottom = y0 + (y1 - y0) * cell.bottom;
    if (fit != 2) {
        const double cellAspect = (std::fabs(double(p.right) - p.left) / 2 * width) /
                                  (std::fabs(double(p.bottom) - p.top) / 2 * height);
        const double sourceAspect = sourceHeight != 0 ? double(sourceWidth) / sourceHeight : 0;
        const bool usable = std::isfinite(cellAspect) && std::isfinite(sourceAspect) &&
                            cellAspect > 0 && sourceAspect > 0;
        if (usable && fit == 1) {
            if (cellAspect > sourceAspect) {
                const float inset = float((1 - sourceAspect / cellAspect) / 2);
                const float w = p.right - p.left;
                p.left += w * inset;
                p.right -= w * inset;
            } else if (sourceAspect > cellAspect) {
                const float inset = float((1 - cellAspect / sourceAspect) / 2);
                const float h = p.bottom - p.top;
                p.top += h * inset;
                p.bottom -= h * inset;
            }
        } else if (usable) {
            if (cellAspect < sourceAspect) {
                const float crop = float((1 - cellAspect / sourceAspect) / 2);
                const float mid = (p.left + p.right) / 2, half = (p.right - p.left) / 2;
                p.left = mid - half / (1 - 2 * crop);
                p.right = mid + half / (1 - 2 * crop);
                p.cropL = p.cropR = crop;
            } else if (cellAspect > sourceAspect) {
                const float crop = float((1 - sourceAspect / cellAspect) / 2);
                const float mid = (p.top + p.bottom) / 2, half = (p.bottom - p.top) / 2;
                p.top = mid - half / (1 - 2 * crop);
                p.bottom = mid + half / (1 - 2 * crop);
                p.cropT = p.cropB = crop;
            }
        }
    }
    if (!(std::fabs(p.right - p.left) >= 1e-6f) || !(std::fabs(p.bottom - p.top) >= 1e-6f))
        return false;
    // The cell's centre turns about the layer's pivot as the vertex shader turns the layer.
    const float aspect = std::max(height > 0 ? float(width) / float(height) : 1.0f, 1e-6f);
    const float pivotX = x0 + (x1 - x0) * anchorX / 100.0f;
    const float pivotY = y0 + (y1 - y0) * anchorY / 100.0f;
    const float theta = rotation * degToRad;
    const float c = std::cos(theta), s = -std::sin(theta);
    const float mx = (p.left + p.right) / 2, my = (p.top + p.bottom) / 2;
    const float dx = (mx - pivotX) * aspect, dy = my - pivotY;
    const float nx = pivotX + (dx * c - dy * s) / aspect, ny = pivotY + dx * s + dy * c;
    p.left += nx - mx;
    p.right += nx - mx;
    p.top += ny - my;
    p.bottom += ny - my;
    *out = p;
    return true;
}

namespace
{

// The executor's inputs for the ops of one layer: this tick's time, the deck, the history and
// the glow buffers, without the scissor, matte and referenced layer of an earlier layer.
EffectOpInputs &freshInputs(RenderSession &session)
{
    EffectOpInputs &in = session.effects.inputs();
    in.time = session.fxTime;
    in.dt = session.fxTime - session.prevFxTime;
    in.deckWord = session.deckWord;
    in.history = &session.history;
    in.glow = &session.effectBuffers.glow();
    in.scissorOn = false;
    in.scissorClear = QRect();
    in.matte = {};
    in.referenced = {};
    return in;
}

void clearBuffer(GfxContext *ctx, const GfxTextureViewPtr &target)
{
    ctx->clearRenderTargetView(target, {0, 0, 0, 0});
}

// Binds `target` for drawing a layer alone: blending off, the base shaders and sampler.
void bindLayerTarget(RenderSession &session, const GfxTextureViewPtr &target)
{
    session.context->setRenderTarget(target);
    session.draw.bindPipeline(session.context, LayerDraw::Pixel::Main, LayerDraw::Blend::None);
}

// Draws another layer of the list with its own place, opacity, rotation and anchor.
void drawOtherLayer(RenderSession &session, const LayerState &other, int width, int height)
{
    const std::array<float, 4> rect =
        DeckRender::layerRect(session, other, float(width), float(height));
    DeckRender::drawLayerQuad(session, other, rect, float(other.op / 100.0), float(other.rot),
                              float(other.ax), float(other.ay), float(width), float(height), false);
}

// Copies fx buffer 0 into the key's held copy; its view, or null when it cannot be made.
GfxTextureViewPtr holdCopy(RenderSession &session, quint64 key, const GfxTextureViewPtr &source)
{
    const float time = float(session.fxTime);
    bool fresh = true;
    GfxTextureViewPtr copy =
        session.history.previous(session.device.get(), key, source, time, &fresh);
    if (!copy)
        return {};
    session.history.storePrevious(session.context, key, source, time);
    return copy;
}

const EffectOpRecord *firstOp(const LayerState &layer, std::initializer_list<EffectOpCode> codes)
{
    for (const EffectOpRecord &op : layer.ops) {
        for (EffectOpCode code : codes) {
            if (op.code == code)
                return &op;
        }
    }
    return nullptr;
}

void setTint(RenderSession &session, const GridCell *cell)
{
    GfxContext *ctx = session.context;
    GfxDevice *device = session.device.get();
    auto make = [device](GfxBufferPtr *buffer, bool dynamic) {
        if (*buffer || !device)
            return;
        static const float zeros[8] = {};
        GfxBufferDesc desc;
        desc.byteWidth = sizeof zeros;
        desc.bindFlags = GfxBindConstantBuffer;
        desc.usage = dynamic ? GfxUsage::Dynamic : GfxUsage::Immutable;
        if (dynamic)
            desc.cpuAccessFlags = GfxCpuAccessWrite;
        const GfxSubresourceData data{zeros, 0, 0};
        createTrackedBuffer(__FILE__, device, &desc, dynamic ? nullptr : &data, buffer);
    };
    if (cell && cell->tintMode != 0) {
        make(&session.cellTint, true);
        GfxMappedSubresource mapped;
        if (session.cellTint &&
            !gfxFailed(ctx->map(session.cellTint, 0, GfxMapType::WriteDiscard, {}, &mapped))) {
            const float block[8] = {
                cell->tint[0], cell->tint[1], cell->tint[2], 1, float(cell->tintMode), 0, 0, 0};
            std::memcpy(mapped.data, block, sizeof block);
            ctx->unmap(session.cellTint, 0);
            ctx->setConstantBuffer(2, session.cellTint);
            return;
        }
    }
    make(&session.noCellTint, false);
    ctx->setConstantBuffer(2, session.noCellTint);
}

// Clears `target` to transparent black inside `rect` only: the context clears whole views, so
// a scissored quad writes the zeros (psmain filled with black at opacity 0). `other` is any
// texture but the target, sampled and ignored.
void clearInside(RenderSession &session, const GfxTextureViewPtr &target,
                 const GfxTextureViewPtr &other, const QRect &rect)
{
    GfxContext *ctx = session.context;
    bindLayerTarget(session, target);
    GridCell black;
    black.tintMode = 2;
    black.tint[0] = black.tint[1] = black.tint[2] = 0;
    setTint(session, &black);
    ctx->setScissorRect(rect);
    BaseConstants zero = fullFrameConstants(false);
    zero.opacity = 0;
    session.draw.drawQuad(ctx, zero, other);
    ctx->setShaderResource(0, {});
    ctx->setScissorRect(QRect());
    setTint(session, nullptr);
}

} // namespace

void LayerEffectPass::bindMainEffectTarget(RenderSession &session)
{
    const EffectPair &main = session.effectBuffers.main();
    session.context->setRenderTarget(main.targets[main.index & 1]);
    session.draw.bindPipeline(session.context, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);
}

void LayerEffectPass::runAdjustment(RenderSession &session, const LayerState &layer, int width,
                                    int height)
{
    EffectPair &main = session.effectBuffers.main();
    freshInputs(session);
    session.effects.runEffectOps(layer.ops, main.targets, main.views, &main.index, width, height,
                                 nullptr);
}

void LayerEffectPass::layerEffectPass(RenderSession &session, const QList<LayerState> &layers,
                                      int index, const LayerState &layer,
                                      const std::array<float, 4> &rect, int width, int height,
                                      bool transparent)
{
    GfxContext *ctx = session.context;
    EffectPair &fx = session.effectBuffers.fx();
    if (!ctx || !fx.exists())
        return;
    LayerRect layerRect;
    const bool withRect = needsLayerRect(layer);
    if (withRect)
        layerRect = layerRectFor(layer, rect, width, height);
    ++effectPassCount;

    fx.index = 0;
    EffectOpInputs &in = freshInputs(session);

    // Track matte: the picture of the layer right after this one.
    if (firstOp(layer, {EffectOpCode::TrackMatte})) {
        const int next = index + 1;
        if (next < layers.size() && layers[next].vis && !layers[next].adj) {
            clearBuffer(ctx, fx.targets[0]);
            bindLayerTarget(session, fx.targets[0]);
            drawOtherLayer(session, layers[next], width, height);
            ctx->setShaderResource(0, {});
            in.matte = holdCopy(session, matteKey(session.deckWord, index), fx.views[0]);
        }
    }

    // The layer that a set matte, displacement map or time displacement reads.
    if (const EffectOpRecord *op = firstOp(
            layer, {EffectOpCode::SetMatte, EffectOpCode::DispMap, EffectOpCode::TimeDisplace})) {
        const int ref = SourceBinding::layerFromEnd(layers, roundInt(op->a3));
        if (ref >= 0 && ref != index && layers[ref].vis) {
            const LayerState &other = layers[ref];
            clearBuffer(ctx, fx.targets[0]);
            bindLayerTarget(session, fx.targets[0]);
            if (roundInt(op->a2) & 8) {
                DeckRender::drawLayerQuad(session, other, rect, float(other.op / 100.0),
                                          float(layer.rot), float(layer.ax), float(layer.ay),
                                          float(width), float(height), false);
            } else {
                drawOtherLayer(session, other, width, height);
            }
            ctx->setShaderResource(0, {});
            in.referenced = holdCopy(session, referencedKey(session.deckWord, index), fx.views[0]);
        }
    }

    // Scissor: every pass of the layer stays inside its box grown by the reach of its ops.
    const int margin = layerEffectMargin(layer);
    QRect scissor;
    if (margin >= 0 && !session.fxSwapped && fxBoundsEnabled.load()) {
        const LayerScissor box = layerScissorRect(layer, rect, float(layer.rot), float(layer.ax),
                                                  float(layer.ay), width, height, margin);
        // A box without area (the layer lies off the canvas) cannot be a scissor: the context
        // reads an empty rectangle as no scissor at all.
        if (box.pays && box.right > box.left && box.bottom > box.top) {
            const LayerScissor clear = scissorClearRect(box, margin, width, height);
            in.scissorOn = true;
            in.scissorClear =
                QRect(QPoint(clear.left, clear.top), QPoint(clear.right - 1, clear.bottom - 1));
            clearInside(session, fx.targets[0], fx.views[1], in.scissorClear);
            if (margin > 0)
                clearInside(session, fx.targets[1], fx.views[0], in.scissorClear);
            scissor = QRect(QPoint(box.left, box.top), QPoint(box.right - 1, box.bottom - 1));
            ++boxedEffectLayers;
        }
    }
    if (!in.scissorOn)
        clearBuffer(ctx, fx.targets[0]);

    bindLayerTarget(session, fx.targets[0]);
    ctx->setScissorRect(scissor);
    DeckRender::drawLayerQuad(session, layer, rect, 1.0f, float(layer.rot), float(layer.ax),
                              float(layer.ay), float(width), float(height), false);

    if (const EffectOpRecord *grid = firstOp(layer, {EffectOpCode::MultyScreen})) {
        clearBuffer(ctx, fx.targets[0]);
        drawMultiScreenCells(session, layers, index, float(layer.rot), float(layer.ax),
                             float(layer.ay), *grid, rect, width, height);
        setTint(session, nullptr);
    }
    ctx->setShaderResource(0, {});

    session.effects.runEffectOps(layer.ops, fx.targets, fx.views, &fx.index, width, height,
                                 withRect ? &layerRect : nullptr);
    in.matte = {};
    in.referenced = {};

    // Composite onto the deck with the layer's opacity and blend mode.
    const LayerDraw::Blend blend = LayerDraw::blendForMode(layer.blend, transparent);
    const EffectPair &main = session.effectBuffers.main();
    ctx->setRenderTarget(main.targets[main.index & 1]);
    session.draw.bindPipeline(
        ctx, blend == LayerDraw::Blend::Normal ? LayerDraw::Pixel::Main : LayerDraw::Pixel::MainPM,
        blend);
    ctx->setScissorRect(scissor);
    BaseConstants composite = fullFrameConstants(true);
    composite.opacity = float(layer.op / 100.0);
    session.draw.drawQuad(ctx, composite, fx.views[fx.index & 1]);
    ctx->setShaderResource(0, {});
    bindMainEffectTarget(session);
}

bool LayerEffectPass::applyBodyTrack(RenderSession &session, const QList<LayerState> &layers,
                                     int index, const EffectOpRecord &op, LayerState *copy,
                                     int width, int height)
{
    const EffectRuntimeHooks &hooks = effectRuntimeHooks();
    GfxContext *ctx = session.context;
    // Without the vision runtime no tracker reports a person: the accessory is not shown.
    if (!hooks.bodyTrack || !ctx || width < 1 || height < 1)
        return false;
    const EffectOpInputs &in = session.effects.inputs();
    const bool toFile = in.bake;
    const int role = toFile ? 2 : in.visionRole;
    // The deck word of this deck's render: set when the deck began, never one of another deck.
    const quint64 key = bodyTrackKey(session.deckWord, op.key);
    const int inferenceHeight = op.cols[4] >= 240.0f ? int(op.cols[4]) : 720;
    const bool exact = toFile || (roundInt(op.a3) & 16);

    float region[4] = {0, 0, 0, 0};
    GfxTextureViewPtr canvas;
    const int tracked = SourceBinding::layerFromEnd(layers, std::max(1, roundInt(op.a1)));
    if (tracked >= 0 && tracked != index && layers[tracked].vis && !layers[tracked].adj &&
        ensureTrackCanvas(session, width, height)) {
        const LayerState &person = layers[tracked];
        int sw = 0, sh = 0;
        DeckRender::layerSize(session, person, &sw, &sh);
        const float w = float(double(sw) * person.sx / 100.0);
        const float h = float(double(sh) * person.sy / 100.0);
        region[0] = float(person.px - person.ax / 100.0 * double(w));
        region[1] = float(person.py - person.ay / 100.0 * double(h));
        region[2] = w;
        region[3] = h;
        DeckTarget &c = session.trackCanvas;
        ctx->clearRenderTargetView(c.renderView, {0, 0, 0, 0});
        bindLayerTarget(session, c.renderView);
        drawOtherLayer(session, person, width, height);
        ctx->setShaderResource(0, {});
        canvas = c.shaderView;
    }
    int aw = 0, ah = 0;
    DeckRender::layerSize(session, *copy, &aw, &ah);
    const float settings[8] = {op.a1,      op.a2,      op.a3,      op.cols[0],
                               op.cols[1], op.cols[2], op.cols[3], op.cols[4]};
    const bool shown =
        hooks.bodyTrack(session.device.get(), ctx, key, role, canvas, width, height, region,
                        inferenceHeight, exact, settings, session.fxTime, aw, ah, copy);
    bindMainEffectTarget(session);
    return shown;
}

bool LayerEffectPass::ensureTrackCanvas(RenderSession &session, int width, int height)
{
    DeckTarget &c = session.trackCanvas;
    if (c.renderView && c.shaderView && c.width == width && c.height == height)
        return true;
    c.reset();
    GfxDevice *device = session.device.get();
    if (!device)
        return false;
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
    // Booked as the compositor's own texture.
    if (gfxFailed(createTrackedTexture("compositorengine", __LINE__, device, &desc, nullptr,
                                       &c.texture)) ||
        !c.texture || gfxFailed(device->createRenderTargetView(c.texture, &c.renderView)) ||
        gfxFailed(device->createShaderResourceView(c.texture, &c.shaderView))) {
        c.reset();
        return false;
    }
    c.width = width;
    c.height = height;
    return true;
}

int LayerEffectPass::drawMultiScreenCells(RenderSession &session, const QList<LayerState> &layers,
                                          int index, float rotation, float anchorX, float anchorY,
                                          const EffectOpRecord &op,
                                          const std::array<float, 4> &rect, int width, int height)
{
    const GridParams params = gridParams(op);
    if (params.layerCount == 0)
        return 0;
    int drawn = 0;
    for (const GridCell &cell : buildWarpMesh(params)) {
        if (cell.slot < 0 || cell.slot >= params.layerCount || !(cell.opacity > 0))
            continue;
        const int number = params.layerNumbers[size_t(cell.slot)];
        const int li = SourceBinding::layerFromEnd(layers, number);
        if (li < 0 || li == index || !layers[li].vis || layers[li].adj)
            continue;
        LayerState copy = layers[li];
        int sw = 0, sh = 0;
        DeckRender::layerSize(session, copy, &sw, &sh);
        CellPlacement place;
        if (!placeCell(cell, params.fit, rect, rotation, anchorX, anchorY, width, height, sw, sh,
                       &place))
            continue;
        copy.cropL = place.cropL;
        copy.cropT = place.cropT;
        copy.cropR = place.cropR;
        copy.cropB = place.cropB;
        copy.feaL = copy.feaT = copy.feaR = copy.feaB = 0;
        copy.cpOn = false;
        setTint(session, &cell);
        const std::array<float, 4> cellRect{
            cell.mirrorX ? place.right : place.left, cell.mirrorY ? place.bottom : place.top,
            cell.mirrorX ? place.left : place.right, cell.mirrorY ? place.top : place.bottom};
        DeckRender::drawLayerQuad(session, copy, cellRect, cell.opacity, rotation + cell.rotation,
                                  50, 50, float(width), float(height), false);
        ++drawn;
    }
    return drawn;
}
