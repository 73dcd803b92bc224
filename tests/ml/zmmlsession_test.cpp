#include "ml/zmmlsession.h"

#include "lyricslogcapture.h"
#include "mltestsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class MlRuntimeStartTest : public ::testing::Test
{
protected:
    void TearDown() override { mlUseTinyModels(); }
};

struct StartCase {
    const char *folder; // a stub variant, "empty" or "broken"
    const char *error;  // the start error, or its beginning when it ends in "..."
};

// Every load reports the start error; the warning is logged once, not per load.
TEST_F(MlRuntimeStartTest, AFailedStartIsFinalAndEveryLoadGivesItsText)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    QTemporaryDir broken;
    ASSERT_TRUE(broken.isValid());
    {
        QFile notALibrary(broken.filePath(QStringLiteral("libonnxruntime.so.1")));
        ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
        notALibrary.write("this is not a shared object\n");
    }
    const StartCase cases[] = {
        {"empty", "libonnxruntime.so.1 is missing next to zomo"},
        {"broken", "libonnxruntime.so.1 could not be loaded (error ..."},
        {"old", "libonnxruntime.so.1 next to zomo is 1.10.0, this build needs API 24"},
        {"no-entry", "libonnxruntime.so.1 next to zomo is unreadable, this build needs API 24"},
        {"refuses", "ONNX Runtime refused to start: no threads left for the thread pool"},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = QLatin1String(c.folder) == QLatin1String("empty") ? empty.path()
                               : QLatin1String(c.folder) == QLatin1String("broken")
                                   ? broken.path()
                                   : mlTestStubDir(c.folder);
        MlRuntime::resetForTest(folder);
        LyricsLogCapture log;
        QString expected = QString::fromUtf8(c.error);
        const bool prefix = expected.endsWith(QLatin1String("..."));
        if (prefix)
            expected.chop(3);

        ZmMlSession first;
        ZmMlSession second;
        EXPECT_FALSE(first.mlLoadModel(QStringLiteral("pose_detector.onnx"), -1));
        EXPECT_FALSE(second.mlLoadModel(QStringLiteral("/absolute/model.onnx"), 0));
        QString start;
        EXPECT_FALSE(mlRuntimeAvailable(&start));
        for (const QString &text : {first.lastError(), second.lastError(), start}) {
            if (prefix)
                EXPECT_TRUE(text.startsWith(expected)) << text.toStdString();
            else
                EXPECT_EQ(text, expected);
        }
        EXPECT_FALSE(first.isLoaded());
        EXPECT_TRUE(first.deviceName().isEmpty());
        const QStringList warnings = log.messages().filter(QStringLiteral("[ml] neural networks"));
        ASSERT_EQ(warnings.size(), 1) << log.messages().join('\n').toStdString();
        EXPECT_EQ(warnings[0], QStringLiteral("WARN [ml] neural networks unavailable: ") + start);
    }
}

class ZmMlSessionTest : public ::testing::Test
{
protected:
    void SetUp() override { ZM_REQUIRE_ML_RUNTIME(); }
};

TEST_F(ZmMlSessionTest, TheRuntimeStartsOnceAndSaysSo)
{
    LyricsLogCapture log;
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(mlRuntimeInit(&error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(mlRuntimeAvailable(nullptr));
    const QStringList ready = log.messages().filter(QStringLiteral("ready"));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0], QStringLiteral("INFO [ml] ONNX Runtime 1.29.0 ready"));
}

TEST_F(ZmMlSessionTest, RelativeNamesLoadFromTheModelFolderAndAbsolutePathsAsGiven)
{
    LyricsLogCapture log;
    ZmMlSession relative;
    ASSERT_TRUE(relative.mlLoadModel(QStringLiteral("echo.onnx"), -1))
        << relative.lastError().toStdString();
    EXPECT_TRUE(relative.isLoaded());
    EXPECT_EQ(relative.deviceName(), QStringLiteral("CPU #0"));
    EXPECT_EQ(relative.inputNames(), QStringList{QStringLiteral("x")});
    EXPECT_EQ(relative.outputNames(),
              (QStringList{QStringLiteral("double"), QStringLiteral("sum")}));
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("INFO [ml] loaded echo.onnx on CPU #0 (1 in, 2 out)")));

    ZmMlSession absolute;
    EXPECT_TRUE(absolute.mlLoadModel(mlTinyModel(QStringLiteral("chain.onnx")), 1));
    EXPECT_EQ(absolute.deviceName(), QStringLiteral("CPU #0"));
    EXPECT_EQ(mlResolveModelPath(QStringLiteral("/tmp/x.onnx")), QStringLiteral("/tmp/x.onnx"));
    EXPECT_EQ(mlResolveModelPath(QStringLiteral("pose_detector.onnx")),
              mlTinyModel(QStringLiteral("pose_detector.onnx")));
}

TEST_F(ZmMlSessionTest, WithoutATestFolderModelsResolveIntoMlBesideTheProgram)
{
    MlRuntime::setModelFolderForTest({});
    EXPECT_EQ(mlResolveModelPath(QStringLiteral("pose_detector.onnx")),
              MlRuntime::programFolder() + QStringLiteral("/ml/pose_detector.onnx"));
}

TEST_F(ZmMlSessionTest, AFailedReloadLeavesTheSessionEmpty)
{
    ZmMlSession session;
    ASSERT_TRUE(session.mlLoadModel(QStringLiteral("echo.onnx"), -1));
    EXPECT_FALSE(session.mlLoadModel(QStringLiteral("gone.onnx"), -1));
    EXPECT_FALSE(session.isLoaded());
    EXPECT_TRUE(session.deviceName().isEmpty());
    EXPECT_EQ(session.lastError(),
              QStringLiteral("model file not found: ") + mlTinyModel(QStringLiteral("gone.onnx")));
    std::vector<MlTensor> out;
    EXPECT_FALSE(session.run(MlTensor{{1, 4}, {1, 2, 3, 4}}, out));
    EXPECT_EQ(session.lastError(), QStringLiteral("no model loaded"));
}

TEST_F(ZmMlSessionTest, RunsBeforeALoadAreRefused)
{
    ZmMlSession session;
    std::vector<MlTensor> out;
    EXPECT_FALSE(session.run(MlTensor{{1}, {1}}, out));
    EXPECT_EQ(session.lastError(), QStringLiteral("no model loaded"));
    std::vector<MlOutput> outputs(1);
    EXPECT_FALSE(session.runBound({}, outputs));
    EXPECT_EQ(session.lastError(), QStringLiteral("no model loaded"));
}

TEST_F(ZmMlSessionTest, ASimpleRunCopiesEveryOutputInModelOrder)
{
    ZmMlSession session;
    ASSERT_TRUE(session.mlLoadModel(QStringLiteral("echo.onnx"), -1));
    std::vector<MlTensor> out;
    ASSERT_TRUE(session.run(MlTensor{{1, 4}, {1.0f, 2.0f, 3.0f, 4.5f}}, out))
        << session.lastError().toStdString();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].dims, (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(out[0].values, (std::vector<float>{2.0f, 4.0f, 6.0f, 9.0f}));
    EXPECT_EQ(out[1].dims, (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(out[1].values, (std::vector<float>{10.5f}));
}

// Refused runs never touch the caller's outputs: the sentinel survives.
TEST_F(ZmMlSessionTest, RefusedRunsLeaveTheOutputsAsTheyWere)
{
    struct Case {
        const char *model;
        MlTensor input;
        const char *error; // exact, or a beginning when it ends in "..."
    };
    const Case cases[] = {
        {"cast_fp16.onnx", {{1, 4}, {1, 2, 3, 4}}, "output cast holds float16 values, not float32"},
        {"cast_int64.onnx", {{1, 4}, {1, 2, 3, 4}}, "output cast holds int64 values, not float32"},
        {"echo.onnx", {{1, 4}, {1, 2, 3}}, "input x holds 3 values, its shape needs 4"},
        {"echo.onnx",
         {{1, -4}, {1, 2, 3, 4}},
         "input x holds 4 values, its shape needs an impossible number"},
        // The runtime's own refusal of a shape the model does not take.
        {"echo.onnx", {{1, 2}, {1, 2}}, "..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        ZmMlSession session;
        ASSERT_TRUE(session.mlLoadModel(QLatin1String(c.model), -1));
        std::vector<MlTensor> out(1, MlTensor{{7}, {42.0f}});
        EXPECT_FALSE(session.run(c.input, out));
        QString expected = QString::fromUtf8(c.error);
        if (expected.endsWith(QLatin1String("...")))
            EXPECT_TRUE(session.lastError().startsWith(expected.chopped(3)) &&
                        !session.lastError().isEmpty());
        else
            EXPECT_EQ(session.lastError(), expected);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].dims, std::vector<int64_t>{7});
        EXPECT_EQ(out[0].values, std::vector<float>{42.0f});
    }
}

TEST_F(ZmMlSessionTest, ABoundRunTakesEveryKindAndKeepsValuesForTheNextSession)
{
    ZmMlSession bound;
    ZmMlSession chain;
    ASSERT_TRUE(bound.mlLoadModel(QStringLiteral("bound.onnx"), -1));
    ASSERT_TRUE(chain.mlLoadModel(QStringLiteral("chain.onnx"), -1));

    std::vector<MlInput> inputs(3);
    inputs[0] = {"a", MlInputKind::Float32, {1, 3}, {1.0f, 2.0f, 3.0f}, {}, {}, {}};
    inputs[1] = {"ids", MlInputKind::Int64, {1, 5}, {}, {10, 11, 12, 13, 14}, {}, {}};
    inputs[2] = {"keep", MlInputKind::Bool, {1, 3}, {}, {}, {1, 0, 1}, {}};
    std::vector<MlOutput> outputs(3);
    outputs[0].name = "scaled";
    outputs[1].name = "count";
    outputs[2].name = "hidden";
    outputs[2].keepOnDevice = true;
    outputs[2].dims = {9};
    outputs[2].values = {9.0f};
    ASSERT_TRUE(bound.runBound(inputs, outputs)) << bound.lastError().toStdString();
    EXPECT_EQ(outputs[0].values, (std::vector<float>{1.0f, 0.0f, 3.0f}));
    EXPECT_EQ(outputs[1].values, std::vector<float>{5.0f});
    // A kept output leaves its dims and values alone; its value carries the shape.
    EXPECT_EQ(outputs[2].dims, std::vector<int64_t>{9});
    EXPECT_EQ(outputs[2].values, std::vector<float>{9.0f});
    ASSERT_TRUE(outputs[2].deviceValue);
    EXPECT_EQ(outputs[2].deviceValue->dims(), (std::vector<int64_t>{1, 3}));
    const std::shared_ptr<ZmMlSession::Value> firstKept = outputs[2].deviceValue;

    std::vector<MlInput> fed(1);
    fed[0].name = "h";
    fed[0].kind = MlInputKind::DeviceValue;
    fed[0].deviceValue = firstKept;
    std::vector<MlOutput> next(1);
    next[0].name = "next";
    ASSERT_TRUE(chain.runBound(fed, next)) << chain.lastError().toStdString();
    EXPECT_EQ(next[0].values, (std::vector<float>{20.0f, 30.0f, 40.0f}));

    // No ids at all: an empty list with a 0 in its dims is bound with length 0.
    inputs[1].dims = {1, 0};
    inputs[1].int64s.clear();
    ASSERT_TRUE(bound.runBound(inputs, outputs)) << bound.lastError().toStdString();
    EXPECT_EQ(outputs[1].values, std::vector<float>{0.0f});
    EXPECT_NE(outputs[2].deviceValue, firstKept); // replaced on every run
}

TEST_F(ZmMlSessionTest, ABoundRunThatFailsChangesNoOutput)
{
    ZmMlSession chain;
    ASSERT_TRUE(chain.mlLoadModel(QStringLiteral("chain.onnx"), -1));
    std::vector<MlOutput> outputs(1);
    outputs[0].name = "next";
    outputs[0].dims = {3};
    outputs[0].values = {1, 2, 3};

    std::vector<MlInput> none(1);
    none[0].name = "h";
    none[0].kind = MlInputKind::DeviceValue;
    EXPECT_FALSE(chain.runBound(none, outputs));
    EXPECT_EQ(chain.lastError(), QStringLiteral("input h: no device value"));

    std::vector<MlInput> shortInput(1);
    shortInput[0] = {"h", MlInputKind::Float32, {1, 3}, {1.0f}, {}, {}, {}};
    EXPECT_FALSE(chain.runBound(shortInput, outputs));
    EXPECT_EQ(chain.lastError(), QStringLiteral("input h holds 1 values, its shape needs 3"));

    std::vector<MlInput> wrongName(1);
    wrongName[0] = {"nope", MlInputKind::Float32, {1, 3}, {1.0f, 2.0f, 3.0f}, {}, {}, {}};
    EXPECT_FALSE(chain.runBound(wrongName, outputs));
    EXPECT_FALSE(chain.lastError().isEmpty());

    ZmMlSession cast;
    ASSERT_TRUE(cast.mlLoadModel(QStringLiteral("cast_int64.onnx"), -1));
    std::vector<MlInput> x(1);
    x[0] = {"x", MlInputKind::Float32, {1, 4}, {1, 2, 3, 4}, {}, {}, {}};
    std::vector<MlOutput> both(2);
    both[0].name = "copy";
    both[0].values = {5};
    both[1].name = "cast";
    EXPECT_FALSE(cast.runBound(x, both));
    EXPECT_EQ(cast.lastError(), QStringLiteral("output cast holds int64 values, not float32"));
    EXPECT_EQ(both[0].values, std::vector<float>{5}); // the good output was not written either

    // Half-precision outputs of a bound run (the speech export's) are read as floats.
    ZmMlSession half;
    ASSERT_TRUE(half.mlLoadModel(QStringLiteral("cast_fp16.onnx"), -1));
    EXPECT_TRUE(half.runBound(x, both)) << half.lastError().toStdString();
    EXPECT_EQ(both[1].values, (std::vector<float>{1, 2, 3, 4}));

    for (const MlOutput &o : outputs)
        EXPECT_EQ(o.values, (std::vector<float>{1, 2, 3}));
}

// Damaged model files: refused with the session's text, or (a flip inside the weights) loaded and
// run; never a crash.
TEST_F(ZmMlSessionTest, DamagedModelFilesAreRefusedOrRunButNeverCrash)
{
    QFile source(mlTinyModel(QStringLiteral("pose_landmarks_full.onnx")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray good = source.readAll();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("damaged.onnx"));
    auto write = [&](const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };

    const QByteArray refused[] = {QByteArray(), good.left(good.size() / 2), good.left(40),
                                  QByteArray(4096, '\xff')};
    for (const QByteArray &bytes : refused) {
        write(bytes);
        ZmMlSession session;
        EXPECT_FALSE(session.mlLoadModel(path, -1)) << bytes.size();
        EXPECT_TRUE(session.lastError().startsWith(QStringLiteral("CPU session failed: ")))
            << session.lastError().toStdString();
    }

    MlTensor input{{1, 256, 256, 3}, std::vector<float>(256 * 256 * 3, 0.5f)};
    int loaded = 0;
    for (int i = 0; i < 48; ++i) {
        QByteArray flipped = good;
        const qsizetype at = qsizetype((quint64(i) * 2654435761u) % quint64(good.size()));
        flipped[at] = char(flipped[at] ^ (1 << (i % 8)));
        write(flipped);
        ZmMlSession session;
        if (!session.mlLoadModel(path, -1)) {
            EXPECT_TRUE(session.lastError().startsWith(QStringLiteral("CPU session failed: ")))
                << session.lastError().toStdString();
            continue;
        }
        ++loaded;
        std::vector<MlTensor> out;
        session.run(input, out); // any answer, as long as it is one
    }
    EXPECT_GT(loaded, 0); // most flips land in the weights
}

} // namespace
