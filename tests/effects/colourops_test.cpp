#include "effecttestkit.h"
#include "effects/colourops.h"
#include "effects/effectopbuilder.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{

using namespace effecttest;

constexpr double kPi = 3.141592653589793;

struct OpCase {
    const char *type;
    const char *params; // JSON object text
    int code;
    double a1;
    double a2;
    double a3;
    std::optional<std::vector<double>> cols; // nullopt: no "cols" key
};

void expectOp(const OpCase &c)
{
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    const EffectEntry entry = entryWithParams(c.type, c.params);
    QVariantMap op;
    ASSERT_TRUE(buildMap(buildColourOp, entry, 0.0, op));
    expectOpNear(op, c.code, c.a1, c.a2, c.a3, c.cols, 1e-9);
    // The builder reaches the same family.
    QVariantMap viaBuilder;
    ASSERT_TRUE(buildMap(buildEffectOps, entry, 0.0, viaBuilder));
    EXPECT_EQ(viaBuilder, op);
}

const OpCase kSimple[] = {
    {"brightcontrast", "{}", 0, 0, 0, 0, std::nullopt},
    {"brightcontrast", R"({"brightness":{"v":50},"contrast":{"v":-20}})", 0, 0.5, -0.2, 0,
     std::nullopt},
    {"huesat", R"({"hue":{"v":90},"saturation":{"v":150}})", 1, 0.25, 1.5, 0, std::nullopt},
    {"levels", R"({"exposure":{"v":25},"gamma":{"v":80}})", 2, 0.5, 0.8, 0, std::nullopt},
    {"invert", R"({"amount":{"v":40}})", 3, 0.4, 0, 0, std::nullopt},
    {"posterize", R"({"levels":{"v":6}})", 4, 6, 0, 0, std::nullopt},
    {"mono", R"({"amount":{"v":100},"threshold":{"v":30}})", 5, 1, 0.3, 0, std::nullopt},
    {"sharpen", R"({"amount":{"v":70}})", 6, 0.7, 0, 0, std::nullopt},
    {"edge", R"({"amount":{"v":20}})", 7, 0.2, 0, 0, std::nullopt},
    {"scanlines", R"({"amount":{"v":50},"count":{"v":300}})", 8, 0.5, 300, 0, std::nullopt},
    {"noise", R"({"amount":{"v":25}})", 9, 0.25, 0, 0, std::nullopt},
    {"vignette", R"({"amount":{"v":60},"radius":{"v":80}})", 10, 0.6, 0.8, 0, std::nullopt},
    {"rgbshift", R"({"amount":{"v":5},"angle":{"v":90}})", 11, 5, kPi / 2, 0, std::nullopt},
    {"pixelate", "{}", 12, 1, 0, 0, std::nullopt},
    {"pixelate", R"({"size":{"v":0}})", 12, 1, 0, 0, std::nullopt},
    {"pixelate", R"({"size":{"v":-3}})", 12, 1, 0, 0, std::nullopt},
    {"pixelate", R"({"size":{"v":12}})", 12, 12, 0, 0, std::nullopt},
    {"lumakey", R"({"threshold":{"v":40},"softness":{"v":10},"invert":{"v":0.5}})", 18, 0.4, 0.1, 1,
     std::nullopt},
    {"lumakey", R"({"invert":{"v":0.49}})", 18, 0, 0, 0, std::nullopt},
    {"lumakey", R"({"invert":{"v":true}})", 18, 0, 0, 1, std::nullopt},
    {"lumakey", R"({"invert":{"v":"yes"}})", 18, 0, 0, 0, std::nullopt},
    // The invert switch follows its keyframes (at t 0 the first key's value).
    {"lumakey", R"({"invert":{"v":0,"a":{"on":true,"k":[{"t":0,"v":1}]}}})", 18, 0, 0, 1,
     std::nullopt},
    {"blur", R"({"radius":{"v":8}})", 100, 8, 0, 0, std::nullopt},
    {"glow", R"({"threshold":{"v":70},"radius":{"v":12},"intensity":{"v":150}})", 200, 0.7, 12, 1.5,
     std::nullopt},
};

TEST(ColourOps, SimpleTypes)
{
    for (const OpCase &c : kSimple)
        expectOp(c);
}

const OpCase kKeys[] = {
    {"chroma", R"({"keycolor":{"v":"#0000ff"},"tolerance":{"v":30},"softness":{"v":10}})", 13, 0.3,
     0.1, 0, std::vector<double>{0, 0, 1, 0}},
    {"chroma", R"({"hue":{"v":240}})", 13, 0, 0, 0, std::vector<double>{0, 0, 1, 0}},
    {"chroma", "{}", 13, 0, 0, 0, std::vector<double>{0, 1, 0, 0}},
    {"chroma", R"({"hue":{"v":-120}})", 13, 0, 0, 0, std::vector<double>{0, 0, 1, 0}},
    {"chroma", R"({"hue":{"v":720}})", 13, 0, 0, 0, std::vector<double>{1, 0, 0, 0}},
    {"chroma", R"({"keycolor":{"v":"nonsense"}})", 13, 0, 0, 0, std::vector<double>{0, 1, 0, 0}},
    // An empty or non-text key colour falls back to the hue.
    {"chroma", R"({"keycolor":{"v":""},"hue":{"v":0}})", 13, 0, 0, 0,
     std::vector<double>{1, 0, 0, 0}},
    {"chroma", R"({"keycolor":{"v":5}})", 13, 0, 0, 0, std::vector<double>{0, 1, 0, 0}},
    {"tritone", "{}", 17, 0, 0, 0, std::vector<double>(9, 0.0)},
    {"tritone",
     R"({"shadows":{"v":"#000080"},"mids":{"v":"#808080"},"highs":{"v":"#ffffff"},"amount":{"v":50}})",
     17, 0.5, 0, 0, std::vector<double>{0, 0, k80, k80, k80, k80, 1, 1, 1}},
    {"tritone", R"({"shadows":{"v":"bad"},"mids":{"v":7}})", 17, 0, 0, 0,
     std::vector<double>(9, 0.0)},
    {"spill", "{}", 27, 0, 0, 0, std::vector<double>(7, 0.0)},
    {"spill",
     R"({"keycolor":{"v":"#00ff00"},"bgcolor":{"v":"#ff0000"},"range":{"v":40},"amount":{"v":60},"tint":{"v":20}})",
     27, 0.4, 0.6, 0.2, std::vector<double>{0, 1, 0, 0, 1, 0, 0}},
    {"leavecolor", "{}", 57, 1, 0.15, 0.10, std::vector<double>{0, 0, 0, 1}},
    {"leavecolor", R"({"colortoleave":{"v":"nonsense"}})", 57, 1, 0.15, 0.10,
     std::vector<double>{1, 0, 0, 1}},
    {"leavecolor",
     R"({"colortoleave":{"v":"#00ff00"},"match":{"v":"Using RGB"},"amount":{"v":150},"tolerance":{"v":-5},"softness":{"v":30}})",
     57, 1, 0, 0.3, std::vector<double>{0, 1, 0, 0}},
    {"leavecolor", R"({"match":{"v":"using rgb"},"amount":{"v":40}})", 57, 0.4, 0.15, 0.10,
     std::vector<double>{0, 0, 0, 1}},
};

TEST(ColourOps, KeysAndTints)
{
    for (const OpCase &c : kKeys)
        expectOp(c);
}

TEST(ColourOps, ColourComponentsAreSinglePrecision)
{
    QVariantMap op;
    ASSERT_TRUE(buildMap(buildColourOp, entryWithParams("tritone", R"({"mids":{"v":"#808080"}})"), 0.0, op));
    const QVariantList cols = op.value(QStringLiteral("cols")).toList();
    ASSERT_EQ(cols.size(), 9);
    EXPECT_EQ(cols.at(3).userType(), QMetaType::Float);
    EXPECT_EQ(cols.at(3).toFloat(), float(k80));
}

TEST(ColourOps, LutWithoutLibraryGivesNothing)
{
    for (const char *params : {"{}", R"({"lut":{"v":"— none —"}})",
                               R"({"lut":{"v":"Teal Orange"},"intensity":{"v":80}})"}) {
        QVariantMap out{{QStringLiteral("kept"), true}};
        EXPECT_FALSE(buildMap(buildColourOp, entryWithParams("lut", params), 0.0, out)) << params;
        EXPECT_EQ(out.size(), 1);
    }
}

TEST(ColourOps, LayerCcAtIdentityGivesNothing)
{
    const char *untouched[] = {
        "{}",
        R"({"gR":{"v":1.0000005}})",
        R"({"sat":{"v":1},"gam":{"v":1},"outW":{"v":1},"hue":{"v":0}})",
        // A text value reads as 0, the identity of a black level.
        R"({"lR":{"v":"0.5"}})",
    };
    for (const char *params : untouched) {
        QVariantMap out;
        EXPECT_FALSE(buildMap(buildColourOp, entryWithParams("layercc", params), 0.0, out)) << params;
        EXPECT_TRUE(out.isEmpty());
    }
}

const OpCase kLayerCc[] = {
    {"layercc", R"({"gR":{"v":1.1}})", 32, 0, 0, 0,
     std::vector<double>{1.1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
    {"layercc", R"({"gR":{"v":1.0000015}})", 32, 0, 0, 0,
     std::vector<double>{1.0000015, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
    // Every slot in place: the shader reads gains, lifts, gamma, temperature, tint, hue,
    // saturation, a spare and the in/out levels in this order.
    {"layercc",
     R"({"gR":{"v":0.5},"gG":{"v":0.6},"gB":{"v":0.7},"lR":{"v":0.01},"lG":{"v":0.02},"lB":{"v":0.03},)"
     R"("gam":{"v":1.2},"tmp":{"v":0.3},"tnt":{"v":-0.4},"hue":{"v":45},"sat":{"v":0.8},)"
     R"("inB":{"v":0.05},"inW":{"v":0.95},"outB":{"v":0.1},"outW":{"v":0.9}})",
     32, 0, 0, 0,
     std::vector<double>{0.5, 0.6, 0.7, 0.01, 0.02, 0.03, 1.2, 0.3, -0.4, 45, 0.8, 0, 0.05, 0.95,
                         0.1, 0.9}},
    // Gain 0 is a set value, not an absent one.
    {"layercc", R"({"gB":{"v":0}})", 32, 0, 0, 0,
     std::vector<double>{1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
};

TEST(ColourOps, LayerCcCarriesAllSixteenNumbers)
{
    for (const OpCase &c : kLayerCc)
        expectOp(c);
    QVariantMap op;
    ASSERT_TRUE(buildMap(buildColourOp, entryWithParams("layercc", R"({"outW":{"v":0.5}})"), 0.0, op));
    EXPECT_EQ(op.value(QStringLiteral("cols")).toList().at(11).userType(), QMetaType::Int);
}

TEST(ColourOps, OtherFamiliesAreNotAnswered)
{
    for (const char *type : {"wave", "gnoise", "strobe", "text", "Blur"}) {
        QVariantMap out;
        EXPECT_FALSE(buildMap(buildColourOp, entryWithParams(type, "{}"), 0.0, out)) << type;
        EXPECT_TRUE(out.isEmpty());
    }
}

} // namespace
