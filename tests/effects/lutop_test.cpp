#include "effects/colourops.h"
#include "effects/effectopbuilder.h"
#include "effecttestkit.h"
#include "engine/lutlibrary.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace effecttest;

// With a library, a name it holds becomes its list index; anything else builds nothing.
TEST(LutOp, NamesResolveThroughTheLibrary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("Stage Blue.cube")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LUT_3D_SIZE 2\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n");
    file.close();
    LutLibrary library;
    library.scan(dir.path());

    const struct {
        const char *params;
        bool built;
        double a1;
        double index;
    } rows[] = {
        {R"({"lut":{"v":"ZOMO · Sepia"},"intensity":{"v":80}})", true, 0.8, 36},
        {R"({"lut":{"v":"Stage Blue"},"intensity":{"v":100}})", true, 1.0, 50},
        {R"({"lut":{"v":"ZOMO · Teal & Orange"}})", true, 0.0, 0},
        {R"({"lut":{"v":"— none —"},"intensity":{"v":100}})", false, 0, 0},
        {R"({"lut":{"v":"zomo · sepia"}})", false, 0, 0},
        {R"({"lut":{"v":"Stage Blue.cube"}})", false, 0, 0},
        {R"({})", false, 0, 0},
    };
    for (const auto &row : rows) {
        QVariantMap op;
        const bool built = buildMap(buildEffectOps, entryWithParams("lut", row.params), 0.0, op);
        EXPECT_EQ(built, row.built) << row.params;
        if (!built)
            continue;
        expectOpNear(op, 30, row.a1, 0.0, row.index, std::nullopt, 1e-9);
    }
}
