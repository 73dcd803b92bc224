#include "qml/outputrecords.h"
#include "qml/outputslogic.h"
#include "services/rowmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }

QJsonValue field(const OutputRecords::Record &r, const char *name)
{
    for (const auto &[k, v] : r) {
        if (k == QLatin1String(name))
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QStringList keys(const OutputRecords::Record &r)
{
    QStringList out;
    for (const auto &kv : r)
        out << kv.first;
    return out;
}

QStringList names(const OutputRecords::Fields &fields)
{
    QStringList out;
    for (const auto &f : fields)
        out << f.name;
    return out;
}

OutputRecords::IdMaker counter(const char *prefix)
{
    auto n = std::make_shared<int>(0);
    const QString p = QLatin1String(prefix);
    return [n, p] { return p + QString::number(++*n); };
}

TEST(OutputRecords, SchemaValFollowsTheFlagsInOrder)
{
    const QJsonValue undef(QJsonValue::Undefined);
    struct Case {
        const char *spec;
        QJsonValue v;
        QJsonValue want;
    } cases[] = {
        {R"({"d":false,"strictTrue":true})", true, true},
        {R"({"d":false,"strictTrue":true})", 1, false},
        {R"({"d":false,"strictTrue":true})", QStringLiteral("true"), false},
        {R"({"d":false,"strictTrue":true})", undef, false},
        {R"({"d":true,"strictNotFalse":true})", false, false},
        {R"({"d":true,"strictNotFalse":true})", 0, true},
        {R"({"d":true,"strictNotFalse":true})", QString(), true},
        {R"({"d":true,"strictNotFalse":true})", undef, true},
        {R"({"d":1920,"falsy":true})", 0, 1920},
        {R"({"d":1920,"falsy":true})", QJsonValue(), 1920},
        {R"({"d":1920,"falsy":true})", QString(), 1920},
        {R"({"d":1920,"falsy":true})", QStringLiteral("800"), QStringLiteral("800")},
        {R"({"d":100})", 0, 0},
        {R"({"d":100,"falsy":false})", 0, 0},
        {R"({"d":-1})", QJsonValue(), -1},
        {R"({"d":-1})", undef, -1},
        {R"({"d":"SCREEN 1"})", QString(), QString()},
        {R"({"d":true})", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutputRecords::schemaVal(obj(c.spec), c.v), c.want) << c.spec;
}

TEST(OutputRecords, SavedDisplayKeepsSchemaOrderAndDropsTransientFields)
{
    const OutputRecords::Record saved = OutputRecords::dispToSaved(
        obj(R"({"open":true,"hz":60,"name":"LED","w":0,"nodeMon":0,"bind":""})"));
    EXPECT_EQ(keys(saved), names(OutputRecords::displayFields()));
    EXPECT_EQ(OutputRecords::text(saved),
              QStringLiteral("{\"name\":\"LED\",\"mon\":0,\"w\":1920,\"h\":1080,\"fitMode\":0,"
                             "\"collapsed\":false,\"contentSrc\":\"comp\",\"actionScale\":100,"
                             "\"actionRot\":0,\"testImg\":\"\",\"scanImg\":\"\",\"scanOn\":false,"
                             "\"dev\":\"mon\",\"devIndex\":0,\"nodeOwner\":\"\",\"nodeMon\":0,"
                             "\"nodeMonId\":\"\",\"bind\":\"{}\"}"));
    EXPECT_EQ(field(OutputRecords::dispToSaved(obj(R"({"nodeMon":null})")), "nodeMon"), -1);
}

TEST(OutputRecords, DisplayFromSavedReadsTheOlderCrewScreenNames)
{
    struct Case {
        const char *saved;
        QJsonValue src, rot, scale;
    } cases[] = {
        {R"({"contentSrc":"notes","notesRot":90,"notesScale":150})", QStringLiteral("action"), 90,
         150},
        {R"({"contentSrc":"notes","notesRot":90,"actionRot":180})", QStringLiteral("action"), 180,
         100},
        {R"({"contentSrc":"comp","notesScale":"150"})", QStringLiteral("comp"), 0,
         QStringLiteral("150")},
        {R"({"contentSrc":""})", QStringLiteral("comp"), 0, 100},
    };
    for (const Case &c : cases) {
        const OutputRecords::Record row = OutputRecords::dispFromSaved(obj(c.saved));
        EXPECT_EQ(field(row, "contentSrc"), c.src) << c.saved;
        EXPECT_EQ(field(row, "actionRot"), c.rot) << c.saved;
        EXPECT_EQ(field(row, "actionScale"), c.scale) << c.saved;
        EXPECT_EQ(field(row, "open"), false);
        EXPECT_EQ(field(row, "hz"), 0);
        EXPECT_EQ(field(row, "test"), false);
        EXPECT_TRUE(field(row, "notesRot").isUndefined());
    }
}

TEST(OutputRecords, SliceRulesFromSavedForms)
{
    const auto fresh = counter("S");
    struct Case {
        const char *saved;
        const char *key;
        QJsonValue want;
    } cases[] = {
        {R"({"en":false})", "en", false},
        {R"({})", "en", true},
        {R"({"meshOn":1})", "meshOn", false},
        {R"({"meshOn":"true"})", "meshOn", false},
        {R"({"meshOn":true})", "meshOn", true},
        {R"({"meshSmooth":0})", "meshSmooth", true},
        {R"({"meshSmooth":""})", "meshSmooth", true},
        {R"({})", "meshSmooth", true},
        {R"({"meshSmooth":false})", "meshSmooth", false},
        {R"({"rsx":0})", "rsx", 0},
        {R"({"sat":0})", "sat", 0},
        {R"({"disp":0})", "disp", 0},
        {R"({"disp":null})", "disp", 0},
        {R"({"testSweepSec":null})", "testSweepSec", 3},
        {R"({"testCellW":0})", "testCellW", 0},
        {R"({"txMap":""})", "txMap", QStringLiteral("{}")},
        {R"({"name":""})", "name", QString()},
        {R"({"sid":"Sabc"})", "sid", QStringLiteral("Sabc")},
        {R"({})", "test", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(field(OutputRecords::sliceFromSaved(obj(c.saved), fresh), c.key), c.want)
            << c.saved;
    const auto once = counter("S");
    EXPECT_EQ(field(OutputRecords::sliceFromSaved(obj(R"({"sid":""})"), once), "sid"), "S1");
    EXPECT_EQ(field(OutputRecords::sliceFromSaved(obj(R"({"sid":null})"), once), "sid"), "S2");
}

TEST(OutputRecords, SavedSliceHasEveryFieldInOrderAndNoTransient)
{
    const OutputRecords::Record saved = OutputRecords::sliceToSaved(obj(R"({"test":true})"));
    EXPECT_EQ(keys(saved), names(OutputRecords::sliceFields()));
    EXPECT_EQ(saved.size(), 105);
    const QStringList k = keys(saved);
    EXPECT_EQ(k.mid(0, 3), (QStringList{"name", "disp", "sid"}));
    EXPECT_EQ(k.mid(k.indexOf("wx0"), 3), (QStringList{"wx0", "wy0", "wx1"}));
    EXPECT_EQ(k.last(), QStringLiteral("beGuide"));
    for (const QString &f : OutputRecords::routeTxFields())
        EXPECT_TRUE(k.contains(f)) << qPrintable(f);
    EXPECT_EQ(OutputRecords::routeTxFields().size(), 27);
}

TEST(OutputRecords, SavedSliceKeepsTheValueFromBeforeAController)
{
    const QJsonObject live = obj(R"({"op":{"s":1.0,"v":0.3},"gam":{"s":1.2,"v":2}})");
    struct Case {
        const char *row;
        double op, gam;
    } cases[] = {
        {R"({"op":0.3,"gam":2})", 1.0, 1.2},
        {R"({"op":0.5,"gam":2})", 0.5, 1.2},
        {R"({"op":0.3,"gam":1.5})", 1.0, 1.5},
    };
    for (const Case &c : cases) {
        const OutputRecords::Record saved = OutputRecords::sliceToSaved(obj(c.row), live);
        EXPECT_DOUBLE_EQ(field(saved, "op").toDouble(), c.op) << c.row;
        EXPECT_DOUBLE_EQ(field(saved, "gam").toDouble(), c.gam) << c.row;
    }
}

TEST(OutputRecords, SliceIdsUniqueKeepsTheFirstOfEachId)
{
    QList<QJsonObject> rows{obj(R"({"sid":"A"})"), obj(R"({"sid":"B"})"), obj(R"({"sid":"A"})"),
                            obj(R"({"sid":""})"), obj(R"({})"), obj(R"({"sid":"B"})")};
    const QList<int> changed = OutputRecords::sliceIdsUnique(rows, counter("N"));
    EXPECT_EQ(changed, (QList<int>{2, 3, 4, 5}));
    QStringList ids;
    for (const QJsonObject &r : rows)
        ids << r.value(QStringLiteral("sid")).toString();
    EXPECT_EQ(ids, (QStringList{"A", "B", "N1", "N2", "N3", "N4"}));
}

TEST(OutputRecords, NewIdsAreTimeAndRandomInBase36)
{
    EXPECT_EQ(OutputRecords::newId(QLatin1Char('S'), 1700000000000, 999999),
              QStringLiteral("S") + QString::number(1700000000000LL, 36) + QStringLiteral("lflr"));
    EXPECT_EQ(OutputRecords::newId(QLatin1Char('G'), 35, 1000035), QStringLiteral("Gzz"));
    const QString id = OutputRecords::newId(QLatin1Char('S'), 1800000000000, 7);
    EXPECT_GE(id.size(), 10);
    EXPECT_LE(id.size(), 13);
}

TEST(OutputRecords, ScreenGroupsAreCleanedOnReading)
{
    const QJsonArray in = QJsonDocument::fromJson(R"([
        {"gid":"Ga","name":"Wall","members":["S1",5,"S2"]},
        {"gid":"Gb","members":["S1"]},
        {"members":["S3","S4"]},
        "text",
        {"gid":7,"name":"","members":["S5","","S6","S5"]},
        {"members":[]},
        {"gid":"Gc"}
    ])").array();
    const QJsonArray want = QJsonDocument::fromJson(R"([
        {"gid":"Ga","name":"Wall","members":["S1","S2"]},
        {"gid":"G2","name":"GROUP 3","members":["S3","S4"]},
        {"gid":"7","name":"GROUP 5","members":["S5","S6","S5"]}
    ])").array();
    EXPECT_EQ(OutputRecords::screenGroupsFromSaved(in), want);
    EXPECT_TRUE(OutputRecords::screenGroupsFromSaved(QJsonValue()).isEmpty());
    EXPECT_TRUE(OutputRecords::screenGroupsFromSaved(obj("{}")).isEmpty());
}

TEST(OutputRecords, MissingGroupMembersAreCounted)
{
    const QJsonArray groups = QJsonDocument::fromJson(R"([
        {"gid":"G1","name":"Wall","members":["S1","S2"]},
        {"gid":"G2","name":"Floor","members":["S3","S4","S5"]},
        {"gid":"G3","name":"Gone","members":["S8","S9"]}
    ])").array();
    const QJsonArray want = QJsonDocument::fromJson(R"([
        {"name":"Floor","lost":1,"of":3},
        {"name":"Gone","lost":2,"of":2}
    ])").array();
    EXPECT_EQ(OutputRecords::screenGroupMissing(groups, {"S1", "S2", "S3", "S5"}), want);
}

TEST(OutputRecords, HzIsCleanMultiple)
{
    struct Case {
        double hz, fps;
        bool want;
    } cases[] = {{50, 25, true},  {60, 30, true},  {59, 30, true}, {60, 25, false},
                 {25, 25, true},  {24, 25, false}, {0, 25, false}, {25, 0, false},
                 {-50, 25, false}, {120, 29.97, true}, {61.5, 30, false}};
    for (const Case &c : cases)
        EXPECT_EQ(OutputRecords::hzIsCleanMultiple(c.hz, c.fps), c.want) << c.hz << " " << c.fps;
}

TEST(OutputRecords, WhichDisplaysOpenAfterALoad)
{
    struct Case {
        int mon;
        const char *dev;
        int nscr;
        const char *owner;
        bool master, want;
    } cases[] = {
        {-1, "mon", 3, "N1", true, true},   {-1, "mon", 3, "N1", false, false},
        {-1, "mon", 3, "", true, false},    {1, "mon", 3, "", true, true},
        {1, "mon", 3, "", false, true},     {0, "mon", 3, "", false, false},
        {-1, "ndi", 3, "", false, true},    {-1, "sdi", 1, "", false, true},
        {-1, "spout", 1, "", false, true},  {-1, "aja", 1, "", false, true},
        {-1, "virtual", 3, "", false, false}, {-1, "pixelmap", 3, "", false, false},
        {2, "mon", 2, "", false, false},    {2, "virtual", 3, "", false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutputRecords::loadOpenFor(c.mon, QLatin1String(c.dev), c.nscr,
                                             QLatin1String(c.owner), c.master),
                  c.want)
            << c.mon << " " << c.dev << " " << c.owner << " " << c.master;
}

TEST(OutputRecords, DuplicateNamesInOrderOfSecondAppearance)
{
    EXPECT_EQ(OutputRecords::dupNames({"A", "B", "B", "C", "A", "A", "B"}),
              (QStringList{"B", "A"}));
    EXPECT_TRUE(OutputRecords::dupNames({"A", "B"}).isEmpty());
}

TEST(OutputRecords, NodeOutputsWithoutTheirNodeAreDark)
{
    const QJsonArray displays = QJsonDocument::fromJson(R"([
        {"name":"OUT 2","nodeOwner":"NODE-1","open":true},
        {"name":"OUT 3","nodeOwner":"NODE-2","open":false},
        {"name":"OUT 1","nodeOwner":"","open":true},
        {"name":"OUT 4","nodeOwner":"NODE-3"}
    ])").array();
    const QJsonArray masterOnly =
        QJsonDocument::fromJson(R"([{"name":"MASTER-PC","role":1},{"name":"NODE-3","role":2}])")
            .array();
    EXPECT_EQ(OutputRecords::nodeOutWarnings(displays, masterOnly),
              (QStringList{
                  "OUT 2: node NODE-1 is not connected - this output stays dark until it joins",
                  "OUT 4: node NODE-3 is not connected - this output stays dark until it joins"}));
    const QJsonArray peers = QJsonDocument::fromJson(
                                 R"([{"name":"NODE-1","role":3},{"name":"NODE-3","role":3}])")
                                 .array();
    EXPECT_TRUE(OutputRecords::nodeOutWarnings(displays, peers).isEmpty());
}

TEST(OutputRecords, MapBaseName)
{
    EXPECT_EQ(OutputRecords::mapBaseName("/shows/maps/Stage.ZOMOMAP"), QStringLiteral("Stage"));
    EXPECT_EQ(OutputRecords::mapBaseName("Stage.zomomap"), QStringLiteral("Stage"));
    EXPECT_EQ(OutputRecords::mapBaseName("/a/b.json"), QStringLiteral("b.json"));
}

// The logic object over real row lists, without an engine.
struct OutputsRig {
    QObject win;
    RowModel displays;
    RowModel slices;
    OutputsLogic out;
    qint64 clock = 1700000000000;
    quint32 rnd = 0;

    OutputsRig()
    {
        displays.setObjectName("outDisplays");
        slices.setObjectName("outSlices");
        displays.setSchema(out.dispSchema());
        displays.setTransientRoles(out.dispTransient());
        slices.setSchema(out.sliceSchema());
        slices.setTransientRoles(out.sliceTransient());
        win.setProperty("compW", 1280);
        win.setProperty("compH", 720);
        out.setWin(&win);
        out.setOutDisplays(&displays);
        out.setOutSlices(&slices);
        out.setClock([this] { return clock; });
        out.setRandom([this] { return ++rnd; });
        out.setScreens(QList<OutputsLogic::Screen>{});
    }
    QVariantMap disp(int i) { return displays.rows().at(i); }
    QVariantMap slice(int i) { return slices.rows().at(i); }
};

TEST(OutputsLogic, DefaultMapIsOneOpenVirtualOutputAndOneFullScreen)
{
    OutputsRig rig;
    rig.displays.append({{"name", "A"}});
    rig.displays.append({{"name", "B"}});
    rig.slices.append({{"name", "X"}, {"sid", "S1"}});
    rig.out.setProperty("screenGroups", QVariantList{QVariantMap{{"gid", "G"}}});
    rig.out.setProperty("outSel", 4);
    rig.out.defaultOutputs();
    ASSERT_EQ(rig.displays.count(), 1);
    ASSERT_EQ(rig.slices.count(), 1);
    const QVariantMap d = rig.disp(0);
    EXPECT_EQ(d.value("name").toString(), "OUT 1");
    EXPECT_EQ(d.value("dev").toString(), "virtual");
    EXPECT_EQ(d.value("mon").toInt(), -1);
    EXPECT_TRUE(d.value("open").toBool());
    EXPECT_EQ(d.value("w").toInt(), 1280);
    EXPECT_EQ(d.value("h").toInt(), 720);
    const QVariantMap s = rig.slice(0);
    EXPECT_EQ(s.value("name").toString(), "SCREEN 1");
    EXPECT_EQ(s.value("sw").toInt(), 1280);
    EXPECT_EQ(s.value("oh").toInt(), 720);
    EXPECT_FALSE(s.value("sid").toString().isEmpty());
    EXPECT_TRUE(rig.out.property("screenGroups").toList().isEmpty());
    EXPECT_EQ(rig.out.property("groupRev").toInt(), 1);
    EXPECT_EQ(rig.out.property("outSel").toInt(), 0);
    EXPECT_EQ(rig.out.property("outRev").toInt(), 1);
}

TEST(OutputsLogic, RepairsRepeatedSliceIdsInTheList)
{
    OutputsRig rig;
    for (const char *sid : {"A", "A", "", "B"})
        rig.slices.append({{"sid", sid}});
    EXPECT_FALSE(rig.out.sliceIdsUnique().isValid());
    EXPECT_EQ(rig.slice(0).value("sid").toString(), "A");
    EXPECT_EQ(rig.slice(3).value("sid").toString(), "B");
    const QString a = rig.slice(1).value("sid").toString();
    const QString b = rig.slice(2).value("sid").toString();
    EXPECT_TRUE(a.startsWith('S') && b.startsWith('S') && a != b && a != "A") << qPrintable(a);
    EXPECT_EQ(rig.out.sliceIdxById("B"), 3);
    EXPECT_EQ(rig.out.sliceIdxById(""), -1);

    const QVariantList list = rig.out.sliceIdsUnique(QVariantList{QVariantMap{{"sid", "Z"}},
                                                                  QVariantMap{{"sid", "Z"}}})
                                  .toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toMap().value("sid").toString(), "Z");
    EXPECT_NE(list.at(1).toMap().value("sid").toString(), "Z");
}

TEST(OutputsLogic, EffectiveDeviceFollowsBindingsAndFallback)
{
    OutputsRig rig;
    rig.out.setScreens(QList<OutputsLogic::Screen>{{"DP-1", 1920, 1080}, {"DP-2", 3840, 2160}});
    rig.win.setProperty("projectId", "P1");
    rig.displays.append({{"name", "LED L"}, {"mon", 0}, {"dev", "mon"}});
    rig.displays.append({{"name", "SDI"}, {"mon", -1}, {"dev", "sdi"}, {"devIndex", 2}});
    rig.displays.append({{"name", "Carried"},
                         {"mon", 0},
                         {"bind", R"({"host":{"dev":"ndi","mon":-1,"di":0,"n":"Other"}})"}});
    rig.out.setProperty(
        "outBindMap",
        QVariantMap{{"P1", QVariantMap{{"LED L", QVariantMap{{"dev", "mon"}, {"mon", 2}, {"di", 0},
                                                             {"mn", "DP-2"}}}}}});
    EXPECT_EQ(rig.out.outEffMon(0), 1);
    EXPECT_EQ(rig.out.outEffDev(0), "mon");
    EXPECT_TRUE(rig.out.outHasBindRow(0));
    EXPECT_EQ(rig.out.outEffDev(1), "sdi");
    EXPECT_EQ(rig.out.outEffDevIdx(1), 2);
    EXPECT_EQ(rig.out.outEffMon(QVariant(rig.disp(2))), 0);
    EXPECT_EQ(rig.out.outEffMon(7), -1);
    EXPECT_EQ(rig.out.outEffDev(7), "mon");

    rig.out.setProperty("outVirtNow", QVariantMap{{"SDI", true}, {"LED L", true}});
    EXPECT_EQ(rig.out.outEffDev(1), "virtual");
    EXPECT_EQ(rig.out.outEffDevIdx(1), 0);
    EXPECT_EQ(rig.out.outEffMon(0), -1);
    EXPECT_TRUE(rig.out.outIsMine(0));
}

TEST(OutputsLogic, AddDisplayTakesAFreeMonitorElseGoesVirtual)
{
    OutputsRig rig;
    rig.out.setScreens(QList<OutputsLogic::Screen>{{"DP-1", 1920, 1080}, {"DP-2", 3840, 2160}});
    rig.displays.append({{"name", "OUT 1"}, {"mon", 0}, {"dev", "mon"}});
    rig.out.addDisplay();
    ASSERT_EQ(rig.displays.count(), 2);
    EXPECT_EQ(rig.disp(1).value("name").toString(), "OUT 2");
    EXPECT_EQ(rig.disp(1).value("mon").toInt(), 1);
    EXPECT_EQ(rig.disp(1).value("w").toInt(), 3840);
    EXPECT_FALSE(rig.disp(1).value("open").toBool());
    rig.out.addDisplay();
    EXPECT_EQ(rig.disp(2).value("dev").toString(), "virtual");
    EXPECT_EQ(rig.disp(2).value("w").toInt(), 1920);
    EXPECT_EQ(rig.out.property("dispSel").toInt(), 2);
    rig.out.addActionDisplay();
    EXPECT_EQ(rig.disp(3).value("name").toString(), "ACTION 4");
    EXPECT_EQ(rig.disp(3).value("contentSrc").toString(), "action");
    EXPECT_EQ(rig.out.outDupNames(), QStringList());
}

TEST(OutputsLogic, SavedFormsThroughTheLogicObject)
{
    OutputsRig rig;
    const QVariantMap saved = rig.out.dispToSaved(QVariantMap{{"name", "A"}, {"open", true}}).toMap();
    EXPECT_FALSE(saved.contains("open"));
    EXPECT_EQ(saved.size(), OutputRecords::displayFields().size());
    const QVariantMap row = rig.out.sliceFromSaved(QVariantMap{{"name", "X"}}).toMap();
    EXPECT_FALSE(row.value("sid").toString().isEmpty());
    EXPECT_EQ(row.value("test"), QVariant(false));
    EXPECT_EQ(rig.out.schemaVal(QVariantMap{{"d", 5}, {"falsy", true}}, QVariant()).toInt(), 5);
    EXPECT_EQ(rig.out.schemaVal(QVariantMap{{"d", 5}}, 0).toInt(), 0);
    EXPECT_EQ(rig.out.mapToLocal("file:///tmp/a%20b.zomomap"), "/tmp/a b.zomomap");
    EXPECT_EQ(rig.out.mapToLocal("relative/x"), "relative/x");
    EXPECT_TRUE(rig.out.outLoadOpenFor(-1, "mon", 3, "N1", true));
    EXPECT_FALSE(rig.out.outLoadOpenFor(QVariant(), QVariant(), 3, QVariant(), false));
}

TEST(OutputsLogic, WhichDisplaysThisMachineDrives)
{
    struct Case {
        bool on;
        int role;
        const char *taken;
        const char *owner;
        bool bound, want;
    } cases[] = {
        {false, 3, "", "OTHER", false, true},   {true, 3, "", "HOST", false, true},
        {true, 3, "", "OTHER", false, false},   {true, 3, "", "", false, false},
        {true, 2, "N1", "N1", true, true},      {true, 2, "N1", "N1", false, false},
        {true, 2, "N1", "N2", true, false},     {true, 2, "", "", false, true},
        {true, 1, "", "HOST", false, true},     {true, 1, "", "N1", false, false},
    };
    for (const Case &c : cases) {
        OutputsRig rig;
        QObject net;
        net.setProperty("netEnabled", c.on);
        net.setProperty("netRole", c.role);
        net.setProperty("netName", "HOST");
        net.setProperty("netNodeTaken", QString::fromLatin1(c.taken));
        rig.win.setProperty("net", QVariant::fromValue<QObject *>(&net));
        rig.win.setProperty("projectName", "Gala");
        rig.displays.append({{"name", "LED"}, {"nodeOwner", QString::fromLatin1(c.owner)}});
        if (c.bound)
            rig.out.setProperty("outBindMap",
                                QVariantMap{{"Gala", QVariantMap{{"LED", QVariantMap{{"dev", "ndi"}}}}}});
        EXPECT_EQ(rig.out.outIsMine(0), c.want)
            << c.on << " role " << c.role << " owner " << c.owner << " bound " << c.bound;
        EXPECT_FALSE(rig.out.outIsMine(3) && c.on);
    }
}

TEST(OutputsLogic, SavedSliceReadsTheControllersLiveValues)
{
    OutputsRig rig;
    QObject midi;
    midi.setProperty("liveSl",
                     QVariantMap{{"S1", QVariantMap{{"op", QVariantMap{{"s", 1.0}, {"v", 0.3}}}}}});
    rig.win.setProperty("midi", QVariant::fromValue<QObject *>(&midi));
    EXPECT_DOUBLE_EQ(
        rig.out.sliceToSaved(QVariantMap{{"sid", "S1"}, {"op", 0.3}}).toMap().value("op").toDouble(),
        1.0);
    EXPECT_DOUBLE_EQ(
        rig.out.sliceToSaved(QVariantMap{{"sid", "S1"}, {"op", 0.5}}).toMap().value("op").toDouble(),
        0.5);
    EXPECT_DOUBLE_EQ(
        rig.out.sliceToSaved(QVariantMap{{"sid", "S2"}, {"op", 0.3}}).toMap().value("op").toDouble(),
        0.3);
}

TEST(OutputsLogic, GroupsThatLostScreensAndDarkNodeOutputs)
{
    OutputsRig rig;
    rig.slices.append({{"sid", "S1"}});
    rig.out.setProperty(
        "screenGroups",
        rig.out.screenGroupsFromSaved(QVariantList{
            QVariantMap{{"name", "Wall"}, {"members", QVariantList{"S1", "S2"}}}}));
    const QVariantList lost = rig.out.screenGroupMissing();
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(lost.at(0).toMap(),
              (QVariantMap{{"name", "Wall"}, {"lost", 1}, {"of", 2}}));
    const QStringList dark = rig.out.nodeOutWarnings(
        QVariantList{QVariantMap{{"name", "OUT 2"}, {"nodeOwner", "N1"}, {"open", true}}},
        QVariantList{QVariantMap{{"name", "N1"}, {"role", 1}}});
    EXPECT_EQ(dark.size(), 1);
    rig.displays.append({{"name", "A"}});
    rig.displays.append({{"name", "A"}});
    EXPECT_EQ(rig.out.outDupNames(), QStringList{"A"});
    EXPECT_TRUE(rig.out.hzIsCleanMultiple(50, 25));
    EXPECT_FALSE(rig.out.hzIsCleanMultiple(QVariant(), 25));
}

TEST(OutputsLogic, MachineBindingsMoveToTheShowsNewIdOnce)
{
    OutputsRig rig;
    const QVariantMap rows{{"LED", QVariantMap{{"dev", "ndi"}}}};
    rig.out.setProperty("outBindMap", QVariantMap{{"(untitled)", rows}});
    rig.out.bindMigrateKey("(untitled)", "P1");
    EXPECT_EQ(rig.out.property("outBindMap").toMap(), (QVariantMap{{"P1", rows}}));
    EXPECT_EQ(rig.out.property("outRev").toInt(), 1);

    const QVariantMap other{{"LED", QVariantMap{{"dev", "mon"}}}};
    rig.out.setProperty("outBindMap", QVariantMap{{"Gala", rows}, {"P2", other}});
    rig.out.bindMigrateKey("Gala", "P2");
    rig.out.bindMigrateKey("", "P3");
    rig.out.bindMigrateKey("Gala", "Gala");
    EXPECT_EQ(rig.out.property("outBindMap").toMap(),
              (QVariantMap{{"Gala", rows}, {"P2", other}}));
    EXPECT_EQ(rig.out.property("outRev").toInt(), 1);
}

} // namespace
