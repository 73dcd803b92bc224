#include "lighting/pixelmap.h"
#include "lightingtesthelpers.h"
#include "mvrtestfiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

#include <limits>

namespace
{

QString tile()
{
    return QStringLiteral("Tile.gdtf|D");
}

// The rig of the import examples: a low tile at the origin and a high one 3.2 m right, 6.4 m up.
QList<SceneFixture> twoTiles()
{
    return {
        {"a", "tile low", "Tile.gdtf", "D", "1", unitMatrix(QStringLiteral("0,0,0")), "1.1", {}},
        {"b",
         "tile high",
         "Tile.gdtf",
         "D",
         "2",
         unitMatrix(QStringLiteral("3200,0,6400")),
         "2.5",
         {}}};
}

class MvrImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pm.addProfile({{QStringLiteral("id"), QStringLiteral("tile")},
                                 {QStringLiteral("name"), QStringLiteral("Tile")},
                                 {QStringLiteral("cellsX"), 2},
                                 {QStringLiteral("cellsY"), 2},
                                 {QStringLiteral("color"), QStringLiteral("RGB")}}),
                  QString());
    }
    QString write(const QList<SceneFixture> &fixtures)
    {
        const QString p = m_dir.filePath(QStringLiteral("scene%1.mvr").arg(++m_files));
        EXPECT_TRUE(writeBytes(
            p, zipBytes({{QStringLiteral("GeneralSceneDescription.xml"), sceneXml(fixtures)}})));
        return p;
    }
    static QVariantMap options(double mmPerCell, const QString &plane = QString(),
                               const QVariantMap &mapping = {{tile(), QStringLiteral("tile")}})
    {
        QVariantMap o{{QStringLiteral("mapping"), mapping},
                      {QStringLiteral("mmPerCell"), mmPerCell}};
        if (!plane.isEmpty())
            o.insert(QStringLiteral("plane"), plane);
        return o;
    }
    // x, y, universe, start channel and number of each fixture, in patch order.
    QList<QList<double>> placed() const
    {
        QList<QList<double>> out;
        for (const QVariant &v : pm.fixtures()) {
            const QVariantMap f = v.toMap();
            out.append({f.value(QStringLiteral("x")).toDouble(),
                        f.value(QStringLiteral("y")).toDouble(),
                        f.value(QStringLiteral("universe")).toDouble(),
                        f.value(QStringLiteral("startChannel")).toDouble(),
                        f.value(QStringLiteral("fixtureId")).toDouble()});
        }
        return out;
    }

    Pixelmap pm;
    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(MvrImport, PositionsFollowTheViewAndTheScale)
{
    const QString both = write(twoTiles());
    const QString onePoint = write(
        {{"a", "p", "Tile.gdtf", "D", {}, unitMatrix(QStringLiteral("70,80,90")), "1.1", {}},
         {"b", "q", "Tile.gdtf", "D", {}, unitMatrix(QStringLiteral("70,80,90")), "1.13", {}}});
    const struct {
        const char *what;
        QString file;
        QVariantMap options;
        QList<QList<double>> placed;
        double mmPerCell;
    } rows[] = {
        {"front view, 1600 mm per cell",
         both,
         options(1600),
         {{0, 4, 0, 1, 1}, {2, 0, 1, 5, 2}},
         1600},
        {"worked out: the longer side spans 64 cells",
         both,
         options(0),
         {{0, 64, 0, 1, 1}, {32, 0, 1, 5, 2}},
         100},
        {"top view: Y is down the picture",
         both,
         options(0, QStringLiteral("top")),
         {{0, 0, 0, 1, 1}, {64, 0, 1, 5, 2}},
         50},
        {"a scale that is no number is worked out",
         both,
         options(std::numeric_limits<double>::quiet_NaN()),
         {{0, 64, 0, 1, 1}, {32, 0, 1, 5, 2}},
         100},
        {"all at one point: 1 mm per cell",
         onePoint,
         options(-5),
         {{0, 0, 0, 1, 1}, {0, 0, 0, 13, 2}},
         1},
    };
    for (const auto &r : rows) {
        ASSERT_EQ(pm.clearFixtures(), QString()) << r.what;
        EXPECT_EQ(pm.mvrImport(r.file, r.options), QString()) << r.what;
        EXPECT_EQ(placed(), r.placed) << r.what;
        EXPECT_DOUBLE_EQ(pm.lastImport().value(QStringLiteral("mmPerCell")).toDouble(), r.mmPerCell)
            << r.what;
    }
}

TEST_F(MvrImport, OneImportIsOneUndoStepAndTheSummarySaysWhatWasLeftOut)
{
    QList<SceneFixture> scene = twoTiles();
    scene.append({"c", "spot", "Spot.gdtf", "D", "3", {}, "3.1", {}});
    scene.append({"d", "later", "Spot.gdtf", "D", {}, {}, "0", {}});
    const QString file = write(scene);
    const int rev = pm.rev();
    const int steps = pm.undoSteps();
    QSignalSpy changed(&pm, &Pixelmap::changed);
    ASSERT_EQ(pm.mvrImport(file, options(1600)), QString());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(pm.rev(), rev + 1);
    EXPECT_EQ(pm.undoSteps(), steps + 1);
    EXPECT_EQ(pm.lastImport(),
              (QVariantMap{
                  {QStringLiteral("imported"), 2},
                  {QStringLiteral("inFile"), 3},
                  {QStringLiteral("unpatched"), 1},
                  {QStringLiteral("unmappedTypes"),
                   QVariantList{QVariantMap{{QStringLiteral("key"), QStringLiteral("Spot.gdtf|D")},
                                            {QStringLiteral("count"), 1}}}},
                  {QStringLiteral("mmPerCell"), 1600.0},
                  {QStringLiteral("skipped"), QStringList()}}));
    EXPECT_EQ(pm.fixtures().size(), 2);
    ASSERT_EQ(pm.undo(), QString());
    EXPECT_TRUE(pm.fixtures().isEmpty());
    EXPECT_FALSE(pm.lastImport().isEmpty()) << "undo leaves the report alone";
}

TEST_F(MvrImport, NothingPlacedLeavesPatchHistoryAndRevisionAlone)
{
    const QString file = write(twoTiles());
    ASSERT_EQ(pm.mvrImport(file, options(1600)), QString());
    const QString before = pm.patchJson();
    const int rev = pm.rev();
    const int steps = pm.undoSteps();
    const QString allUnpatched = write({{"a", "A", "Tile.gdtf", "D", {}, {}, "0", {}},
                                        {"b", "B", "Tile.gdtf", "D", {}, {}, "-", {}}});
    const QString noAddress = write({});
    const QString broken = m_dir.filePath(QStringLiteral("broken.mvr"));
    writeBytes(broken, zipBytes({{QStringLiteral("GeneralSceneDescription.xml"), "<Gen"}}));
    QSignalSpy changed(&pm, &Pixelmap::changed);
    const struct {
        const char *what;
        QString file;
        QVariantMap options;
        QString result;
        QVariantMap summary;
    } rows[] = {
        {"no mapping",
         file,
         {},
         QStringLiteral("nothing was imported \u2014 no profile chosen for any fixture type"),
         {{QStringLiteral("skipped"), QStringList()}}},
        {"a mapping to a profile the patch does not have",
         file,
         options(0, {}, {{tile(), QStringLiteral("gone")}}),
         QStringLiteral("nothing was imported \u2014 no profile chosen for any fixture type"),
         {{QStringLiteral("skipped"), QStringList()}}},
        {"every fixture unpatched",
         allUnpatched,
         options(0),
         QStringLiteral("nothing to import: the file has no addressed fixtures (2 are in the scene "
                        "but not patched)"),
         {}},
        {"no fixtures",
         noAddress,
         options(0),
         QStringLiteral("nothing to import: the file has no addressed fixtures"),
         {}},
        {"a broken scene",
         broken,
         options(0),
         QStringLiteral("XML error at line 1: Premature end of document."),
         {}},
        {"every fixture already placed",
         file,
         options(0),
         QStringLiteral("nothing was imported \u2014 every fixture was refused (see the list)"),
         {{QStringLiteral("skipped"),
           QStringList{
               QStringLiteral(
                   "#3 'tile low' u0 ch1: fixtures 1 and 3 share channel 1 of universe 0"),
               QStringLiteral(
                   "#4 'tile high' u1 ch5: fixtures 2 and 4 share channel 5 of universe 1")}}}},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(pm.mvrImport(r.file, r.options), r.result) << r.what;
        EXPECT_EQ(pm.lastImport(), r.summary) << r.what;
        EXPECT_EQ(pm.patchJson(), before) << r.what;
        EXPECT_EQ(pm.rev(), rev) << r.what;
        EXPECT_EQ(pm.undoSteps(), steps) << r.what;
    }
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(MvrImport, NumbersKeepTheFileWhereFreeAndGoOnAboveThePatch)
{
    ASSERT_EQ(pm.addProfile({{QStringLiteral("id"), QStringLiteral("dot")}}), QString());
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(pm.addFixture({{QStringLiteral("fixtureId"), i},
                                 {QStringLiteral("profileId"), QStringLiteral("dot")},
                                 {QStringLiteral("universe"), 9},
                                 {QStringLiteral("startChannel"), i * 3 - 2}}),
                  QString());
    }
    const QString three = write({{"a", "five", "Tile.gdtf", "D", "5", {}, "1.1", {}},
                                 {"b", "twenty", "Tile.gdtf", "D", "20", {}, "1.20", {}},
                                 {"c", "none", "Tile.gdtf", "D", {}, {}, "1.40", {}}});
    ASSERT_EQ(pm.mvrImport(three, options(0)), QString());
    QList<double> numbers;
    for (const auto &f : placed())
        numbers.append(f[4]);
    EXPECT_EQ(numbers.mid(10), (QList<double>{11, 20, 21}));

    ASSERT_EQ(pm.undo(), QString());
    const QString two = write({{"a", "five", "Tile.gdtf", "D", "5", {}, "1.1", {}},
                               {"c", "none", "Tile.gdtf", "D", {}, {}, "1.40", {}}});
    QVariantMap replacing = options(0);
    replacing.insert(QStringLiteral("replace"), true);
    ASSERT_EQ(pm.mvrImport(two, replacing), QString());
    numbers.clear();
    for (const auto &f : placed())
        numbers.append(f[4]);
    EXPECT_EQ(numbers, (QList<double>{5, 11}));
    EXPECT_EQ(pm.profiles().size(), 2) << "replace drops fixtures only";
}

TEST_F(MvrImport, EachFixtureGoesThroughTheChecksOfAddingOneByHand)
{
    pm.loadStarterProfiles();
    const QString shared = write({{"a", "first", "Tile.gdtf", "D", {}, {}, "1.1", {}},
                                  {"b", "second 100%1", "Tile.gdtf", "D", {}, {}, "1.7", {}},
                                  {"c", "third", "Tile.gdtf", "D", {}, {}, "1.13", {}},
                                  {"d", "end", "Tile.gdtf", "D", {}, {}, "1.510", {}}});
    ASSERT_EQ(pm.mvrImport(shared, options(0)), QString());
    EXPECT_EQ(pm.lastImport().value(QStringLiteral("imported")).toInt(), 2);
    const QStringList skipped = pm.lastImport().value(QStringLiteral("skipped")).toStringList();
    ASSERT_EQ(skipped.size(), 2);
    EXPECT_EQ(
        skipped[0],
        QStringLiteral("#2 'second 100%1' u0 ch7: fixtures 1 and 2 share channel 7 of universe 0"));
    EXPECT_EQ(skipped[1],
              QStringLiteral("#4 'end' u0 ch510: fixture 4 needs 12 channels from 510 - it "
                             "would cross the end of universe 0, and a fixture lives in "
                             "ONE universe"));

    const QString tape = write(twoTiles());
    ASSERT_EQ(pm.clearFixtures(), QString());
    EXPECT_EQ(
        pm.mvrImport(tape, options(0, {}, {{tile(), QStringLiteral("rgb-tape")}})),
        QStringLiteral("nothing was imported \u2014 every fixture was refused (see the list)"));
    EXPECT_EQ(pm.lastImport().value(QStringLiteral("skipped")).toStringList().size(), 2);
    EXPECT_TRUE(pm.fixtures().isEmpty());
}

} // namespace
