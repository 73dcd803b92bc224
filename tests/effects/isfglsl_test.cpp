#include "effects/isfglsl.h"

#include <gtest/gtest.h>

namespace
{
IsfInput input(const char *name, const char *type)
{
    IsfInput in;
    in.name = QString::fromLatin1(name);
    in.type = QString::fromLatin1(type);
    return in;
}
} // namespace

TEST(IsfGlsl, OldDialectLinesGoAndMacrosAreRewritten)
{
    const QList<IsfInput> inputs = {input("amount", "float"), input("center", "point2D"),
                                    input("tint", "color"), input("on", "bool"),
                                    input("mode", "long")};
    const QString glsl = QString::fromUtf8(prepareIsfGlsl(
        "#version 120\nprecision mediump float;\nuniform float amount;\nvarying vec2 uv;\n"
        "void main() { gl_FragColor = IMG_THIS_PIXEL (inputImage) + texture2DRect(acc, uv); }\n"
        "uniform float amount;",
        inputs, {"inputImage", "acc"}));
    EXPECT_TRUE(glsl.startsWith("#version 450 core\n"));
    EXPECT_EQ(glsl.count("#version"), 1);
    EXPECT_FALSE(glsl.contains("precision"));
    EXPECT_TRUE(glsl.contains("//varying vec2 uv;"));
    EXPECT_TRUE(glsl.contains("isf_FragColor = isf_thisPixel(inputImage) + texture(acc, uv);"));
    // A declaration on the last line without a line feed stays.
    EXPECT_TRUE(glsl.endsWith("uniform float amount;"));
    for (const char *line :
         {"#define amount (isf_u0.x)\n", "#define center (isf_u1.xy)\n", "#define tint (isf_u2)\n",
          "#define on (isf_u3.x > 0.5)\n", "#define mode (int(isf_u4.x))\n",
          "layout(binding = 1) uniform sampler2D inputImage;\n",
          "layout(binding = 2) uniform sampler2D acc;\n", "    vec4 isf_u4;\n"})
        EXPECT_TRUE(glsl.contains(QLatin1String(line))) << line;
}

TEST(IsfGlsl, GeneratedShaderRules)
{
    const QString header =
        R"(/*{"INPUTS": [{"NAME": "steps", "TYPE": "float"}, {"NAME": "n.x"}]}*/)";
    const struct {
        QString body;
        QString refusal; // start of the expected text; empty: passes
    } cases[] = {
        {"void main() { for (int i = 0; i < 8; ++i) {} }", ""},
        {"void main() { for (int i = 0; i < 4096; ++i) {} }", ""},
        {"void main() { for (int i = 0; i < 5000; ++i) {} }", "a loop of 5000 iterations"},
        {"void main() { for (int i = 0; i < 99999999999999999999999; ++i) {} }", "a loop of 99999"},
        {"void main() { for (int i = 0; float(i) < steps; ++i) {} }",
         "a loop bounded by the input 'steps'"},
        {"void main() { for (int i = 0; i < min(steps, 4.0); ++i) {} }",
         "a loop bounded by the input 'steps'"},
        {"void main() { for (int stepsx = 0; stepsx < 4; ++stepsx) {} }", ""},
        {"// while (true) only in a comment\nvoid main() {}", "'while' loops are not accepted"},
        {"void main() { float awhile(1.0); }", ""},
        {"void main() { do { } while(false); }", "'while' loops"},
        {"void main() { do{ } }", "'do' loops are not accepted"},
        {"#include \"x.glsl\"\nvoid main() {}", "'#include' is not supported"},
        {"void main() { for (", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const QString got = checkGeneratedShaderRules(header + c.body);
        if (c.refusal.isEmpty())
            EXPECT_TRUE(got.isEmpty()) << got.toStdString();
        else
            EXPECT_TRUE(got.startsWith(c.refusal)) << got.toStdString();
    }
}
