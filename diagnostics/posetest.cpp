// "--posetest": the pose pipeline (detector, landmarks, mask) on two reference frames.
#include "diagnostics/selftest.h"
#include "diagnostics/visionrunsupport.h"
#include "ml/mlruntime.h"
#include "ml/posemodels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace
{

struct RefPoint {
    double x, y, visibility;
};

// One header line, then "x y third visibility" per landmark; other lines are skipped.
QList<RefPoint> readReference(QFile &file)
{
    QList<RefPoint> points;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() == 4)
            points.append({f[0].toDouble(), f[1].toDouble(), f[3].toDouble()});
    }
    return points;
}

void judgeFrame(PoseModels &models, const QString &folder, const QString &name, QStringList &notes,
                QStringList &failures)
{
    const QString path = QDir(folder).filePath(name);
    QImage frame(path);
    const QImage refMask(path + QStringLiteral(".mask.png"));
    QFile refFile(path + QStringLiteral(".ref.txt"));
    if (frame.isNull() || refMask.isNull() || !refFile.open(QIODevice::ReadOnly)) {
        failures << QStringLiteral("%1: frame/reference missing").arg(name);
        return;
    }
    frame = frame.convertToFormat(QImage::Format_RGB888);
    const int w = frame.width();
    const int h = frame.height();
    PoseResult result;
    double lastMs = 0;
    for (int i = 0; i < 4; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!models.detect(frame.constBits(), w, h, int(frame.bytesPerLine()), &result, false, w, h,
                           false)) {
            failures << QStringLiteral("%1: process failed").arg(name);
            break;
        }
        lastMs = double(timer.nsecsElapsed()) / 1e6;
    }
    const QList<RefPoint> reference = readReference(refFile);
    if (!result.found || reference.size() != 33) {
        failures << QStringLiteral("%1: person not found (presence %2)")
                        .arg(name)
                        .arg(double(result.presence), 0, 'f', 3);
        return;
    }
    std::vector<double> errors;
    for (int k = 0; k < 33; ++k) {
        if (!(reference[k].visibility > 0.5))
            continue;
        errors.push_back(std::hypot((double(result.landmarks[size_t(k)].x) - reference[k].x) * w,
                                    (double(result.landmarks[size_t(k)].y) - reference[k].y) * h));
    }
    std::sort(errors.begin(), errors.end());
    const double median = errors.empty() ? 1e9 : errors[errors.size() / 2];
    const double worst = errors.empty() ? 1e9 : errors.back();

    const QImage grey = refMask.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    qint64 both = 0, either = 0;
    double softMin = 0, softMax = 0;
    for (int y = 0; y < h; ++y) {
        const uchar *ref = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const double p =
                std::clamp(double(result.mask[size_t(y) * size_t(w) + size_t(x)]), 0.0, 1.0);
            const double r = ref[x] / 255.0;
            both += p >= 0.5 && r >= 0.5;
            either += p >= 0.5 || r >= 0.5;
            softMin += std::min(p, r);
            softMax += std::max(p, r);
        }
    }
    const double iou = either > 0 ? double(both) / double(either) : 0.0;
    const double soft = softMax > 0 ? softMin / softMax : 0.0;
    if (qEnvironmentVariableIsSet("ZOMO_POSETEST_DUMP")) {
        QImage dump(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            uchar *row = dump.scanLine(y);
            for (int x = 0; x < w; ++x)
                row[x] = uchar(std::lround(
                    std::clamp(double(result.mask[size_t(y) * size_t(w) + size_t(x)]), 0.0, 1.0) *
                    255.0));
        }
        QDir().mkpath(programRelative(QStringLiteral("LOG")));
        dump.save(programRelative(QStringLiteral("LOG/posetest-") + name));
    }
    notes << QStringLiteral("%1: %2 visible pts median %3px max %4px, mask IoU %5 soft %10, %6 ms "
                            "(det %7 + lm %8 + mask %9)")
                 .arg(name)
                 .arg(int(errors.size()))
                 .arg(median, 0, 'f', 1)
                 .arg(worst, 0, 'f', 1)
                 .arg(iou, 0, 'f', 3)
                 .arg(lastMs, 0, 'f', 1)
                 .arg(result.detectorMs, 0, 'f', 1)
                 .arg(result.landmarkMs, 0, 'f', 1)
                 .arg(result.maskMs, 0, 'f', 1)
                 .arg(soft, 0, 'f', 3);
    if (median > 0.01 * w)
        failures << QStringLiteral("%1: median landmark error %2px > %3px")
                        .arg(name)
                        .arg(median, 0, 'f', 1)
                        .arg(0.01 * w);
    if (worst > 0.03 * w)
        failures << QStringLiteral("%1: worst landmark error %2px > %3px")
                        .arg(name)
                        .arg(worst, 0, 'f', 1)
                        .arg(0.03 * w);
    if (iou < 0.85)
        failures << QStringLiteral("%1: mask IoU %2 < 0.85").arg(name).arg(iou, 0, 'f', 3);
    if (soft < 0.85)
        failures << QStringLiteral("%1: soft mask IoU %2 < 0.85").arg(name).arg(soft, 0, 'f', 3);
}

} // namespace

int zmRunPoseTest(const QStringList &args)
{
    QString error;
    if (!mlRuntimeAvailable(&error)) {
        sayVisionLine("[selftest] POSETEST: neural networks unavailable (%s) -> RED",
                      qUtf8Printable(error));
        return 1;
    }
    PoseModels models;
    if (!models.load(-1)) {
        sayVisionLine("[selftest] POSETEST: init failed: %s -> RED",
                      qUtf8Printable(models.lastError()));
        return 1;
    }
    const QString folder = visionDataFolder(args, QStringLiteral("--posetest"));
    QStringList notes;
    QStringList failures;
    for (const char *name : {"pose_girl_frame.png", "pose_stage_frame.png"})
        judgeFrame(models, folder, QLatin1String(name), notes, failures);

    QImage black(1280, 552, QImage::Format_RGB888);
    black.fill(Qt::black);
    PoseResult none;
    if (!models.detect(black.constBits(), 1280, 552, int(black.bytesPerLine()), &none, false, 0, 0,
                       false))
        failures << QStringLiteral("black frame: process failed");
    else if (none.found)
        failures << QStringLiteral("a person found on a black frame - this judge cannot say no");

    const bool green = failures.isEmpty();
    sayVisionLine("[selftest] POSETEST: %s%s -> %s",
                  qUtf8Printable(notes.join(QStringLiteral(" | "))),
                  qUtf8Printable(visionFailurePart(failures)), green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunPoseTest);
