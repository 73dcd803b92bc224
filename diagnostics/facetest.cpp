// "--facetest": the face and pose models on still pictures against a face landmarker's results.
#include "diagnostics/bodytrackfixture.h"
#include "diagnostics/selftest.h"
#include "diagnostics/visionrunsupport.h"
#include "ml/facemodels.h"
#include "ml/mlruntime.h"
#include "ml/posemodels.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Lists {
    QStringList details;
    QStringList failures;
};

std::array<double, 2> readPoseRefPoint(const QStringList &lines, int k)
{
    const QStringList f =
        lines.value(k + 2).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {f.value(0).toDouble(), f.value(1).toDouble()};
}

void judgeFaceResult(const QString &label, const QString &still, const FaceResult &r,
                     const FaceTestReference &ref, int width, int height, bool strict, Lists &out)
{
    const double angleTolerance = strict ? 1.5 : 6.0;
    const double worstFactor = strict ? 0.05 : 0.1;
    if (!r.found) {
        out.failures << QStringLiteral("%1 %2: face not found (presence %3)")
                            .arg(label, still)
                            .arg(double(r.presence), 0, 'f', 3);
        return;
    }
    std::vector<double> errors;
    double minX = 1e30, maxX = -1e30;
    for (int k = 0; k < 478; ++k) {
        const auto &l = ref.landmarks[size_t(k)];
        errors.push_back(std::hypot((double(r.landmarks[size_t(k)].x) - l[0]) * width,
                                    (double(r.landmarks[size_t(k)].y) - l[1]) * height));
        minX = std::min(minX, double(l[0]) * width);
        maxX = std::max(maxX, double(l[0]) * width);
    }
    const double span = maxX - minX;
    std::sort(errors.begin(), errors.end());
    const double median = errors[239];
    const double worst = errors.back();
    float ry = 0, rp = 0, rr = 0;
    eulerFromMatrix(ref.matrix.data(), &ry, &rp, &rr);
    const double angle = std::max({std::fabs(double(r.yaw - ry)), std::fabs(double(r.pitch - rp)),
                                   std::fabs(double(r.roll - rr)), 0.0});
    out.details << QStringLiteral("%1 %2: src %3 median %4px max %5px (face %6px), ypr %7/%8/%9 vs "
                                  "%10/%11/%12, %13 ms")
                       .arg(label, still)
                       .arg(r.roiSource)
                       .arg(median, 0, 'f', 2)
                       .arg(worst, 0, 'f', 1)
                       .arg(span, 0, 'f', 0)
                       .arg(double(r.yaw), 0, 'f', 1)
                       .arg(double(r.pitch), 0, 'f', 1)
                       .arg(double(r.roll), 0, 'f', 1)
                       .arg(double(ry), 0, 'f', 1)
                       .arg(double(rp), 0, 'f', 1)
                       .arg(double(rr), 0, 'f', 1)
                       .arg(r.detectorMs + r.meshMs, 0, 'f', 1);
    if (median > 0.015 * span)
        out.failures << QStringLiteral("%1 %2: median landmark error %3px > %4px")
                            .arg(label, still)
                            .arg(median, 0, 'f', 2)
                            .arg(0.015 * span, 0, 'f', 2);
    if (worst > span * worstFactor)
        out.failures << QStringLiteral("%1 %2: worst landmark error %3px > %4px")
                            .arg(label, still)
                            .arg(worst, 0, 'f', 1)
                            .arg(span * worstFactor, 0, 'f', 1);
    if (angle > angleTolerance)
        out.failures << QStringLiteral("%1 %2: head angle off by %3 deg > %4")
                            .arg(label, still)
                            .arg(angle, 0, 'f', 1)
                            .arg(angleTolerance, 0, 'f', 1);
}

bool detectFace(FaceModels &face, const QImage &frame, const PoseResult *pose, FaceResult *r,
                bool tracking)
{
    return face.detect(frame.constBits(), frame.width(), frame.height(), int(frame.bytesPerLine()),
                       pose, r, tracking);
}

void judgeStill(FaceModels &face, PoseModels &pose, const QString &folder, const QString &name,
                Lists &out)
{
    const QString path = QDir(folder).filePath(name);
    QImage frame(path);
    FaceTestReference ref;
    if (frame.isNull() || !readFaceReference(path, &ref) || !ref.found) {
        out.failures << QStringLiteral("%1: frame/reference missing").arg(name);
        return;
    }
    frame = frame.convertToFormat(QImage::Format_RGB888);
    const int w = frame.width();
    const int h = frame.height();

    // Geometry: the head pose solved from the landmarker's own points.
    std::array<FaceLandmark, 478> landmarks{};
    for (size_t k = 0; k < landmarks.size(); ++k)
        landmarks[k] = {ref.landmarks[k][0], ref.landmarks[k][1], ref.landmarks[k][2], 1.0f};
    float m[16] = {};
    if (!estimateHeadPose(landmarks.data(), w, h, m)) {
        out.failures << QStringLiteral("geometry %1: failed on Google's landmarks").arg(name);
    } else {
        float y1 = 0, p1 = 0, r1 = 0, y2 = 0, p2 = 0, r2 = 0;
        eulerFromMatrix(m, &y1, &p1, &r1);
        eulerFromMatrix(ref.matrix.data(), &y2, &p2, &r2);
        const double angle = std::max({double(std::fabs(y1 - y2)), double(std::fabs(p1 - p2)),
                                       double(std::fabs(r1 - r2)), 0.0});
        const double shift = std::max({double(std::fabs(m[3] - ref.matrix[3])),
                                       double(std::fabs(m[7] - ref.matrix[7])),
                                       double(std::fabs(m[11] - ref.matrix[11]))});
        out.details << QStringLiteral("geometry %1: angles off %2 deg, translation off %3 cm")
                           .arg(name)
                           .arg(angle, 0, 'f', 3)
                           .arg(shift, 0, 'f', 3);
        if (angle > 0.2)
            out.failures << QStringLiteral("geometry %1: angle off by %2 deg > 0.2 on Google's own "
                                           "landmarks")
                                .arg(name)
                                .arg(angle, 0, 'f', 3);
        if (shift > 0.2)
            out.failures << QStringLiteral("geometry %1: translation off by %2 cm > 0.2")
                                .arg(name)
                                .arg(shift, 0, 'f', 3);
    }

    // The full-frame detector, three times without tracking.
    FaceResult r;
    for (int i = 0; i < 3; ++i) {
        face.resetTracking();
        if (!detectFace(face, frame, nullptr, &r, false))
            break;
    }
    judgeFaceResult(QStringLiteral("google-path"), name, r, ref, w, h, true, out);
    if (r.found && r.roiSource != 3)
        out.failures << QStringLiteral(
                            "google-path %1: source %2, expected 3 (full-frame detector)")
                            .arg(name)
                            .arg(r.roiSource);

    // Through the body skeleton.
    PoseResult body;
    pose.detect(frame.constBits(), w, h, int(frame.bytesPerLine()), &body, false, 0, 0, false);
    face.resetTracking();
    FaceResult viaPose;
    detectFace(face, frame, body.found ? &body : nullptr, &viaPose, false);
    judgeFaceResult(QStringLiteral("pose-path"), name, viaPose, ref, w, h, false, out);
    if (viaPose.found && viaPose.roiSource != 2)
        out.failures << QStringLiteral("pose-path %1: source %2, expected 2 (via skeleton)")
                            .arg(name)
                            .arg(viaPose.roiSource);

    // From the previous frame's region.
    FaceResult tracked;
    detectFace(face, frame, nullptr, &tracked, true);
    judgeFaceResult(QStringLiteral("tracking"), name, tracked, ref, w, h, false, out);
    if (tracked.found && tracked.roiSource != 1)
        out.failures << QStringLiteral("tracking %1: source %2, expected 1 (previous frame)")
                            .arg(name)
                            .arg(tracked.roiSource);
}

void judgeSmallFace(FaceModels &face, PoseModels &pose, const QString &folder, const QString &name,
                    Lists &out)
{
    const QString path = QDir(folder).filePath(name);
    QImage frame(path);
    QFile refFile(path + QStringLiteral(".ref.txt"));
    if (frame.isNull() || !refFile.open(QIODevice::ReadOnly)) {
        out.failures << QStringLiteral("%1: frame/reference missing").arg(name);
        return;
    }
    frame = frame.convertToFormat(QImage::Format_RGB888);
    const int w = frame.width();
    const int h = frame.height();
    const QStringList lines = QString::fromUtf8(refFile.readAll()).split(QLatin1Char('\n'));
    const auto nose = readPoseRefPoint(lines, 0);
    const auto left = readPoseRefPoint(lines, 2);
    const auto right = readPoseRefPoint(lines, 5);
    const double eyes = std::hypot((left[0] - right[0]) * w, (left[1] - right[1]) * h);
    PoseResult body;
    pose.detect(frame.constBits(), w, h, int(frame.bytesPerLine()), &body, false, 0, 0, false);
    FaceResult r;
    face.resetTracking();
    detectFace(face, frame, body.found ? &body : nullptr, &r, false);
    if (!r.found) {
        out.failures << QStringLiteral("small %1: face not found via skeleton (presence %2)")
                            .arg(name)
                            .arg(double(r.presence), 0, 'f', 3);
        return;
    }
    const double error = std::hypot((double(r.landmarks[1].x) - nose[0]) * w,
                                    (double(r.landmarks[1].y) - nose[1]) * h);
    out.details << QStringLiteral("small %1: nose tip %2px from Google's skeleton nose (eyes %3px "
                                  "apart), ypr %4/%5/%6")
                       .arg(name)
                       .arg(error, 0, 'f', 1)
                       .arg(eyes, 0, 'f', 1)
                       .arg(double(r.yaw), 0, 'f', 1)
                       .arg(double(r.pitch), 0, 'f', 1)
                       .arg(double(r.roll), 0, 'f', 1);
    if (error > std::max(eyes / 2, 3.0))
        out.failures << QStringLiteral("small %1: nose tip %2px off Google's skeleton nose (> half "
                                       "the eye distance %3px)")
                            .arg(name)
                            .arg(error, 0, 'f', 1)
                            .arg(eyes / 2, 0, 'f', 1);
}

} // namespace

int zmRunFaceTest(const QStringList &args)
{
    QString error;
    if (!mlRuntimeAvailable(&error)) {
        sayVisionLine("[selftest] FACETEST: neural networks unavailable (%s) -> RED",
                      qUtf8Printable(error));
        return 1;
    }
    const QString folder = visionDataFolder(args, QStringLiteral("--facetest"));
    FaceModels face;
    if (!face.load(-1)) {
        sayVisionLine("[selftest] FACETEST: init failed: %s -> RED",
                      qUtf8Printable(face.lastError()));
        return 1;
    }
    PoseModels pose;
    if (!pose.load(-1)) {
        sayVisionLine("[selftest] FACETEST: pose init failed: %s -> RED",
                      qUtf8Printable(pose.lastError()));
        return 1;
    }
    Lists out;
    for (const char *still : {"face_girl_18.png", "face_girl_20.png"})
        judgeStill(face, pose, folder, QLatin1String(still), out);
    for (const char *still : {"pose_girl_frame.png", "pose_stage_frame.png"})
        judgeSmallFace(face, pose, folder, QLatin1String(still), out);

    QImage black(960, 720, QImage::Format_RGB888);
    black.fill(Qt::black);
    FaceResult none;
    face.resetTracking();
    if (!detectFace(face, black, nullptr, &none, false))
        out.failures << QStringLiteral("black frame: process failed");
    else if (none.found)
        out.failures << QStringLiteral("a face found on a black frame - this judge cannot say no");

    const bool green = out.failures.isEmpty();
    sayVisionLine("[selftest] FACETEST: %s%s -> %s",
                  qUtf8Printable(out.details.join(QStringLiteral(" | "))),
                  qUtf8Printable(visionFailurePart(out.failures)), green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunFaceTest);
