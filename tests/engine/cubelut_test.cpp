#include "engine/cubelut.h"
#include "engine/lutentry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// An identity-like cube of edge n, data lines red fastest, each value (index / 10).
QByteArray cubeText(int n, int extraTriples = 0, const QByteArray &head = "LUT_3D_SIZE 2\n")
{
    QByteArray text = head;
    const int total = n * n * n + extraTriples;
    for (int k = 0; k < total; ++k)
        text += QByteArray::number(k % 10 / 10.0) + " " + QByteArray::number(k) + " 0.5\n";
    return text;
}

QByteArray twoCube()
{
    // Node k has red = k: input black reads node 0, white node 7.
    QByteArray text;
    for (int k = 0; k < 8; ++k)
        text += QByteArray::number(k) + " 0 0\n";
    return text;
}

// Copies the parser's seeds for the fuzzer's corpus when the build asks for them.
void keepSeed(const char *name, const QByteArray &text)
{
    const QByteArray dir = qgetenv("ZOMO_TEST_BINARY_DIR");
    if (dir.isEmpty())
        return;
    const QString folder = QString::fromLocal8Bit(dir) + QStringLiteral("/fuzz-corpus/cube");
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(text.left(8192));
}

} // namespace

TEST(CubeLut, FailuresGiveTheirTexts)
{
    const struct {
        const char *name;
        QByteArray text;
        const char *error;
    } rows[] = {
        {"one-d", "LUT_1D_SIZE 4\n0 0 0\n", "1D LUT not supported (need LUT_3D_SIZE)"},
        {"one-d-late", cubeText(2) + "LUT_1D_SIZE 2\n", "1D LUT not supported (need LUT_3D_SIZE)"},
        {"one-d-lower", "lut_1d_size 4\n", "1D LUT not supported (need LUT_3D_SIZE)"},
        {"no-size", "0 0 0\n1 1 1\n", "bad LUT_3D_SIZE (0)"},
        {"decimal-size", "LUT_3D_SIZE 33.0\n", "bad LUT_3D_SIZE (0)"},
        {"size-with-text", "LUT_3D_SIZE 2 # two\n", "bad LUT_3D_SIZE (0)"},
        {"size-one", "LUT_3D_SIZE 1\n0 0 0\n", "bad LUT_3D_SIZE (1)"},
        {"size-129", "LUT_3D_SIZE 129\n", "bad LUT_3D_SIZE (129)"},
        {"huge-size", "LUT_3D_SIZE 99999999999\n", "bad LUT_3D_SIZE (0)"},
        {"truncated", cubeText(2, -3), "truncated: 5 of 8 entries"},
        {"empty", "", "bad LUT_3D_SIZE (0)"},
    };
    for (const auto &row : rows) {
        LutEntry entry;
        EXPECT_FALSE(parseCubeLutText(row.text, entry)) << row.name;
        EXPECT_EQ(entry.error, QString::fromUtf8(row.error)) << row.name;
        EXPECT_EQ(entry.size, 0) << row.name;
        EXPECT_TRUE(entry.data.isEmpty()) << row.name;
        keepSeed(row.name, row.text);
    }
}

TEST(CubeLut, ReadsDataAsWrittenInAnyOrder)
{
    const QByteArray text = "# comment\nTITLE \"x\"\n0.1 0.2 0.3 # note\n"
                            "-0.5 1.5 2\nbad line here\n1 2\n1 x 3\nLUT_3D_SIZE 2\n"
                            "lut_3d_size 2\nLUT_3D_INPUT_RANGE 0 1\n"
                            "0 0 0\r\n1e-1 2E0 .5\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n9 9 9\n8 8 8\n";
    keepSeed("mixed", text);
    LutEntry entry;
    ASSERT_TRUE(parseCubeLutText(text, entry)) << entry.error.toStdString();
    EXPECT_EQ(entry.size, 2);
    ASSERT_EQ(entry.data.size(), 32);
    const float expected[8][3] = {{0.1f, 0.2f, 0.3f}, {-0.5f, 1.5f, 2}, {0, 0, 0}, {0.1f, 2, 0.5f},
                                  {0, 0, 0},          {0, 0, 0},        {0, 0, 0}, {0, 0, 0}};
    for (int k = 0; k < 8; ++k) {
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(entry.data[k * 4 + c], expected[k][c]) << k;
        EXPECT_EQ(entry.data[k * 4 + 3], 1.0f);
    }
}

TEST(CubeLut, ExtraTriplesAreIgnored)
{
    LutEntry entry;
    ASSERT_TRUE(parseCubeLutText(cubeText(2, 5), entry));
    EXPECT_EQ(entry.data.size(), 32);
}

TEST(CubeLut, NonFiniteNumbersAreNotData)
{
    LutEntry entry;
    EXPECT_FALSE(parseCubeLutText(
        "LUT_3D_SIZE 2\nnan 0 0\ninf 0 0\n1e99 0 0\n" + cubeText(2, -3, ""), entry));
    EXPECT_EQ(entry.error, QStringLiteral("truncated: 5 of 8 entries"));
}

TEST(CubeLut, DomainMovesTheSamplingPosition)
{
    const struct {
        const char *name;
        QByteArray domain;
        float node0Red; // output red at input black
        float node1Red; // output red at input white
    } rows[] = {
        // Domain 0..2: white reads halfway between node 0 and node 1 on each axis.
        {"zero-two", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n", 0.0f,
         (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7) / 8.0f},
        {"half", "DOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 1.5 1.5 1.5\n", 0.0f, 3.5f},
        {"flat-axes", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 0 0 0\n", 0.0f, 7.0f},
    };
    for (const auto &row : rows) {
        LutEntry entry;
        const QByteArray text = "LUT_3D_SIZE 2\n" + row.domain + twoCube();
        keepSeed(row.name, text);
        ASSERT_TRUE(parseCubeLutText(text, entry)) << row.name;
        EXPECT_FLOAT_EQ(entry.data[0], row.node0Red) << row.name;
        EXPECT_FLOAT_EQ(entry.data[7 * 4], row.node1Red) << row.name;
        EXPECT_EQ(entry.data[7 * 4 + 3], 1.0f);
    }
    // One flat axis keeps its own positions while the others move.
    LutEntry entry;
    ASSERT_TRUE(parseCubeLutText("LUT_3D_SIZE 2\nDOMAIN_MAX 2 1 1\n" + twoCube(), entry));
    // Node 1 (red index 1) reads halfway along red: (0 + 1) / 2.
    EXPECT_FLOAT_EQ(entry.data[1 * 4], 0.5f);
    // Node 2 (green index 1) keeps its green position and red 0: stored triple 2.
    EXPECT_FLOAT_EQ(entry.data[2 * 4], 2.0f);
}

TEST(CubeLut, LargestTableAndOneTripleTooMany)
{
    QByteArray text = "LUT_3D_SIZE 128\n";
    const int total = 128 * 128 * 128;
    text.reserve(total * 6 + 64);
    for (int k = 0; k < total; ++k)
        text += "0 0 0\n";
    LutEntry ok;
    ASSERT_TRUE(parseCubeLutText(text, ok));
    EXPECT_EQ(ok.size, 128);
    EXPECT_EQ(ok.data.size(), qsizetype(total) * 4);
    LutEntry over;
    EXPECT_FALSE(parseCubeLutText(text + "1 1 1\n", over));
    EXPECT_EQ(over.error, QStringLiteral("too many entries (over 128³)"));
}

TEST(CubeLut, FilesThatCannotBeReadOrAreTooLarge)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LutEntry missing;
    EXPECT_FALSE(parseCubeLut(dir.filePath(QStringLiteral("none.cube")), missing));
    EXPECT_EQ(missing.error, QStringLiteral("cannot open"));

    QFile big(dir.filePath(QStringLiteral("big.cube")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(kCubeMaxFileBytes + 1)); // sparse: nothing is written
    big.close();
    LutEntry tooLarge;
    EXPECT_FALSE(parseCubeLut(big.fileName(), tooLarge));
    EXPECT_EQ(tooLarge.error, QStringLiteral("file too large for a .cube (192 MB)"));

    QFile good(dir.filePath(QStringLiteral("good.cube")));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(cubeText(2));
    good.close();
    LutEntry entry;
    EXPECT_TRUE(parseCubeLut(good.fileName(), entry));
    EXPECT_EQ(entry.size, 2);
}
