#include "effects/effectopbuilder.h"
#include "effects/effectparams.h"
#include "effecttestkit.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

using effecttest::buildMap;

EffectEntry entryOf(const QString &json)
{
    const QList<EffectEntry> list =
        EffectEntry::parseList(QLatin1Char('[') + json + QLatin1Char(']'));
    EXPECT_EQ(list.size(), 1) << qPrintable(json);
    return list.value(0);
}

QList<double> numbersOf(const QVariant &list)
{
    QList<double> numbers;
    for (const QVariant &v : list.toList())
        numbers.append(v.toDouble());
    return numbers;
}

// One entry of type `type` whose parameter "p" is the JSON object `param`.
EffectEntry withParam(const char *type, const char *param)
{
    return entryOf(QStringLiteral(R"({"type":"%1","params":{"p":%2}})")
                       .arg(QLatin1String(type), QLatin1String(param)));
}

TEST(EffectOpBuilder, TypesWithoutAnOperationLeaveTheMapAlone)
{
    for (const char *type : {"text", "countdown", "isf:", "lyrics", "nosuchfx", "Blur", ""}) {
        const EffectEntry entry =
            entryOf(QStringLiteral(R"({"type":"%1"})").arg(QLatin1String(type)));
        QVariantMap out{{QStringLiteral("kept"), 1}};
        EXPECT_FALSE(buildMap(buildEffectOps, entry, 0.0, out)) << type;
        EXPECT_EQ(out, (QVariantMap{{QStringLiteral("kept"), 1}})) << type;
    }
}

TEST(EffectOpBuilder, WrittenOperationReplacesTheMap)
{
    QVariantMap out{{QStringLiteral("kept"), 1}};
    ASSERT_TRUE(
        buildMap(buildEffectOps, entryOf(QStringLiteral(R"({"type":"invert"})")), 0.0, out));
    EXPECT_FALSE(out.contains(QStringLiteral("kept")));
    EXPECT_EQ(out.value(QStringLiteral("t")).userType(), QMetaType::Int);
    EXPECT_EQ(out.value(QStringLiteral("t")).toInt(), 3);
    // No further arguments: the key is absent, not an empty list.
    EXPECT_FALSE(out.contains(QStringLiteral("cols")));
}

TEST(EffectOpBuilder, MakeEffectOpOmitsAnEmptyList)
{
    const QVariantMap bare = CompositorEngine::effectOpMap(makeEffectOp(EffectOpCode::Edge, 0.5, 0.0, 0.0));
    EXPECT_EQ(bare.keys(), (QStringList{QStringLiteral("a1"), QStringLiteral("a2"),
                                        QStringLiteral("a3"), QStringLiteral("t")}));
    const QVariantMap withCols =
        CompositorEngine::effectOpMap(makeEffectOp(EffectOpCode::Radial, 0.0, 0.0, 0.0, {0.25}));
    EXPECT_EQ(withCols.value(QStringLiteral("cols")).toList(), QVariantList{0.25});
}

struct KeyCase {
    const char *name;
    const char *param;
    double t;
    double expected;
};

class KeyframeReading : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(KeyframeReading, ParamNumber)
{
    const KeyCase &c = GetParam();
    const EffectEntry entry = withParam("invert", c.param);
    EXPECT_NEAR(paramNumber(entry, c.t, QStringLiteral("p")), c.expected, 1e-9);
    // The value reaches the operation unchanged apart from the type's own scaling.
    QVariantMap out;
    const EffectEntry op = entryOf(
        QStringLiteral(R"({"type":"invert","params":{"amount":%1}})").arg(QLatin1String(c.param)));
    ASSERT_TRUE(buildMap(buildEffectOps, op, c.t, out));
    EXPECT_NEAR(out.value(QStringLiteral("a1")).toDouble(), c.expected / 100.0, 1e-9);
}

constexpr const char *kHold =
    R"({"v":99,"a":{"on":true,"k":[{"t":0,"v":20,"ip":2},{"t":10,"v":80}]}})";
constexpr const char *kLinear =
    R"({"v":99,"a":{"on":true,"k":[{"t":0,"v":20,"ip":0},{"t":10,"v":80}]}})";
constexpr const char *kEased =
    R"({"v":99,"a":{"on":true,"k":[{"t":0,"v":20,"eo":true},{"t":10,"v":80,"ei":true}]}})";
constexpr const char *kEaseOut =
    R"({"v":99,"a":{"on":true,"k":[{"t":0,"v":20,"eo":true},{"t":10,"v":80}]}})";
constexpr const char *kEaseIn =
    R"({"v":99,"a":{"on":true,"k":[{"t":0,"v":20},{"t":10,"v":80,"ei":true}]}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyframeReading,
    ::testing::Values(
        KeyCase{"Hold", kHold, 5.0, 20.0}, KeyCase{"Linear", kLinear, 5.0, 50.0},
        KeyCase{"EasedMiddle", kEased, 5.0, 50.0}, KeyCase{"EasedEarly", kEased, 2.0, 26.24},
        KeyCase{"EaseOutOnly", kEaseOut, 2.0, 20.0 + 60.0 * 0.04},
        KeyCase{"EaseInOnly", kEaseIn, 2.0, 20.0 + 60.0 * 0.36},
        KeyCase{"BeforeFirst", kLinear, -3.0, 20.0}, KeyCase{"AfterLast", kLinear, 12.0, 80.0},
        KeyCase{"AnimationOnWithoutKeys", R"({"v":30,"a":{"on":true,"k":[]}})", 5.0, 30.0},
        KeyCase{"AnimationOffKeepsStatic", R"({"v":30,"a":{"on":false,"k":[{"t":0,"v":20}]}})", 5.0,
                30.0},
        KeyCase{"AudioWithoutAmount", R"({"v":30,"ab":4,"aa":0})", 0.0, 30.0},
        // No audio engine in this process: the band adds nothing.
        KeyCase{"AudioWithoutEngine", R"({"v":30,"ab":4,"aa":50})", 0.0, 30.0},
        KeyCase{"BooleanValue", R"({"v":true})", 0.0, 1.0},
        KeyCase{"NumberGivenAsText", R"({"v":"40"})", 0.0, 0.0},
        KeyCase{"NoValue", R"({})", 0.0, 0.0}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(EffectOpBuilder, AbsentKeysAndFallbacks)
{
    const EffectEntry entry = withParam("invert", R"({"v":0})");
    EXPECT_EQ(paramNumber(entry, 0.0, QStringLiteral("absent")), 0.0);
    EXPECT_EQ(paramNumberOr(entry, 0.0, QStringLiteral("absent"), 7.0), 7.0);
    // A fall-back acts only when the key is absent, not when the value is 0.
    EXPECT_EQ(paramNumberOr(entry, 0.0, QStringLiteral("p"), 7.0), 0.0);
    EXPECT_TRUE(hasParam(entry, QStringLiteral("p")));
    EXPECT_FALSE(hasParam(entry, QStringLiteral("absent")));
}

TEST(EffectOpBuilder, TextAndColourReaders)
{
    const EffectEntry text = withParam("tritone", R"({"v":"#ff0000"})");
    const EffectEntry number = withParam("tritone", R"({"v":5})");
    EXPECT_EQ(paramText(text, QStringLiteral("p")), QStringLiteral("#ff0000"));
    EXPECT_EQ(paramText(number, QStringLiteral("p")), QString());
    EXPECT_EQ(paramText(number, QStringLiteral("absent")), QString());
    EXPECT_EQ(paramColour(text, QStringLiteral("p")), QStringLiteral("#ff0000"));
    EXPECT_EQ(paramColour(number, QStringLiteral("p")), QStringLiteral("#000000"));
    EXPECT_EQ(paramColour(number, QStringLiteral("absent")), QStringLiteral("#000000"));
}

TEST(EffectOpBuilder, FlagReadsTheStaticValueOnly)
{
    struct Case {
        const char *param;
        bool expected;
    };
    const Case cases[] = {
        {R"({"v":true})", true},
        {R"({"v":false})", false},
        {R"({"v":0.2})", true},
        {R"({"v":-1})", true},
        {R"({"v":0})", false},
        {R"({"v":"no"})", true},
        {R"({"v":""})", false},
        // Keyframes do not switch a flag.
        {R"({"v":0,"a":{"on":true,"k":[{"t":0,"v":1}]}})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paramFlag(withParam("halftone", c.param), QStringLiteral("p")), c.expected)
            << c.param;
    EXPECT_FALSE(paramFlag(withParam("halftone", "{}"), QStringLiteral("absent")));
}

TEST(EffectOpBuilder, WrongKindsReadAsNothing)
{
    // A numeric parameter given as text counts as 0.
    QVariantMap out;
    ASSERT_TRUE(buildMap(
        buildEffectOps,
        entryOf(QStringLiteral(R"({"type":"brightcontrast","params":{"brightness":{"v":"50"}}})")),
        0.0, out));
    EXPECT_EQ(out.value(QStringLiteral("a1")).toDouble(), 0.0);
    // A choice given as a number is no choice: the type's default code.
    ASSERT_TRUE(buildMap(
        buildEffectOps,
        entryOf(QStringLiteral(R"({"type":"turbulent","params":{"displacement":{"v":2}}})")), 0.0,
        out));
    EXPECT_EQ(out.value(QStringLiteral("a3")).toDouble(), 0.0);
}

TEST(EffectOpBuilder, TheSameEntryAtTheSameTimeGivesTheSameOperation)
{
    const EffectEntry entry = entryOf(
        QStringLiteral(R"({"type":"turbulent","params":{"speed":{"v":0.25},"seed":{"v":3}}})"));
    QVariantMap first;
    QVariantMap second;
    ASSERT_TRUE(buildMap(buildEffectOps, entry, 1.5, first));
    ASSERT_TRUE(buildMap(buildEffectOps, entry, 1.5, second));
    EXPECT_EQ(first, second);
}

// Every type of the vocabulary, in dispatch order, ISF entries aside.
TEST(EffectOpBuilder, EmptyParametersGiveAnOperationForEveryTypeButLutAndLayerCc)
{
    const char *types[] = {
        "particles",  "lightning",   "lattice",     "kaleido",      "badtv",      "halftone",
        "polar",      "lens",        "streak",      "godrays",      "spill",      "clouds",
        "ocean",      "audiometer",  "gnoise",      "checker",      "sliceecho",  "grid",
        "radiowaves", "gradramp",    "carddance",   "starburst",    "lut",        "strobe",
        "randzoom",   "randtime",    "mirror",      "motiontile",   "trackmatte", "trails",
        "echo",       "personmatte", "multyscreen", "bodytrack",    "setmatte",   "posterizetime",
        "venetian",   "turbulent",   "dispmap",     "timedisplace", "mask",       "brightcontrast",
        "huesat",     "blur",        "levels",      "layercc",      "invert",     "posterize",
        "mono",       "sharpen",     "edge",        "scanlines",    "noise",      "vignette",
        "rgbshift",   "pixelate",    "chroma",      "leavecolor",   "wave",       "twirl",
        "radial",     "lumakey",     "tritone",     "fire",         "starfield",  "aurora",
        "crop",       "glow"};
    for (const char *type : types) {
        const QString name = QLatin1String(type);
        QVariantMap out;
        const bool written =
            buildMap(buildEffectOps,
                     entryOf(QStringLiteral(R"({"type":"%1","params":{}})").arg(name)), 0.0, out);
        const bool expected = name != QLatin1String("lut") && name != QLatin1String("layercc");
        EXPECT_EQ(written, expected) << type;
        if (!written)
            continue;
        EXPECT_EQ(out.value(QStringLiteral("t")).userType(), QMetaType::Int) << type;
        const QVariant cols = out.value(QStringLiteral("cols"));
        // "cols" is either absent or a non-empty list of at most 92 numbers.
        if (cols.isValid()) {
            EXPECT_FALSE(cols.toList().isEmpty()) << type;
            EXPECT_LE(cols.toList().size(), 92) << type;
        }
    }
}

// Ten generators with empty parameter maps compose to ten operations in chain order.
TEST(EffectOpBuilder, TenGeneratorChain)
{
    const QList<EffectEntry> chain = EffectEntry::parseList(QStringLiteral(
        R"([{"type":"gnoise"},{"type":"checker"},{"type":"grid"},{"type":"radiowaves"},)"
        R"({"type":"starburst"},{"type":"audiometer"},{"type":"gradramp"},{"type":"carddance"},)"
        R"({"type":"aurora"},{"type":"starfield"}])"));
    ASSERT_EQ(chain.size(), 10);
    QVariantList ops;
    for (const EffectEntry &entry : chain) {
        QVariantMap op;
        if (buildMap(buildEffectOps, entry, 0.0, op))
            ops.append(op);
    }
    ASSERT_EQ(ops.size(), 10);
    const QList<int> codes{42, 43, 44, 45, 46, 41, 47, 48, 70, 69};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ops.at(i).toMap().value(QStringLiteral("t")).toInt(), codes.at(i)) << i;
    const QVariantMap last = ops.last().toMap();
    EXPECT_EQ(last.value(QStringLiteral("a1")).toDouble(), 4.0);
    EXPECT_EQ(last.value(QStringLiteral("a2")).toDouble(), 45.0);
    EXPECT_EQ(last.value(QStringLiteral("a3")).toDouble(), 100.0);
    EXPECT_EQ(numbersOf(last.value(QStringLiteral("cols"))), (QList<double>{0.0, 1.0, 0.0, 0.0}));
}

} // namespace
