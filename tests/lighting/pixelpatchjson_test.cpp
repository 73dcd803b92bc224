#include "lighting/pixelpatchjson.h"
#include "lightingtesthelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include "pixelprint.h"

#include <gtest/gtest.h>

namespace {

PixelPatch richPatch()
{
    PixelPatch p;
    p.maxUniverses = 16;
    p.sampleScale = 3;
    PixelProfile bar;
    bar.id = QStringLiteral("bar");
    bar.name = QStringLiteral("Bar — 4 px");
    bar.cellsX = 4;
    bar.cellsY = 1;
    bar.color = int(PixelColorOrder::GRB);
    bar.bits = 16;
    bar.gamma = 2.2;
    bar.snakeCells = true;
    bar.filter = int(PixelFilter::Anamorphic);
    bar.filterX = 1.5;
    bar.filterY = 0.25;
    PixelProfile tape;
    tape.id = QStringLiteral("tape");
    tape.freeform = true;
    tape.color = int(PixelColorOrder::RGBW);
    tape.filter = int(PixelFilter::None);
    tape.filterX = 0;
    p.profiles = {bar, tape};
    PixelFixture a;
    a.fixtureId = 3;
    a.profileId = QStringLiteral("bar");
    a.universe = 2;
    a.startChannel = 10;
    a.x = 0.5;
    a.y = -3.125;
    a.rotation = -90;
    a.flipX = true;
    a.out = 2;
    a.locked = true;
    a.disabled = true;
    PixelFixture b;
    b.fixtureId = 7;
    b.profileId = QStringLiteral("tape");
    b.universe = 5;
    b.cells = 60;
    b.flipY = true;
    p.fixtures = {a, b};
    PixelNode n;
    n.name = QStringLiteral("left");
    n.addr = QStringLiteral("10.0.0.7");
    n.uniFirst = 2;
    n.uniCount = 3;
    n.enabled = false;
    p.nodes = {n};
    return p;
}

QString read(const QString &text, PixelPatch *out = nullptr)
{
    QString why;
    PixelPatch p;
    readPatchJson(text, &p, &why);
    if (out)
        *out = p;
    return why;
}

TEST(PixelPatchJson, WriteReadWriteIsByteIdenticalAndKeepsEveryField)
{
    const PixelPatch p = richPatch();
    const QString text = patchJsonText(p);
    keepFuzzSeed("patchjson", text.toUtf8());
    PixelPatch back;
    ASSERT_EQ(read(text, &back), QString());
    EXPECT_EQ(patchJsonText(back), text);
    ASSERT_EQ(back.profiles.size(), 2);
    EXPECT_EQ(back.profiles[0], p.profiles[0]);
    EXPECT_EQ(back.profiles[1], p.profiles[1]);
    ASSERT_EQ(back.fixtures.size(), 2);
    EXPECT_EQ(back.fixtures[0], p.fixtures[0]);
    EXPECT_EQ(back.fixtures[1], p.fixtures[1]);
    ASSERT_EQ(back.nodes.size(), 1);
    EXPECT_EQ(back.nodes[0], p.nodes[0]);
    EXPECT_EQ(back.maxUniverses, 16);
    EXPECT_EQ(back.sampleScale, 3);
}

TEST(PixelPatchJson, TextFormIsCompactWithSortedKeys)
{
    PixelPatch p;
    PixelProfile rgb;
    rgb.id = QStringLiteral("rgb");
    p.profiles = {rgb};
    PixelFixture f;
    f.fixtureId = 1;
    f.profileId = QStringLiteral("rgb");
    f.x = 2;
    p.fixtures = {f};
    EXPECT_EQ(patchJsonText(p),
              QStringLiteral(R"({"fixtures":[{"cells":0,"fixtureId":1,"flipX":false,"flipY":false,"profileId":"rgb",)"
                             R"("rotation":0,"startChannel":1,"universe":0,"x":2,"y":0}],"maxUniverses":64,)"
                             R"("profiles":[{"bits":8,"cellsX":1,"cellsY":1,"color":"RGB","filter":"Box","filterX":1,)"
                             R"("filterY":1,"freeform":false,"gamma":2.5,"id":"rgb","name":"","snakeCells":false}],)"
                             R"("sampleScale":4})"));
    PixelNode n;
    n.addr = QStringLiteral("10.0.0.1");
    p.nodes = {n};
    EXPECT_TRUE(patchJsonText(p).contains(
        QStringLiteral(R"("nodes":[{"addr":"10.0.0.1","enabled":true,"name":"","uniCount":1,"uniFirst":0}])")));
}

TEST(PixelPatchJson, EmptyTextIsTheEmptyPatch)
{
    for (const QString &text : {QString(), QStringLiteral("  \n\t ")}) {
        PixelPatch p = richPatch();
        QString why = QStringLiteral("stale");
        EXPECT_TRUE(readPatchJson(text, &p, &why));
        EXPECT_EQ(why, QString());
        EXPECT_TRUE(p.fixtures.isEmpty());
        EXPECT_EQ(p.maxUniverses, 64);
        EXPECT_EQ(p.sampleScale, 4);
    }
}

struct Refusal
{
    const char *json;
    const char *problem;   // exact text, or a prefix when ending in '*'
};

const QString kProfiles = QStringLiteral(R"("profiles":[{"id":"p","cellsX":4}])");

TEST(PixelPatchJson, RefusalsLeaveTheTargetAsItWas)
{
    const Refusal rows[] = {
        {R"({ hello world)", "pixelmap patch is not valid JSON: *"},
        {R"([1,2])", "pixelmap patch is not valid JSON: the document is not an object"},
        {R"({"maxUniverses":0})", "universe ceiling 0 is outside 1..64"},
        {R"({"maxUniverses":65})", "universe ceiling 65 is outside 1..64"},
        {R"({"sampleScale":9})", "sampling density 9 is outside 1..8"},
        {R"({"sampleScale":0})", "sampling density 0 is outside 1..8"},
        {R"({"maxUniverses":8,"profiles":[{"id":"p"}],"fixtures":[{"fixtureId":1,"profileId":"p","universe":9}]})",
         "fixture 1: universe 9 is above the show ceiling of 8"},
        {R"({"profiles":[{"id":"p","color":"CMY"}]})", "profile 'p': unknown colour order 'CMY'"},
        {R"({"profiles":[{"id":"p","filter":"Gauss"}]})", "profile 'p': unknown sampling filter 'Gauss'"},
        {R"({"profiles":[{"id":"p","filter":"Gauss","color":"CMY"}]})", "profile 'p': unknown sampling filter 'Gauss'"},
        {R"({"profiles":[{"id":"p"},{"id":"p"}]})", "duplicate profile id 'p'"},
        {R"({"profiles":[{"name":"x"}]})", "profile has no id"},
        {R"({"profiles":[3]})", "profile has no id"},
        {R"({"profiles":[{"id":"p","bits":12}]})", "profile 'p': bits must be 8 or 16"},
        {R"({"nodes":[{"addr":"10.0.0.1","uniFirst":0,"uniCount":2},{"name":"b","addr":"10.0.0.2","uniFirst":1}]})",
         "universes 1..1 overlap node '10.0.0.1' (0..1)"},
        {R"({"maxUniverses":4,"nodes":[{"addr":"10.0.0.1","uniFirst":3,"uniCount":2}]})",
         "universes 3..4 are outside the ceiling 0..3"},
        {R"({"nodes":[{}]})", "the node needs an address"},
        {R"({"profiles":[{"id":"p"}],"fixtures":[{"fixtureId":1,"profileId":"p"},{"fixtureId":1,"profileId":"p","startChannel":4}]})",
         "two fixtures are both numbered 1"},
        {R"({"profiles":[{"id":"p"}],"fixtures":[{"profileId":"p"}]})", "a fixture has no number (ids start at 1)"},
        {R"({"profiles":[{"id":"p"}],"fixtures":[{"fixtureId":1,"profileId":"p"},{"fixtureId":2,"profileId":"p","startChannel":3}]})",
         "fixtures 1 and 2 share channel 3 of universe 0"},
        {R"({"fixtures":[{"fixtureId":1,"profileId":"q"}],"profiles":[{"id":"p"}]})", "fixture 1: unknown profile 'q'"},
    };
    for (const Refusal &row : rows) {
        SCOPED_TRACE(row.json);
        keepFuzzSeed("patchjson", QByteArray(row.json));
        PixelPatch p = richPatch();
        const QString before = patchJsonText(p);
        QString why;
        EXPECT_FALSE(readPatchJson(QString::fromUtf8(row.json), &p, &why));
        const QString want = QString::fromUtf8(row.problem);
        if (want.endsWith(QLatin1Char('*'))) {
            EXPECT_TRUE(why.startsWith(want.chopped(1))) << why.toStdString();
            EXPECT_GT(why.size(), want.size() - 1);
        } else {
            EXPECT_EQ(why, want);
        }
        EXPECT_EQ(patchJsonText(p), before);
    }
}

struct Lenient
{
    const char *json;
    int universe;
    int color;
    int filter;
    int maxUniverses;
};

TEST(PixelPatchJson, MistypedValuesTakeTheirDefaults)
{
    const Lenient rows[] = {
        {R"({"profiles":[{"id":"p","color":"grb"}],"fixtures":[{"fixtureId":1,"profileId":"p"}]})", 0,
         int(PixelColorOrder::GRB), int(PixelFilter::Box), 64},
        {R"({"profiles":[{"id":"p","filter":3}],"fixtures":[{"fixtureId":1,"profileId":"p","universe":1.5}]})", 0,
         int(PixelColorOrder::RGB), int(PixelFilter::Box), 64},
        {R"({"maxUniverses":16,"profiles":[{"id":"p","filter":"anamorphic"}],"fixtures":[{"fixtureId":1,"profileId":"p","universe":9}]})",
         9, int(PixelColorOrder::RGB), int(PixelFilter::Anamorphic), 16},
        {R"({"maxUniverses":"8","profiles":[{"id":"p","color":7}],"fixtures":[{"fixtureId":1,"profileId":"p","universe":"3"}]})",
         0, int(PixelColorOrder::RGB), int(PixelFilter::Box), 64},
        {R"({"maxUniverses":2.0,"profiles":[{"id":"p","color":"MONO","unknown":1}],"fixtures":[{"fixtureId":1,"profileId":"p","universe":1,"locked":1}]})",
         1, int(PixelColorOrder::Mono), int(PixelFilter::Box), 2},
    };
    for (const Lenient &row : rows) {
        SCOPED_TRACE(row.json);
        keepFuzzSeed("patchjson", QByteArray(row.json));
        PixelPatch p;
        ASSERT_EQ(read(QString::fromUtf8(row.json), &p), QString());
        ASSERT_EQ(p.fixtures.size(), 1);
        EXPECT_EQ(p.fixtures[0].universe, row.universe);
        EXPECT_FALSE(p.fixtures[0].locked);
        EXPECT_EQ(p.profiles[0].color, row.color);
        EXPECT_EQ(p.profiles[0].filter, row.filter);
        EXPECT_EQ(p.maxUniverses, row.maxUniverses);
    }
}

TEST(PixelPatchJson, DefaultFixtureFieldsAreLeftOutAndReadBack)
{
    PixelFixture f;
    f.fixtureId = 4;
    const QJsonObject o = fixtureToJson(f);
    EXPECT_FALSE(o.contains(QLatin1String("out")));
    EXPECT_FALSE(o.contains(QLatin1String("locked")));
    EXPECT_FALSE(o.contains(QLatin1String("disabled")));
    EXPECT_EQ(fixtureFromJson(o), f);
    PixelPatch p;
    EXPECT_FALSE(patchToJson(p).contains(QLatin1String("nodes")));
}

TEST(PixelPatchJson, NodeAddressIsTrimmedOnReading)
{
    QJsonObject o;
    o.insert(QLatin1String("addr"), QStringLiteral("  10.1.2.3 \t"));
    EXPECT_EQ(nodeFromJson(o).addr, QStringLiteral("10.1.2.3"));
    EXPECT_TRUE(nodeFromJson(QJsonObject()).enabled);
    EXPECT_EQ(nodeFromJson(QJsonObject()).uniCount, 1);
}

TEST(PixelPatchJson, HugeWholeNumbersAreRefusedNotWrapped)
{
    EXPECT_EQ(read(QStringLiteral(R"({"maxUniverses":4294967297})")),
              QStringLiteral("universe ceiling 2147483647 is outside 1..64"));
    EXPECT_EQ(read(QStringLiteral(R"({"profiles":[{"id":"p","cellsX":100000,"cellsY":100000}],)"
                                  R"("fixtures":[{"fixtureId":1,"profileId":"p"}]})")),
              QStringLiteral("fixture 1 needs 2147483647 channels from 1 - it would cross the end of universe 0, and "
                             "a fixture lives in ONE universe"));
}

TEST(PixelPatchJson, FootprintOfAFixtureWithoutProfileIsZero)
{
    PixelPatch p = richPatch();
    EXPECT_EQ(p.footprint(p.fixtures[1]), 60 * 4);
    p.profiles.removeLast();
    EXPECT_EQ(p.footprint(p.fixtures[1]), 0);
    EXPECT_EQ(p.cellCount(p.fixtures[1]), 0);
}

} // namespace
