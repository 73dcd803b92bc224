#include "effecttestkit.h"
#include "effects/effectopbuilder.h"
#include "effects/generatorops.h"
#include "engine/effectentry.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

namespace
{

using namespace effecttest;

QVariantMap build(const EffectEntry &entry, double t = 0.0)
{
    QVariantMap out;
    EXPECT_TRUE(buildMap(buildGeneratorOp, entry, t, out)) << entry.type.toStdString();
    return out;
}

double col(const QVariantMap &op, int i)
{
    return op.value(QStringLiteral("cols")).toList().value(i).toDouble();
}

// clang-format off
const OpRow kCases[] = {
    // Empty parameter maps: zeros and black, lists at full length.
    {"clouds", "{}", 28, 0, 0, 0, std::vector<double>(20, 0.0)},
    {"ocean", "{}", 29, 0, 0, 0, std::vector<double>(20, 0.0)},
    {"audiometer", "{}", 41, 0, 0, 0, std::vector<double>(13, 0.0)},
    {"gnoise", "{}", 42, 0, 0, 0, std::vector<double>(12, 0.0)},
    {"checker", "{}", 43, 0, 0, 0, std::vector<double>(12, 0.0)},
    {"grid", "{}", 44, 0, 0, 0, std::vector<double>(12, 0.0)},
    {"radiowaves", "{}", 45, 0, 0, 0, std::vector<double>(12, 0.0)},
    {"starburst", "{}", 46, 0, 0, 0, std::vector<double>(16, 0.0)},
    {"gradramp", "{}", 47, 0, 0, 0, std::vector<double>(12, 0.0)},
    {"carddance", "{}", 48, 0, 0, 0, std::vector<double>(20, 0.0)},
    {"starfield", "{}", 69, 4, 45, 100, {0, 1, 0, 0}},
    {"aurora", "{}", 70, 1, 0.45, 1,
     {46 / 255.0, 1, 140 / 255.0, 0.3, 140 / 255.0, 56 / 255.0, 1, 0.75, 0, 0, 0, 0, 0.5, 0.6, 1,
      0}},

    // Every slot set.
    {"clouds",
     R"({"coverage":50,"speed":20,"amount":80,"skytop":"#ff0000","sunsize":10,
         "skyhorizon":"#00ff00","density":70,"cloudcolor":"#0000ff","scale":150,"sunx":25,
         "suny":30,"drift":3.5,"swirl":40,"sun":90,"horizon":60})",
     28, 0.5, 0.2, 0.8,
     {1, 0, 0, 0.1, 0, 1, 0, 0.7, 0, 0, 1, 1.5, 0.25, 0.3, 3.5, 0.4, 0.9, 0.6, 0, 0}},
    {"ocean",
     R"({"waveheight":40,"speed":50,"amount":100,"deepcolor":"#000080","direction":180,
         "skycolor":"#ffffff","wavescale":200,"suncolor":"#ffff00","glitter":30,"sunx":50,
         "suny":20,"horizon":45,"fresnel":60,"foam":10,"ripple":70})",
     29, 0.4, 0.5, 1,
     {0, 0, k80, 3.14159265, 1, 1, 1, 2, 1, 1, 0, 0.3, 0.5, 0.2, 0.45, 0, 0.6, 0.1, 0.7, 0}},
    {"audiometer",
     R"({"sensitivity":150,"opacity":80,"color":"#ff8000","thickness":2,"bgcolor":"#102030",
         "bgopacity":50,"style":"Spectrum bars","bars":32,"over":"Keep the layer",
         "mirror":"From the centre","source":"Live input"})",
     41, 1.5, 0, 0.8,
     {1, k80, 0, 0.02, 16 / 255.0, 32 / 255.0, 48 / 255.0, 0.5, 2, 32, 1, 1, 1}},
    {"gnoise",
     R"({"scale":3,"speed":50,"opacity":100,"color":"#ffffff","contrast":25,"color2":"#000000",
         "octaves":5,"seed":7,"over":"Keep the layer","mode":"Colour"})",
     42, 3, 0.5, 1, {1, 1, 1, 0.25, 0, 0, 0, 0, 5, 7, 1, 1}},
    {"checker",
     R"({"cell":10,"opacity":50,"color":"#ff0000","offsetx":5,"color2":"#0000ff","offsety":15,
         "over":"Keep the layer"})",
     43, 0.1, 0, 0.5, {1, 0, 0, 0.05, 0, 0, 1, 0.15, 0, 0, 1, 0}},
    {"grid",
     R"({"stepx":10,"thickness":5,"opacity":100,"color":"#ffffff","stepy":20,
         "bgcolor":"#000000","bgopacity":30,"subdiv":4})",
     44, 0.1, 0.005, 1, {1, 1, 1, 0.2, 0, 0, 0, 0.3, 4, 0, 0, 0}},
    {"radiowaves",
     R"({"period":10,"speed":50,"opacity":90,"color":"#00ff00","thickness":3,"bgopacity":25,
         "centerx":50,"centery":40,"over":"Keep the layer","decay":20})",
     45, 0.1, 0.5, 0.9, {0, 1, 0, 0.03, 0, 0, 0, 0.25, 0.5, 0.4, 1, 0.2}},
    {"starburst",
     R"({"rays":12,"length":80,"opacity":100,"color":"#ffff00","bgopacity":100,"centerx":50,
         "centery":60,"rotation":30,"spread":10,"decay":20})",
     46, 12, 0.8, 1, {1, 1, 0, 0, 0, 0, 0, 1, 0.5, 0.6, 0, 0, 30, 0.1, 0.2, 0}},
    {"gradramp",
     R"({"shape":"Radial","scatter":10,"opacity":100,"color2":"#ffffff","startx":10,
         "starty":20,"endx":90,"endy":80,"over":"Blend with the layer"})",
     47, 1, 0.1, 1, {0, 0, 0, 0.1, 1, 1, 1, 0.2, 0.9, 0.8, 1, 0}},
    {"carddance",
     R"({"control":"Noise","ctrlangle":45,"ctrlscale":2,"ctrlspeed":50,"posx":10,"posy":20,
         "posz":30,"rotation":15,"scale":120,"gap":5,"over":"Keep the layer",
         "bgcolor":"#ff0000","bgopacity":100,"columns":8,"rows":6,"band":"Low","opacity":100})",
     48, 0, 0, 1, {3, 45, 2, 0.5, 0.1, 0.2, 0.3, 15, 1.2, 0.05, 1, 0, 1, 0, 0, 1, 8, 6, 0, 0}},
    {"starfield",
     R"({"gridspacing":8,"size":30,"scatter":50,"shading":50,"speed":2,"phase":90,"blend":25})",
     69, 8, 30, 50, {0.5, 2, 90, 0.25}},
    {"aurora",
     R"({"intensity":150,"height":60,"opacity":40,"colorlow":"#ff0000","speed":50,
         "colorhigh":"#0000ff","horizon":80,"bgcolor":"#00ff00","bgopacity":20,"waviness":70,
         "rays":30,"scale":200,"over":"Keep the layer"})",
     70, 1.5, 0.6, 0.4, {1, 0, 0, 0.5, 0, 0, 1, 0.8, 0, 1, 0, 0.2, 0.7, 0.3, 2, 1}},

    // Star field: lower bounds and clamps at both edges; speed and phase pass unchanged.
    {"starfield",
     R"({"gridspacing":0.5,"size":-5,"scatter":-1,"shading":150,"speed":-2,"phase":720,
         "blend":-10})",
     69, 1, 0, 0, {1, -2, 720, 0}},
    {"starfield", R"({"gridspacing":1,"shading":-10,"blend":200})", 69, 1, 45, 100, {0, 1, 0, 1}},

    // Aurora: every clamp past both of its edges.
    {"aurora",
     R"({"intensity":-50,"height":1,"opacity":150,"horizon":200,"bgopacity":150,
         "waviness":-5,"rays":120,"scale":1})",
     70, 0, 0.02, 1,
     {46 / 255.0, 1, 140 / 255.0, 0.3, 140 / 255.0, 56 / 255.0, 1, 1.5, 0, 0, 0, 1, 0, 1, 0.05,
      0}},
    {"aurora", R"({"height":300,"opacity":-20,"horizon":-10,"bgopacity":-5,"rays":-1})", 70, 1, 2,
     0,
     {46 / 255.0, 1, 140 / 255.0, 0.3, 140 / 255.0, 56 / 255.0, 1, 0, 0, 0, 0, 0, 0.5, 0, 1, 0}},
    // A light colour given as a number is present, so it does not take the default.
    {"aurora", R"({"colorlow":5,"colorhigh":"not a colour"})", 70, 1, 0.45, 1,
     {0, 0, 0, 0.3, 0, 0, 0, 0.75, 0, 0, 0, 0, 0.5, 0.6, 1, 0}},
};
// clang-format on

TEST(GeneratorOps, TableOfCases)
{
    for (const OpRow &c : kCases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.params);
        expectOp(build(entryOf(c.type, c.params)), c.t, c.a1, c.a2, c.a3, c.cols);
    }
}

struct ChoiceCase {
    const char *type;
    const char *params;
    int slot; // a cols position, or -1 for a1
    double want;
};

const ChoiceCase kChoices[] = {
    {"audiometer", R"({"style":"VU meter"})", 8, 1},
    {"audiometer", R"({"style":"Spectrum bars"})", 8, 2},
    {"audiometer", R"({"style":"Waveform"})", 8, 0},
    {"audiometer", R"({"style":"vu meter"})", 8, 0},
    {"audiometer", R"({"style":1})", 8, 0},
    {"audiometer", R"({"mirror":"From the bottom"})", 11, 0},
    {"audiometer", R"({"source":"Program output"})", 12, 0},
    {"audiometer", R"({"source":"live input"})", 12, 0},
    {"gnoise", R"({"mode":"Mono"})", 11, 0},
    {"gnoise", R"({"mode":"colour"})", 11, 0},
    {"checker", R"({"over":"keep the layer"})", 10, 0},
    {"grid", R"({"over":"Blend with the layer"})", 10, 0},
    {"radiowaves", R"({"over":1})", 10, 0},
    {"gradramp", R"({"shape":"Linear"})", -1, 0},
    {"gradramp", R"({"shape":"radial"})", -1, 0},
    {"gradramp", R"({"over":"Keep the layer"})", 10, 0},
    {"carddance", R"({"control":"Linear gradient"})", 0, 1},
    {"carddance", R"({"control":"Radial gradient"})", 0, 2},
    {"carddance", R"({"control":"Audio"})", 0, 4},
    {"carddance", R"({"control":"Layer brightness"})", 0, 0},
    {"carddance", R"({"control":"noise"})", 0, 0},
    // No audio engine runs here: every band reads silence.
    {"carddance", R"({"control":"Audio","band":"Level"})", 18, 0},
    {"carddance", R"({"band":"Something else"})", 18, 0},
    {"starburst", R"({"color":"no such colour"})", 0, 0},
    {"starburst", R"({"color":7})", 1, 0},
};

TEST(GeneratorOps, ChoicesAndColourFallbacks)
{
    for (const ChoiceCase &c : kChoices) {
        SCOPED_TRACE(std::string(c.type) + " " + c.params);
        const QVariantMap op = build(entryOf(c.type, c.params));
        if (c.slot < 0)
            EXPECT_DOUBLE_EQ(op.value(QStringLiteral("a1")).toDouble(), c.want);
        else
            EXPECT_DOUBLE_EQ(col(op, c.slot), c.want);
    }
}

TEST(GeneratorOps, ValuesAreReadAtTheEntrysTime)
{
    const QList<EffectEntry> list = EffectEntry::parseList(QStringLiteral(
        R"([{"type":"gnoise","params":{"speed":{"v":0,"a":{"on":true,"k":[
            {"t":0,"v":20},{"t":10,"v":80}]}}}}])"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_DOUBLE_EQ(build(list.first(), 5.0).value(QStringLiteral("a2")).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(build(list.first(), 20.0).value(QStringLiteral("a2")).toDouble(), 0.8);
}

TEST(GeneratorOps, OtherTypesLeaveTheMapAlone)
{
    for (const char *type : {"blur", "particles", "Clouds", "starfield ", "isf:clouds", ""}) {
        SCOPED_TRACE(type);
        QVariantMap out{{QStringLiteral("keep"), 1}};
        EXPECT_FALSE(buildMap(buildGeneratorOp, entryOf(type), 0.0, out));
        EXPECT_EQ(out, (QVariantMap{{QStringLiteral("keep"), 1}}));
    }
}

TEST(GeneratorOps, TenEmptyGeneratorsGiveTenOperationsInOrder)
{
    const char *types[] = {"gnoise",     "checker",  "grid",      "radiowaves", "starburst",
                           "audiometer", "gradramp", "carddance", "aurora",     "starfield"};
    QString chain = QStringLiteral("[");
    for (const char *type : types)
        chain += QStringLiteral(R"({"type":"%1","params":{}},)").arg(QLatin1String(type));
    chain.chop(1);
    chain += QLatin1Char(']');

    QVariantList ops;
    for (const EffectEntry &entry : EffectEntry::parseList(chain)) {
        QVariantMap op;
        if (buildMap(buildEffectOps, entry, 0.0, op))
            ops << op;
    }
    ASSERT_EQ(ops.size(), 10);
    const int codes[] = {42, 43, 44, 45, 46, 41, 47, 48, 70, 69};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ops[i].toMap().value(QStringLiteral("t")).toInt(), codes[i]) << i;
    expectOp(ops.last().toMap(), 69, 4, 45, 100, {0, 1, 0, 0});
}

} // namespace
