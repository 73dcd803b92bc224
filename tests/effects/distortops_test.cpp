#include "effecttestkit.h"
#include "effects/distortops.h"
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
constexpr double kRad = kPi / 180.0;

struct OpCase {
    const char *type;
    const char *params; // JSON object text
    double t;
    int code;
    double a1;
    double a2;
    double a3;
    std::optional<std::vector<double>> cols; // nullopt: no "cols" key
};

using Cols = std::vector<double>;

void expectOp(const OpCase &c)
{
    SCOPED_TRACE(std::string(c.type) + " " + c.params + " t " + std::to_string(c.t));
    const EffectEntry entry = entryWithParams(c.type, c.params);
    QVariantMap op;
    ASSERT_TRUE(buildMap(buildDistortOp, entry, c.t, op));
    expectOpNear(op, c.code, c.a1, c.a2, c.a3, c.cols, 1e-12);
    QVariantMap viaBuilder;
    ASSERT_TRUE(buildMap(buildEffectOps, entry, c.t, viaBuilder));
    EXPECT_EQ(viaBuilder, op);
}

const OpCase kPlain[] = {
    {"wave", "{}", 0, 14, 0, 0, 0, std::nullopt},
    {"wave", R"({"amount":{"v":50},"frequency":{"v":10},"speed":{"v":20}})", 0, 14, 0.05, 10, 0.2,
     std::nullopt},
    {"twirl", R"({"angle":{"v":180},"radius":{"v":50}})", 0, 15, kPi, 0.5, 0, std::nullopt},
    {"radial", "{}", 0, 16, 0, 0, 0, Cols{0}},
    {"radial", R"({"amount":{"v":40},"quality":{"v":4}})", 0, 16, 0.4, 0, 0, Cols{0.5}},
    {"fire", "{}", 0, 19, 0, 0, 0, Cols{0, 0, 0, 0, 0}},
    {"fire",
     R"({"srccolor":{"v":"#ff8000"},"tolerance":{"v":20},"height":{"v":50},"intensity":{"v":80},"speed":{"v":30},"quality":{"v":8}})",
     0, 19, 0.2, 0.5, 0.8, Cols{1, k80, 0, 0.3, 1}},
    {"fire", R"({"srccolor":{"v":"nonsense"}})", 0, 19, 0, 0, 0, Cols{0, 0, 0, 0, 0}},
    // The kaleidoscope's rotation uses 3.14159265, not pi.
    {"kaleido", R"({"segments":{"v":6},"amount":{"v":50},"rotate":{"v":180}})", 0, 20, 6, 0.5,
     3.14159265, std::nullopt},
    {"badtv", R"({"amount":{"v":50},"colorbleed":{"v":20},"noise":{"v":10}})", 0, 21, 0.5, 0.2, 0.1,
     std::nullopt},
    {"halftone", R"({"size":{"v":8},"amount":{"v":100},"keepcolor":{"v":true}})", 0, 22, 8, 1, 1,
     std::nullopt},
    {"halftone", R"({"keepcolor":{"v":"x"}})", 0, 22, 0, 0, 1, std::nullopt},
    {"halftone", R"({"keepcolor":{"v":0.2}})", 0, 22, 0, 0, 1, std::nullopt},
    {"halftone", R"({"keepcolor":{"v":0}})", 0, 22, 0, 0, 0, std::nullopt},
    {"polar", R"({"offset":{"v":25},"amount":{"v":75},"mode":{"v":"Tunnel"}})", 0, 23, 0.25, 0.75,
     1, std::nullopt},
    {"polar", R"({"mode":{"v":"tunnel"}})", 0, 23, 0, 0, 0, std::nullopt},
    {"lens", R"({"distort":{"v":30},"chroma":{"v":5},"cutedges":{"v":1}})", 0, 24, 0.3, 0.05, 1,
     std::nullopt},
    {"streak",
     R"({"threshold":{"v":80},"length":{"v":40},"intensity":{"v":60},"tint":{"v":"#0000ff"},"quality":{"v":2}})",
     0, 25, 0.8, 40, 0.6, Cols{0, 0, 1, 0.25}},
    {"godrays",
     R"({"threshold":{"v":50},"length":{"v":70},"intensity":{"v":90},"quality":{"v":6}})", 0, 26,
     0.5, 0.7, 0.9, Cols{0.75}},
    {"crop", "{}", 0, 31, 0, 0, 0, Cols(8, 0.0)},
    {"crop",
     R"({"space":{"v":"Canvas"},"angleL":{"v":10},"angleT":{"v":-5},"l":{"v":10},"t":{"v":20},"r":{"v":30},"b":{"v":40}})",
     0, 31, 1, 0, 0, Cols{10, -5, 0, 0, 0.1, 0.2, 0.3, 0.4}},
    {"crop", R"({"space":{"v":"Media"},"angleB":{"v":370}})", 0, 31, 0, 0, 0,
     Cols{0, 0, 0, 370, 0, 0, 0, 0}},
};

TEST(DistortOps, PlainTypes)
{
    for (const OpCase &c : kPlain)
        expectOp(c);
}

const OpCase kFallbacks[] = {
    {"mirror", "{}", 0, 52, 0, 0, 0, Cols{0.5, 0.5, 0, 0}},
    {"mirror", R"({"mode":{"v":"Line"},"centerx":{"v":40},"centery":{"v":60},"angle":{"v":90}})", 0,
     52, 0, kPi / 2, 0, Cols{0.4, 0.6, 0, 0}},
    {"mirror", R"j({"mode":{"v":"Quad (both axes)"},"flipx":{"v":true}})j", 0, 52, 1, 0, 1,
     Cols{0.5, 0.5, 0, 0}},
    {"mirror", R"({"flipx":{"v":0.5},"flipy":{"v":0.5}})", 0, 52, 0, 0, 3, Cols{0.5, 0.5, 0, 0}},
    // At-least-half switches: text counts as 0.
    {"mirror", R"({"flipx":{"v":"yes"},"flipy":{"v":0.49}})", 0, 52, 0, 0, 0, Cols{0.5, 0.5, 0, 0}},
    {"motiontile", "{}", 0, 53, 1, 1, 0, Cols{0.5, 0.5, 1, 1, 0, 0, 0, 0}},
    {"motiontile", R"({"mirror":{"v":true}})", 0, 53, 1, 1, 0, Cols{0.5, 0.5, 1, 1, 1, 0, 1, 0}},
    {"motiontile", R"({"mirror":{"v":true},"mirrorh":{"v":false},"mirrorv":{"v":true}})", 0, 53, 1,
     1, 0, Cols{0.5, 0.5, 1, 1, 0, 0, 1, 0}},
    {"motiontile",
     R"({"tilew":{"v":0},"tileh":{"v":25},"phase":{"v":90},"outw":{"v":-20},"outh":{"v":150},"hshift":{"v":1},"centerx":{"v":0}})",
     0, 53, 0.001, 0.25, 0.25, Cols{0, 0.5, 0, 1.5, 0, 1, 0, 0}},
    {"mask", "{}", 0, 54, 1, 0, 0, Cols{0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0}},
    {"mask", R"({"width":{"v":-10},"opacity":{"v":150}})", 0, 54, 1, 0, 0,
     Cols{0.5, 0.5, 0, 0.5, 0, 0, 0, 0}},
    {"mask",
     R"({"opacity":{"v":-5},"invert":{"v":0.5},"shape":{"v":"Ellipse"},"feather":{"v":-3},"expansion":{"v":-4},"height":{"v":20}})",
     0, 54, 0, 1, 1, Cols{0.5, 0.5, 0.5, 0.2, 0, -4, 0, 0}},
    {"mask", R"({"shape":{"v":"ellipse"},"feather":{"v":6},"opacity":{"v":40}})", 0, 54, 0.4, 0, 0,
     Cols{0.5, 0.5, 0.5, 0.5, 6, 0, 0, 0}},
    {"venetian", "{}", 0, 61, 0, 0, 10, Cols{0}},
    {"venetian", R"({"width":{"v":0.2}})", 0, 61, 0, 0, 1, Cols{0}},
    {"venetian",
     R"({"completion":{"v":150},"direction":{"v":90},"width":{"v":24},"feather":{"v":4}})", 0, 61,
     1, kPi / 2, 24, Cols{4}},
    {"venetian", R"({"completion":{"v":-10},"feather":{"v":-2}})", 0, 61, 0, 0, 10, Cols{0}},
    {"turbulent", "{}", 0, 62, 50, 100, 0, Cols{1, 0, 0.5, 0.5, 0, 0}},
    {"turbulent", R"({"speed":{"v":0.5},"evolution":{"v":90}})", 2, 62, 50, 100, 0,
     Cols{1, (360.0 + 90.0) * kRad, 0.5, 0.5, 0, 0}},
    {"turbulent",
     R"({"complexity":{"v":0},"displacement":{"v":"Twist"},"size":{"v":0},"amount":{"v":-8}})", 0,
     62, -8, 1, 2, Cols{1, 0, 0.5, 0.5, 0, 0}},
    {"turbulent",
     R"({"complexity":{"v":12},"displacement":{"v":"Cross Displacement"},"pinning":{"v":"Vertical Edges"},"seed":{"v":2.5},"offsetx":{"v":10},"offsety":{"v":-20}})",
     0, 62, 50, 100, 8, Cols{10, 0, 0.1, -0.2, 3, 3}},
    {"turbulent",
     R"({"displacement":{"v":"twist"},"pinning":{"v":"Nope"},"seed":{"v":-2.5},"complexity":{"v":3.5}})",
     0, 62, 50, 100, 0, Cols{3.5, 0, 0.5, 0.5, -3, 0}},
};

TEST(DistortOps, TypesWithFallbacks)
{
    for (const OpCase &c : kFallbacks)
        expectOp(c);
}

TEST(DistortOps, EveryChoiceHasItsCode)
{
    const char *displacements[] = {"Turbulent",
                                   "Bulge",
                                   "Twist",
                                   "Turbulent Smoother",
                                   "Bulge Smoother",
                                   "Twist Smoother",
                                   "Vertical Displacement",
                                   "Horizontal Displacement",
                                   "Cross Displacement"};
    for (int i = 0; i < 9; ++i) {
        const QByteArray params = QStringLiteral(R"({"displacement":{"v":"%1"}})")
                                      .arg(QLatin1String(displacements[i]))
                                      .toUtf8();
        QVariantMap op;
        ASSERT_TRUE(buildMap(buildDistortOp, entryWithParams("turbulent", params.constData()), 0.0, op));
        EXPECT_EQ(op.value(QStringLiteral("a3")).toDouble(), double(i)) << displacements[i];
    }
    const char *pinnings[] = {"None", "All Edges", "Horizontal Edges", "Vertical Edges"};
    for (int i = 0; i < 4; ++i) {
        const QByteArray params =
            QStringLiteral(R"({"pinning":{"v":"%1"}})").arg(QLatin1String(pinnings[i])).toUtf8();
        QVariantMap op;
        ASSERT_TRUE(buildMap(buildDistortOp, entryWithParams("turbulent", params.constData()), 0.0, op));
        EXPECT_EQ(op.value(QStringLiteral("cols")).toList().at(5).toDouble(), double(i))
            << pinnings[i];
    }
}

TEST(DistortOps, TurbulenceEvolvesWithTime)
{
    const EffectEntry entry = entryWithParams("turbulent", R"({"speed":{"v":0.25}})");
    QVariantMap early;
    QVariantMap late;
    ASSERT_TRUE(buildMap(buildDistortOp, entry, 1.0, early));
    ASSERT_TRUE(buildMap(buildDistortOp, entry, 3.0, late));
    EXPECT_NEAR(early.value(QStringLiteral("cols")).toList().at(1).toDouble(), kPi / 2, 1e-12);
    EXPECT_NEAR(late.value(QStringLiteral("cols")).toList().at(1).toDouble(), 3 * kPi / 2, 1e-12);
}

TEST(DistortOps, OtherFamiliesAreNotAnswered)
{
    for (const char *type : {"blur", "chroma", "strobe", "particles", "countdown", "Wave"}) {
        QVariantMap out;
        EXPECT_FALSE(buildMap(buildDistortOp, entryWithParams(type, "{}"), 0.0, out)) << type;
        EXPECT_TRUE(out.isEmpty());
    }
}

} // namespace
