#include "lighting/pixelmap.h"
#include "lighting/pixelpatchjson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSignalSpy>
#include <functional>
#include <limits>
#include "pixelprint.h"

#include <gtest/gtest.h>

namespace {

QVariantMap fixtureMap(const char *profile)
{
    return {{QStringLiteral("profileId"), QString::fromLatin1(profile)}};
}

QVariantMap placed(const char *profile, int universe, int channel)
{
    return {{QStringLiteral("profileId"), QString::fromLatin1(profile)},
            {QStringLiteral("universe"), universe},
            {QStringLiteral("startChannel"), channel}};
}

// A service with a 12-channel profile "bar4", a 510-channel one "big" and the starters.
struct PixelmapFixture : ::testing::Test
{
    Pixelmap pm;
    void SetUp() override
    {
        ASSERT_EQ(pm.addProfile({{QStringLiteral("id"), QStringLiteral("bar4")}, {QStringLiteral("cellsX"), 4}}), QString());
        ASSERT_EQ(pm.addProfile({{QStringLiteral("id"), QStringLiteral("big")}, {QStringLiteral("cellsX"), 170}}), QString());
    }
    // Runs a refused edit and checks that nothing moved: patch text, rev, history, no signal.
    void expectRefused(const std::function<QString()> &edit, const QString &problem)
    {
        const QString before = pm.patchJson();
        const int rev = pm.rev();
        const int steps = pm.undoSteps();
        const bool canRedo = pm.canRedo();
        QSignalSpy spy(&pm, &Pixelmap::changed);
        EXPECT_EQ(edit(), problem);
        EXPECT_EQ(pm.patchJson(), before);
        EXPECT_EQ(pm.rev(), rev);
        EXPECT_EQ(pm.undoSteps(), steps);
        EXPECT_EQ(pm.canRedo(), canRedo);
        EXPECT_EQ(spy.count(), 0);
    }
};

TEST_F(PixelmapFixture, RefusedEditsChangeNothing)
{
    ASSERT_EQ(pm.addFixture(fixtureMap("bar4")), QString());
    ASSERT_EQ(pm.addFixture(fixtureMap("bar4")), QString());
    ASSERT_EQ(pm.addNode(QStringLiteral(" wall"), QStringLiteral(" 10.0.0.5 "), 30, 2), QString());
    ASSERT_EQ(pm.updateFixture(1, {{QStringLiteral("locked"), true}}), QString());
    pm.setSampleScale(5);
    ASSERT_EQ(pm.undo(), QString());   // leaves a redo step that a refusal must keep
    ASSERT_TRUE(pm.canRedo());
    struct Row
    {
        std::function<QString()> edit;
        QString problem;
    };
    const QList<Row> rows = {
        {[&] { return pm.addFixture(placed("bar4", 99, 1)); }, QStringLiteral("fixture 3: universe 99 is above the show ceiling of 64")},
        {[&] { return pm.addFixture(fixtureMap("nope")); }, QStringLiteral("unknown profile 'nope'")},
        {[&] { return pm.addFixture(placed("bar4", 0, 6)); }, QStringLiteral("fixtures 1 and 3 share channel 6 of universe 0")},
        {[&] { return pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("bar4")}, {QStringLiteral("fixtureId"), 2}}); },
         QStringLiteral("two fixtures are both numbered 2")},
        {[&] { return pm.removeProfile(QStringLiteral("bar4")); },
         QStringLiteral("2 fixture(s) still use profile 'bar4' - remove them first")},
        {[&] { return pm.removeProfile(QStringLiteral("nope")); }, QStringLiteral("no profile 'nope'")},
        {[&] { return pm.updateProfile(QStringLiteral("bar4"), {{QStringLiteral("cellsX"), 8}}); },
         QStringLiteral("this change does not fit the patch: fixtures 1 and 2 share channel 13 of universe 0")},
        {[&] { return pm.updateProfile(QStringLiteral("bar4"), {{QStringLiteral("color"), QStringLiteral("CMY")}}); },
         QStringLiteral("profile 'bar4': unknown colour order 'CMY'")},
        {[&] { return pm.updateProfile(QStringLiteral("nope"), {}); }, QStringLiteral("no profile 'nope'")},
        {[&] { return pm.addProfile({{QStringLiteral("id"), QStringLiteral("bar4")}}); },
         QStringLiteral("a profile with id 'bar4' already exists")},
        {[&] { return pm.addProfile({{QStringLiteral("name"), QStringLiteral("x")}}); }, QStringLiteral("profile has no id")},
        {[&] { return pm.updateFixture(1, {{QStringLiteral("x"), 4}}); },
         QStringLiteral("fixture 1 is locked - take the lock off before moving it")},
        {[&] { return pm.updateFixture(1, {{QStringLiteral("locked"), false}, {QStringLiteral("flipX"), false}}); },
         QStringLiteral("fixture 1 is locked - take the lock off before moving it")},
        {[&] { return pm.updateFixture(2, {{QStringLiteral("fixtureId"), 1}}); }, QStringLiteral("two fixtures are both numbered 1")},
        {[&] { return pm.updateFixture(9, {}); }, QStringLiteral("no fixture numbered 9")},
        {[&] { return pm.removeFixture(9); }, QStringLiteral("no fixture numbered 9")},
        {[&] { return pm.addNode({}, QStringLiteral("fe80::1"), 0, 1); }, QStringLiteral("'fe80::1' is not an IPv4 address")},
        {[&] { return pm.addNode({}, QStringLiteral("10.0.0.6"), 31, 1); },
         QStringLiteral("universes 31..31 overlap node 'wall' (30..31)")},
        {[&] { return pm.updateNode(1, {}); }, QStringLiteral("no such node")},
        {[&] { return pm.updateNode(0, {{QStringLiteral("uniCount"), 40}}); },
         QStringLiteral("universes 30..69 are outside the ceiling 0..63")},
        {[&] { return pm.removeNode(-1); }, QStringLiteral("no such node")},
        {[&] { return pm.setCeiling(65); }, QStringLiteral("universe ceiling must be between 1 and 64")},
        {[&] { return pm.setCeiling(0); }, QStringLiteral("universe ceiling must be between 1 and 64")},
        {[&] { return pm.setCeiling(8); },
         QStringLiteral("node 'wall' takes universes 30..31 — move or remove it before lowering the ceiling to 8")},
        {[&] { return pm.setPatchJson(QStringLiteral("{ this is not json")); },
         QStringLiteral("pixelmap patch is not valid JSON: ") + [] {
             QJsonParseError e;
             QJsonDocument::fromJson("{ this is not json", &e);
             return e.errorString();
         }()},
        {[&] { return pm.generate({{QStringLiteral("profileId"), QStringLiteral("bar4")}, {QStringLiteral("startCorner"), QStringLiteral("topleft")}}); },
         QStringLiteral("unknown start corner 'topleft'")},
        {[&] { return pm.generate({{QStringLiteral("profileId"), QStringLiteral("bar4")}, {QStringLiteral("startFixtureId"), 2}}); },
         QStringLiteral("two fixtures are both numbered 2 - start the numbering above the fixtures already in the show")},
        {[&] { return pm.generate({{QStringLiteral("profileId"), QStringLiteral("bar4")}, {QStringLiteral("countX"), 0}}); },
         QStringLiteral("generator: counts must be at least 1")},
        {[&] { return pm.generate({{QStringLiteral("profileId"), QStringLiteral("bar4")}, {QStringLiteral("out"), 1}}); },
         QStringLiteral("universe 0 is fed by output 0 (fixture 1) — fixture 3 cannot take it to output 1: one universe "
                        "belongs to ONE output, or the two would overwrite each other every frame")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.problem.toStdString());
        expectRefused(row.edit, row.problem);
    }
    ASSERT_EQ(pm.undo(), QString());
    EXPECT_FALSE(pm.fixtures().at(0).toMap().value(QStringLiteral("locked")).toBool()) << "undo takes back the lock";
}

TEST_F(PixelmapFixture, AutomaticAddressing)
{
    ASSERT_EQ(pm.addFixture(fixtureMap("bar4")), QString());
    ASSERT_EQ(pm.addFixture(fixtureMap("bar4")), QString());
    ASSERT_EQ(pm.addFixture(fixtureMap("big")), QString());
    ASSERT_EQ(pm.addFixture(placed("bar4", -1, 1)), QString());
    const QVariantList rows = pm.fixtures();
    ASSERT_EQ(rows.size(), 4);
    const int want[][3] = {{1, 0, 1}, {2, 0, 13}, {3, 1, 1}, {4, 0, 25}};
    for (int k = 0; k < 4; ++k) {
        const QVariantMap r = rows[k].toMap();
        EXPECT_EQ(r.value(QStringLiteral("fixtureId")).toInt(), want[k][0]);
        EXPECT_EQ(r.value(QStringLiteral("universe")).toInt(), want[k][1]);
        EXPECT_EQ(r.value(QStringLiteral("startChannel")).toInt(), want[k][2]);
    }
    const QVariantMap first = rows[0].toMap();
    EXPECT_EQ(first.value(QStringLiteral("channels")).toInt(), 12);
    EXPECT_EQ(first.value(QStringLiteral("endChannel")).toInt(), 12);
    EXPECT_EQ(first.value(QStringLiteral("out")).toInt(), 0);
    EXPECT_FALSE(first.value(QStringLiteral("locked")).toBool());
    EXPECT_TRUE(first.contains(QStringLiteral("disabled")));
    EXPECT_EQ(first.value(QStringLiteral("cellCount")).toInt(), 4);
    EXPECT_EQ(pm.nextFixtureId(), 5);

    ASSERT_EQ(pm.addProfile({{QStringLiteral("id"), QStringLiteral("huge")}, {QStringLiteral("cellsX"), 171}}), QString());
    expectRefused([&] { return pm.addFixture(fixtureMap("huge")); },
                  QStringLiteral("no free address for 513 channels within 64 universes"));
}

TEST_F(PixelmapFixture, UndoAndRedoWalkTheHistory)
{
    const QString s0 = pm.patchJson();
    ASSERT_EQ(pm.addFixture(fixtureMap("bar4")), QString());
    const QString s1 = pm.patchJson();
    ASSERT_EQ(pm.addFixture(fixtureMap("bar4")), QString());
    const QString s2 = pm.patchJson();
    QSignalSpy spy(&pm, &Pixelmap::changed);
    const int rev = pm.rev();
    EXPECT_EQ(pm.undo(), QString());
    EXPECT_EQ(pm.patchJson(), s1);
    EXPECT_EQ(pm.undo(), QString());
    EXPECT_EQ(pm.patchJson(), s0);
    EXPECT_EQ(pm.redo(), QString());
    EXPECT_EQ(pm.patchJson(), s1);
    EXPECT_EQ(pm.redo(), QString());
    EXPECT_EQ(pm.patchJson(), s2);
    EXPECT_EQ(pm.redo(), QStringLiteral("nothing to redo"));
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(pm.rev(), rev + 4);

    EXPECT_EQ(pm.undo(), QString());
    ASSERT_EQ(pm.removeFixture(1), QString());
    EXPECT_FALSE(pm.canRedo());
    EXPECT_EQ(pm.redo(), QStringLiteral("nothing to redo"));
}

TEST(Pixelmap, UndoKeepsAHundredSteps)
{
    Pixelmap pm;
    for (int i = 0; i < 101; ++i) {
        ASSERT_EQ(pm.addNode(QString::number(i), QStringLiteral("10.0.0.1"), 0, 1), QString());
        ASSERT_EQ(pm.removeNode(0), QString());
    }
    // 202 accepted changes: the oldest fall off.
    int undone = 0;
    while (pm.undo().isEmpty())
        ++undone;
    EXPECT_EQ(undone, kUndoDepth);
    EXPECT_EQ(pm.undo(), QStringLiteral("nothing to undo"));

    Pixelmap exact;
    for (int i = 1; i <= 101; ++i)
        ASSERT_EQ(exact.setCeiling(i % 2 ? 10 : 20), QString());
    undone = 0;
    while (exact.undo().isEmpty())
        ++undone;
    EXPECT_EQ(undone, 100);
}

TEST(Pixelmap, LoadingAPatchStartsTheHistoryOver)
{
    Pixelmap pm;
    pm.loadStarterProfiles();
    ASSERT_EQ(pm.generate({{QStringLiteral("profileId"), QStringLiteral("rgb-tile-8")},
                           {QStringLiteral("countX"), 4},
                           {QStringLiteral("countY"), 2},
                           {QStringLiteral("snake"), true},
                           {QStringLiteral("startCorner"), QStringLiteral("TopLeft")}}),
              QString());
    const QString text = pm.patchJson();
    Pixelmap other;
    ASSERT_EQ(other.addNode({}, QStringLiteral("10.0.0.1"), 0, 1), QString());
    bool stacksEmptyWhenAnnounced = false;
    QObject::connect(&other, &Pixelmap::changed, [&] { stacksEmptyWhenAnnounced = !other.canUndo() && !other.canRedo(); });
    const int rev = other.rev();
    EXPECT_EQ(other.setPatchJson(text), QString());
    EXPECT_TRUE(stacksEmptyWhenAnnounced);
    EXPECT_EQ(other.rev(), rev + 1);
    EXPECT_EQ(other.patchJson(), text);
    EXPECT_EQ(other.undo(), QStringLiteral("nothing to undo"));
    EXPECT_EQ(other.fixtures().size(), 8);
    const QVariantMap sum = other.summary();
    EXPECT_EQ(sum.value(QStringLiteral("width")).toInt(), 32);
    EXPECT_EQ(sum.value(QStringLiteral("height")).toInt(), 16);
    EXPECT_EQ(sum.value(QStringLiteral("channels")).toInt(), 1536);
    EXPECT_EQ(sum.value(QStringLiteral("renderW")).toInt(), 128);
}

TEST(Pixelmap, NoOpEditsRecordNothing)
{
    Pixelmap pm;
    QSignalSpy spy(&pm, &Pixelmap::changed);
    EXPECT_EQ(pm.setCeiling(64), QString());
    pm.setSampleScale(4);
    EXPECT_EQ(pm.clearFixtures(), QString());
    pm.loadStarterProfiles();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(pm.profiles().size(), 6);
    pm.loadStarterProfiles();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(pm.profiles().size(), 6);
    EXPECT_EQ(pm.rev(), 1);
    const int clamps[][2] = {{0, 1}, {12, 8}, {-5, 1}, {9, 8}, {3, 3}};
    for (const auto &c : clamps) {
        pm.setSampleScale(c[0]);
        EXPECT_EQ(pm.sampleScale(), c[1]);
    }
}

TEST(Pixelmap, ProfileEditsAndQuestions)
{
    Pixelmap pm;
    pm.loadStarterProfiles();
    const QVariantMap before = pm.profileOf(QStringLiteral("rgb-bar-16"));
    ASSERT_EQ(pm.updateProfile(QStringLiteral("rgb-bar-16"), {{QStringLiteral("gamma"), 1.8}, {QStringLiteral("id"), QStringLiteral("x")}}), QString());
    QVariantMap after = pm.profileOf(QStringLiteral("rgb-bar-16"));
    EXPECT_EQ(after.value(QStringLiteral("gamma")).toDouble(), 1.8);
    after.insert(QStringLiteral("gamma"), before.value(QStringLiteral("gamma")));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(pm.profileOf(QStringLiteral("x")).isEmpty());
    const QVariantMap tape = pm.profileOf(QStringLiteral("rgb-tape"));
    EXPECT_TRUE(tape.value(QStringLiteral("freeform")).toBool());
    EXPECT_EQ(tape.value(QStringLiteral("defaultCells")).toInt(), 1);
    EXPECT_FALSE(tape.contains(QStringLiteral("usedBy")));
    // A row read from the listing goes back in under a new id, extra keys and all.
    QVariantMap first = pm.profiles().at(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("usedBy")).toInt(), 0);
    first.insert(QStringLiteral("id"), QStringLiteral("copy-of-first"));
    EXPECT_EQ(pm.addProfile(first), QString());
    EXPECT_EQ(pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("rgb-tape")}}),
              QStringLiteral("fixture 1: freeform profile 'rgb-tape' needs an element count on the fixture"));
    EXPECT_EQ(pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("rgb-tape")}, {QStringLiteral("cells"), 60}}), QString());
    EXPECT_EQ(pm.fixtures().at(0).toMap().value(QStringLiteral("channels")).toInt(), 180);
}

TEST(Pixelmap, NonFiniteNumbersFromTheInterfaceAreNoNumbers)
{
    Pixelmap pm;
    pm.loadStarterProfiles();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(pm.addProfile({{QStringLiteral("id"), QStringLiteral("p")}, {QStringLiteral("gamma"), inf}}), QString());
    EXPECT_EQ(pm.patch().profileById(QStringLiteral("p"))->gamma, 2.5);
    ASSERT_EQ(pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("p")}, {QStringLiteral("x"), nan}}), QString());
    ASSERT_EQ(pm.generate({{QStringLiteral("profileId"), QStringLiteral("p")}, {QStringLiteral("startX"), -inf}}), QString());
    for (const PixelFixture &f : pm.patch().fixtures)
        EXPECT_EQ(f.x, 0.0);
    PixelPatch back;
    ASSERT_TRUE(readPatchJson(pm.patchJson(), &back));
    EXPECT_EQ(back, pm.patch());
}

TEST(Pixelmap, CeilingAgainstFixturesAndNodes)
{
    Pixelmap pm;
    pm.loadStarterProfiles();
    EXPECT_EQ(pm.setCeiling(8), QString());
    EXPECT_EQ(pm.maxUniverses(), 8);
    ASSERT_EQ(pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("rgb-pixel")},
                             {QStringLiteral("universe"), 5},
                             {QStringLiteral("startChannel"), 1}}),
              QString());
    EXPECT_EQ(pm.setCeiling(5), QStringLiteral("fixture 1 sits in universe 5 — free it before lowering the ceiling to 5"));
    EXPECT_EQ(pm.setCeiling(6), QString());
}

TEST(Pixelmap, Listings)
{
    Pixelmap pm;
    pm.loadStarterProfiles();
    ASSERT_EQ(pm.addNode(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 0, 2), QString());
    ASSERT_EQ(pm.addNode({}, QStringLiteral("10.0.0.2"), 4, 1), QString());
    ASSERT_EQ(pm.updateNode(1, {{QStringLiteral("enabled"), false}}), QString());
    ASSERT_EQ(pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("rgb-pixel")}, {QStringLiteral("universe"), 4}, {QStringLiteral("startChannel"), 1}}), QString());
    ASSERT_EQ(pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("rgb-pixel")}, {QStringLiteral("universe"), 1}, {QStringLiteral("startChannel"), 1},
                             {QStringLiteral("x"), 0.5}, {QStringLiteral("out"), 1}}),
              QString());
    ASSERT_EQ(pm.addFixture({{QStringLiteral("profileId"), QStringLiteral("rgb-pixel")}, {QStringLiteral("universe"), 1}, {QStringLiteral("startChannel"), 4},
                             {QStringLiteral("x"), 3}, {QStringLiteral("out"), 1}}),
              QString());
    const QVariantList uses = pm.universesInUse();
    ASSERT_EQ(uses.size(), 2);
    EXPECT_EQ(uses[0].toMap(), (QVariantMap{{QStringLiteral("universe"), 1}, {QStringLiteral("fixtures"), 2}, {QStringLiteral("target"), QStringLiteral("10.0.0.1")}}));
    EXPECT_EQ(uses[1].toMap(), (QVariantMap{{QStringLiteral("universe"), 4}, {QStringLiteral("fixtures"), 1}, {QStringLiteral("target"), QString()}}));
    const QVariantList nodes = pm.nodes();
    EXPECT_EQ(nodes[0].toMap().value(QStringLiteral("fixtures")).toInt(), 2);
    EXPECT_EQ(nodes[1].toMap().value(QStringLiteral("fixtures")).toInt(), 1);
    EXPECT_EQ(nodes[1].toMap().value(QStringLiteral("index")).toInt(), 1);
    const QVariantMap out1 = pm.summaryFor(1);
    EXPECT_EQ(out1.value(QStringLiteral("fixtures")).toInt(), 2);
    EXPECT_EQ(out1.value(QStringLiteral("width")).toInt(), 3);   // 3.5 cut towards zero
    EXPECT_EQ(out1.value(QStringLiteral("minX")).toDouble(), 0.5);
    const QVariantMap out2 = pm.summaryFor(2);
    EXPECT_EQ(out2.value(QStringLiteral("fixtures")).toInt(), 0);
    EXPECT_EQ(out2.value(QStringLiteral("width")).toInt(), 0);
    EXPECT_EQ(out2.value(QStringLiteral("renderW")).toInt(), 0);
    EXPECT_EQ(out2.value(QStringLiteral("profiles")).toInt(), 6);
    EXPECT_EQ(pm.summary(), pm.summaryFor(-1));
    EXPECT_EQ(pm.summary().value(QStringLiteral("universes")).toInt(), 2);
}

} // namespace
