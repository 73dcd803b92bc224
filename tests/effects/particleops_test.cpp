#include "effecttestkit.h"
#include "effects/particleops.h"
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
    EXPECT_TRUE(buildMap(buildParticleOp, entry, t, out)) << entry.type.toStdString();
    return out;
}

std::vector<double> latticeDefaults()
{
    std::vector<double> cols(21, 0.0);
    cols[17] = cols[19] = cols[20] = 1;
    return cols;
}

std::vector<double> particleDefaults()
{
    std::vector<double> cols(32, 0.0);
    cols[27] = cols[31] = 1; // additive, source shown
    return cols;
}

// clang-format off
const OpRow kCases[] = {
    {"particles", "{}", 300, 0, 0, 0, particleDefaults()},
    {"lightning", "{}", 301, 0, 1, 1, std::vector<double>(32, 0.0)},
    {"lattice", "{}", 302, 0, 1, 1, latticeDefaults()},

    {"particles",
     R"({"keycolor":"#00ff00","tolerance":20,"rate":100,"life":2.5,"lifevar":10,"size":8,
         "sizevar":50,"sizeend":30,"speed":120,"speedvar":25,"direction":270,"spread":45,
         "gravity":98,"wind":-5,"drag":10,"turbulence":3,"turbscale":40,"color":"#ffffff",
         "colorend":"#ff0000","opacity":75,"inherit":"yes","blend":"Alpha","shape":"Star",
         "streak":4,"amount":5000,"hidesource":true})",
     300, 0, 0, 0,
     {0, 1, 0, 0.2,  100, 2.5, 0.1, 8, 0.5, 0.3, 120, 0.25, 270, 45, 98, -5,
      0.1, 3, 0.004, 1, 1, 1, 1, 0, 0, 0.75, 1, 0, 2, 4, 5000, 0}},
    {"lightning",
     R"({"opacity":100,"blend":"Alpha","hidesource":1,"keycolor":"#0000ff","tolerance":30,
         "target":"Centre","origin":"Random edge","interval":1.5,"intervalvar":20,
         "duration":0.3,"bolts":3,"width":4,"varywidth":50,"pointy":80,"curve":40,"wrinkle":12,
         "detail":6,"wiggle":2,"jitter":10,"branches":5,"branchangle":35,"branchlen":60,
         "varyend":20,"reveal":90,"segments":32,"core":"#ffffff","glowcolor":"#8080ff",
         "glow":70,"glowwidth":16})",
     301, 1, 0, 0,
     {0, 0, 1, 0.3, 2, 4, 1.5, 0.2, 0.3, 3, 4, 0.5, 0.8, 40, 12, 6,
      2, 10, 5, 35, 0.6, 20, 0.9, 32, 1, 1, 1, k80, k80, 1, 0.7, 16}},
    {"lattice",
     R"({"opacity":50,"blend":"Add","keycolor":"#ff0000","tolerance":10,"points":400,
         "distance":80,"links":4,"dotsize":3,"linewidth":1.5,"core":"#ffffff",
         "glowcolor":"#00ffff","glow":40,"glowwidth":8,"speed":0.5})",
     302, 0.5, 1, 1,
     {1, 0, 0, 0.1, 400, 80, 4, 3, 1.5, 1, 1, 1, 0, 1, 1, 0.4, 8, 1, 0.5, 1, 1}},
};
// clang-format on

TEST(ParticleOps, TableOfCases)
{
    for (const OpRow &c : kCases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.params);
        expectOp(build(entryOf(c.type, c.params)), c.t, c.a1, c.a2, c.a3, c.cols);
    }
}

struct ChoiceCase {
    const char *type;
    const char *params;
    const char *slot; // "a2", "a3" or a cols position
    double want;
};

const ChoiceCase kChoices[] = {
    {"particles", R"({"blend":"Add"})", "27", 1},
    {"particles", R"({"blend":"Alpha"})", "27", 0},
    {"particles", R"({"blend":"alpha"})", "27", 1},
    {"particles", R"({"blend":0})", "27", 1},
    {"particles", R"({"hidesource":true})", "31", 0},
    {"particles", R"({"hidesource":0})", "31", 1},
    {"particles", R"({"hidesource":""})", "31", 1},
    {"particles", R"({"hidesource":"no"})", "31", 0},
    {"particles", R"({"inherit":"yes"})", "26", 1},
    {"particles", R"({"inherit":false})", "26", 0},
    {"particles", R"({"inherit":-2})", "26", 1},
    {"particles", R"({"shape":"Round"})", "28", 0},
    {"particles", R"({"shape":"Streak"})", "28", 1},
    {"particles", R"({"shape":"Star"})", "28", 2},
    {"particles", R"({"shape":"Square"})", "28", 3},
    {"particles", R"({"shape":"square"})", "28", 0},
    {"particles", R"({"shape":2})", "28", 0},
    {"lightning", R"({"target":"Colour key"})", "4", 1},
    {"lightning", R"({"target":"Centre"})", "4", 2},
    {"lightning", R"({"target":"Random"})", "4", 0},
    {"lightning", R"({"target":"Center"})", "4", 0},
    {"lightning", R"({"origin":"Top"})", "5", 0},
    {"lightning", R"({"origin":"Bottom"})", "5", 1},
    {"lightning", R"({"origin":"Left"})", "5", 2},
    {"lightning", R"({"origin":"Right"})", "5", 3},
    {"lightning", R"({"origin":"Random edge"})", "5", 4},
    {"lightning", R"({"origin":"bottom"})", "5", 0},
    {"lightning", R"({"blend":"Alpha"})", "a2", 0},
    {"lightning", R"({"hidesource":true})", "a3", 0},
    {"lattice", R"({"blend":"Alpha"})", "a2", 0},
    {"lattice", R"({"blend":"Screen"})", "a2", 1},
    {"lattice", R"({"hidesource":"yes"})", "a3", 0},
    {"lattice", R"({"keycolor":"#zzzzzz"})", "0", 0},
};

TEST(ParticleOps, ChoicesAndSwitches)
{
    for (const ChoiceCase &c : kChoices) {
        SCOPED_TRACE(std::string(c.type) + " " + c.params);
        const QVariantMap op = build(entryOf(c.type, c.params));
        const QString slot = QString::fromLatin1(c.slot);
        const QVariant got = slot.startsWith(QLatin1Char('a'))
                                 ? op.value(slot)
                                 : op.value(QStringLiteral("cols")).toList().value(slot.toInt());
        EXPECT_DOUBLE_EQ(got.toDouble(), c.want);
    }
}

TEST(ParticleOps, ParticleSwitchSlotsAreIntegers)
{
    const QVariantList cols =
        build(entryOf("particles", R"({"inherit":1})")).value(QStringLiteral("cols")).toList();
    for (int i : {26, 27, 31})
        EXPECT_EQ(cols.value(i).typeId(), QMetaType::Int) << i;
}

TEST(ParticleOps, ValuesAreReadAtTheEntrysTime)
{
    const QList<EffectEntry> list = EffectEntry::parseList(QStringLiteral(
        R"([{"type":"lightning","params":{"opacity":{"v":0,"a":{"on":true,"k":[
            {"t":0,"v":20},{"t":10,"v":80}]}}}}])"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_DOUBLE_EQ(build(list.first(), 5.0).value(QStringLiteral("a1")).toDouble(), 0.5);
}

TEST(ParticleOps, OtherTypesLeaveTheMapAlone)
{
    for (const char *type : {"Particles", "lightning2", "starfield", "isf:lattice", ""}) {
        SCOPED_TRACE(type);
        QVariantMap out{{QStringLiteral("keep"), 1}};
        EXPECT_FALSE(buildMap(buildParticleOp, entryOf(type), 0.0, out));
        EXPECT_EQ(out, (QVariantMap{{QStringLiteral("keep"), 1}}));
    }
}

} // namespace
