#include "effects/effectopbuilder.h"
#include "effects/isflibrary.h"
#include "effects/isfop.h"
#include "effecttestkit.h"
#include "engine/effectentry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using effecttest::buildMap;

// Without a shader library no "isf:" key resolves, so no entry of that kind yields an operation.
TEST(IsfOp, NoShaderLibraryMeansNoOperation)
{
    const QList<EffectEntry> entries = EffectEntry::parseList(QStringLiteral(
        R"([{"type":"isf:"},{"type":"isf:anything","params":{"amount":{"v":50}}},
            {"type":"isf:0"},{"type":"isf:#Tunnel"}])"));
    ASSERT_EQ(entries.size(), 4);
    for (const EffectEntry &entry : entries) {
        SCOPED_TRACE(entry.type.toStdString());
        QVariantMap out{{QStringLiteral("keep"), 1}};
        EXPECT_FALSE(buildMap(buildIsfOp, entry, 0.0, out));
        EXPECT_FALSE(buildMap(buildEffectOps, entry, 0.0, out));
        EXPECT_EQ(out, (QVariantMap{{QStringLiteral("keep"), 1}}));
    }
}

namespace
{

// A library of five shaders, in file-name order: 0 "12", 1 "alpha" (twenty floats), 2 "beta"
// (a plain float, a point and two choices), 3 "gamma" (colour, bool), 4 "plain" (none).
struct IsfOpLibrary {
    QTemporaryDir dir;
    std::unique_ptr<IsfLibrary> library;

    IsfOpLibrary()
    {
        QByteArray twenty;
        for (int i = 0; i < 20; ++i)
            twenty += QByteArray(i ? "," : "") + "{\"NAME\": \"f" + QByteArray::number(i) + "\"}";
        write("alpha.fs", "{\"INPUTS\": [" + twenty + "]}");
        write("beta.fs", R"({"INPUTS": [{"NAME": "amount"}, {"NAME": "centre", "TYPE": "point2D"},
            {"NAME": "mode", "TYPE": "long", "LABELS": ["Slow", "Fast"], "VALUES": [3, 7]},
            {"NAME": "shape", "TYPE": "long", "LABELS": ["Round", "Square"], "VALUES": []}]})");
        write("gamma.fs",
              R"({"INPUTS": [{"NAME": "tint", "TYPE": "color"}, {"NAME": "on", "TYPE": "bool"}]})");
        write("12.fs", "{}");
        write("plain.fs", "{}");
        library = std::make_unique<IsfLibrary>();
        library->scan(dir.path());
    }
    void write(const char *name, const QByteArray &header)
    {
        QFile f(dir.filePath(QLatin1String(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write("/*" + header + "*/\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    }
};

} // namespace

TEST(IsfOp, KeysResolveToCatalogueEntries)
{
    IsfOpLibrary fx;
    ASSERT_EQ(fx.library->count(), 5);
    const int twelve = fx.library->indexOfName(QStringLiteral("12"));
    const struct {
        const char *type;
        int index; // -1: no operation
    } cases[] = {{"isf:3", 3},    {"isf:7", -1}, {"isf:#12", twelve}, {"isf:12", -1},
                 {"isf:BETA", 2}, {"isf:", -1},  {"isf:#", -1},       {"isf:nosuch", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        QVariantMap out;
        const bool built = buildMap(buildIsfOp, effecttest::entryOf(c.type), 0.0, out);
        EXPECT_EQ(built, c.index >= 0);
        if (built) {
            EXPECT_EQ(out.value(QStringLiteral("a1")).toInt(), c.index);
        }
    }
}

TEST(IsfOp, ParametersPackIntoAtMostFourteenVectors)
{
    IsfOpLibrary fx;
    QVariantMap out;
    ASSERT_TRUE(buildMap(buildIsfOp,
                         effecttest::entryOf("isf:alpha", R"({"f0": 2, "f13": 5, "f19": 9})"), 0.0,
                         out));
    effecttest::expectNumber(out.value(QStringLiteral("a2")), 14, "a2");
    const QVariantList cols = out.value(QStringLiteral("cols")).toList();
    ASSERT_EQ(cols.size(), 56);
    EXPECT_EQ(cols[0].toDouble(), 2.0);
    EXPECT_EQ(cols[52].toDouble(), 5.0);

    ASSERT_TRUE(buildMap(
        buildIsfOp,
        effecttest::entryOf(
            "isf:beta",
            R"({"amount": 0.5, "centre_x": 25, "centre_y": 75, "mode": "Fast", "shape": "Square"})"),
        0.0, out));
    effecttest::expectOp(out, 400, 2, 4, 0,
                         {0.5, 0, 0, 0, 0.25, 0.75, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_TRUE(
        buildMap(buildIsfOp, effecttest::entryOf("isf:beta", R"({"mode": "Medium"})"), 0.0, out));
    EXPECT_EQ(out.value(QStringLiteral("cols")).toList().value(8).toDouble(), 3.0);

    ASSERT_TRUE(buildMap(
        buildIsfOp, effecttest::entryOf("isf:gamma", R"({"tint": "#ff8000", "on": 1})"), 0.0, out));
    effecttest::expectOp(out, 400, 3, 2, 0, {1, 128.0 / 255.0, 0, 1, 1, 0, 0, 0});

    ASSERT_TRUE(buildMap(buildIsfOp, effecttest::entryOf("isf:plain"), 0.0, out));
    effecttest::expectNumber(out.value(QStringLiteral("a2")), 0, "a2");
    EXPECT_FALSE(out.contains(QStringLiteral("cols")));
}
