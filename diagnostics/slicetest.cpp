#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "outputs/sliceconfig.h"
#include "outputs/slicegeometry.h"
#include "outputs/testpatterns.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace
{

constexpr double compWidth = 1920;
constexpr double compHeight = 1080;

using Corners = QList<QPointF>;

// The corners of a slice given only by the keys a test varies; the rest is the whole
// 1920 x 1080 composition shown on a 1920 x 1080 target.
Corners sliceUvCorners(const QVariantMap &keys)
{
    QVariantMap map{{"sx", 0.0}, {"sy", 0.0}, {"sw", compWidth}, {"sh", compHeight},
                    {"ox", 0.0}, {"oy", 0.0}, {"ow", compWidth}, {"oh", compHeight}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
        map.insert(it.key(), it.value());
    const SliceConfig slice = parseSliceConfig(map);
    setCurrentSourceSize(float(compWidth), float(compHeight));
    const UvRect uv{float(slice.sx / compWidth), float(slice.sy / compHeight),
                    float((slice.sx + slice.sw) / compWidth), float((slice.sy + slice.sh) / compHeight)};
    const CornerUvs corners = sourceCornerUvs(slice, uv);
    Corners out;
    for (const auto &c : corners)
        out.append(QPointF(c[0], c[1]));
    return out;
}

bool sameCorners(const Corners &a, const Corners &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i].x() - b[i].x()) > 1e-4 || std::fabs(a[i].y() - b[i].y()) > 1e-4)
            return false;
    }
    return true;
}

// Exact equality of the corners taken as a set of points.
bool sameCornerSet(Corners a, Corners b)
{
    const auto less = [](const QPointF &p, const QPointF &q) {
        return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

} // namespace

// Slice corner mapping under rotations and mirrors, the test card and checker, and the sweep
// phase; only failed claims are printed.
int zmRunSliceTest()
{
    int failures = 0;
    const ClaimPrinter claim("[slicetest]   ok: %s", "[slicetest] FAIL: %s", failures);
    const auto check = [&](bool ok, const QString &sentence) { claim.failOnly(ok, sentence); };

    const Corners plain = sliceUvCorners({});
    check(plain.size() == 4 && plain[0] == QPointF(0, 0) && plain[3] == QPointF(1, 1),
          "with no rotation the UV corners must equal the region");

    for (int r : {90, 180, 270}) {
        for (const char *key : {"inRot", "outRot"}) {
            const Corners turned = sliceUvCorners({{key, r}});
            check(sameCornerSet(turned, plain) && !sameCorners(turned, plain),
                  QStringLiteral("%1 %2° must PERMUTE the corners without changing the set").arg(key).arg(r));
        }
    }
    check(sameCorners(sliceUvCorners({{"inRot", 90}}), sliceUvCorners({{"outRot", 90}})),
          "inRot 90 and outRot 90 must give the same permutation");
    check(sameCorners(sliceUvCorners({{"inRot", 90}, {"outRot", 90}}), sliceUvCorners({{"inRot", 180}})),
          "inRot 90 + outRot 90 must add up to 180");
    check(sameCorners(sliceUvCorners({{"outRot", 360}}), plain), "outRot 360 must be the identity");
    check(!sameCornerSet(sliceUvCorners({{"inRot", 30}}), plain),
          "inRot 30 deg (free) must rotate the GEOMETRY, not permute the corners");
    check(!sameCorners(sliceUvCorners({{"mh", true}, {"outRot", 90}}), sliceUvCorners({{"outRot", 90}})),
          "mirror H must stay visible at outRot 90 deg");

    const QImage card = drawTestCard(1600, 400, "SLICETEST");
    check(!card.isNull() && card.width() == 1600 && card.height() == 400,
          "the test card is made at the size asked for");

    QDir().mkpath("LOG");
    struct CardRow {
        const char *name;
        int width;
        int height;
    };
    for (const CardRow &row : {CardRow{"1080p", 1920, 1080}, CardRow{"wall", 7728, 2016},
                               CardRow{"4to1", 1600, 400}}) {
        const QImage image = drawTestCard(row.width, row.height, "SCREEN 1");
        const QString path = QStringLiteral("LOG") + "/testcard-" + row.name + ".png";
        check(!image.isNull() && image.save(path, "PNG"),
              QStringLiteral("the test card is written to disk for the eye: ") + row.name);
    }

    const QImage checker = drawTestPattern(1000, 400, 1, 100, 100, "#000000", "#ffffff", "CHK");
    check(!checker.isNull() && checker.width() == 1000, "the checker pattern is produced");
    if (!checker.isNull()) {
        int edges = 0;
        int first = -1;
        int last = -1;
        for (int x = 1; x < std::min(1000, checker.width()); ++x) {
            if (checker.pixel(x, 10) != checker.pixel(x - 1, 10)) {
                ++edges;
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        const int step = edges > 1 ? (last - first) / (edges - 1) : 0;
        qInfo("[slicetest] checker %dx%d cell=%d: %d edges, step=%d px", 1000, 400, 100, edges, step);
        check(edges >= 8, "the checker actually alternates (otherwise the measurement is empty)");
        check(step == 100, "a 100 px cell is exactly 100 px - the checker is a ruler, not a decoration");
        check(QColor(checker.pixel(2, 10)).name() == "#000000",
              "the first cell carries colour A - the two colours are the operator's, not ours");
    }

    check(std::fabs(sweepPhase(7.25, 3) - sweepPhase(7.25, 3)) < 1e-12,
          "the phase is a pure function of time - no hidden clock inside");
    check(std::fabs(sweepPhase(0, 3)) < 1e-12, "at time 0 the band starts at the beginning");
    check(std::fabs(sweepPhase(3, 3)) < 1e-9, "after one full period the band is back at the start");
    check(std::fabs(sweepPhase(1.5, 3) - 0.5) < 1e-9, "half a period puts the band in the middle");
    const double negative = sweepPhase(-0.75, 3);
    check(negative >= 0 && negative < 1, "negative time still gives a phase inside 0..1");
    check(std::fabs(sweepPhase(5, 0)) < 1e-12, "period 0 = the band stands still, not a division by zero");
    qInfo("[slicetest] sweep phase: t=%.2f p=%.1f -> %.3f \u00b7 t=-0.75 -> %.3f", 7.25, 3.0,
          sweepPhase(7.25, 3), negative);

    qInfo("[slicetest] SLICETEST: %s (%d failures)", verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunSliceTest);
