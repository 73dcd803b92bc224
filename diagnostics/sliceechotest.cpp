#include "bake/bakejob.h"
#include "diagnostics/fxopgpuprobe.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/sliceechofixtures.h"
#include "engine/compositorengine.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

// The slice echo effect draws its tunnel inside the ticked slices (a screen group as one
// figure), the strobe flashes the screens its pattern picks, and both effects' cost is measured.

namespace
{

using S = SliceEchoFixtures;

int rounded(double v)
{
    return int(std::floor(v + 0.5));
}

QVariantMap slice(const char *sid, const char *name, double x, double y, double w, double h)
{
    return {{"sid", sid}, {"name", name}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

const QString replace = QStringLiteral("Replace with the generator");

} // namespace

int zmRunSliceEchoTest()
{
    int failures = 0;
    const ClaimPrinter claim("[sliceecho]   ok: %s", "[sliceecho] FAIL: %s", failures);
    CompositorEngine engine;
    engine.setSliceRects({slice("A", "Left", 0.1, 0.2, 0.3, 0.5),
                          slice("B", "Right", 0.55, 0.2, 0.35, 0.5),
                          slice("C", "Below", 0.1, 0.7, 0.15, 0.2)});
    engine.setScreenGroups(
        {QVariantMap{{"gid", "G1"}, {"name", "Left+Below"}, {"members", QVariantList{"A", "C"}}}});

    // The card compiles to an op carrying exactly the ticked slices.
    const QVariantMap b = S::firstFxOpOnAir(engine, S::sliceEchoJson("B", false, replace));
    const QVariantMap all = S::firstFxOpOnAir(engine, S::sliceEchoJson("", false, replace));
    const QVariantMap nope = S::firstFxOpOnAir(engine, S::sliceEchoJson("B,NOPE", false, replace));
    const int bt = b.value(QStringLiteral("t")).toInt();
    qInfo("[sliceecho]   op t=%d slices %.0f rect %.3f,%.3f,%.3f,%.3f | all: %.0f | B+unknown: "
          "%.0f | lines %.0f",
          bt, S::opColumn(b, 24), S::opColumn(b, 28), S::opColumn(b, 29), S::opColumn(b, 30),
          S::opColumn(b, 31), S::opColumn(all, 24), S::opColumn(nope, 24), S::opColumn(b, 3));
    const double rect[4] = {0.55, 0.2, 0.9, 0.7};
    bool exact = bt == 68 && rounded(S::opColumn(b, 24)) == 1 && rounded(S::opColumn(b, 3)) == 4;
    for (int i = 0; i < 4; ++i)
        exact = exact && std::fabs(S::opColumn(b, 28 + i) - rect[i]) <= 1e-6;
    claim(exact, QStringLiteral("the card becomes op 68 carrying exactly the ticked slice's "
                                "rectangle (Right = 0.55,0.20 - 0.90,0.70)"));
    claim(rounded(S::opColumn(all, 24)) == 3,
          QStringLiteral("no slice ticked = every slice of OUTPUTS (%1)")
              .arg(S::opColumn(all, 24), 0, 'g'));
    claim(rounded(S::opColumn(nope, 24)) == 1,
          QStringLiteral("an unknown slice id is ignored (%1)").arg(S::opColumn(nope, 24), 0, 'g'));

    // One slice rendered.
    const std::unique_ptr<BakeJob> one = S::captureBake(
        {b, S::firstFxOpOnAir(engine, S::sliceEchoJson("B", true, replace)),
         S::firstFxOpOnAir(engine,
                           S::sliceEchoJson("B", false, QStringLiteral("Keep the layer")))});
    if (!S::bakeGood(*one, 3)) {
        qInfo("[selftest] SLICEECHOTEST: bake failed (%s) -> RED",
              qUtf8Printable(one->errorText()));
        return 1;
    }
    const QColor edge = S::keptPixelRgba(*one, 0, 353, 162);
    const QColor between = S::keptPixelRgba(*one, 0, 359, 162);
    const QColor middle = S::keptPixelRgba(*one, 0, 464, 162);
    const QColor outside = S::keptPixelRgba(*one, 0, 20, 20);
    const QColor unticked = S::keptPixelRgba(*one, 0, 150, 162);
    const QColor fillEdge = S::keptPixelRgba(*one, 1, 353, 162);
    const QColor keepOutside = S::keptPixelRgba(*one, 2, 20, 20);
    const QColor keepMiddle = S::keptPixelRgba(*one, 2, 464, 162);
    qInfo("[sliceecho]   edge %s · between frames %s · middle %s · outside %s · unticked slice %s "
          "| video fill edge %s | keep: outside %s, middle %s",
          qUtf8Printable(S::rgbaText(edge)), qUtf8Printable(S::rgbaText(between)),
          qUtf8Printable(S::rgbaText(middle)), qUtf8Printable(S::rgbaText(outside)),
          qUtf8Printable(S::rgbaText(unticked)), qUtf8Printable(S::rgbaText(fillEdge)),
          qUtf8Printable(S::rgbaText(keepOutside)), qUtf8Printable(S::rgbaText(keepMiddle)));
    claim(edge.red() > 200 && edge.green() > 200 && edge.blue() > 200,
          QStringLiteral("the first frame lies on the slice's own edge (white line)"));
    claim(between.red() < 40 && between.green() < 40 && middle.red() < 40 && middle.green() < 40,
          QStringLiteral("between the frames and in the middle - the black backdrop"));
    claim(outside.red() < 40 && unticked.red() < 40,
          QStringLiteral("NEGATIVE: outside the slice and in an unticked slice nothing is drawn "
                         "(Replace)"));
    claim(fillEdge.red() > 200 && fillEdge.green() < 60 && fillEdge.blue() < 60,
          QStringLiteral("Video Fill paints the lines with the layer's own picture (red)"));
    claim(keepOutside.red() > 200 && keepOutside.green() < 60 && keepMiddle.red() < 40,
          QStringLiteral("Keep the layer: the layer stays outside the tunnel, the backdrop covers "
                         "it inside"));

    // A screen group is one figure.
    const QVariantMap group = S::firstFxOpOnAir(engine, S::sliceEchoJson("g:G1", false, replace));
    const QVariantMap separate = S::firstFxOpOnAir(engine, S::sliceEchoJson("A,C", false, replace));
    const std::unique_ptr<BakeJob> groups = S::captureBake({group, separate});
    if (!S::bakeGood(*groups, 2)) {
        qInfo("[sliceecho] FAIL: group bake failed (%s)", qUtf8Printable(groups->errorText()));
        ++failures;
    } else {
        const QColor seam = S::keptPixelRgba(*groups, 0, 110, 251);
        const QColor left = S::keptPixelRgba(*groups, 0, 65, 162);
        const QColor bottom = S::keptPixelRgba(*groups, 0, 110, 323);
        const QColor right = S::keptPixelRgba(*groups, 0, 159, 290);
        const QColor notch = S::keptPixelRgba(*groups, 0, 210, 290);
        const QColor separateSeam = S::keptPixelRgba(*groups, 1, 110, 251);
        qInfo("[sliceecho]   group A+C: seam %s · left edge %s · bottom of C %s · right of C %s · "
              "notch %s | separate A,C: seam %s | slots %.0f mask %.0f seg %.0f",
              qUtf8Printable(S::rgbaText(seam)), qUtf8Printable(S::rgbaText(left)),
              qUtf8Printable(S::rgbaText(bottom)), qUtf8Printable(S::rgbaText(right)),
              qUtf8Printable(S::rgbaText(notch)), qUtf8Printable(S::rgbaText(separateSeam)),
              S::opColumn(group, 24), S::opColumn(group, 26), S::opColumn(group, 27));
        claim(S::isNearWhite(separateSeam),
              QStringLiteral("control: A and C ticked separately - each has its own tunnel, so the "
                             "seam A|C carries a line"));
        claim(S::isNearBlack(seam),
              QStringLiteral("a GROUP is one figure: no line on the seam between its slices"));
        claim(S::isNearWhite(left) && S::isNearWhite(bottom) && S::isNearWhite(right),
              QStringLiteral("the group's tunnel runs along the outer edge of the whole figure "
                             "(left of A, bottom and right of C)"));
        claim(S::isNearBlack(notch),
              QStringLiteral("NEGATIVE: the notch of the L (outside both slices) stays empty"));
    }

    // The strobe's choice of screens.
    auto steps = [&](const QString &screens, const QString &pattern, int count) {
        QStringList texts;
        for (int k = 0; k < count; ++k)
            texts.append(S::strobeSlotLetters(
                S::firstFxOpOnAir(engine, S::strobeScreensJson(screens, pattern), k + 0.25)));
        return texts;
    };
    const QVariantMap none =
        S::firstFxOpOnAir(engine, S::strobeScreensJson("", QStringLiteral("Chase")), 0.25);
    const QString chase = steps(QStringLiteral("B,g:G1"), QStringLiteral("Chase"), 3).join('/');
    const QString alternate =
        steps(QStringLiteral("A,B,C"), QStringLiteral("Alternate"), 2).join('/');
    const QString together =
        steps(QStringLiteral("B,g:G1"), QStringLiteral("All together"), 1).join('/');
    const QStringList random = steps(QStringLiteral("A,B,C"), QStringLiteral("Random"), 6);
    qInfo("[sliceecho]   strobe screens: none -> screens-only %.0f | chase G1,B: %s | alternate "
          "A,B,C: %s | all: %s | random A,B,C: %s",
          S::opColumn(none, 25), qUtf8Printable(chase), qUtf8Printable(alternate),
          qUtf8Printable(together), qUtf8Printable(random.join('/')));
    claim(none.value(QStringLiteral("t")).toInt() == 49 && S::opColumn(none, 25) < 0.5,
          QStringLiteral("no screen ticked = the whole layer flashes, as before (old shows "
                         "unchanged)"));
    claim(chase == QLatin1String("AC/B/AC"),
          QStringLiteral("Chase: one screen per step in list order - the GROUP (A+C together) "
                         "first, then B, then the group again"));
    claim(alternate == QLatin1String("AC/B"),
          QStringLiteral("Alternate: every other screen - A and C, then B"));
    claim(together == QLatin1String("ABC"),
          QStringLiteral("All together: every ticked screen at once"));
    claim(S::lettersAreABC(random.mid(0, 3).join(QString())) &&
              S::lettersAreABC(random.mid(3, 3).join(QString())) &&
              random.value(2) != random.value(3) &&
              S::randomStrobeSequence(engine) == random.join('/'),
          QStringLiteral("Random: every screen once per round, no screen twice in a row, and the "
                         "same seed gives the same order (bake)"));

    const QVariantMap strobeB =
        S::firstFxOpOnAir(engine, S::strobeScreensJson("B", QStringLiteral("All together")), 0.25);
    const QVariantMap strobeAll =
        S::firstFxOpOnAir(engine, S::strobeScreensJson("", QStringLiteral("All together")), 0.25);
    const std::unique_ptr<BakeJob> strobe = S::captureBake({strobeB, strobeAll});
    if (!S::bakeGood(*strobe, 2)) {
        qInfo("[sliceecho] FAIL: strobe bake failed (%s)", qUtf8Printable(strobe->errorText()));
        ++failures;
    } else {
        const QColor inB = S::keptPixelRgba(*strobe, 0, 464, 162);
        const QColor inA = S::keptPixelRgba(*strobe, 0, 150, 162);
        const QColor out = S::keptPixelRgba(*strobe, 0, 20, 20);
        const QColor noneInA = S::keptPixelRgba(*strobe, 1, 150, 162);
        qInfo("[sliceecho]   strobe pixels: in B %s · in A %s · outside %s | none ticked, in A %s",
              qUtf8Printable(S::rgbaText(inB)), qUtf8Printable(S::rgbaText(inA)),
              qUtf8Printable(S::rgbaText(out)), qUtf8Printable(S::rgbaText(noneInA)));
        claim(inB.red() > 200 && inB.green() > 200 && inB.blue() > 200,
              QStringLiteral("the ticked screen B flashes white"));
        claim(inA.red() > 200 && inA.green() < 60 && out.red() > 200 && out.green() < 60,
              QStringLiteral("NEGATIVE: an unticked screen and the space between screens keep the "
                             "layer (red)"));
        claim(noneInA.red() > 200 && noneInA.green() > 200,
              QStringLiteral("control: with no screen ticked the same flash covers the whole "
                             "layer"));
    }

    // What both effects cost.
    const double plain = S::bakeLoadMsPerFrame({});
    const double echoSeparate = S::bakeLoadMsPerFrame(separate);
    const double echoGroup = S::bakeLoadMsPerFrame(group);
    const double strobeScreens = S::bakeLoadMsPerFrame(S::firstFxOpOnAir(
        engine, S::strobeScreensJson(QStringLiteral("B,g:G1"), QStringLiteral("All together")),
        0.25));
    const double strobeWhole = S::bakeLoadMsPerFrame(strobeAll);
    qInfo("[sliceecho]   load 1920x1080, ms/frame incl. readback: plain layer %.2f · slice echo "
          "A,C separate %.2f · slice echo group A+C %.2f · strobe whole layer %.2f · strobe on "
          "screens B + group %.2f",
          plain, echoSeparate, echoGroup, strobeWhole, strobeScreens);

    engine.setSliceRects({[] {
                              QVariantMap m = S::wallSliceRect(0, 640, 3864, 2016);
                              m["sid"] = "L";
                              return m;
                          }(),
                          [] {
                              QVariantMap m = S::wallSliceRect(3864, 640, 3864, 2016);
                              m["sid"] = "R";
                              return m;
                          }(),
                          [] {
                              QVariantMap m = S::wallSliceRect(2016, 2656, 3696, 672);
                              m["sid"] = "D";
                              return m;
                          }()});
    engine.setScreenGroups(
        {QVariantMap{{"gid", "T"}, {"name", "CENTR"}, {"members", QVariantList{"L", "R", "D"}}}});
    const QVariantMap wallGroup = S::firstFxOpOnAir(engine, S::sliceEchoLayoutJson("g:T"));
    const QVariantMap wallSeparate = S::firstFxOpOnAir(engine, S::sliceEchoLayoutJson("L,R,D"));
    claim(rounded(S::opColumn(wallGroup, 24)) == 8 && rounded(S::opColumn(wallGroup, 27)) == 255 &&
              rounded(S::opColumn(wallSeparate, 24)) == 3,
          QStringLiteral("the test measures what it claims: the group packs as ONE outline of 8 "
                         "segments, the separate screens as 3 rectangles"));

    // The group against the same screens, alternated so that a change of machine load falls on
    // both; each figure is the median of three. ZOMO_SLICEECHO_GPU_SIZE (WxH) times smaller
    // pictures: a software GPU needs many minutes for 180 passes at 3840 x 2160.
    int gpuW = 3840, gpuH = 2160;
    if (const QStringList size = qEnvironmentVariable("ZOMO_SLICEECHO_GPU_SIZE").split('x');
        size.size() == 2 && size[0].toInt() >= 16 && size[1].toInt() >= 16 &&
        size[0].toInt() <= 16384 && size[1].toInt() <= 16384) {
        gpuW = size[0].toInt();
        gpuH = size[1].toInt();
    }
    double groupMs[3] = {-1, -1, -1}, separateMs[3] = {-1, -1, -1};
    {
        FxOpGpuProbe gpu;
        for (int i = 0; i < 3; ++i) {
            groupMs[i] = gpu.msPerPass(wallGroup, gpuW, gpuH, 30);
            separateMs[i] = gpu.msPerPass(wallSeparate, gpuW, gpuH, 30);
        }
    }
    std::sort(std::begin(groupMs), std::end(groupMs));
    std::sort(std::begin(separateMs), std::end(separateMs));
    const double ratio = separateMs[1] > 0 ? groupMs[1] / separateMs[1] : -1;
    qInfo("[sliceecho]   GPU %dx%d, Brennak layout (Lines 7, Glow .25, Travel .853): group T "
          "%.3f ms (%.3f..%.3f) · same 3 screens separately %.3f ms (%.3f..%.3f) · ratio %.2f",
          gpuW, gpuH, groupMs[1], groupMs[0], groupMs[2], separateMs[1], separateMs[0],
          separateMs[2], ratio);
    claim(groupMs[0] > 0 && separateMs[0] > 0,
          QStringLiteral("GPU timing works (timestamp queries answered)"));
    claim(ratio > 0 && ratio <= 2.6,
          QStringLiteral("a group of screens costs at most 2.6x the same screens separately on "
                         "the GPU (%1x; 1.0.41: 3.2x)")
              .arg(ratio, 0, 'f', 2));

    return reportVerdict("[selftest] SLICEECHOTEST: %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunSliceEchoTest);
