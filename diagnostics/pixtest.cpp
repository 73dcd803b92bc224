#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "lighting/pixelgridgenerator.h"
#include "lighting/pixelmap.h"
#include "lighting/pixelpatchchecks.h"
#include "lighting/pixelpatchjson.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

// Universe rendering of an output's picture: patch universe -> 512 bytes.
using PixRender = std::function<QMap<int, QByteArray>(const PixelPatch &, const QImage &, int)>;

// The universe renderer lives with the pixel output; until it is linked here its claims are
// skipped, and the run says so once.
PixRender pixRenderer()
{
    return {};
}

PixelProfile makeProfile(const char *id, const char *name, int cellsX, int cellsY, PixelColorOrder color,
                         int bits, bool freeform)
{
    PixelProfile p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromLatin1(name);
    p.cellsX = cellsX;
    p.cellsY = cellsY;
    p.color = int(color);
    p.bits = bits;
    p.freeform = freeform;
    return p;
}

PixelPatch basePatch()
{
    PixelPatch p;
    p.profiles = {makeProfile("dot", "Single RGB pixel", 1, 1, PixelColorOrder::RGB, 8, false),
                  makeProfile("bar4", "4-cell RGB bar", 4, 1, PixelColorOrder::RGB, 8, false),
                  makeProfile("big", "170-cell RGB bar", 170, 1, PixelColorOrder::RGB, 8, false),
                  makeProfile("grid2", "2x2 tile", 2, 2, PixelColorOrder::RGB, 8, false),
                  makeProfile("w16", "RGBW 16-bit pixel", 1, 1, PixelColorOrder::RGBW, 16, false),
                  makeProfile("tape", "LED tape", 1, 1, PixelColorOrder::RGB, 8, true)};
    return p;
}

PixelFixture makeFixture(int id, const char *profile, int universe = 0, int start = 1, double x = 0, double y = 0)
{
    PixelFixture f;
    f.fixtureId = id;
    f.profileId = QString::fromLatin1(profile);
    f.universe = universe;
    f.startChannel = start;
    f.x = x;
    f.y = y;
    return f;
}

PixelGridSpec specA()
{
    PixelGridSpec s;
    s.profileId = QStringLiteral("bar4");
    s.countX = 4;
    s.countY = 3;
    s.snake = true;
    s.applyFixtureRotation = true;
    return s;
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

PixelPatch readObject(const QByteArray &text, QString *problem)
{
    return patchFromJson(QJsonDocument::fromJson(text).object(), problem);
}

QVariantMap firstRow(const QVariantList &rows)
{
    return rows.isEmpty() ? QVariantMap() : rows.first().toMap();
}

QVariantMap rowWithId(const QVariantList &rows, const QString &id)
{
    for (const QVariant &r : rows)
        if (r.toMap().value(QStringLiteral("id")).toString() == id)
            return r.toMap();
    return {};
}

QVariantMap obj(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto &kv : items)
        m.insert(kv.first, kv.second);
    return m;
}

// Per coordinate: near zero absolutely, elsewhere relative to the smaller magnitude.
bool fuzzyNear(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool fuzzyEqual(const QPointF &a, const QPointF &b)
{
    return fuzzyNear(a.x(), b.x()) && fuzzyNear(a.y(), b.y());
}

int byteOf(const QMap<int, QByteArray> &universes, int universe, int index)
{
    const QByteArray block = universes.value(universe);
    return index < block.size() ? int(uchar(block.at(index))) : -1;
}

class PixRun
{
public:
    PixRun() : m_claim(QByteArray(), QByteArrayLiteral("[selftest] PIX  FAIL: %s"), m_failures) {}

    int run()
    {
        m_render = pixRenderer();
        if (!m_render)
            qInfo("[selftest] PIX: universe rendering is not in this build - its claims are skipped");
        profilesAndAddressing();
        cellsAndGenerator();
        roundTripNodesAndOutputs();
        service();
        profileEditsAndCeiling();
        filters();
        flags();
        undoHistory();
        qInfo("[selftest] PIX: fixture model (profile<->fixture, addressing, generator, round-trip) -> %s (%d failed)",
              verdictWord(m_failures), m_failures);
        return verdictExitCode(m_failures);
    }

private:
    bool claim(bool ok, const char *text) { return m_claim.failOnly(ok, QString::fromUtf8(text)); }

    QMap<int, QByteArray> render(const PixelPatch &p, const QImage &image, int out) const
    {
        return m_render ? m_render(p, image, out) : QMap<int, QByteArray>();
    }

    void profilesAndAddressing()
    {
        const PixelPatch base = basePatch();
        claim(base.profiles[0].channelsPerCell() == 3, "RGB 8-bit cell must take 3 channels");
        claim(base.profiles[4].channelsPerCell() == 8, "RGBW 16-bit cell must take 8 channels");
        claim(PixelProfile().defaultCells() == 1, "a 1x1 profile has one cell");

        PixelPatch copy = base;
        PixelFixture f1 = makeFixture(1, "tape");
        f1.cells = 60;
        copy.fixtures = {f1};
        claim(copy.cellCount(f1) == 60, "freeform: element count must come from the FIXTURE");
        claim(copy.footprint(f1) == 180, "freeform: 60 RGB cells take 180 channels");
        PixelFixture f2 = f1;
        f2.fixtureId = 2;
        f2.universe = 1;
        claim(copy.cellCount(f2) == 60 && copy.footprint(f2) == 180, "freeform: a second run uses the same profile");
        f2.cells = 12;
        copy.fixtures = {f1, f2};
        claim(copy.footprint(f2) == 36, "freeform: two runs of different length, one profile");

        PixelPatch second = base;
        QString why;
        PixelFixture f7 = makeFixture(7, "bar4");
        f7.cells = 5;
        second.fixtures = {f7};
        claim(!checkFixture(second, f7, &why) && !why.isEmpty(), "element count on a NON-freeform fixture must be refused");
        claim(!checkFixture(second, makeFixture(8, "tape"), &why), "a freeform fixture without an element count must be refused");
        claim(!checkFixture(second, makeFixture(9, "big", 0, 100), &why) && why.contains(QLatin1String("universe")),
              "a fixture must not cross the end of its universe");

        second.fixtures = {makeFixture(1, "bar4"), makeFixture(2, "bar4", 0, 6)};
        claim(!checkPatchAddresses(second, &why) && why.contains(QLatin1String("share channel")),
              "overlapping addresses must be caught by name");
        second.fixtures[1].startChannel = 13;
        claim(checkPatchAddresses(second, &why), "13 is the first free channel after a 12-channel fixture");

        QJsonObject dot = profileToJson(base.profiles[0]);
        dot.insert(QLatin1String("color"), QStringLiteral("XYZ"));
        why.clear();
        PixelProfile read = profileFromJson(dot, &why);
        claim(read.id.isEmpty() && !why.isEmpty(), "an unknown colour order must be refused, not silently defaulted to RGB");
        QJsonObject tape = profileToJson(base.profiles[5]);
        tape.insert(QLatin1String("cellsX"), 8);
        read = profileFromJson(tape, &why);
        claim(read.id.isEmpty(), "a freeform profile with a cell grid must be refused");

        claim(0 * kUniverseSize + 1 - 1 == 0, "universe 0 channel 1 is absolute 0 (0-based universe, 1-based channel)");
        claim(1 * kUniverseSize + 1 - 1 == 512, "universe 1 channel 1 is absolute 512");

        PixelPatch free = base;
        free.fixtures = {makeFixture(1, "bar4")};
        int u = -1;
        int c = -1;
        claim(findFreeAddress(free, 12, &u, &c) && u == 0 && c == 13, "next free address after a 12-channel fixture is u0 c13");
        claim(findFreeAddress(free, 510, &u, &c) && u == 1 && c == 1, "a 510-channel fixture moves to the next universe whole");
        claim(!findFreeAddress(free, 513, &u, &c), "nothing bigger than a universe can be addressed");

        PixelPatch cells = base;
        const PixelFixture w = makeFixture(1, "w16", 1, 5);
        cells.fixtures = {w};
        const QList<int> ch = cells.cellChannels(w, 0);
        claim(ch.size() == 8 && ch.first() == 516 && ch.last() == 523, "cell 0 takes absolute 516..523");
        claim(cells.cellChannels(w, 1).isEmpty(), "a 1x1 profile has no cell 1");
    }

    void cellsAndGenerator()
    {
        PixelPatch copy = basePatch();
        struct CellStep
        {
            int rotation;
            bool flipX;
            QPointF at;
            QList<QPair<int, QPointF>> cells;
            const char *text;
        };
        const CellStep steps[] = {
            {0, false, {0, 0}, {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {3, {1, 1}}}, "plain 2x2: addressing order runs along rows"},
            {90, false, {0, 0}, {{0, {1, 0}}, {1, {1, 1}}, {2, {0, 0}}, {3, {0, 1}}}, "rotated 90: the grid turns, the addressing does not"},
            {180, false, {0, 0}, {{0, {1, 1}}, {3, {0, 0}}}, "rotated 180: opposite corners swap"},
            {0, true, {0, 0}, {{0, {1, 0}}, {1, {0, 0}}}, "flipX mirrors inside the fixture"},
            {0, false, {10, 4}, {{3, {11, 5}}}, "the fixture position offsets every cell"},
        };
        for (const CellStep &s : steps) {
            PixelFixture f = makeFixture(1, "grid2", 0, 1, s.at.x(), s.at.y());
            f.rotation = s.rotation;
            f.flipX = s.flipX;
            bool ok = true;
            for (const auto &cell : s.cells)
                ok = ok && fuzzyEqual(copy.cellPosition(f, cell.first), cell.second);
            claim(ok, s.text);
        }
        PixelProfile snaked = copy.profiles[3];
        snaked.id = QStringLiteral("grid2s");
        snaked.snakeCells = true;
        copy.profiles.append(snaked);
        const PixelFixture s2 = makeFixture(2, "grid2s");
        claim(copy.cellPosition(s2, 2) == QPointF(1, 1) && copy.cellPosition(s2, 3) == QPointF(0, 1),
              "snakeCells: the second row is addressed right-to-left");

        const PixelPatch base = basePatch();
        QString why;
        const QList<PixelFixture> a = generateGrid(base, specA(), &why);
        if (claim(a.size() == 12, "generator: 4x3 must produce 12 fixtures")) {
            const double xs[] = {0, 4, 8, 12, 12, 8, 4, 0, 0, 4, 8, 12};
            bool placed = true;
            bool addressed = true;
            bool numbered = true;
            for (int k = 0; k < 12; ++k) {
                const int row = k / 4;
                placed = placed && a[k].x == xs[k] && a[k].y == row && a[k].rotation == (row == 1 ? 180 : 0);
                addressed = addressed && a[k].universe == 0 && a[k].startChannel == 1 + 12 * k;
                numbered = numbered && a[k].fixtureId == k + 1;
            }
            claim(placed, "generator: snake rows run backwards and carry the 180 turn");
            claim(addressed, "generator: addresses run 1, 13, 25 ... without gaps");
            claim(numbered, "generator: fixture ids run from Start Fixture ID in placement order");
            PixelPatch with = base;
            with.fixtures = a;
            claim(checkPatchAddresses(with), "generator: what it produced must pass the address check");
        }
        PixelGridSpec b = specA();
        b.snake = false;
        b.applyFixtureRotation = false;
        b.startCorner = int(PixelStartCorner::BottomRight);
        const QList<PixelFixture> bs = generateGrid(base, b, &why);
        claim(bs.size() == 12 && bs.first().x == 12 && bs.first().y == 2 && bs.last().x == 0 && bs.last().y == 0,
              "generator: Start Corner mirrors the wall, it does not renumber it");
        PixelGridSpec c;
        c.profileId = QStringLiteral("big");
        c.countX = 3;
        const QList<PixelFixture> cs = generateGrid(base, c, &why);
        claim(cs.size() == 3 && cs[0].universe == 0 && cs[1].universe == 1 && cs[2].universe == 2
                  && cs[0].startChannel == 1 && cs[1].startChannel == 1,
              "generator: a fixture that does not fit moves to the next universe WHOLE");
        c.countX = 69;
        claim(generateGrid(base, c, &why).isEmpty() && why.contains(QLatin1String("universes")),
              "generator: refuses to lay out more than the universe ceiling, and says so");
        PixelGridSpec e;
        e.profileId = QStringLiteral("tape");
        e.countX = 4;
        claim(generateGrid(base, e, &why).isEmpty(), "generator: a freeform profile cannot be gridded");
    }

    void roundTripNodesAndOutputs()
    {
        PixelPatch trip = basePatch();
        trip.fixtures = generateGrid(trip, specA());
        PixelFixture tape = makeFixture(100, "tape", 5, 1, 3.5, -2.5);
        tape.cells = 60;
        tape.flipY = true;
        tape.rotation = 270;
        trip.fixtures.append(tape);
        PixelNode left;
        left.name = QStringLiteral("left wall");
        left.addr = QStringLiteral("10.0.0.11");
        left.uniFirst = 0;
        left.uniCount = 4;
        PixelNode right;
        right.name = QStringLiteral("right wall");
        right.addr = QStringLiteral("10.0.0.12");
        right.uniFirst = 4;
        right.uniCount = 2;
        right.enabled = false;
        trip.nodes = {left, right};

        const QByteArray t1 = compact(patchToJson(trip));
        QString p;
        const PixelPatch r = readObject(t1, &p);
        const QByteArray t2 = compact(patchToJson(r));
        claim(p.isEmpty(), "round-trip: the written patch must read back without complaint");
        claim(r.profiles.size() == trip.profiles.size() && r.fixtures.size() == trip.fixtures.size(),
              "round-trip: nothing may be lost on the way");
        claim(t1 == t2, "round-trip: byte-for-byte equal after write -> read -> write");
        claim(t1.size() > 200 && r.fixtures.size() == 13, "round-trip: the patch under test is not empty");
        claim(r.nodes.size() == 2, "round-trip: the output nodes survived the save");

        claim(r.targetFor(0) == QLatin1String("10.0.0.11") && r.targetFor(3) == QLatin1String("10.0.0.11"),
              "a node routes every universe of its block");
        claim(r.targetFor(4).isEmpty(), "a DISABLED node routes nothing - its universes fall back to the default target");
        claim(r.targetFor(9).isEmpty(), "a universe no node covers stays on the default target");
        claim(r.universeTargets().size() == 4, "only the universes of enabled nodes reach the sender (4, not 6)");

        struct NodeStep
        {
            const char *addr;
            int first;
            int count;
            bool accepted;
            const char *needle;
            const char *text;
        };
        const NodeStep nodeSteps[] = {
            {"10.0.0.99", 2, 3, false, "overlap", "two nodes may not claim the same universe, and the refusal SAYS which one"},
            {"", 20, 1, false, nullptr, "a node without an address is refused"},
            {"10.0.0.999", 20, 1, false, "IPv4", "a typo in the address is caught HERE, not by a socket that silently sends nothing"},
            {"10.0.0.13", r.maxUniverses - 1, 5, false, nullptr, "a node may not reach past the universe ceiling"},
            {"10.0.0.14", 20, 2, true, nullptr, "and a clean node is accepted"},
        };
        QString why;
        for (const NodeStep &s : nodeSteps) {
            PixelNode n;
            n.addr = QString::fromLatin1(s.addr);
            n.uniFirst = s.first;
            n.uniCount = s.count;
            const bool fits = checkNode(r, n, -1, &why);
            bool ok = fits == s.accepted;
            if (s.needle)
                ok = ok && why.contains(QLatin1String(s.needle));
            if (s.accepted)
                ok = ok && why.isEmpty();
            claim(ok, s.text);
        }

        PixelPatch two = basePatch();
        PixelFixture o0 = makeFixture(1, "bar4");
        PixelFixture o1 = makeFixture(2, "bar4", 1, 1, 100, 50);
        o1.out = 1;
        two.fixtures = {o0, o1};
        claim(checkPatchAddresses(two, &why), "two fixtures on two different outputs, each in its own universe, are fine");
        PixelPatch same = two;
        same.fixtures[1].universe = 0;
        same.fixtures[1].startChannel = 100;
        claim(!checkPatchAddresses(same, &why) && why.contains(QLatin1String("output"))
                  && why.contains(QLatin1String("universe 0")),
              "the SAME universe on two different outputs is refused, and the reason names the universe and the outputs");
        PixelPatch one = same;
        one.fixtures[1].out = 0;
        claim(checkPatchAddresses(one, &why), "the same universe on ONE output stays perfectly legal");
        const PixelBounds b0 = two.boundsFor(0);
        const PixelBounds b1 = two.boundsFor(1);
        const PixelBounds ball = two.boundsFor(-1);
        claim(b0.any && b1.any && ball.any, "each output has its own layout, and -1 still gives the whole show");
        claim(b0.rect != b1.rect && ball.rect.width() > b0.rect.width(),
              "the two outputs really do have different boxes, and the overview covers both");
        if (m_render) {
            QImage white(64, 64, QImage::Format_RGBA8888);
            white.fill(Qt::white);
            const QMap<int, QByteArray> u0 = render(two, white, 0);
            claim(u0.contains(0) && !u0.contains(1), "output 0 renders its universe and NOT the other output's");
            const QMap<int, QByteArray> u1 = render(two, white, 1);
            claim(u1.contains(1) && !u1.contains(0), "and output 1 the other way round");
        }
        const PixelPatch twoBack = readObject(compact(patchToJson(two)), &why);
        claim(twoBack.fixtures.size() == 2 && twoBack.fixtures[1].out == 1,
              "which output a fixture belongs to survives the save");
        QJsonObject old = fixtureToJson(o0);
        old.remove(QLatin1String("out"));
        claim(fixtureFromJson(old).out == 0,
              "a show saved before 0.9.60 has no such field and reads as output 0 - nothing moves");

        QJsonObject dup = patchToJson(trip);
        QJsonArray profiles = dup.value(QLatin1String("profiles")).toArray();
        profiles.append(profileToJson(trip.profiles[1]));
        dup.insert(QLatin1String("profiles"), profiles);
        const PixelPatch refused = patchFromJson(dup, &p);
        claim(refused.profiles.isEmpty() && p.contains(QLatin1String("duplicate")),
              "round-trip: a duplicate profile id must be refused");
    }

    void service()
    {
        {
            Pixelmap f1;
            f1.loadStarterProfiles();
            claim(f1.profiles().size() == 6, "facade: the starter library is not an empty sheet");
            f1.loadStarterProfiles();
            claim(f1.profiles().size() == 6, "facade: loading the starters twice must not duplicate them");
            QVariantMap first = firstRow(f1.profiles());
            first.insert(QStringLiteral("id"), QStringLiteral("copy-of-first"));
            claim(f1.addProfile(first).isEmpty(), "facade: a profile read out of the facade must be writable back into it");
            const QVariantMap bar = obj({{QStringLiteral("profileId"), QStringLiteral("rgb-bar-16")}});
            claim(f1.addFixture(bar).isEmpty(), "facade: a fixture without an address must be placed automatically");
            claim(f1.addFixture(bar).isEmpty(), "facade: the second one too");
            const QVariantList rows = f1.fixtures();
            const QVariantMap r1 = rows.value(0).toMap();
            const QVariantMap r2 = rows.value(1).toMap();
            claim(rows.size() == 2 && r1.value(QStringLiteral("universe")).toInt() == 0
                      && r1.value(QStringLiteral("startChannel")).toInt() == 1
                      && r2.value(QStringLiteral("startChannel")).toInt() == 49,
                  "facade: auto addressing puts the second fixture right after the first (49)");
            claim(r1.value(QStringLiteral("channels")).toInt() == 48 && r1.value(QStringLiteral("endChannel")).toInt() == 48,
                  "facade: the screen is told the footprint, not left to compute it");
            claim(r1.value(QStringLiteral("fixtureId")).toInt() == 1 && r2.value(QStringLiteral("fixtureId")).toInt() == 2,
                  "facade: fixture numbers are handed out, not asked for");
            claim(!f1.addFixture(obj({{QStringLiteral("profileId"), QStringLiteral("rgb-bar-16")},
                                      {QStringLiteral("universe"), 99},
                                      {QStringLiteral("startChannel"), 1}}))
                       .isEmpty(),
                  "facade: a universe above the show ceiling must be refused");
            claim(!f1.removeProfile(QStringLiteral("rgb-bar-16")).isEmpty(), "facade: a profile in use must not be removed");
            QVariantMap grown = rowWithId(f1.profiles(), QStringLiteral("rgb-bar-16"));
            grown.insert(QStringLiteral("cellsX"), 32);
            claim(!f1.updateProfile(QStringLiteral("rgb-bar-16"), grown).isEmpty(),
                  "facade: growing a profile onto the neighbour must be refused");
            claim(rowWithId(f1.profiles(), QStringLiteral("rgb-bar-16")).value(QStringLiteral("cellsX")).toInt() == 16,
                  "facade: a refused edit must leave the patch exactly as it was");
        }
        {
            Pixelmap f2;
            f2.loadStarterProfiles();
            QVariantMap spec = obj({{QStringLiteral("profileId"), QStringLiteral("rgb-tile-8")},
                                    {QStringLiteral("countX"), 4},
                                    {QStringLiteral("countY"), 2},
                                    {QStringLiteral("snake"), true},
                                    {QStringLiteral("startCorner"), QStringLiteral("TopLeft")}});
            claim(f2.generate(spec).isEmpty(), "facade: the generator takes its spec as a plain map");
            claim(f2.fixtures().size() == 8, "facade: 4x2 makes 8 fixtures");
            spec.insert(QStringLiteral("startCorner"), QStringLiteral("Nowhere"));
            claim(!f2.generate(spec).isEmpty(), "facade: an unknown start corner is refused, not guessed");
            const QVariantMap sum = f2.summary();
            claim(sum.value(QStringLiteral("fixtures")).toInt() == 8 && sum.value(QStringLiteral("width")).toInt() == 32
                      && sum.value(QStringLiteral("height")).toInt() == 16,
                  "facade: the summary sizes the canvas to the layout (4x2 tiles of 8 = 32x16)");
            claim(sum.value(QStringLiteral("channels")).toInt() == 1536,
                  "facade: the summary counts every channel the show will send");
            const QString t = f2.patchJson();
            Pixelmap f3;
            claim(f3.setPatchJson(t).isEmpty(), "facade: the patch written into the show must load back");
            claim(f3.patchJson() == t, "facade: and be byte-identical after the trip");
            claim(f3.fixtures().size() == 8, "facade: with the fixtures still in it");
            Pixelmap f4;
            f4.setPatchJson(t);
            claim(!f4.setPatchJson(QStringLiteral("{ this is not json")).isEmpty(),
                  "facade: a corrupt patch must be refused with a reason");
            claim(f4.fixtures().size() == 8, "facade: and must NOT wipe the fixtures that were already there");
        }
    }

    void profileEditsAndCeiling()
    {
        {
            Pixelmap a1;
            claim(a1.addProfile(obj({{QStringLiteral("id"), QStringLiteral("w16tile")},
                                     {QStringLiteral("name"), QStringLiteral("RGBW 16-bit tile")},
                                     {QStringLiteral("cellsX"), 8},
                                     {QStringLiteral("cellsY"), 8},
                                     {QStringLiteral("color"), QStringLiteral("RGBW")},
                                     {QStringLiteral("bits"), 16},
                                     {QStringLiteral("gamma"), 2.5}}))
                      .isEmpty(),
                  "report-A SETUP: the profile under test must be accepted");
            claim(a1.updateProfile(QStringLiteral("w16tile"), obj({{QStringLiteral("gamma"), 2.0}})).isEmpty(),
                  "report-A: an edit of one field must be accepted");
            const QVariantMap row = firstRow(a1.profiles());
            claim(row.value(QStringLiteral("name")).toString() == QLatin1String("RGBW 16-bit tile")
                      && row.value(QStringLiteral("cellsX")).toInt() == 8 && row.value(QStringLiteral("cellsY")).toInt() == 8
                      && row.value(QStringLiteral("color")).toString() == QLatin1String("RGBW")
                      && row.value(QStringLiteral("bits")).toInt() == 16,
                  "report-A: a partial profile edit must leave every field it did not name alone");
            claim(std::abs(row.value(QStringLiteral("gamma")).toDouble() - 2.0) < 1e-9,
                  "report-A: and must apply the one field it did name");
        }
        {
            Pixelmap b1;
            b1.loadStarterProfiles();
            claim(b1.setCeiling(4).isEmpty(), "report-B SETUP: lowering the ceiling of an empty show is allowed");
            Pixelmap b2;
            claim(b2.setPatchJson(b1.patchJson()).isEmpty(), "report-B SETUP: the patch must load back");
            claim(b2.maxUniverses() == 4, "report-B: the universe ceiling belongs to the SHOW and must travel inside it");
            claim(!b1.setCeiling(65).isEmpty(), "report-B: the hard ceiling is one number, and above it the answer is no");
        }
        {
            Pixelmap l1;
            l1.loadStarterProfiles();
            const QString add = l1.addNode(QStringLiteral("far"), QStringLiteral("10.0.0.20"), 30, 2);
            const QString lower = l1.setCeiling(10);
            Pixelmap l2;
            const QString reload = l2.setPatchJson(l1.patchJson());
            qInfo("[selftest] pix L64 add='%s' lower='%s' reload='%s'", qUtf8Printable(add), qUtf8Printable(lower),
                  qUtf8Printable(reload));
            claim(add.isEmpty(), "L64 SETUP: a node on universes 30..31 is accepted under the default ceiling");
            claim(!lower.isEmpty() && lower.contains(QLatin1String("far")),
                  "L64: lowering the ceiling under a node is refused, and the refusal names the node");
            claim(reload.isEmpty(), "L64: the patch that is kept still loads back");
        }
        {
            const PixelPatch plain;
            PixelNode n;
            n.addr = QStringLiteral("fe80::1");
            QString why;
            const bool fits = checkNode(plain, n, -1, &why);
            qInfo("[selftest] pix L65 fe80::1 fits=%d why='%s'", fits ? 1 : 0, qUtf8Printable(why));
            claim(!fits && why.contains(QLatin1String("IPv4")), "L65: an IPv6 address is refused as not IPv4, as the field says");
        }
        {
            PixelPatch s;
            PixelProfile dot = makeProfile("dot", "RGB pixel", 1, 1, PixelColorOrder::RGB, 8, false);
            dot.gamma = 1.0;
            s.profiles = {dot};
            s.maxUniverses = 2;
            s.fixtures = {makeFixture(1, "dot", 1, 1), makeFixture(2, "dot", 5, 1, 1, 0)};
            QImage i2(2, 1, QImage::Format_RGB32);
            i2.setPixel(0, 0, qRgb(255, 0, 0));
            i2.setPixel(1, 0, qRgb(0, 255, 0));
            if (m_render) {
                const QMap<int, QByteArray> u = render(s, i2, 0);
                claim(u.contains(1) && !u.contains(5),
                      "report-B: sampling counts the ceiling of ITS OWN patch, not a default of its own");
            }
            QString why;
            claim(!checkPatchAddresses(s, &why) && why.contains(QLatin1String("ceiling")),
                  "report-B: a fixture above the ceiling is refused BY NAME, not left silently dark");
            s.maxUniverses = 6;
            claim(checkPatchAddresses(s, &why) && (!m_render || render(s, i2, 0).contains(5)),
                  "report-B: and with the ceiling raised the very same patch goes through");
        }
        {
            Pixelmap c1;
            c1.loadStarterProfiles();
            claim(c1.profileOf(QStringLiteral("rgb-tape")).value(QStringLiteral("freeform")).toBool(),
                  "report-C: the screen can ask what a profile IS before it adds a fixture of it");
            claim(c1.profileOf(QStringLiteral("no-such-profile")).isEmpty(),
                  "report-C: and gets nothing for a name that is not there");
            QVariantMap tape = obj({{QStringLiteral("profileId"), QStringLiteral("rgb-tape")}});
            claim(!c1.addFixture(tape).isEmpty(), "report-C: a freeform fixture without an element count is still refused");
            tape.insert(QStringLiteral("cells"), 60);
            claim(c1.addFixture(tape).isEmpty(), "report-C: with the count it goes in");
            const QVariantMap row = firstRow(c1.fixtures());
            claim(row.value(QStringLiteral("freeform")).toBool() && row.value(QStringLiteral("cellCount")).toInt() == 60,
                  "report-C: and the row itself says it is freeform, so the count field can be opened");
        }
    }

    void filters()
    {
        PixelProfile d = makeProfile("dot", "RGB pixel", 1, 1, PixelColorOrder::RGB, 8, false);
        d.gamma = 1.0;
        PixelProfile none = d;
        none.filter = int(PixelFilter::None);
        PixelProfile anaX = d;
        anaX.filter = int(PixelFilter::Anamorphic);
        anaX.filterX = 2.0;
        PixelProfile anaY = d;
        anaY.filter = int(PixelFilter::Anamorphic);
        anaY.filterY = 2.0;
        PixelProfile d16 = d;
        d16.bits = 16;

        PixelPatch q;
        q.profiles = {d};
        q.fixtures = {makeFixture(1, "dot"), makeFixture(2, "dot", 0, 4, 1, 0)};
        QImage i8(8, 2, QImage::Format_RGB32);
        i8.fill(qRgb(60, 60, 60));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                i8.setPixel(x, y, x < 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));

        if (m_render) {
            const QMap<int, QByteArray> box = render(q, i8, 0);
            claim(box.contains(0), "filter SETUP: the patch under test produces universe 0");
            claim(byteOf(box, 0, 0) == 128, "Box averages the whole cell: half black + half white on a 4x2 block is 128");
            claim(byteOf(box, 0, 3) == 60, "and a flat grey cell stays exactly itself");
            q.profiles = {none};
            claim(byteOf(render(q, i8, 0), 0, 0) == 255,
                  "None takes the single pixel under the cell centre - the very difference Box exists for");
            q.profiles = {anaX};
            const int wide = byteOf(render(q, i8, 0), 0, 0);
            claim(wide >= 61 && wide <= 127, "Anamorphic X=2 pulls the neighbour in: the value lands between the two");
        }
        claim(qBlue(i8.pixel(4, 0)) != qBlue(i8.pixel(2, 0)), "filter SETUP: the neighbour really is a different colour");

        if (m_render) {
            PixelPatch v = q;
            v.profiles = {d};
            v.fixtures = {makeFixture(1, "dot"), makeFixture(2, "dot", 0, 4, 0, 1)};
            QImage i48(4, 8, QImage::Format_RGB32);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 4; ++x)
                    i48.setPixel(x, y, y < 4 ? qRgb(100, 100, 100) : qRgb(200, 200, 200));
            claim(byteOf(render(v, i48, 0), 0, 0) == 100, "vertical SETUP: a Box of one cell sees only its own four rows");
            v.profiles = {anaY};
            claim(byteOf(render(v, i48, 0), 0, 0) == 133,
                  "Anamorphic Y=2 reaches into the row below - the height is its OWN number, not a copy of X");

            PixelPatch dense = q;
            dense.sampleScale = 1;
            QImage i21(2, 1, QImage::Format_RGB32);
            i21.setPixel(0, 0, qRgb(10, 20, 30));
            i21.setPixel(1, 0, qRgb(200, 100, 50));
            dense.profiles = {d};
            const QMap<int, QByteArray> boxed = render(dense, i21, 0);
            dense.profiles = {none};
            const QMap<int, QByteArray> pointed = render(dense, i21, 0);
            claim(boxed.value(0) == pointed.value(0) && byteOf(boxed, 0, 0) == 10 && byteOf(boxed, 0, 4) == 100,
                  "at density 1 a Box of one cell IS the point sample - identical byte for byte");
        }

        PixelPatch filtered = q;
        filtered.sampleScale = 4;
        filtered.profiles = {anaX};
        QString w;
        const PixelPatch back = patchFromJson(patchToJson(filtered), &w);
        claim(w.isEmpty() && back.sampleScale == 4 && back.profiles.size() == 1
                  && back.profiles[0].filter == int(PixelFilter::Anamorphic) && std::abs(back.profiles[0].filterX - 2.0) < 1e-9,
              "round-trip: the filter, its size and the sampling density all travel inside the show");
        QJsonObject bilinear = profileToJson(anaX);
        bilinear.insert(QLatin1String("filter"), QStringLiteral("Bilinear"));
        claim(profileFromJson(bilinear).id.isEmpty(), "an unknown filter name is refused, not silently turned into Box");
        QJsonObject zero = profileToJson(anaX);
        zero.insert(QLatin1String("filterX"), 0.0);
        claim(profileFromJson(zero).id.isEmpty(), "a zero filter size is refused - 'no averaging' is spelled None, not 0");

        if (m_render) {
            PixelPatch deep = q;
            deep.profiles = {d16};
            deep.fixtures[1].startChannel = 7;
            const QMap<int, QByteArray> u = render(deep, i8, 0);
            const int coarse = byteOf(u, 0, 0);
            const int fine = byteOf(u, 0, 1);
            claim(coarse * 256 + fine == 32768,
                  "16-bit: the pair is the honest 0..65535 value of the average (127.5 -> 32768)");
            claim(coarse != fine && !(coarse == 128 && fine == 128),
                  "16-bit: and it is NOT the old 'fine byte mirrors the coarse one' (that was eight bits in disguise)");
        }
    }

    void flags()
    {
        if (m_render) {
            PixelPatch z;
            z.profiles = {makeProfile("dot", "dot", 1, 1, PixelColorOrder::RGB, 8, false)};
            z.maxUniverses = 4;
            z.fixtures = {makeFixture(1, "dot"), makeFixture(2, "dot", 0, 4, 1, 0)};
            QImage i2(2, 1, QImage::Format_RGB32);
            i2.setPixel(0, 0, qRgb(255, 0, 0));
            i2.setPixel(1, 0, qRgb(0, 255, 0));
            QMap<int, QByteArray> u = render(z, i2, 0);
            claim(u.value(0).size() == 512 && byteOf(u, 0, 0) == 255 && byteOf(u, 0, 4) == 255,
                  "setup: both fixtures paint before anything is disabled");
            z.fixtures[0].disabled = true;
            u = render(z, i2, 0);
            claim(byteOf(u, 0, 0) == 0 && byteOf(u, 0, 1) == 0 && byteOf(u, 0, 2) == 0,
                  "disabled: the fixture's own channels go to ZERO");
            claim(byteOf(u, 0, 4) == 255, "disabled: and its neighbour in the same universe is untouched");
            z.fixtures[1].disabled = true;
            u = render(z, i2, 0);
            claim(u.contains(0), "disabled: a universe with ALL fixtures off still goes out - silence would leave the wall lit");
            claim(u.value(0).size() == 512 && u.value(0).count('\0') == 512,
                  "disabled: ...and it carries zeros, not the last frame");
        }
        {
            Pixelmap k1;
            k1.loadStarterProfiles();
            const auto move = [](double x) { return obj({{QStringLiteral("x"), x}}); };
            claim(k1.addFixture(obj({{QStringLiteral("profileId"), QStringLiteral("rgb-pixel")}})).isEmpty(),
                  "setup: a fixture to lock");
            claim(k1.updateFixture(1, move(5.0)).isEmpty(), "setup: it moves while unlocked");
            claim(k1.updateFixture(1, obj({{QStringLiteral("locked"), true}})).isEmpty(), "locked: the lock itself can be set");
            claim(k1.updateFixture(1, move(9.0)).contains(QLatin1String("locked")),
                  "locked: moving a locked fixture is REFUSED BY NAME, not silently ignored");
            claim(firstRow(k1.fixtures()).value(QStringLiteral("x")).toDouble() == 5.0, "locked: ...and it really did not move");
            claim(k1.updateFixture(1, obj({{QStringLiteral("startChannel"), 10}})).isEmpty(),
                  "locked: re-addressing a locked fixture is still allowed - the lock is about where it hangs");
            claim(k1.updateFixture(1, obj({{QStringLiteral("locked"), false}})).isEmpty(),
                  "locked: the lock does not lock itself - it can be taken off");
            claim(k1.updateFixture(1, move(9.0)).isEmpty(), "locked: and afterwards the fixture moves again");
        }
        PixelFixture flag = makeFixture(1, "dot");
        const QJsonObject plain = fixtureToJson(flag);
        claim(!plain.contains(QLatin1String("locked")) && !plain.contains(QLatin1String("disabled")),
              "round-trip: the flags are written only when ON - an old show keeps its shape");
        flag.locked = true;
        flag.disabled = true;
        const PixelFixture back = fixtureFromJson(fixtureToJson(flag));
        claim(back.locked && back.disabled, "round-trip: both flags survive save/load");
    }

    void undoHistory()
    {
        const auto xOf = [](const Pixelmap &pm) { return firstRow(pm.fixtures()).value(QStringLiteral("x")).toDouble(); };
        const auto move = [](double x) { return obj({{QStringLiteral("x"), x}}); };
        const QVariantMap pixel = obj({{QStringLiteral("profileId"), QStringLiteral("rgb-pixel")}});
        {
            Pixelmap u1;
            u1.loadStarterProfiles();
            claim(u1.addFixture(pixel).isEmpty(), "setup: a fixture to move around");
            claim(u1.updateFixture(1, move(1.0)).isEmpty(), "setup: move 1");
            claim(u1.updateFixture(1, move(2.0)).isEmpty(), "setup: move 2");
            claim(xOf(u1) == 2.0, "setup: it really is at 2");
            claim(u1.undo().isEmpty() && xOf(u1) == 1.0, "undo: one step back is the PREVIOUS state, not the first one");
            claim(u1.undo().isEmpty() && xOf(u1) == 0.0, "undo: twice goes TWO steps back - undo is not itself a step");
            claim(u1.redo().isEmpty() && xOf(u1) == 1.0, "redo: puts the step back");
            claim(u1.redo().isEmpty() && xOf(u1) == 2.0, "redo: and the next one");
            claim(!u1.redo().isEmpty(), "redo: at the top it refuses BY NAME instead of pretending");
            claim(u1.undo().isEmpty() && xOf(u1) == 1.0, "setup: back one");
            claim(u1.updateFixture(1, move(7.0)).isEmpty(), "setup: a NEW edit after undo");
            claim(!u1.redo().isEmpty(), "undo: a new edit cuts the redo branch - the old future is gone");
            claim(u1.updateFixture(1, obj({{QStringLiteral("locked"), true}})).isEmpty(), "setup: lock it");
            claim(!u1.updateFixture(1, move(99.0)).isEmpty(), "setup: and the move is refused");
            claim(u1.undo().isEmpty(), "undo: after a REFUSED edit there is still a step to take back");
            claim(!firstRow(u1.fixtures()).value(QStringLiteral("locked")).toBool(),
                  "undo: ...and it takes back the LOCK, i.e. the refused move never became a step");
        }
        {
            Pixelmap u2;
            u2.loadStarterProfiles();
            claim(u2.addFixture(pixel).isEmpty(), "setup: show A has a fixture");
            claim(u2.setPatchJson(QStringLiteral(R"({"profiles":[],"fixtures":[],"maxUniverses":8})")).isEmpty(),
                  "setup: another show is loaded over it");
            claim(u2.fixtures().isEmpty(), "setup: and it really is empty");
            claim(!u2.undo().isEmpty() && u2.fixtures().isEmpty(),
                  "undo: loading a patch CLEARS the history - undo cannot resurrect the previous show");
        }
        {
            Pixelmap u3;
            u3.loadStarterProfiles();
            claim(u3.addFixture(pixel).isEmpty(), "setup: one fixture");
            for (int n = 1; n <= 120; ++n)
                u3.updateFixture(1, move(double(n)));
            int accepted = 0;
            while (accepted < 300 && u3.undo().isEmpty())
                ++accepted;
            claim(accepted == kUndoDepth, "undo: the history is bounded at exactly kUndoDepth steps, and then it says so");
        }
    }

    int m_failures = 0;
    ClaimPrinter m_claim;
    PixRender m_render;
};

} // namespace

int zmRunPixTest()
{
    return PixRun().run();
}

ZM_SELF_TEST(zmRunPixTest);
