#include "fakelogic.h"

#include "qml/autosaverules.h"
#include "qml/dirtyparts.h"
#include "qml/jsonrewrite.h"
#include "qml/rotationmigration.h"
#include "qml/showfilecodec.h"
#include "qml/showpathrules.h"
#include "services/pathtools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace
{

QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

struct RelCase {
    const char *path;
    const char *dir;
    const char *rel;
};

TEST(ShowPaths, WrittenRelativeOnlyInsideTheShowFolder)
{
    const RelCase cases[] = {
        {"d:/shows/gala/media/a.mov#g2", "D:/Shows/Gala", "media/a.mov"},
        {"E:/clips/a.mov", "D:/Shows/Gala", "E:/clips/a.mov"},
        {"D:\\Shows\\Gala\\media\\b.mov", "D:/Shows/Gala", "media/b.mov"},
        {"/home/op/Show/media/a.mov", "/home/op/Show", "media/a.mov"},
        {"/home/op/Show2/a.mov", "/home/op/Show", "/home/op/Show2/a.mov"},
        {"/home/op/Show/../Other/a.mov", "/home/op/Show", "/home/op/Show/../Other/a.mov"},
        {"media/a.mov", "/home/op/Show", "media/a.mov"},
        {"", "/home/op/Show", ""},
        {"/home/op/Show/media/a.mov", "", "/home/op/Show/media/a.mov"},
        {"http://host/home/op/Show/a.mov", "/home/op/Show", "http://host/home/op/Show/a.mov"},
        {"#solid:ff0000", "/home/op/Show", "#solid:ff0000"},
    };
    for (const RelCase &c : cases)
        EXPECT_EQ(ShowPathRules::toRel(QString::fromUtf8(c.path), QString::fromUtf8(c.dir)),
                  QString::fromUtf8(c.rel))
            << c.path;
}

struct AbsCase {
    const char *path;
    QStringList existing;
    const char *abs;
};

TEST(ShowPaths, ReadBackFindsTheMovedShowsMedia)
{
    const QString dir = QStringLiteral("F:/Copy/Gala");
    const QString ext = dir + QLatin1Char('/') + syncExtRelPath(QStringLiteral("C:/far/x.mov"));
    const AbsCase cases[] = {
        {"media/a.mov", {}, "F:/Copy/Gala/media/a.mov"},
        {"D:/Shows/Gala/media/a.mov", {"F:/Copy/Gala/media/a.mov"}, "F:/Copy/Gala/media/a.mov"},
        {"D:/Shows/Gala/MEDIA/a.mov#g3",
         {"F:/Copy/Gala/MEDIA/a.mov"},
         "F:/Copy/Gala/MEDIA/a.mov#g3"},
        {"D:/Shows/Gala/media/a.mov",
         {"D:/Shows/Gala/media/a.mov", "F:/Copy/Gala/media/a.mov"},
         "D:/Shows/Gala/media/a.mov"},
        {"D:/Shows/Gala/media/a.mov", {}, "D:/Shows/Gala/media/a.mov"},
        {"C:/far/x.mov", {ext}, ""},
        {"rtsp://cam/media/a", {}, "rtsp://cam/media/a"},
        {"", {}, ""},
    };
    for (const AbsCase &c : cases) {
        const QSet<QString> files(c.existing.begin(), c.existing.end());
        const QString expected =
            QString::fromUtf8(c.abs).isEmpty() && *c.path ? ext : QString::fromUtf8(c.abs);
        EXPECT_EQ(ShowPathRules::toAbs(QString::fromUtf8(c.path), dir,
                                       [&](const QString &f) { return files.contains(f); }),
                  expected)
            << c.path;
    }
}

TEST(ShowPaths, SnapshotPathsChangeAndNothingElse)
{
    const QString clips =
        QStringLiteral(R"([{"src":"/s/media/c.mov","x":1.50},{"audioSrc":"/s/a.wav"}])");
    const QString snap = QStringLiteral(R"([{"z":1,"src":"/s/media/a.mov","n":2.50,"clips":)") +
                         JsonRewrite::quote(clips) +
                         QStringLiteral(R"(,"audioSrc":"/o/b.wav"},{"src":"","clips":"[]"}])");
    const auto rel = [](const QString &p) { return ShowPathRules::toRel(p, QStringLiteral("/s")); };
    const QString out = ShowPathRules::mapSnapPaths(snap, rel);
    const QString wantClips =
        QStringLiteral(R"([{"src":"media/c.mov","x":1.50},{"audioSrc":"a.wav"}])");
    EXPECT_EQ(out, QStringLiteral(R"([{"z":1,"src":"media/a.mov","n":2.50,"clips":)") +
                       JsonRewrite::quote(wantClips) +
                       QStringLiteral(R"(,"audioSrc":"/o/b.wav"},{"src":"","clips":"[]"}])"));
    // Unreadable texts stay as they are.
    EXPECT_EQ(ShowPathRules::mapSnapPaths(QStringLiteral("[{\"src\":"), rel),
              QStringLiteral("[{\"src\":"));
    const QString badClips = QStringLiteral(R"([{"src":"/s/x","clips":"[{oops"}])");
    EXPECT_EQ(ShowPathRules::mapSnapPaths(badClips, rel),
              QStringLiteral(R"([{"src":"x","clips":"[{oops"}])"));
}

TEST(ShowPaths, NewShowFolderNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Gala: 2/3", "Gala_ 2_3"},
        {"   ", "Untitled Show"},
        {"", "Untitled Show"},
        {" // ", "__"},
        {"a*b?c\"d<e>f|g\\h", "a_b_c_d_e_f_g_h"},
        {"  Tour 2027 ", "Tour 2027"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ShowPathRules::showFolderName(QString::fromUtf8(in)), QString::fromUtf8(out))
            << in;
}

QString layer(const char *rot, const char *keys, const char *clips)
{
    return QStringLiteral("{\"rot\":") + QLatin1String(rot) + QStringLiteral(",\"keys\":") +
           JsonRewrite::quote(QString::fromUtf8(keys)) + QStringLiteral(",\"clips\":") +
           JsonRewrite::quote(QString::fromUtf8(clips)) + QStringLiteral(",\"x\":1.50}");
}

QJsonObject showWith(double ver, const QString &snap)
{
    QJsonObject row;
    row.insert(QStringLiteral("name"), QStringLiteral("A"));
    row.insert(QStringLiteral("snap"), snap);
    QJsonObject doc;
    if (ver >= 0)
        doc.insert(QStringLiteral("ver"), ver);
    doc.insert(QStringLiteral("layerCues"), QJsonArray{row});
    return doc;
}

TEST(RotationMigration, OlderShowsTurnEveryRotation)
{
    struct Case {
        double ver;
        const char *rot;
        const char *keys;
        const char *clips;
        const char *rotOut;
        const char *keysOut;
        const char *clipsOut;
    };
    const Case cases[] = {
        {64, "30", R"({"rot":{"k":[{"t":0,"v":45},{"t":1,"v":-10.5}]},"x":{"k":[{"v":3}]}})",
         R"([{"rot":12,"keys":"{\"rot\":{\"k\":[{\"v\":7}]}}"}])", "-30",
         R"({"rot":{"k":[{"t":0,"v":-45},{"t":1,"v":10.5}]},"x":{"k":[{"v":3}]}})",
         R"([{"rot":-12,"keys":"{\"rot\":{\"k\":[{\"v\":-7}]}}"}])"},
        {65, "30", R"({"rot":{"k":[{"v":45}]}})", "[]", "30", R"({"rot":{"k":[{"v":45}]}})", "[]"},
        {99, "30", R"({"rot":{"k":[{"v":45}]}})", "[]", "30", R"({"rot":{"k":[{"v":45}]}})", "[]"},
        {-1, "-5", "{bad", "[]", "5", "{bad", "[]"},
        {0, "0", R"({"rot":{"k":[{"v":0}]}})", "[", "0", R"({"rot":{"k":[{"v":0}]}})", "["},
    };
    for (const Case &c : cases) {
        QJsonObject doc =
            showWith(c.ver, QStringLiteral("[") + layer(c.rot, c.keys, c.clips) + "]");
        const RotationMigration::Outcome out = RotationMigration::migrate(doc);
        const QString snap =
            doc.value("layerCues").toArray().at(0).toObject().value("snap").toString();
        EXPECT_EQ(snap, QStringLiteral("[") + layer(c.rotOut, c.keysOut, c.clipsOut) + "]")
            << "ver " << c.ver;
        EXPECT_EQ(out.ran, c.ver < 65);
    }
}

TEST(RotationMigration, CountsLayersAndStopsAtAMalformedRow)
{
    QJsonObject doc = showWith(64, QStringLiteral("[") + layer("1", "{}", "[]") + "," +
                                       layer("2", "{}", "[]") + "]");
    QJsonArray rows = doc.value("layerCues").toArray();
    rows.append(QJsonObject{{"snap", "not json"}});
    rows.append(QJsonValue());
    rows.append(QJsonObject{{"snap", "[{\"rot\":9}]"}});
    doc.insert("layerCues", rows);
    const RotationMigration::Outcome out = RotationMigration::migrate(doc);
    EXPECT_EQ(out.layers, 2);
    EXPECT_EQ(out.rows, 1);
    EXPECT_EQ(RotationMigration::logLine(out),
              QStringLiteral("[migrate] rotation migration skipped on a malformed file: cue row 3 "
                             "is not an object"));
    const QJsonArray after = doc.value("layerCues").toArray();
    EXPECT_TRUE(after.at(0).toObject().value("snap").toString().startsWith("[{\"rot\":-1,"));
    EXPECT_EQ(after.at(1).toObject().value("snap").toString(), QStringLiteral("not json"));
    EXPECT_EQ(after.at(3).toObject().value("snap").toString(), QStringLiteral("[{\"rot\":9}]"));

    QJsonObject good = showWith(12, QStringLiteral("[") + layer("1", "{}", "[]") + "]");
    EXPECT_EQ(
        RotationMigration::logLine(RotationMigration::migrate(good)),
        QStringLiteral("[migrate] rotation direction unified (clockwise): 1 layer(s) in 1 cue(s)"));
}

TEST(RotationMigration, TransformPresets)
{
    EXPECT_EQ(
        RotationMigration::presetMigrate(obj(R"({"ver":64,"rot":20})")).value("rot").toDouble(),
        -20);
    EXPECT_EQ(RotationMigration::presetMigrate(obj(R"({"rot":20})")).value("rot").toDouble(), -20);
    EXPECT_EQ(
        RotationMigration::presetMigrate(obj(R"({"ver":65,"rot":20})")).value("rot").toDouble(),
        20);
    EXPECT_EQ(RotationMigration::gatePresetMigrate(QStringLiteral("nope")), QStringLiteral("{}"));
    EXPECT_EQ(RotationMigration::gatePresetMigrate(QStringLiteral(R"({"rot":5})")),
              QStringLiteral(R"({"rot":-5})"));
}

QJsonObject baseShow()
{
    return obj(R"({
      "ver": 65, "cues": [], "displays": [{"name": "OUT 1", "open": false}],
      "slices": [{"sid": "s1", "x": 0, "routedSrc": "cam", "routedIid": "i1", "txMap": "m", "rtA": 3}],
      "media": [], "comp": {"w": 1920, "h": 1080, "fps": 25}, "prog": {"px": 960},
      "screenGroups": [], "dmxCueSlots": [], "io": {"tc": false}, "opInputs": [], "opHideOut": [],
      "remote": {"layout": {}, "binds": []}, "liveCc": {}, "splitRetired": [], "mediaGen": [],
      "masterLim": {"v": [0, 1], "a": [0, 1]},
      "layerCues": [{"name": "A", "thumb": "a.png"}, {"name": "B"}, {"name": "C"}],
      "cueTabs": [{"tid": "", "name": "", "tc": false}], "actionScope": 1, "actionPreroll": 30,
      "actionKeepPast": false, "audioXfMix": true, "salvos": [],
      "matrixSrcs": [{"iid": "m1", "cop": 1, "xf": 0.5}], "progXf": 0.5, "pixelmap": "{}",
      "pixOut": {"proto": "sacn"}, "outMapPath": "", "outMapName": "", "ui": {"tab": 0}, "pid": "P1"
    })");
}

QStringList phrasesAfter(const std::function<void(QJsonObject &)> &edit)
{
    const QStringList rtx = {QStringLiteral("rtA")};
    const DirtyParts before = DirtyParts::fromDocument(baseShow(), 0, rtx);
    QJsonObject doc = baseShow();
    edit(doc);
    return DirtyParts::phrases(before, DirtyParts::fromDocument(doc, 0, rtx));
}

void setIn(QJsonObject &doc, const char *key, const char *json)
{
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    doc.insert(QLatin1String(key), d.array().at(0));
}

TEST(DirtyParts, EachPartNamesItsOwnPhrase)
{
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"displays", R"([{"name":"OUT 2"}])", "output map changed"},
        {"outMapName", R"("Stage")", "output map changed"},
        {"screenGroups", R"([{"gid":"g"}])", "screen groups changed"},
        {"cueTabs", R"([{"tid":"t","name":"","tc":false}])", "cue tabs changed"},
        {"dmxCueSlots", R"(["C1"])", "GDTF cue map changed"},
        {"io", R"({"tc":true})", "show inputs/outputs changed"},
        {"opHideOut", R"([1])", "input tiles changed"},
        {"remote", R"({"layout":{"v":1}})", "phone panel changed"},
        {"liveCc", R"({"i":{}})", "input colour correction changed"},
        {"masterLim", R"({"v":[0,0.5],"a":[0,1]})", "master fader limits changed"},
        {"splitRetired", R"(["x"])", "split versions changed"},
        {"media", R"([{"n":"a"}])", "media bin changed"},
        {"mediaGen", R"([["a",1]])", "media file reloaded"},
        {"pixelmap", R"("{\"a\":1}")", "pixelmap changed"},
        {"pixOut", R"({"proto":"artnet"})", "pixelmap output changed"},
        {"matrixSrcs", R"([{"iid":"m1","cop":1,"xf":2}])", "matrix changed"},
        {"salvos", R"([{"name":"s"}])", "matrix changed"},
        {"comp", R"({"w":1280,"h":1080,"fps":25})", "settings changed"},
        {"progXf", "1", "settings changed"},
        {"audioXfMix", "false", "settings changed"},
        {"actionPreroll", "10", "settings changed"},
    };
    for (const auto &[key, json, phrase] : cases) {
        const QStringList got = phrasesAfter([&](QJsonObject &d) { setIn(d, key, json); });
        EXPECT_EQ(got, QStringList{QString::fromUtf8(phrase)}) << key;
    }
}

TEST(DirtyParts, ChangesThatAreNotSavedStateStayClean)
{
    const std::pair<const char *, const char *> cases[] = {
        {"prog", R"({"px":1})"},
        {"ui", R"({"tab":3})"},
        {"pid", R"("P2")"},
        {"ver", "99"},
        {"matrixSrcs", R"([{"iid":"m1","cop":0.2,"xf":0.5}])"},
        {"slices",
         R"([{"sid":"s1","x":0,"routedSrc":"other","routedIid":"i9","txMap":"n","rtA":9}])"},
        {"layerCues", R"([{"name":"A","thumb":"new.png"},{"name":"B"},{"name":"C"}])"},
    };
    for (const auto &[key, json] : cases)
        EXPECT_TRUE(phrasesAfter([&](QJsonObject &d) { setIn(d, key, json); }).isEmpty()) << key;
}

TEST(DirtyParts, CueRowsCountByPosition)
{
    EXPECT_EQ(phrasesAfter(
                  [](QJsonObject &d) { setIn(d, "layerCues", R"([{"name":"A"},{"name":"B"}])"); }),
              QStringList{"1 unsaved cue"});
    QJsonArray ten;
    for (int i = 0; i < 10; ++i)
        ten.append(QJsonObject{{"name", QString::number(i)}});
    QJsonObject saved = baseShow();
    saved.insert("layerCues", ten);
    QJsonArray eleven = ten;
    eleven.prepend(QJsonObject{{"name", "new"}});
    QJsonObject now = saved;
    now.insert("layerCues", eleven);
    const QStringList got = DirtyParts::phrases(DirtyParts::fromDocument(saved, 0, {}),
                                                DirtyParts::fromDocument(now, 0, {}));
    EXPECT_EQ(got, QStringList{"11 unsaved cues"});
    EXPECT_EQ(DirtyParts::cueDiffCount(QStringList{"a", "b"}, QStringList{"a", "c", "d"}), 2);
    // Several parts list in their fixed order, the cues first.
    EXPECT_EQ(phrasesAfter([](QJsonObject &d) {
                  setIn(d, "progXf", "2");
                  setIn(d, "io", R"({"tc":true})");
                  setIn(d, "displays", "[]");
                  setIn(d, "layerCues", "[]");
              }),
              (QStringList{"3 unsaved cues", "output map changed", "settings changed",
                           "show inputs/outputs changed"}));
}

TEST(DirtyParts, DetailShowsWhereTheFirstCueDiffers)
{
    QJsonObject now = baseShow();
    setIn(now, "layerCues", R"([{"name":"A"},{"name":"Bx"},{"name":"C"}])");
    const QString detail = DirtyParts::detail(DirtyParts::fromDocument(baseShow(), 0, {}),
                                              DirtyParts::fromDocument(now, 0, {}));
    EXPECT_EQ(detail,
              QStringLiteral(
                  "  cue #2 differs at char 10: saved='{\"name\":\"B\"}' now='{\"name\":\"Bx\"}'"));
}

TEST(AutoSaveRules, KeepsTheNewestCopies)
{
    const QStringList six = {"autosave_20260101_100000.zomo",
                             "autosave_20260101_090000.zomo",
                             "autosave_20260101_110000.zomo",
                             "autosave_20260101_120000.zomo",
                             "autosave_20260101_130000.zomo",
                             "autosave_20260101_140000.zomo",
                             "Gala.zomo",
                             "my_autosave_1.zomo"};
    EXPECT_EQ(AutoSaveRules::toPrune(six, 5), QStringList{"autosave_20260101_090000.zomo"});
    EXPECT_EQ(AutoSaveRules::toPrune(six, 0).size(), 5);
    EXPECT_EQ(AutoSaveRules::toPrune(six, -3).size(), 5);
    EXPECT_TRUE(AutoSaveRules::toPrune(six, 6).isEmpty());
    EXPECT_TRUE(AutoSaveRules::toPrune(six, 99).isEmpty());
    EXPECT_EQ(AutoSaveRules::autosaves(six).last(),
              QStringLiteral("autosave_20260101_140000.zomo"));
    EXPECT_EQ(AutoSaveRules::intervalMinutes(0), 1);
    EXPECT_EQ(AutoSaveRules::intervalMinutes(10), 10);
}

TEST(AutoSaveRules, StampsAndTheirTimes)
{
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 15, 2));
    EXPECT_EQ(AutoSaveRules::tsStamp(t), QStringLiteral("20260307_091502"));
    EXPECT_EQ(AutoSaveRules::stampTime("20260307_091502"), QStringLiteral("09:15"));
    EXPECT_EQ(AutoSaveRules::stampTime("20260307_09"), QStringLiteral("?"));
    EXPECT_EQ(AutoSaveRules::stampMinutes("20260307_0915"), 0);
    EXPECT_EQ(AutoSaveRules::stampMinutes("20260307_091502") -
                  AutoSaveRules::stampMinutes("20260307_090000"),
              15);
    EXPECT_EQ(AutoSaveRules::stampOf("autosave_20260307_091502.zomo"),
              QStringLiteral("20260307_091502"));
    const std::pair<qint64, const char *> ago[] = {
        {0, "less than a minute"}, {-4, "less than a minute"}, {1, "1 minute"}, {15, "15 minutes"}};
    for (const auto &[m, text] : ago)
        EXPECT_EQ(AutoSaveRules::agoText(m), QString::fromUtf8(text));
}

TEST(ShowFileCodec, WritesKeysInOrderWithTwoSpaceIndent)
{
    ShowFileCodec::Entries e = {
        {"ver", 65},
        {"cues", QJsonArray()},
        {"skip", QJsonValue(QJsonValue::Undefined)},
        {"comp", QJsonObject{{"w", 1920}, {"fps", 29.97}}},
        {"layerCues", QJsonArray{QJsonObject{{"n", "a\"b\n"}}, QJsonValue()}},
        {"pid", "P1"},
    };
    EXPECT_EQ(ShowFileCodec::write(e),
              QStringLiteral(
                  "{\n  \"ver\": 65,\n  \"cues\": [],\n  \"comp\": {\n    \"fps\": 29.97,\n"
                  "    \"w\": 1920\n  },\n  \"layerCues\": [\n    {\n      \"n\": \"a\\\"b\\n\"\n"
                  "    },\n    null\n  ],\n  \"pid\": \"P1\"\n}"));
    const ShowFileCodec::Parsed back = ShowFileCodec::parse(ShowFileCodec::write(e));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.doc.value("comp").toObject().value("fps").toDouble(), 29.97);
}

TEST(ShowFileCodec, TextThatIsNoShowIsRefused)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray cases[] = {"",
                                "  \r\n",
                                "not json",
                                "{\"ver\": 65,",
                                "[1,2]",
                                "null",
                                "42",
                                "\"text\"",
                                deep,
                                "{\"a\":\"\xff\xfe\"",
                                "{\"ver\":65}garbage"};
    for (const QByteArray &c : cases) {
        const ShowFileCodec::Parsed p = ShowFileCodec::parse(c);
        EXPECT_FALSE(p.ok) << c.left(40).constData();
        EXPECT_FALSE(p.error.isEmpty());
    }
    EXPECT_TRUE(ShowFileCodec::parse(QByteArray("\xEF\xBB\xBF{\"ver\":99,\"future\":[1]}")).ok);
}

TEST(ShowFileCodec, CutFilesNeverReadAsAnotherShow)
{
    ShowFileCodec::Entries e;
    for (const QString &key : ShowFileCodec::keyOrder())
        e.append({key, QJsonArray{key, 1.5, QJsonObject{{"k", key}}}});
    const QByteArray full = ShowFileCodec::write(e).toUtf8();
    keepFuzzSeed("showfile", full);
    QRandomGenerator rng(7);
    for (int round = 0; round < 300; ++round) {
        const int cut = rng.bounded(int(full.size()));
        const ShowFileCodec::Parsed p = ShowFileCodec::parse(full.left(cut));
        // Only whitespace may be lost; anything shorter is not a document.
        EXPECT_EQ(p.ok, full.left(cut).trimmed() == full.trimmed()) << cut;
    }
}

TEST(ShowFileCodec, CueTabsAndTextLists)
{
    const QJsonArray tabs = ShowFileCodec::cueTabsFromSaved(
        QJsonDocument::fromJson(
            R"([{"name":"x"},{"tid":5,"tc":1},{"tid":"t2","name":"B","tc":true},null])")
            .array());
    EXPECT_EQ(
        QJsonDocument(tabs).toJson(QJsonDocument::Compact),
        QByteArray(R"([{"name":"","tc":false,"tid":"5"},{"name":"B","tc":true,"tid":"t2"}])"));
    for (const char *bad : {"null", "[]", "{}", "[{\"name\":\"only\"}]", "3"}) {
        const QJsonArray t = ShowFileCodec::cueTabsFromSaved(
            QJsonDocument::fromJson(QByteArray("[") + bad + "]").array().at(0));
        EXPECT_EQ(QJsonDocument(t).toJson(QJsonDocument::Compact),
                  QByteArray(R"([{"name":"","tc":false,"tid":""}])"))
            << bad;
    }
    EXPECT_EQ(ShowFileCodec::textList(QJsonDocument::fromJson(R"([1,"a",true,null,2.5])").array()),
              (QJsonArray{"1", "a", "true", "null", "2.5"}));
    EXPECT_TRUE(ShowFileCodec::textList(QJsonValue(5)).isEmpty());
}

TEST(JsonRewrite, StrictReaderAndQuotes)
{
    for (const char *good :
         {"[]", " {\"a\" : [1, -2.5e+3, true, false, null, \"\\u00e9\\n\"]} ", "0"})
        EXPECT_TRUE(JsonRewrite::valid(QString::fromUtf8(good))) << good;
    for (const char *bad : {"", "[", "[1,]", "{\"a\"}", "01", "1.", "\"\t\"", "[1] x", "{'a':1}",
                            "-", "\"\\x\"", "\"\\u12\""})
        EXPECT_FALSE(JsonRewrite::valid(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(JsonRewrite::valid(QString(600, '[') + QString(600, ']')));
    const QString odd = QStringLiteral("a\"\\\b\f\n\r\t\x01") + QChar(0xD800) + QStringLiteral("é");
    EXPECT_EQ(JsonRewrite::unquote(JsonRewrite::quote(odd)), odd);
    EXPECT_EQ(JsonRewrite::quote(odd),
              QStringLiteral("\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\ud800é\""));
    EXPECT_EQ(JsonRewrite::negateNumber(u"-3.5"), QStringLiteral("3.5"));
    EXPECT_EQ(JsonRewrite::negateNumber(u"2e3"), QStringLiteral("-2e3"));
    EXPECT_EQ(JsonRewrite::negateNumber(u"0.0"), QStringLiteral("0.0"));
}

} // namespace
