#include "outputs/mapperpipeline.h"
#include "outputs/sliceconfig.h"
#include "outputs/slicedraw.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"
#include "tests/gpu/mismatchpictures.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{

constexpr int targetW = 64;
constexpr int targetH = 36;

struct Rgba {
    int r, g, b, a;
};

// A device of the headless process display, the mapper pipeline and a small render target.
class MapperDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device), GfxOk);
        ctx = device->immediateContext();
        ASSERT_EQ(pipeline.create(device.get()), MapperPipeline::CreateResult::Ok);
        GfxTextureDesc d;
        d.width = targetW;
        d.height = targetH;
        d.format = GfxFormat::RGBA8Unorm;
        d.bindFlags = GfxBindRenderTarget | GfxBindShaderResource;
        ASSERT_EQ(device->createTexture2D(d, nullptr, &target), GfxOk);
        ASSERT_EQ(device->createRenderTargetView(target, &targetView), GfxOk);
        white = solidTexture(255, 255, 255, 255);
    }
    void TearDown() override
    {
        pipeline.release();
        white.reset();
        targetView.reset();
        target.reset();
        ctx = nullptr;
        device.reset();
    }

    GfxTextureViewPtr solidTexture(int r, int g, int b, int a, int w = 4, int h = 4)
    {
        QByteArray pixels;
        for (int i = 0; i < w * h; ++i) {
            const char px[4] = {char(r), char(g), char(b), char(a)};
            pixels.append(px, 4);
        }
        GfxTextureDesc d;
        d.width = w;
        d.height = h;
        d.format = GfxFormat::RGBA8Unorm;
        d.usage = GfxUsage::Immutable;
        d.bindFlags = GfxBindShaderResource;
        const GfxSubresourceData data{pixels.constData(), w * 4, 0};
        GfxTexturePtr texture;
        EXPECT_EQ(device->createTexture2D(d, &data, &texture), GfxOk);
        GfxTextureViewPtr view;
        EXPECT_EQ(device->createShaderResourceView(texture, &view), GfxOk);
        return view;
    }

    void begin()
    {
        ctx->setRenderTarget(targetView);
        ASSERT_EQ(ctx->clearRenderTargetView(targetView, {0, 0, 0, 1}), GfxOk);
        pipeline.bind(ctx);
    }

    QByteArray readBack()
    {
        QByteArray pixels;
        EXPECT_EQ(ctx->readSubresource(target, 0, &pixels), GfxOk);
        return pixels;
    }

    static Rgba at(const QByteArray &pixels, int x, int y)
    {
        const qsizetype i = (qsizetype(y) * targetW + x) * 4;
        return {quint8(pixels[i]), quint8(pixels[i + 1]), quint8(pixels[i + 2]),
                quint8(pixels[i + 3])};
    }

    static OutputQuad fullQuad(float su = 0, float sv = 0, float uv = -1)
    {
        OutputQuad q;
        const float xs[4] = {-1, 1, -1, 1}, ys[4] = {1, 1, -1, -1};
        const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
            q[k].pos = {xs[k], ys[k], 0, 1};
            q[k].uv = uv < 0 ? std::array<float, 2>{us[k], vs[k]} : std::array<float, 2>{uv, uv};
            q[k].suv = {su, sv};
        }
        return q;
    }

    GfxDevicePtr device;
    GfxContext *ctx = nullptr;
    MapperPipeline pipeline;
    GfxTexturePtr target;
    GfxTextureViewPtr targetView;
    GfxTextureViewPtr white;
};

SliceConfig fullSlice()
{
    SliceConfig s;
    s.sw = targetW;
    s.sh = targetH;
    s.ow = targetW;
    s.oh = targetH;
    return s;
}

// Slice coordinates of a back-buffer point under a corner-pin map (its inverse).
std::optional<std::pair<double, double>> invertMap(const CornerPinMap &m, double x, double y)
{
    const double X = x - m.tx, Y = y - m.ty;
    // (a - gX) u + (b - hX) v = X - c, (d - gY) u + (e - hY) v = Y - f
    const double a11 = m.a - m.g * X, a12 = m.b - m.h * X, b1 = X - m.c;
    const double a21 = m.d - m.g * Y, a22 = m.e - m.h * Y, b2 = Y - m.f;
    const double det = a11 * a22 - a12 * a21;
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    return std::make_pair((b1 * a22 - a12 * b2) / det, (a11 * b2 - b1 * a21) / det);
}

// The blend table sampled with linear filtering at t, for an identity table.
double identityTableAt(double t)
{
    return std::clamp((t * 1024 - 0.5) / 1023, 0.0, 1.0);
}

TEST_F(MapperDraw, CornerPinnedSliceWithEdgeBlend)
{
    SliceConfig s = fullSlice();
    s.wx[1] = -32; // the top-right corner pulled halfway in
    s.wy[2] = -6;  // the bottom-right corner raised
    s.beOn = true;
    s.beL = 0.5f;
    s.beGamR = s.beGamG = s.beGamB = 1.0; // identity table: light ramps with the signal
    begin();
    prepareSliceBlend(pipeline, ctx, s);
    EXPECT_EQ(pipeline.blendVectors().params[0], 1.0f);
    drawSlice(pipeline, ctx, s, 1, targetW, targetH, SliceRect{}, UvRect{}, white,
              sliceDrawParams(s));
    const QByteArray pixels = readBack();

    const CornerPinMap map = cornerPinTransform(s, 1);
    int inside = 0, outside = 0;
    // The picture the formulas give; along the slice's edges, where they give none, the
    // expected picture shows what was drawn.
    QByteArray expectedPixels = pixels;
    bool matched = true;
    for (int y = 0; y < targetH; ++y) {
        for (int x = 0; x < targetW; ++x) {
            const auto uv = invertMap(map, x + 0.5, y + 0.5);
            ASSERT_TRUE(uv);
            const auto [u, v] = *uv;
            const Rgba got = at(pixels, x, y);
            const double margin = 0.04;
            char *want = expectedPixels.data() + (qsizetype(y) * targetW + x) * 4;
            if (u > margin && u < 1 - margin && v > margin && v < 1 - margin) {
                const double expected = 255 * identityTableAt(std::min(1.0, u / 0.5));
                want[0] = want[1] = char(quint8(std::lround(expected)));
                if (matched && (std::fabs(got.r - expected) > 3.0 || got.g != got.r)) {
                    ADD_FAILURE() << x << "," << y << " u " << u << ": got " << got.r << ","
                                  << got.g << ", want " << expected;
                    matched = false;
                }
                ++inside;
            } else if (u < -margin || u > 1 + margin || v < -margin || v > 1 + margin) {
                want[0] = 0;
                if (matched && got.r != 0) {
                    ADD_FAILURE() << x << "," << y << ": got " << got.r << ", want 0";
                    matched = false;
                }
                ++outside;
            }
        }
    }
    if (!matched) {
        writeMismatchPictures("corner pin", expectedPixels, pixels, targetW, targetH);
        return;
    }
    EXPECT_GT(inside, 600);
    EXPECT_GT(outside, 300);

    // Without blending the same slice is white everywhere inside.
    s.beOn = false;
    begin();
    prepareSliceBlend(pipeline, ctx, s);
    EXPECT_EQ(pipeline.blendVectors().params[0], 0.0f);
    drawSlice(pipeline, ctx, s, 1, targetW, targetH, SliceRect{}, UvRect{}, white,
              sliceDrawParams(s));
    EXPECT_EQ(at(readBack(), 4, 18).r, 255);
}

TEST_F(MapperDraw, BlendTableIsUploadedOnlyWhenTheCurveChanges)
{
    SliceConfig s = fullSlice();
    s.beOn = true;
    s.beR = 0.25f;
    begin();
    const BlendCurve defaults;
    EXPECT_FALSE(pipeline.blendTableHolds(defaults));
    prepareSliceBlend(pipeline, ctx, s);
    EXPECT_TRUE(pipeline.blendTableHolds(defaults));
    s.bePow = 2;
    prepareSliceBlend(pipeline, ctx, s);
    EXPECT_FALSE(pipeline.blendTableHolds(defaults));
    EXPECT_TRUE(pipeline.blendTableHolds({2, 0.5, 2.2, 2.2, 2.2}));
    // A table of the wrong size is refused and leaves the cache alone.
    EXPECT_FALSE(pipeline.uploadBlendTable(ctx, BlendTable(10), defaults));
    EXPECT_FALSE(pipeline.blendTableHolds(defaults));
    pipeline.release();
    EXPECT_FALSE(pipeline.blendTableHolds({2, 0.5, 2.2, 2.2, 2.2}));
}

TEST_F(MapperDraw, PixelStage)
{
    const struct {
        const char *name;
        Rgba texel;
        DrawParams params;
        float uv; // below 0: the unit rectangle
        float sweepMode;
        Rgba expected;
    } cases[] = {
        {"neutral", {200, 100, 50, 255}, DrawParams::neutral(), -1, 0, {200, 100, 50, 255}},
        {"gain",
         {200, 100, 50, 255},
         [] {
             DrawParams p;
             p.gain = {0.5f, 0.5f, 0.5f};
             return p;
         }(),
         -1,
         0,
         {100, 50, 25, 255}},
        {"solid ignores the texture and its coordinates",
         {0, 0, 0, 255},
         DrawParams::solidColour(1, 0, 0, 1),
         3,
         0,
         {255, 0, 0, 255}},
        {"outside the texture is transparent",
         {200, 200, 200, 255},
         DrawParams::neutral(),
         1.5f,
         0,
         {0, 0, 0, 255}},
        {"half opacity over black",
         {200, 200, 200, 255},
         [] {
             DrawParams p;
             p.opacity = 0.5f;
             return p;
         }(),
         -1,
         0,
         {100, 100, 100, 255}},
        {"saturation 0 is Rec. 709 grey",
         {255, 0, 0, 255},
         [] {
             DrawParams p;
             p.tone = DrawParams::ToneBlock{0, 0, 0, 1, 0, 1};
             return p;
         }(),
         -1,
         0,
         {54, 54, 54, 255}},
        {"output levels",
         {0, 0, 0, 255},
         [] {
             DrawParams p;
             p.tone = DrawParams::ToneBlock{0, 1, 0, 1, 0.5f, 1};
             return p;
         }(),
         -1,
         0,
         {128, 128, 128, 255}},
        {"sweep band adds light",
         {0, 0, 0, 255},
         DrawParams::neutral(),
         -1,
         1,
         {217, 217, 217, 255}},
        {"sweep down", {0, 0, 0, 255}, DrawParams::neutral(), -1, 2, {217, 217, 217, 255}},
        {"sweep ring away from the centre",
         {0, 0, 0, 255},
         DrawParams::neutral(),
         -1,
         4,
         {0, 0, 0, 255}},
        {"sweep mode rounds to 0", {0, 0, 0, 255}, DrawParams::neutral(), -1, 0.4f, {0, 0, 0, 255}},
    };
    for (const auto &c : cases) {
        begin();
        const GfxTextureViewPtr texture = solidTexture(c.texel.r, c.texel.g, c.texel.b, c.texel.a);
        pipeline.setSweep(c.sweepMode, 0.5f, 0.06f);
        pipeline.drawQuad(ctx, fullQuad(0.5f, 0.5f, c.uv), texture, c.params);
        pipeline.clearSweep();
        const Rgba got = at(readBack(), targetW / 2, targetH / 2);
        EXPECT_NEAR(got.r, c.expected.r, 2) << c.name;
        EXPECT_NEAR(got.g, c.expected.g, 2) << c.name;
        EXPECT_NEAR(got.b, c.expected.b, 2) << c.name;
    }
}

TEST_F(MapperDraw, BlendStageBlackLiftAndGuide)
{
    SliceConfig s = fullSlice();
    s.beOn = true;
    s.beL = 0.5f;
    s.beGamR = s.beGamG = s.beGamB = 1.0;
    s.beBlack = 0.3f;
    s.beBlackPow = 1;
    s.beGuide = true;
    s.colR = 0;
    s.colG = 1;
    s.colB = 0;
    const GfxTextureViewPtr black = solidTexture(0, 0, 0, 255);
    const struct {
        const char *name;
        float suvX;
        Rgba expected;
    } cases[] = {
        // t = 0.2: the black floor is 0.3 x 0.2.
        {"black lift in the zone", 0.1f, {15, 15, 15, 255}},
        {"black lift inside", 0.8f, {77, 77, 77, 255}},
        {"guide at the inner boundary", 0.496f, {0, 255, 0, 255}},
        {"no floor at the outer edge", 0.0f, {0, 0, 0, 255}},
    };
    for (const auto &c : cases) {
        begin();
        prepareSliceBlend(pipeline, ctx, s);
        pipeline.drawQuad(ctx, fullQuad(c.suvX, 0.5f), black, DrawParams::neutral());
        const Rgba got = at(readBack(), targetW / 2, targetH / 2);
        EXPECT_NEAR(got.r, c.expected.r, 2) << c.name;
        EXPECT_NEAR(got.g, c.expected.g, 2) << c.name;
        EXPECT_NEAR(got.b, c.expected.b, 2) << c.name;
    }
}

TEST_F(MapperDraw, MaskHidesTheSlice)
{
    begin();
    pipeline.bindMask(ctx, solidTexture(255, 255, 255, 0));
    pipeline.drawQuad(ctx, fullQuad(), white, DrawParams::neutral());
    EXPECT_EQ(at(readBack(), 10, 10).r, 0);
    pipeline.bindMask(ctx, nullptr);
    pipeline.drawQuad(ctx, fullQuad(), white, DrawParams::neutral());
    EXPECT_EQ(at(readBack(), 10, 10).r, 255);
}

TEST_F(MapperDraw, IdentityMeshDrawsLikeTheCornerPinAndPolygonsDrawTheirShape)
{
    SliceConfig pin = fullSlice();
    pin.wx[0] = 10;
    pin.wy[3] = -8;
    begin();
    // A horizontal ramp texture shows where every pixel samples.
    QByteArray ramp;
    for (int x = 0; x < 64; ++x) {
        const char px[4] = {char(x * 4), char(255 - x * 4), char(0), char(255)};
        ramp.append(px, 4);
    }
    GfxTextureDesc d;
    d.width = 64;
    d.height = 1;
    d.format = GfxFormat::RGBA8Unorm;
    d.usage = GfxUsage::Immutable;
    d.bindFlags = GfxBindShaderResource;
    const GfxSubresourceData data{ramp.constData(), 256, 0};
    GfxTexturePtr rampTexture;
    ASSERT_EQ(device->createTexture2D(d, &data, &rampTexture), GfxOk);
    GfxTextureViewPtr rampView;
    ASSERT_EQ(device->createShaderResourceView(rampTexture, &rampView), GfxOk);

    drawSlice(pipeline, ctx, pin, 1, targetW, targetH, {}, {}, rampView, DrawParams::neutral());
    const QByteArray expected = readBack();
    SliceConfig mesh = pin;
    mesh.meshOn = true;
    mesh.meshC = mesh.meshR = 2;
    mesh.meshSmooth = false;
    mesh.meshPts = {0, 0, 1, 0, 0, 1, 1, 1};
    begin();
    drawSlice(pipeline, ctx, mesh, 1, targetW, targetH, {}, {}, rampView, DrawParams::neutral());
    const QByteArray got = readBack();
    EXPECT_GT(pipeline.triangleBufferBytes(), 0);
    int differing = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        differing += std::abs(int(quint8(got[i])) - int(quint8(expected[i]))) > 3;
    // Only edge pixels may be rasterised differently by the two tessellations.
    EXPECT_LT(differing, 40);

    SliceConfig poly = fullSlice();
    poly.polyOn = true;
    poly.polyN = 3;
    poly.polyOut = {0, 0, 1, 0, 0, 1};
    poly.polyIn = {0, 0, 1, 0, 0, 1};
    begin();
    const qint64 before = pipeline.triangleBufferBytes();
    drawSlice(pipeline, ctx, poly, 1, targetW, targetH, {}, {}, white, DrawParams::neutral());
    const QByteArray tri = readBack();
    EXPECT_EQ(pipeline.triangleBufferBytes(), before); // the mesh's buffer is large enough
    EXPECT_EQ(at(tri, 5, 5).r, 255);
    EXPECT_EQ(at(tri, 60, 32).r, 0);

    poly.polyN = 2;
    begin();
    drawSlice(pipeline, ctx, poly, 1, targetW, targetH, {}, {}, white, DrawParams::neutral());
    EXPECT_EQ(at(readBack(), 5, 5).r, 0); // an invalid polygon draws nothing at all

    SliceConfig bad = fullSlice();
    bad.wx[1] = std::nanf("");
    begin();
    drawSlice(pipeline, ctx, bad, 1, targetW, targetH, {}, {}, white, DrawParams::neutral());
    EXPECT_EQ(at(readBack(), 5, 5).r, 0);
}

TEST_F(MapperDraw, GuidesOutlineTheSlice)
{
    SliceConfig s = fullSlice();
    s.ox = 8;
    s.oy = 6;
    s.ow = 48;
    s.oh = 24;
    s.sel = true;
    begin();
    drawSliceGuides(pipeline, ctx, s, 1, targetW, targetH);
    const QByteArray selected = readBack();
    EXPECT_GT(at(selected, 32, 6).r, 200);      // top edge
    EXPECT_NEAR(at(selected, 32, 18).r, 26, 3); // faint fill inside
    EXPECT_EQ(at(selected, 2, 2).r, 0);

    s.sel = false;
    s.colR = 1;
    s.colG = 0;
    s.colB = 0;
    begin();
    drawSliceGuides(pipeline, ctx, s, 1, targetW, targetH);
    const QByteArray plain = readBack();
    EXPECT_GT(at(plain, 8, 18).r, 150); // left edge in the slice's colour
    EXPECT_EQ(at(plain, 8, 18).g, 0);
    EXPECT_EQ(at(plain, 32, 18).r, 0); // no fill

    SliceConfig mesh = s;
    mesh.meshOn = mesh.meshEdit = true;
    mesh.meshC = mesh.meshR = 2;
    mesh.meshPts = {0, 0, 1, 0, 0, 1, 1, 1};
    begin();
    drawMeshOverlay(pipeline, ctx, mesh, 1, targetW, targetH);
    const Rgba corner = at(readBack(), 8, 6); // a point's cross, white
    EXPECT_GT(corner.r, 200);
    EXPECT_GT(corner.b, 200);
}

} // namespace
