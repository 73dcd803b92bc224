// "--mltest": the model wrapper and the pose landmark model on one 256 x 256 picture.
#include "diagnostics/selftest.h"
#include "diagnostics/visionrunsupport.h"
#include "ml/mlruntime.h"
#include "ml/zmmlsession.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace
{

struct LandmarkReference {
    const char *name;
    int index;
    double x, y, tolerance;
};

constexpr LandmarkReference kReferences[] = {
    {"nose", 0, 157.28, 63.36, 3},
    {"left eye", 2, 160.73, 52.37, 3},
    {"right wrist", 16, 134.26, 110.18, 4},
};

constexpr int kBodyProbe = 128 * 256 + 140;
constexpr int kBackgroundProbe = 200 * 256 + 40;

} // namespace

int zmRunMlTest(const QStringList &args)
{
    QString error;
    if (!mlRuntimeAvailable(&error)) {
        sayVisionLine("[selftest] MLTEST: neural networks unavailable (%s) -> RED",
                      qUtf8Printable(error));
        return 1;
    }
    const qsizetype at = args.indexOf(QStringLiteral("--mltest"));
    const QString path =
        at >= 0 && at + 1 < args.size() && !args[at + 1].startsWith(QLatin1String("--"))
            ? args[at + 1]
            : programRelative(QStringLiteral("../tests/ml/pose_girl_256.png"));
    QImage picture(path);
    if (picture.isNull() || picture.width() != 256 || picture.height() != 256) {
        sayVisionLine("[selftest] MLTEST: test frame '%s' missing or not 256x256 -> RED",
                      qUtf8Printable(path));
        return 1;
    }
    picture = picture.convertToFormat(QImage::Format_RGB888);

    ZmMlSession session;
    if (!session.mlLoadModel(QStringLiteral("pose_landmarks_full.onnx"), -1)) {
        sayVisionLine("[selftest] MLTEST: model did not load: %s -> RED",
                      qUtf8Printable(session.lastError()));
        return 1;
    }
    QStringList failures;
    if (!session.deviceName().startsWith(QLatin1String("CPU")))
        failures << QStringLiteral("runs on '%1', not on CPU").arg(session.deviceName());

    // The first runs warm the runtime up; the sixth is the one reported.
    const MlTensor input = tensorFromImage256(picture);
    std::vector<MlTensor> outputs;
    double lastMs = 0;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!session.run(input, outputs)) {
            sayVisionLine("[selftest] MLTEST: run failed: %s -> RED",
                          qUtf8Printable(session.lastError()));
            return 1;
        }
        lastMs = double(timer.nsecsElapsed()) / 1e6;
    }
    if (outputs.size() != 5 || outputs[0].values.size() != 195 || outputs[1].values.size() != 1 ||
        outputs[2].values.size() != 65536) {
        sayVisionLine("[selftest] MLTEST: unexpected outputs (%d) -> RED", int(outputs.size()));
        return 1;
    }

    const float presence = outputs[1].values[0];
    if (presence < 0.8f)
        failures << QStringLiteral("person presence %1 < 0.8 (reference 0.946)")
                        .arg(double(presence), 0, 'f', 3);
    QStringList landmarks;
    for (const LandmarkReference &ref : kReferences) {
        const double x = outputs[0].values[size_t(ref.index) * 5];
        const double y = outputs[0].values[size_t(ref.index) * 5 + 1];
        const double distance = std::hypot(x - ref.x, y - ref.y);
        landmarks
            << QStringLiteral("%1 %2px").arg(QLatin1String(ref.name)).arg(distance, 0, 'f', 2);
        if (distance > ref.tolerance)
            failures << QStringLiteral("%1 at (%2,%3), reference (%4,%5)")
                            .arg(QLatin1String(ref.name))
                            .arg(x, 0, 'f', 1)
                            .arg(y, 0, 'f', 1)
                            .arg(ref.x)
                            .arg(ref.y);
    }
    const float body = outputs[2].values[kBodyProbe];
    const float background = outputs[2].values[kBackgroundProbe];
    if (!(body > 0))
        failures << QStringLiteral("mask says background on the body (logit %1)").arg(double(body));
    if (!(background < 0))
        failures << QStringLiteral("mask says person on the background (logit %1)")
                        .arg(double(background));

    QImage black(256, 256, QImage::Format_RGB888);
    black.fill(Qt::black);
    std::vector<MlTensor> dark;
    if (!session.run(tensorFromImage256(black), dark) || dark.size() < 2 || dark[1].values.empty())
        failures << QStringLiteral("black frame run failed");
    else if (dark[1].values[0] > 0.05f)
        failures << QStringLiteral("a person found on a black frame (presence %1) - this judge "
                                   "cannot say no")
                        .arg(double(dark[1].values[0]), 0, 'f', 3);

    const bool green = failures.isEmpty();
    sayVisionLine(
        "[selftest] MLTEST: %s presence %.3f, %s, mask body %.0f / back %.0f, %.2f ms%s -> %s",
        qUtf8Printable(session.deviceName()), double(presence),
        qUtf8Printable(landmarks.join(QStringLiteral(", "))), double(body), double(background),
        lastMs, qUtf8Printable(visionFailurePart(failures)), green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunMlTest);
