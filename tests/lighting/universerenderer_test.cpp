#include "lighting/pixelpatchjson.h"
#include "lighting/universerenderer.h"
#include "patchgenerator.h"
#include "universereference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace
{

PatchChoice seeded(std::mt19937 &rng)
{
    return [&rng](int count) { return int(rng() % unsigned(count)); };
}

// Where two frames first differ, for the failure message.
std::string firstDifference(const DmxUniverseFrame &got, const DmxUniverseFrame &want)
{
    QList<int> keys = got.keys();
    std::sort(keys.begin(), keys.end());
    QList<int> wantKeys = want.keys();
    std::sort(wantKeys.begin(), wantKeys.end());
    if (keys != wantKeys)
        return "different universes";
    for (int u : keys)
        for (int i = 0; i < 512; ++i)
            if (got[u].at(i) != want[u].at(i))
                return "universe " + std::to_string(u) + " byte " + std::to_string(i) + ": " +
                       std::to_string(uchar(got[u].at(i))) + " instead of " +
                       std::to_string(uchar(want[u].at(i)));
    return "same";
}

// A picture of the same size and format with other pixels.
QImage repainted(const QImage &picture, int seed)
{
    QImage other = picture.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < other.height(); ++y) {
        uchar *row = other.scanLine(y);
        for (int x = 0; x < 4 * other.width(); ++x)
            row[x] = uchar(row[x] * 7 + seed + x + 3 * y);
    }
    return other.convertToFormat(picture.format());
}

} // namespace

// Thousands of generated patches, pictures and output indexes: the one-off render and a
// renderer that keeps its plan over three pictures give the reference's bytes exactly, with
// boxes read eight pixels a load where the processor can and four pixels a load.
class UniverseRendererLoads : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { UniverseRenderer::allowEightPixelLoads(GetParam()); }
    void TearDown() override { UniverseRenderer::allowEightPixelLoads(true); }
};

INSTANTIATE_TEST_SUITE_P(EightOrFour, UniverseRendererLoads, ::testing::Bool());

TEST_P(UniverseRendererLoads, GeneratedPatchesMatchThePixelByPixelReference)
{
    std::mt19937 rng(20261217);
    const PatchChoice pick = seeded(rng);
    int compared = 0;
    int withUniverses = 0;
    for (int k = 0; k < 4000; ++k) {
        const PixelPatch patch = generatedPatch(pick);
        const QImage picture = generatedPicture(pick);
        const int out = pick(4) - 1;
        const DmxUniverseFrame want = referenceUniverses(patch, picture, out);
        const DmxUniverseFrame once = renderUniverses(patch, picture, out);
        ASSERT_EQ(once, want) << "patch " << k << ": " << firstDifference(once, want) << "\n"
                              << qPrintable(patchJsonText(patch));
        UniverseRenderer kept;
        for (int frame = 0; frame < 3; ++frame) {
            const QImage next = frame == 0 ? picture : repainted(picture, frame);
            const DmxUniverseFrame got = kept.render(patch, next, out);
            const DmxUniverseFrame again = referenceUniverses(patch, next, out);
            ASSERT_EQ(got, again) << "patch " << k << " frame " << frame << ": "
                                  << firstDifference(got, again);
        }
        EXPECT_EQ(kept.plansMade(), 1) << "patch " << k;
        ++compared;
        withUniverses += want.isEmpty() ? 0 : 1;
    }
    // The generator must mostly make patches that render something.
    EXPECT_GT(withUniverses, compared / 2);
}

// A kept plan is used only while the patch's rendering, the output index and the picture's
// shape stay; any change makes a new one, and the bytes always follow the reference.
TEST(UniverseRendererTest, PlanIsKeptOnlyWhileNothingItDependsOnChanges)
{
    PixelProfile strip;
    strip.id = QStringLiteral("strip");
    strip.cellsX = 8;
    strip.gamma = 2.2;
    PixelPatch base;
    base.maxUniverses = 4;
    base.profiles = {strip};
    for (int u = 0; u < 3; ++u) {
        PixelFixture f;
        f.fixtureId = u + 1;
        f.profileId = strip.id;
        f.universe = u;
        f.y = u;
        f.out = u == 2 ? 1 : 0;
        base.fixtures.append(f);
    }
    std::mt19937 rng(7);
    const PatchChoice pick = seeded(rng);
    QImage picture(32, 6, QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 4 * picture.width(); ++x)
            picture.scanLine(y)[x] = uchar(pick(256));

    struct Row {
        const char *name;
        std::function<void(PixelPatch &, QImage &, int &)> change;
        bool newPlan;
    } rows[] = {
        {"the same patch again", [](PixelPatch &, QImage &, int &) {}, false},
        {"new pixels of the same size",
         [](PixelPatch &, QImage &img, int &) { img = repainted(img, 5); }, false},
        {"an equal patch read back from its JSON",
         [](PixelPatch &p, QImage &, int &) {
             PixelPatch back;
             ASSERT_TRUE(readPatchJson(patchJsonText(p), &back));
             p = back;
         },
         false},
        {"a node added (not rendered)",
         [](PixelPatch &p, QImage &, int &) { p.nodes.append(PixelNode{}); }, false},
        {"a fixture moved", [](PixelPatch &p, QImage &, int &) { p.fixtures[1].x = 3; }, true},
        {"a fixture disabled",
         [](PixelPatch &p, QImage &, int &) { p.fixtures[0].disabled = true; }, true},
        {"the curve changed", [](PixelPatch &p, QImage &, int &) { p.profiles[0].gamma = 1.0; },
         true},
        {"the filter changed",
         [](PixelPatch &p, QImage &, int &) { p.profiles[0].filter = int(PixelFilter::None); },
         true},
        {"the ceiling lowered", [](PixelPatch &p, QImage &, int &) { p.maxUniverses = 2; }, true},
        {"another output", [](PixelPatch &, QImage &, int &out) { out = 1; }, true},
        {"a bigger picture", [](PixelPatch &, QImage &img, int &) { img = img.scaled(40, 9); },
         true},
        {"the same size with longer rows",
         [](PixelPatch &, QImage &img, int &) {
             // A view onto wider rows: the same pixels at another stride.
             static QImage wider;
             wider = QImage(img.width() + 3, img.height(), img.format());
             for (int y = 0; y < img.height(); ++y)
                 std::memcpy(wider.scanLine(y), img.constScanLine(y), size_t(img.bytesPerLine()));
             img = QImage(wider.constBits(), img.width(), img.height(), wider.bytesPerLine(),
                          img.format());
         },
         true},
        {"another pixel layout",
         [](PixelPatch &, QImage &img, int &) { img = img.convertToFormat(QImage::Format_RGB32); },
         true},
    };
    for (const Row &row : rows) {
        UniverseRenderer renderer;
        PixelPatch patch = base;
        QImage img = picture;
        int out = 0;
        ASSERT_EQ(renderer.render(patch, img, out), referenceUniverses(patch, img, out))
            << row.name;
        row.change(patch, img, out);
        const DmxUniverseFrame got = renderer.render(patch, img, out);
        EXPECT_EQ(got, referenceUniverses(patch, img, out))
            << row.name << ": " << firstDifference(got, referenceUniverses(patch, img, out));
        EXPECT_EQ(renderer.plansMade(), row.newPlan ? 2 : 1) << row.name;
    }
}
