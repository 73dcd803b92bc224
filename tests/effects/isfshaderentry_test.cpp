#include "effects/isfshaderentry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

IsfShaderEntry parsed(const QByteArray &header, const QByteArray &body = "void main() {}\n",
                      bool *ok = nullptr)
{
    IsfShaderEntry e;
    const bool r = parseIsfText("/*" + header + "*/\n" + body, QStringLiteral("/x/wave.fs"), e);
    if (ok)
        *ok = r;
    return e;
}

} // namespace

TEST(IsfShaderEntry, HeaderWithoutInputsOrPassesFeedsTheLayerFrame)
{
    bool ok = false;
    const IsfShaderEntry e =
        parsed(R"({"DESCRIPTION": "d", "CATEGORIES": ["a", 3, "b"]})", "x", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(e.name, "wave");
    EXPECT_EQ(e.categories, "a, , b");
    EXPECT_TRUE(e.inputs.isEmpty());
    EXPECT_EQ(e.imageInputs, QStringList{"inputImage"});
    EXPECT_EQ(e.samplerNames, QStringList{"inputImage"});
    EXPECT_TRUE(e.passes.isEmpty());
    EXPECT_FALSE(e.glsl.isEmpty());
    EXPECT_TRUE(e.error.isEmpty());
}

// Each refusal text, with the first rule broken winning.
TEST(IsfShaderEntry, RefusalsNameTheirCause)
{
    QByteArray nine = R"({"PASSES": [)";
    for (int i = 0; i < 9; ++i)
        nine += i ? ",{}" : "{}";
    nine += "]}";
    QByteArray fifteen = R"({"INPUTS": [)";
    for (int i = 0; i < 15; ++i)
        fifteen += QByteArray(i ? "," : "") + R"({"NAME": "f)" + QByteArray::number(i) + R"("})";
    fifteen += "]}";
    const struct {
        QByteArray file;
        QString error;
    } cases[] = {
        {"no comment here", "no ISF JSON header"},
        {"/* never closed", "no ISF JSON header"},
        {"/*[1, 2]*/", "bad JSON: "},
        {R"(/*{"DESCRIPTION": "a */ b"}*/)", "bad JSON: "},
        {R"(/*{"INPUTS": [{"NAME": "s", "TYPE": "audioFFT"}]}*/)", "audio input not supported yet"},
        {"/*" + fifteen + "*/", "too many inputs (15 > 14)"},
        {R"(/*{"PASSES": [{"TARGET": "inputImage"}]}*/)",
         "pass TARGET 'inputImage' collides with an image input"},
        {"/*" + nine + "*/", "too many passes (9 > 8)"},
        {R"(/*{"INPUTS": [{"NAME":"a","TYPE":"image"},{"NAME":"b","TYPE":"image"},{"NAME":"c","TYPE":"image"},{"NAME":"d","TYPE":"image"},{"NAME":"e","TYPE":"image"}],
            "PASSES": [{"TARGET":"p"},{"TARGET":"q"},{"TARGET":"r"},{"TARGET":"s"},{}]}*/)",
         "too many texture slots (5 inputs + 4 buffers > 8)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        IsfShaderEntry e;
        EXPECT_FALSE(parseIsfText(c.file, QStringLiteral("/x/a.fs"), e));
        EXPECT_TRUE(e.error.startsWith(c.error)) << e.error.toStdString();
        EXPECT_TRUE(e.glsl.isEmpty());
    }
}

TEST(IsfShaderEntry, InputsTakeTheirTypesDefaultsAndFallbacks)
{
    bool ok = false;
    const IsfShaderEntry e = parsed(R"({"INPUTS": [
        {"NAME": "img", "TYPE": "image"},
        {"TYPE": "audio"},
        {"name": "lower", "TYPE": "float"},
        {"NAME": "c0", "TYPE": "color"},
        {"NAME": "c1", "TYPE": "color", "DEFAULT": [2.5, -1.0, 0.5, 1.0]},
        {"NAME": "p", "TYPE": "point2D"},
        {"NAME": "m", "TYPE": "long", "LABELS": ["One","Two","Four"], "VALUES": [1,2,4], "DEFAULT": 4},
        {"NAME": "m2", "TYPE": "long", "VALUES": [1,2,4]},
        {"NAME": "b1", "TYPE": "bool", "DEFAULT": true},
        {"NAME": "b2", "TYPE": "bool", "DEFAULT": 1.0},
        {"NAME": "b3", "TYPE": "bool", "DEFAULT": false},
        {"NAME": "f", "TYPE": "float", "MIN": 5, "MAX": 5},
        {"NAME": "Img", "TYPE": "Image", "LABEL": "Shown"}
    ]})",
                                    "void main() {}", &ok);
    ASSERT_TRUE(ok) << e.error.toStdString();
    EXPECT_EQ(e.imageInputs, QStringList{"img"});
    ASSERT_EQ(e.inputs.size(), 10);
    const auto vec = [](const IsfInput &in) {
        return std::vector<float>(in.vec.begin(), in.vec.end());
    };
    EXPECT_EQ(vec(e.inputs[0]), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(vec(e.inputs[1]), (std::vector<float>{2.5f, -1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(vec(e.inputs[2]), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(e.inputs[3].labels, (QStringList{"One", "Two", "Four"}));
    EXPECT_EQ(e.inputs[3].max, 2.0);
    EXPECT_EQ(e.inputs[3].defaultValue, 4.0);
    EXPECT_EQ(e.inputs[4].labels, (QStringList{"1", "2", "4"}));
    EXPECT_EQ(e.inputs[4].defaultValue, 1.0);
    EXPECT_EQ(e.inputs[5].defaultValue, 1.0);
    EXPECT_EQ(e.inputs[6].defaultValue, 1.0);
    EXPECT_EQ(e.inputs[7].defaultValue, 0.0);
    EXPECT_EQ(e.inputs[8].min, 5.0);
    EXPECT_EQ(e.inputs[8].max, 6.0);
    EXPECT_EQ(e.inputs[8].defaultValue, 5.0);
    EXPECT_EQ(e.inputs[9].type, "float");
    EXPECT_EQ(e.inputs[9].label, "Shown");
    EXPECT_EQ(e.inputs[0].label, "c0");
}

TEST(IsfShaderEntry, PassesShareBuffersAndKeepTheirSizes)
{
    bool ok = false;
    const IsfShaderEntry e = parsed(R"({"PASSES": [
        {"TARGET": "acc", "PERSISTENT": "yes", "FLOAT": 1, "WIDTH": 320, "HEIGHT": "$HEIGHT/4"},
        {"TARGET": "acc", "PERSISTENT": "False", "FLOAT": "0"},
        {"TARGET": 7},
        {}
    ]})",
                                    "void main() {}", &ok);
    ASSERT_TRUE(ok) << e.error.toStdString();
    EXPECT_EQ(e.bufferNames, QStringList{"acc"});
    EXPECT_EQ(e.samplerNames, (QStringList{"inputImage", "acc"}));
    ASSERT_EQ(e.passes.size(), 4);
    EXPECT_EQ(e.passes[0].targetIndex, 0);
    EXPECT_EQ(e.passes[1].targetIndex, 0);
    EXPECT_TRUE(e.passes[0].persistent);
    EXPECT_TRUE(e.passes[0].isFloat);
    EXPECT_FALSE(e.passes[1].persistent);
    EXPECT_FALSE(e.passes[1].isFloat);
    EXPECT_EQ(e.passes[0].widthExpr, "320");
    EXPECT_EQ(e.passes[0].heightExpr, "$HEIGHT/4");
    EXPECT_EQ(e.passes[2].targetIndex, -1);
    EXPECT_EQ(e.passes[3].targetIndex, -1);
}

TEST(IsfShaderEntry, UnreadableFileCannotOpen)
{
    QTemporaryDir dir;
    IsfShaderEntry e;
    EXPECT_FALSE(parseIsfHeader(dir.filePath("missing.fs"), e));
    EXPECT_EQ(e.error, "cannot open");
}
