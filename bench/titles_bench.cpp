// Twenty animated titles on a 1920x1080 effect buffer: what the compositor pays per frame for
// titles whose letters move against the bare cost of drawing the same glyph quads.
//
// Ours: every frame the twenty title records (new animator offsets each frame, as the deck
// composer writes them) are parsed into styles, and the title textures draw them: cache look-up
// of each glyph sheet (made once on the title worker, before timing), the animator's glyph states,
// the glyph quads and one corner-placed quad per glyph layer. Plain loop: the quad lists of the
// same twenty titles in the same frames, captured once before timing, drawn from the same glyph
// sheets with the same shader and pipeline, one constant write and one draw per quad, no parsing,
// states or quad building. Both run in alternating rounds in one process on one device, glFinish
// after every frame; the figure of each is the median frame time, and the ratio is ours / plain
// loop (goal: at most 1.2). An optional first argument sets the rounds (default 8).
#include "engine/layerdraw.h"
#include "engine/titledraw.h"
#include "engine/titletextures.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "text/housefonts.h"
#include "text/textstyle.h"
#include "text/titlekeys.h"
#include "text/titlerenderjobs.h"

#include <QGuiApplication>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int titleCount = 20;
constexpr int framesPerRound = 20;

using Clock = std::chrono::steady_clock;

QJsonObject titleRecord(int index, int frame)
{
    QJsonObject anim{{"on", 1},       {"basedOn", 1},
                     {"shape", 4},    {"offset", double((frame * 4 + index * 9) % 200 - 100)},
                     {"posY", 40},    {"rot", 25},
                     {"scaleX", 160}, {"scaleY", 160},
                     {"opacity", 20}};
    return QJsonObject{
        {"str", QStringLiteral("LIVE TITLE %1").arg(index + 1, 2, 10, QLatin1Char('0'))},
        {"font", "Inter"},
        {"size", 56},
        {"color", "#FFFFFF"},
        {"outline", 2},
        {"outlinecolor", "#202020"},
        {"x", 14.0 + (index % 4) * 24.0},
        {"y", 9.0 + (index / 4) * 20.0},
        {"anim", anim}};
}

QList<TextStyle> parsedTitles(int frame)
{
    QList<TextStyle> styles;
    styles.reserve(titleCount);
    for (int i = 0; i < titleCount; ++i)
        parseTextStyle(titleRecord(i, frame).toVariantMap(), styles.emplaceBack());
    return styles;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    loadHouseFonts();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

    GfxDevicePtr device;
    if (gfxFailed(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device))) {
        std::fprintf(stderr, "titles: no device\n");
        return 1;
    }
    GfxContext *ctx = device->immediateContext();
    LayerDraw draw;
    if (!draw.load(device.get())) {
        std::fprintf(stderr, "titles: the base shaders did not compile\n");
        return 1;
    }
    GfxTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    GfxTexturePtr target;
    GfxTextureViewPtr targetView;
    if (gfxFailed(device->createTexture2D(desc, nullptr, &target)) ||
        gfxFailed(device->createRenderTargetView(target, &targetView))) {
        std::fprintf(stderr, "titles: no 1080p target\n");
        return 1;
    }
    GfxViewport vp;
    vp.width = width;
    vp.height = height;

    TitleTextures titles;
    auto ours = [&](int frame) {
        const QList<TextStyle> styles = parsedTitles(frame);
        ctx->clearRenderTargetView(targetView, {0, 0, 0, 0});
        ctx->setViewport(vp);
        titles.drawLayerTexts(device.get(), ctx, draw, styles, targetView, width, height);
        ctx->finish();
    };
    // Glyph sheets are made on the title worker after the first frame asks for them; the
    // timing starts with them cached.
    ours(0);
    TitleRenderJobs::instance().waitForJobs();
    ours(0);

    // The plain loop's input, captured once before timing: for every frame the timed run
    // draws, each title's quad lists, sheet view and opacity. Round r of both draws the same
    // frames, so both put the same pixels on the GPU.
    struct Captured {
        TitleGlyphQuadLists lists;
        GfxTextureViewPtr view;
        float opacity = 1;
    };
    const int timedFrames = rounds * framesPerRound;
    std::vector<std::vector<Captured>> captured(size_t(timedFrames) + 1);
    size_t quads = 0;
    for (int f = 1; f <= timedFrames; ++f) {
        const QList<TextStyle> styles = parsedTitles(f);
        std::vector<Captured> &frameQuads = captured[size_t(f)];
        frameQuads.resize(titleCount);
        for (int i = 0; i < titleCount; ++i) {
            const TitleTextureEntry *e = titles.entry(titleRasterKey(styles[i], width, height));
            if (!e) {
                std::fprintf(stderr, "titles: title %d has no glyph sheet\n", i + 1);
                return 1;
            }
            Captured &c = frameQuads[size_t(i)];
            emitTitleGlyphQuads(styles[i], e->sheet, titleImageFor(styles[i], e->sheet), width,
                                height, c.lists);
            c.view = e->view;
            c.opacity = float(styles[i].op / 100.0);
            if (f == 1) {
                for (const auto &list : c.lists)
                    quads += size_t(list.size());
            }
        }
    }
    const float aspect = float(width) / float(height);
    auto plain = [&](int frame) {
        ctx->clearRenderTargetView(targetView, {0, 0, 0, 0});
        ctx->setViewport(vp);
        ctx->setRenderTarget(targetView);
        draw.bindPipeline(ctx, LayerDraw::Pixel::Main, LayerDraw::Blend::Normal);
        BaseConstants c;
        c.texAlpha = 1;
        c.aspect = aspect;
        c.warp[0] = 1;
        for (const Captured &t : captured[size_t(frame)]) {
            for (const auto &list : t.lists) {
                for (const TitleGlyphQuad &q : list) {
                    c.opacity = t.opacity * q.alpha;
                    c.uv[0] = q.uLeft;
                    c.uv[1] = q.vTop;
                    c.uv[2] = q.uRight;
                    c.uv[3] = q.vBottom;
                    for (int j = 0; j < 4; ++j) {
                        c.corners[j][0] = q.x[j];
                        c.corners[j][1] = q.y[j];
                        c.corners[j][2] = 0;
                        c.corners[j][3] = 1;
                    }
                    draw.drawQuad(ctx, c, t.view);
                }
            }
        }
        ctx->setShaderResource(0, {});
        ctx->finish();
    };
    plain(1);

    std::vector<double> oursMs, plainMs;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 1; k <= framesPerRound; ++k) {
            const auto t0 = Clock::now();
            ours(r * framesPerRound + k);
            oursMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        for (int k = 1; k <= framesPerRound; ++k) {
            const auto t0 = Clock::now();
            plain(r * framesPerRound + k);
            plainMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    const double a = median(oursMs), b = median(plainMs);
    std::printf("titles: %d animated titles at %dx%d, %zu glyph quads a frame, %d rounds of %d "
                "frames each, glFinish per frame\n",
                titleCount, width, height, quads, rounds, framesPerRound);
    std::printf("ours (records parsed, states, quads, drawTextQuads): %.2f ms/frame\n", a);
    std::printf("plain loop (captured quads, same sheets and shader): %.2f ms/frame\n", b);
    std::printf("ratio ours / plain loop: %.2f (goal <= 1.20)\n", b > 0 ? a / b : 0.0);
    titles.clear();
    TitleRenderJobs::instance().drain();
    return 0;
}
