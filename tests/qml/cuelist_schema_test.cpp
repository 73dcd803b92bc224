#include "qml/cueaddress.h"
#include "qml/cueidentity.h"
#include "qml/cueindexrules.h"
#include "qml/cuelistlogic.h"
#include "qml/cueschema.h"
#include "qml/cuesnapshot.h"
#include "tests/qml/fakelogic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

QJsonArray parseArray(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

const CueSchema::Field &cueField(const char *name)
{
    for (const CueSchema::Field &f : CueSchema::cueFields())
        if (f.name == QLatin1String(name))
            return f;
    throw std::runtime_error(name);
}

const CueSchema::Field &layerField(const char *name)
{
    for (const CueSchema::Field &f : CueSchema::layerFields())
        if (f.name == QLatin1String(name))
            return f;
    throw std::runtime_error(name);
}

QString snap(const char *text)
{
    const QByteArray bytes(text);
    keepFuzzSeed("cuesnapshot", bytes);
    return CueSchema::snapNormalized(QString::fromUtf8(bytes));
}

} // namespace

TEST(CueSchema, FieldsKeepTheirOrderAndCount)
{
    ASSERT_EQ(CueSchema::cueFields().size(), 21);
    ASSERT_EQ(CueSchema::layerFields().size(), 59);
    EXPECT_EQ(CueSchema::cueFields().first().name, "name");
    EXPECT_EQ(CueSchema::cueFields().last().name, "tab");
    EXPECT_EQ(CueSchema::layerFields().at(18).name, "splitMuted");
    EXPECT_EQ(CueSchema::layerFields().last().name, "lid");

    const QVariantMap schema = CueListLogic::cueRowSchema();
    EXPECT_EQ(schema.value("snap").toMap().value("falsy"), true);
    EXPECT_EQ(schema.value("onEnd").toMap().value("d").toInt(), 1);
    EXPECT_FALSE(schema.value("onEnd").toMap().contains("falsy"));
    EXPECT_EQ(CueListLogic::layerSchema().value("splitMuted").toMap().value("strictTrue"), true);
}

TEST(CueSchema, NormalisedValuesFollowTheFieldRule)
{
    struct Case {
        const char *field;
        bool layer;
        QJsonValue stored;
        QJsonValue expected;
    };
    const QJsonValue missing(QJsonValue::Undefined);
    const Case cases[] = {
        {"speed", true, 0, 100},
        {"op", true, 0, 0},
        {"volume", true, 0, 0},
        {"splitMuted", true, "true", false},
        {"splitMuted", true, 1, false},
        {"splitMuted", true, true, true},
        {"splitMuted", true, missing, false},
        {"collapsed", false, false, true},
        {"en", false, false, false},
        {"dur", false, 0, 30},
        {"dur", false, missing, 30},
        {"dur", false, QJsonValue::Null, 30},
        {"onEnd", false, missing, 1},
        {"onEnd", false, 0, 0},
        {"nextCue", false, QJsonValue::Null, -1},
        {"snap", false, "", "[]"},
        {"name", false, "", ""},
        {"transDur", false, 0, 0},
        {"col", true, "", "#2f6fb0"},
        {"lh", true, "tall", "tall"},
    };
    for (const Case &c : cases) {
        const CueSchema::Field &f = c.layer ? layerField(c.field) : cueField(c.field);
        EXPECT_EQ(CueSchema::value(f, c.stored), c.expected) << c.field;
    }
    const CueSchema::Field notFalse{"x", true, CueSchema::Rule::StrictNotFalse};
    EXPECT_EQ(CueSchema::value(notFalse, false), QJsonValue(false));
    EXPECT_EQ(CueSchema::value(notFalse, 0), QJsonValue(true));
    EXPECT_EQ(CueSchema::value(notFalse, missing), QJsonValue(true));
}

TEST(CueSchema, StoredCueRowsReadBackNormalised)
{
    const QJsonObject row = CueSchema::cueRowFromSaved(
        QJsonObject{{"dur", 0}, {"collapsed", false}, {"snap", ""}, {"en", false}}, 4);
    EXPECT_EQ(row.value("name").toString(), "CUE 5");
    EXPECT_EQ(row.value("dur").toDouble(), 30);
    EXPECT_EQ(row.value("onEnd").toDouble(), 1);
    EXPECT_TRUE(row.value("collapsed").toBool());
    EXPECT_EQ(row.value("snap").toString(), "[]");
    EXPECT_FALSE(row.value("en").toBool());
    EXPECT_EQ(row.size(), 21);

    // Not an object at all: a row of defaults.
    EXPECT_EQ(CueSchema::cueRowFromSaved(QJsonValue("junk"), 0).value("name").toString(), "CUE 1");
    EXPECT_EQ(CueSchema::cueRowFromSaved(QJsonValue(QJsonValue::Null), 1).value("snap").toString(),
              "[]");

    const QString notJson = QStringLiteral("{not json");
    EXPECT_EQ(
        CueSchema::cueRowFromSaved(QJsonObject{{"snap", notJson}}, 0).value("snap").toString(),
        notJson);
}

TEST(CueSchema, SnapshotTextIsCanonical)
{
    const QString one = snap(R"([{"op":0,"speed":0,"name":"Top","splitMuted":"true"}])");
    const QJsonArray a = parseArray(one);
    ASSERT_EQ(a.size(), 1);
    const QJsonObject l = a.at(0).toObject();
    EXPECT_EQ(l.size(), 59);
    EXPECT_EQ(l.value("op").toDouble(), 0);
    EXPECT_EQ(l.value("speed").toDouble(), 100);
    EXPECT_FALSE(l.value("splitMuted").toBool());
    // Keys in schema order, numbers in their shortest form.
    EXPECT_TRUE(one.startsWith(
        R"([{"name":"Top","src":"","clipName":"","start":0,"len":0,"col":"#2f6fb0","px":0)"))
        << one.toStdString();
    EXPECT_TRUE(one.contains(R"("volume":1,)"));
    EXPECT_TRUE(one.endsWith(R"("lh":46,"ah":80,"lid":""}])"));

    // The same layers, written another way, give the same text.
    const QString other =
        snap(R"([{"name":"Top","splitMuted":false,"speed":100.0,"op":0e0,"vis":true}])");
    EXPECT_EQ(one, other);
}

TEST(CueSchema, HostileSnapshotsNeverBreakTheReader)
{
    struct Case {
        const char *stored;
        const char *expect; // exact result, or nullptr for "a list of that many layers"
        int layers;
    };
    const Case cases[] = {
        {"", "", 0},
        {"not json", "not json", 0},
        {R"({"name":"x"})", R"({"name":"x"})", 0},
        {"42", "42", 0},
        {"[]", "[]", 0},
        {"[null]", nullptr, 1},
        {R"([5,"x",[],true])", nullptr, 4},
        {R"([{"name":null,"src":{"deep":[1,2]}}])", nullptr, 1},
        {R"([{"keys":{"pos":{"on":true}}}])", nullptr, 1},
        {R"([{"name":"a\u0000b\n\"q\"\\"}])", nullptr, 1},
        {"[{\"name\":\"\xF0\x9F\x8E\xAC clip\"}]", nullptr, 1},
        {R"([{"px":1e308,"py":-0.0,"sx":0.1}])", nullptr, 1},
        {"[{\"name\":\"x\"}", "[{\"name\":\"x\"}", 0},
    };
    for (const Case &c : cases) {
        const QString out = snap(c.stored);
        if (c.expect) {
            EXPECT_EQ(out, QString::fromUtf8(c.expect)) << c.stored;
            continue;
        }
        const QJsonArray a = parseArray(out);
        ASSERT_EQ(a.size(), c.layers) << c.stored << " -> " << out.toStdString();
        for (qsizetype j = 0; j < a.size(); ++j)
            EXPECT_EQ(a.at(j).toObject().size(), 59);
        // Reading the canonical text again changes nothing.
        EXPECT_EQ(CueSchema::snapNormalized(out), out) << c.stored;
    }

    // Empty elements are numbered by their position.
    const QJsonArray named = parseArray(snap(R"([null,{"name":""},{"name":"Keep"}])"));
    EXPECT_EQ(named.at(0).toObject().value("name").toString(), "LAYER 1");
    EXPECT_EQ(named.at(1).toObject().value("name").toString(), "LAYER 2");
    EXPECT_EQ(named.at(2).toObject().value("name").toString(), "Keep");

    // Control characters and quotes survive a round trip.
    const QJsonArray texts = parseArray(snap(R"([{"name":"a\u0001\t\"b\"\\"}])"));
    EXPECT_EQ(texts.at(0).toObject().value("name").toString(), QString::fromUtf8("a\x01\t\"b\"\\"));

    // Nesting deeper than any reader allows comes back unchanged.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    keepFuzzSeed("cuesnapshot", deep);
    EXPECT_EQ(CueSchema::snapNormalized(QString::fromLatin1(deep)), QString::fromLatin1(deep));

    // A huge name is kept whole.
    const QString big(2'000'000, QLatin1Char('x'));
    const QString hugeSnap = QStringLiteral("[{\"name\":\"%1\"}]").arg(big);
    EXPECT_EQ(
        parseArray(CueSchema::snapNormalized(hugeSnap)).at(0).toObject().value("name").toString(),
        big);
}

TEST(CueSchema, NumbersAreWrittenInTheirShortestForm)
{
    struct Case {
        double v;
        const char *text;
    };
    const Case cases[] = {{1.0, "1"},
                          {0.1 + 0.2, "0.30000000000000004"},
                          {-0.0, "0"},
                          {1e21, "1e+21"},
                          {1.5e-7, "1.5e-7"},
                          {123456789012, "123456789012"},
                          {std::numeric_limits<double>::infinity(), "null"},
                          {std::nan(""), "null"}};
    for (const Case &c : cases)
        EXPECT_EQ(CueSchema::text(QJsonValue(c.v)), QString::fromLatin1(c.text)) << c.text;
}

TEST(CueSchema, ReloadMarksAreIgnoredOnlyBeforeAClosingQuote)
{
    EXPECT_EQ(CueSchema::stripReloadMarks(R"({"src":"a.mp4#g12","b":"x#g"})"),
              R"({"src":"a.mp4","b":"x#g"})");
    EXPECT_EQ(CueSchema::stripReloadMarks(R"("a#g1b")"), R"("a#g1b")");
    EXPECT_EQ(CueSchema::pathWithoutReload("/m/a.mp4#g3"), "/m/a.mp4");
    EXPECT_EQ(CueSchema::pathWithoutReload("/m/#g3/a.mp4"), "/m/#g3/a.mp4");
}

TEST(CueSnapshot, DirtyDetailShowsTheStretchAroundTheFirstDifference)
{
    const QString saved = QString(60, QLatin1Char('a')) + QStringLiteral("XYZ");
    const QString editor = QString(60, QLatin1Char('a')) + QStringLiteral("QYZ");
    EXPECT_EQ(CueSnapshot::dirtyDetail(saved, editor),
              QStringLiteral("cue snap differs at char 60: saved='%1XYZ' editor='%1QYZ'")
                  .arg(QString(40, QLatin1Char('a'))));
    EXPECT_EQ(CueSnapshot::dirtyDetail(R"(["a#g2"])", R"(["a"])"),
              "(layers equal - length or markers differ)");
    EXPECT_EQ(CueSnapshot::dirtyDetail("ab", "abc"),
              "cue snap differs at char 2: saved='ab' editor='abc'");
}

TEST(CueSnapshot, LiveChangesAreTakenBackUnlessChangedAgainByHand)
{
    const QString clips = QStringLiteral(
        R"([{"src":"a","op":30,"fx":"[{\"on\":true,\"params\":{\"amt\":{\"v\":0.9}}},{\"params\":{}}]"}])");
    QJsonObject layer{{"op", 40}, {"clips", clips}};
    const QString snapText = CueSchema::layersText(QJsonArray{layer, QJsonObject{{"op", 55}}});
    const QJsonObject ov{
        {"0|f|op", QJsonObject{{"s", 100}, {"v", 40}}},
        {"1|f|op", QJsonObject{{"s", 100}, {"v", 40}}}, // changed by hand to 55 since
        {"0|c|0|op", QJsonObject{{"s", 100}, {"v", 30}}},
        {"0|x|0|0|p|amt", QJsonObject{{"s", 0.5}, {"v", 0.9}}},
        {"0|x|0|1|on", QJsonObject{{"s", false}, {"v", true}}},
        {"0|x|0|7|on", QJsonObject{{"s", false}, {"v", true}}}, // no such effect
        {"9|f|op", QJsonObject{{"s", 1}, {"v", 2}}},            // no such layer
        {"x|f|op", QJsonObject{{"s", 1}, {"v", 2}}},
        {"0|c|5|op", QJsonObject{{"s", 1}, {"v", 2}}},
    };
    const QJsonArray out = parseArray(CueSnapshot::takeBackLive(snapText, ov));
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out.at(0).toObject().value("op").toDouble(), 100);
    EXPECT_EQ(out.at(1).toObject().value("op").toDouble(), 55);
    const QJsonArray clipList = parseArray(out.at(0).toObject().value("clips").toString());
    EXPECT_EQ(clipList.at(0).toObject().value("op").toDouble(), 100);
    const QJsonArray fx = parseArray(clipList.at(0).toObject().value("fx").toString());
    EXPECT_EQ(fx.at(0)
                  .toObject()
                  .value("params")
                  .toObject()
                  .value("amt")
                  .toObject()
                  .value("v")
                  .toDouble(),
              0.5);
    EXPECT_FALSE(fx.at(1).toObject().value("on").toBool(true));

    // Nothing to take back: the very same text.
    EXPECT_EQ(CueSnapshot::takeBackLive(snapText, {}), snapText);
    EXPECT_EQ(CueSnapshot::takeBackLive("not json", ov), "not json");
    const QJsonObject none{{"1|f|op", QJsonObject{{"s", 1}, {"v", 2}}}};
    EXPECT_EQ(CueSnapshot::takeBackLive(snapText, none), snapText);
    // A layer without a clip list is its own clip 0: its fields and effects come back too.
    const QString single = CueSchema::layersText(
        QJsonArray{QJsonObject{{"op", 20}, {"fx", R"([{"on":false,"params":{"k":{"v":3}}}])"}}});
    const QJsonObject singleOv{{"0|c|0|op", QJsonObject{{"s", 90}, {"v", 20}}},
                               {"0|x|0|0|on", QJsonObject{{"s", true}, {"v", false}}},
                               {"0|x|0|0|p|k", QJsonObject{{"s", 1}, {"v", 3}}},
                               {"0|c|1|op", QJsonObject{{"s", 1}, {"v", 20}}}};
    const QJsonObject back =
        parseArray(CueSnapshot::takeBackLive(single, singleOv)).at(0).toObject();
    EXPECT_EQ(back.value("op").toDouble(), 90);
    EXPECT_EQ(back.value("fx").toString(), R"([{"on":true,"params":{"k":{"v":1}}}])");

    // Unreadable clips count as none.
    const QString bad = CueSchema::layersText(QJsonArray{QJsonObject{{"clips", "[oops"}}});
    EXPECT_EQ(CueSnapshot::takeBackLive(
                  bad, QJsonObject{{"0|c|0|op", QJsonObject{{"s", 1}, {"v", 100}}}}),
              bad);
}

TEST(CueAddress, FormatsAndParses)
{
    EXPECT_EQ(CueAddress::format(1, 3), "1-03");
    EXPECT_EQ(CueAddress::format(2, 12), "2-12");
    EXPECT_EQ(CueAddress::format(1, 103), "1-103");
    EXPECT_EQ(CueAddress::pad(0), "00");

    struct Case {
        const char *text;
        int tab; // 0: refused
        int cue;
    };
    const Case cases[] = {{"2-05", 2, 5}, {" 1 - 12 ", 1, 12}, {"7", 1, 7},   {"0-1", 0, 0},
                          {"1-0", 0, 0},  {"", 0, 0},          {"a-1", 0, 0}, {"1-2-3", 0, 0},
                          {"-3", 0, 0},   {"99999999-1", 0, 0}};
    for (const Case &c : cases) {
        const auto got = CueAddress::parse(QString::fromLatin1(c.text));
        if (c.tab == 0) {
            EXPECT_FALSE(got.has_value()) << c.text;
        } else {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(got->first, c.tab);
            EXPECT_EQ(got->second, c.cue);
        }
    }
}

TEST(CueIdentity, TimeAndRandomInBase36)
{
    EXPECT_EQ(CueIdentity::make(0, 0), "C00");
    EXPECT_EQ(CueIdentity::make(35, 36), "Cz10");
    EXPECT_EQ(CueIdentity::make(1296, 999'999), "C100lflr");
    const QString a = CueIdentity::generate();
    EXPECT_TRUE(a.startsWith('C'));
    EXPECT_EQ(a, a.toLower().replace(0, 1, "C"));
}

TEST(CueIndexRules, PositionsFollowInsertRemoveAndMove)
{
    // Insert at 2.
    EXPECT_EQ(CueIndexRules::afterInsert(1, 2), 1);
    EXPECT_EQ(CueIndexRules::afterInsert(2, 2), 3);
    EXPECT_EQ(CueIndexRules::afterInsert(-1, 0), -1);
    // Remove 2.
    EXPECT_EQ(CueIndexRules::afterRemove(2, 2), -1);
    EXPECT_EQ(CueIndexRules::afterRemove(4, 2), 3);
    EXPECT_EQ(CueIndexRules::afterRemove(1, 2), 1);
    EXPECT_EQ(CueIndexRules::afterRemove(-1, 0), -1);
    // Move 0 to 3 in a list of 5.
    EXPECT_EQ(CueIndexRules::afterMove(2, 0, 3), 1);
    EXPECT_EQ(CueIndexRules::afterMove(0, 0, 3), 3);
    EXPECT_EQ(CueIndexRules::afterMove(4, 0, 3), 4);
    // Move 3 to 1.
    EXPECT_EQ(CueIndexRules::afterMove(1, 3, 1), 2);
    EXPECT_EQ(CueIndexRules::afterMove(2, 3, 1), 3);
    EXPECT_EQ(CueIndexRules::afterMove(0, 3, 1), 0);
    EXPECT_EQ(CueIndexRules::afterMove(-1, 3, 1), -1);
}

TEST(CueIndexRules, BlockMoves)
{
    const auto down = CueIndexRules::blockOrder(5, {3, 1}, 1, 4);
    ASSERT_TRUE(down);
    EXPECT_EQ(*down, (QList<int>{0, 2, 4, 1, 3}));
    EXPECT_EQ(CueIndexRules::newIndexOf(*down), (QList<int>{0, 3, 1, 4, 2}));

    const auto up = CueIndexRules::blockOrder(5, {3, 4}, 4, 1);
    ASSERT_TRUE(up);
    EXPECT_EQ(*up, (QList<int>{0, 3, 4, 1, 2}));

    EXPECT_FALSE(CueIndexRules::blockOrder(5, {1, 3}, 1, 3));
    EXPECT_FALSE(CueIndexRules::blockOrder(5, {1, 3}, 1, 5));
    EXPECT_FALSE(CueIndexRules::blockOrder(5, {1, 3}, 1, -1));
}

TEST(CueListLogic, ThumbnailSizeFollowsTheCanvas)
{
    EXPECT_EQ(CueListLogic::thumbSizeFor(1920, 1080), QSize(320, 180));
    EXPECT_EQ(CueListLogic::thumbSizeFor(1000, 1000), QSize(320, 320));
    EXPECT_EQ(CueListLogic::thumbSizeFor(4000, 1000), QSize(320, 80));
    EXPECT_EQ(CueListLogic::thumbSizeFor(1920, 0), QSize(320, 180));
    EXPECT_EQ(CueListLogic::thumbSizeFor(1e9, 1), QSize(320, 1));
    // 320 / (1366 / 768) = 179.9: halves up to the nearest integer.
    EXPECT_EQ(CueListLogic::thumbSizeFor(1366, 768), QSize(320, 180));
}

TEST(CueListLogic, NotesAreOneTrimmedLine)
{
    EXPECT_EQ(CueListLogic::cleanNote("two\n\tmore  "), "two more");
    EXPECT_EQ(CueListLogic::cleanNote("a\r\n\r\nb"), "a b");
    EXPECT_EQ(CueListLogic::cleanNote(QString(45, QLatin1Char('n'))),
              QString(30, QLatin1Char('n')));
    EXPECT_EQ(CueListLogic::cleanNote("   "), "");
    // A character of two UTF-16 units is never cut in half.
    const QString clapper = QString::fromUtf8("\xF0\x9F\x8E\xAC");
    EXPECT_EQ(CueListLogic::cleanNote(QString(29, QLatin1Char('n')) + clapper),
              QString(29, QLatin1Char('n')));
}
