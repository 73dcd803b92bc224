#include "effects/countdownrecord.h"
#include "effects/effectopbuilder.h"
#include "effects/titlerecords.h"
#include "engine/compositorengine.h"
#include "engine/deckcomposer.h"
#include "engine/titletexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

EffectEntry entryOf(const QString &json)
{
    const QList<EffectEntry> list =
        EffectEntry::parseList(QLatin1Char('[') + json + QLatin1Char(']'));
    EXPECT_EQ(list.size(), 1) << qPrintable(json);
    return list.value(0);
}

// A "text" entry with the given params object.
EffectEntry titleWith(const char *params)
{
    return entryOf(QStringLiteral(R"({"type":"text","params":%1})").arg(QLatin1String(params)));
}

QJsonObject recordOf(const char *params, double t = 0.0)
{
    return buildTitleRecord(titleWith(params), t).style;
}

// The compositor's services as the program installs them, restored after each test.
class TitleServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeckComposerServices services;
        services.buildEffectOps = &buildEffectOps;
        services.titleRecord = &buildTitleRecord;
        services.countdownRecord = &buildCountdownRecord;
        m_previous = DeckComposer::setServices(services);
    }
    void TearDown() override { DeckComposer::setServices(m_previous); }

private:
    DeckComposerServices m_previous;
};

TEST(TitleRecord, EmptyEntryGivesEmptyTextsZerosAndBlackColours)
{
    const QJsonObject r = recordOf("{}");
    const QStringList keys{
        "str",         "font",       "size",     "color",   "align",        "vertical", "rot",
        "x",           "y",          "op",       "bold",    "italic",       "tracking", "underline",
        "weight",      "wrap",       "linegap",  "outline", "outlinecolor", "shadowx",  "shadowy",
        "shadowcolor", "boxopacity", "boxcolor", "boxpad"};
    EXPECT_EQ(r.keys().size(), keys.size());
    for (const QString &key : keys) {
        ASSERT_TRUE(r.contains(key)) << qPrintable(key);
        const QJsonValue v = r.value(key);
        if (key.endsWith(QLatin1String("color")) && key != QLatin1String("color"))
            EXPECT_EQ(v.toString(), QLatin1String("#000000")) << qPrintable(key);
        else if (v.isString())
            EXPECT_TRUE(v.toString().isEmpty()) << qPrintable(key);
        else
            EXPECT_EQ(v.toDouble(-1), 0.0) << qPrintable(key);
    }
    EXPECT_FALSE(r.contains(QLatin1String("anim")));
}

struct RecordCase {
    const char *params;
    double t;
    const char *key;
    QJsonValue expected;
};

class TitleRecordValues : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(TitleRecordValues, ReadsTheParamAtTheTime)
{
    const RecordCase &c = GetParam();
    const QJsonObject r = recordOf(c.params, c.t);
    EXPECT_EQ(r.value(QLatin1String(c.key)), c.expected) << c.params;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleRecordValues,
    ::testing::Values(
        RecordCase{R"({"text":{"v":"Hi"},"font":{"v":"Inter"}})", 0, "str", "Hi"},
        RecordCase{R"({"weight":{"v":"Semi Bold"}})", 0, "weight", 600},
        RecordCase{R"({"weight":{"v":"Thin"}})", 0, "weight", 100},
        RecordCase{R"({"weight":{"v":"Black"}})", 0, "weight", 900},
        RecordCase{R"({"weight":{"v":"semi bold"}})", 0, "weight", 0},
        RecordCase{R"({"color":{"v":5}})", 0, "color", ""},
        RecordCase{R"({"outlinecolor":{"v":5}})", 0, "outlinecolor", "#000000"},
        RecordCase{R"({"boxcolor":{"v":"#ff0000"}})", 0, "boxcolor", "#ff0000"},
        RecordCase{R"({"bold":{"v":"no"}})", 0, "bold", 1},
        RecordCase{R"({"bold":{"v":0}})", 0, "bold", 0},
        RecordCase{R"({"bold":{"v":0,"a":{"on":true,"k":[{"t":0,"v":1}]}}})", 0, "bold", 0},
        RecordCase{R"({"vertical":{"v":true}})", 0, "vertical", 1},
        RecordCase{R"({"size":{"v":0,"a":{"on":true,"k":[{"t":0,"v":40},{"t":2,"v":80}]}}})", 1,
                   "size", 60.0},
        RecordCase{R"({"size":{"v":50,"ab":5,"aa":10}})", 0, "size", 50.0},
        RecordCase{R"({"rotation":{"v":12.5},"opacity":{"v":80}})", 0, "rot", 12.5},
        RecordCase{R"({"rotation":{"v":12.5},"opacity":{"v":80}})", 0, "op", 80.0}));

TEST(TitleAnimator, AbsentOrOffAnimatorAddsNoMap)
{
    for (const char *params : {"{}", R"({"animOn":{"v":0}})", R"({"animOn":{"v":""}})"})
        EXPECT_FALSE(recordOf(params).contains(QLatin1String("anim"))) << params;
}

TEST(TitleAnimator, DefaultsWhenOnlySwitchedOn)
{
    const QJsonObject a = recordOf(R"({"animOn":{"v":1}})").value(QLatin1String("anim")).toObject();
    const QJsonObject expected =
        QJsonDocument::fromJson(
            R"({"on":1,"selector":1,"basedOn":1,"mode":1,"shape":1,"start":0,"end":100,"offset":0,
            "amount":100,"smooth":100,"easeHigh":0,"easeLow":0,"random":0,"seed":0,"opacity":100,
            "posX":0,"posY":0,"scaleX":100,"scaleY":100,"rot":0,"tracking":0,"blurX":0,
            "blurY":0})")
            .object();
    EXPECT_EQ(a, expected);
}

TEST(TitleAnimator, ChoicesSeedSelectorAndKeys)
{
    struct Case {
        const char *params;
        double t;
        const char *key;
        double expected;
    };
    const Case cases[] = {
        {R"("animBasedOn":{"v":"Words"})", 0, "basedOn", 3},
        {R"("animBasedOn":{"v":"words"})", 0, "basedOn", 1},
        {R"("animShape":{"v":"Smooth"})", 0, "shape", 6},
        {R"("animMode":{"v":"Subtract"})", 0, "mode", 2},
        {R"("animSelector":{"v":false})", 0, "selector", 0},
        {R"("animSeed":{"v":7.9})", 0, "seed", 7},
        {R"("animSeed":{"v":-7.9})", 0, "seed", -7},
        {R"("animSeed":{"v":1e300})", 0, "seed", 0},
        {R"("animOffset":{"v":0,"a":{"on":true,"k":[{"t":0,"v":0},{"t":1,"v":100}]}})", 0.5,
         "offset", 50},
        {R"("animScaleX":{"v":40})", 0, "scaleX", 40},
    };
    for (const Case &c : cases) {
        const QByteArray params = QByteArray(R"({"animOn":{"v":true},)") + c.params + '}';
        const QJsonObject a =
            recordOf(params.constData(), c.t).value(QLatin1String("anim")).toObject();
        EXPECT_DOUBLE_EQ(a.value(QLatin1String(c.key)).toDouble(-999), c.expected) << c.params;
    }
}

TEST(Countdown, FormatsAtTheirTimes)
{
    struct Case {
        const char *format;
        double seconds;
        const char *text;
    };
    const Case cases[] = {
        {"SS.t", 2.25, "2.3"},
        {"SS.t", 2.2, "2.2"},
        {"SS.t", 0, "0.0"},
        {"SS.t", -4, "0.0"},
        {"SS", 125.5, "126"},
        {"SS", 59.2, "60"},
        {"SS", 59, "59"},
        {"HH:MM:SS", 3725, "01:02:05"},
        {"", 3725, "62:05"},
        {"MM:SS", 59.2, "01:00"},
        {"HH:MM:SS", 360000, "100:00:00"},
        {"SS", std::nan(""), "0"},
        {"SS", 1e300, "9000000000000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatCountdown(QLatin1String(c.format), c.seconds), QLatin1String(c.text))
            << c.format << " " << c.seconds;
}

TEST(Countdown, CountsFromTheClipOrTheCueGo)
{
    struct Case {
        const char *params;
        double ph, clipStart, clipLen;
        const char *text;
    };
    const Case cases[] = {
        {R"("duration":{"v":90})", 10, 10, 0, "01:30"},
        {R"("duration":{"v":90})", 10.5, 10, 0, "01:30"},
        {R"("duration":{"v":90})", 11, 10, 0, "01:29"},
        {R"("duration":{"v":90})", 100, 10, 0, "00:00"},
        {R"("duration":{"v":90})", 500, 10, 0, "00:00"},
        {R"("duration":{"v":0})", 5, 5, 30, "00:30"},
        {R"("countfrom":{"v":"Cue GO"})", 5, 5, 30, "00:30"},
        {R"("countfrom":{"v":"Cue GO"})", 0, 5, 30, "00:35"},
        {R"("countfrom":{"v":"cue go"})", 0, 5, 30, "00:30"},
        {R"("prefix":{"v":"T-"},"suffix":{"v":"s"},"format":{"v":"SS"},"duration":{"v":5})", 0, 0,
         0, "T-5s"},
        // A playhead or clip that is no number shows an ended count, never garbage.
        {R"("duration":{"v":90})", std::nan(""), 0, 0, "00:00"},
        {R"("duration":{"v":0})", 3, std::nan(""), 10, "00:00"},
        {R"("duration":{"v":1e300})", 0, 0, 0, "150000000000000:00"},
    };
    for (const Case &c : cases) {
        const QString json =
            QStringLiteral(R"({"type":"countdown","params":{"text":{"v":"x"},%1}})")
                .arg(QLatin1String(c.params));
        const TitleRecord r = buildCountdownRecord(entryOf(json), c.ph, c.clipStart, c.clipLen);
        EXPECT_EQ(r.text(), QLatin1String(c.text)) << c.params << " at " << c.ph;
    }
}

TEST(Countdown, KeepsTheTitleKeysAndAddsMono)
{
    const auto mono = [](const char *params) {
        const QString json =
            QStringLiteral(R"({"type":"countdown","params":%1})").arg(QLatin1String(params));
        return buildCountdownRecord(entryOf(json), 0, 0, 0).style;
    };
    EXPECT_EQ(mono("{}").value(QLatin1String("mono")).toInt(-1), 1);
    EXPECT_EQ(mono(R"({"monodigits":{"v":false}})").value(QLatin1String("mono")).toInt(-1), 0);
    EXPECT_EQ(mono(R"({"monodigits":{"v":true}})").value(QLatin1String("mono")).toInt(-1), 1);
    const QJsonObject r = mono(R"({"size":{"v":48},"animOn":{"v":1}})");
    EXPECT_EQ(r.value(QLatin1String("size")).toDouble(), 48.0);
    EXPECT_TRUE(r.value(QLatin1String("anim")).isObject());
}

TEST_F(TitleServices, ChainTextsTakeTitlesAndCountdownsOnly)
{
    const QString chain = QStringLiteral(
        R"([{"type":"text","params":{"text":{"v":"A"}}},
            {"type":"countdown","params":{}},
            {"type":"text","on":false,"params":{"text":{"v":"off"}}},
            {"type":"invert","params":{}},
            {"type":"Text","params":{"text":{"v":"case"}}}])");
    const QList<TitleRecord> texts = buildFxTexts(chain, 3.0);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].text(), QLatin1String("A"));
    // No duration and no clip: the count is already out.
    EXPECT_EQ(texts[1].text(), QLatin1String("00:00"));

    const QList<TitleRecord> clip = buildClipTexts(chain, 3.0, 1.0, 60.0, {});
    ASSERT_EQ(clip.size(), 2);
    EXPECT_EQ(clip[1].text(), QLatin1String("00:58"));

    EXPECT_TRUE(buildFxTexts(QString(), 0).isEmpty());
    EXPECT_TRUE(buildFxTexts(QStringLiteral("{broken"), 0).isEmpty());
}

TEST_F(TitleServices, EngineInvokablesAnswerAsTheChainFunctions)
{
    CompositorEngine engine;
    const QString chain = QStringLiteral(
        R"([{"type":"text","params":{"text":{"v":"A"}}},{"type":"countdown","params":{}}])");
    EXPECT_TRUE(engine.buildFxOps(chain, 0).isEmpty());
    const QVariantList texts = engine.buildFxTexts(chain, 0);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].toMap().value(QStringLiteral("str")).toString(), QLatin1String("A"));
    EXPECT_EQ(engine.buildClipTexts(chain, 0, 0, 10).value(1).toMap().value(QStringLiteral("str")),
              QVariant(QStringLiteral("00:10")));
}

} // namespace
