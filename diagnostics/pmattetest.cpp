// "--pmattetest": the person matte drawn by the offline renderer against the pose models' own
// segmentation of the same picture.
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/visionrunsupport.h"
#include "engine/decklayerblock.h"
#include "ml/mlruntime.h"
#include "ml/posemodels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

namespace
{

BakeLayer matteLayer(const QString &source)
{
    BakeLayer layer;
    layer.packed = defaultPackedLayers();
    layer.packed[SlotFxIndex] = 0;
    layer.source = source.toUtf8();
    const QVariantMap op{{QStringLiteral("t"), 65},
                         {QStringLiteral("a1"), 0.5},
                         {QStringLiteral("a2"), 0.0},
                         {QStringLiteral("a3"), 2.0},
                         {QStringLiteral("cols"), QVariantList{720.0}}};
    layer.fx = {QVariantMap{{QStringLiteral("fxops"), QVariantList{op}}}};
    return layer;
}

} // namespace

int zmRunPMatteTest(const QStringList &args)
{
    QString error;
    if (!mlRuntimeAvailable(&error)) {
        sayVisionLine("[selftest] PMATTETEST: neural networks unavailable (%s) -> RED",
                      qUtf8Printable(error));
        return 1;
    }
    const QString folder = visionDataFolder(args, QStringLiteral("--pmattetest"));
    const QString picturePath = QDir(folder).filePath(QStringLiteral("pose_girl_frame.png"));
    QImage picture(picturePath);
    if (picture.isNull()) {
        sayVisionLine("[selftest] PMATTETEST: test frame missing: %s -> RED",
                      qUtf8Printable(picturePath));
        return 1;
    }
    picture = picture.convertToFormat(QImage::Format_RGB888);
    const int w = picture.width();
    const int h = picture.height();
    const QString blackPath = programRelative(QStringLiteral("LOG/pmatte-black.png"));
    QDir().mkpath(programRelative(QStringLiteral("LOG")));
    QImage black(w, h, QImage::Format_RGB888);
    black.fill(Qt::black);
    black.save(blackPath);

    PoseModels models;
    if (!models.load(-1)) {
        sayVisionLine("[selftest] PMATTETEST: pose init failed: %s -> RED",
                      qUtf8Printable(models.lastError()));
        return 1;
    }
    PoseResult reference;
    models.detect(picture.constBits(), w, h, int(picture.bytesPerLine()), &reference, false, w, h,
                  false);
    if (!reference.found) {
        sayVisionLine("[selftest] PMATTETEST: the reference found nobody -> RED");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    std::map<int, QByteArray> frames;
    const bool baked =
        bakeInMemory({{matteLayer(picturePath)}, {matteLayer(blackPath)}}, w, h, &frames, &error);
    const double bakeMs = double(timer.nsecsElapsed()) / 1e6;
    if (!baked || !frames.count(0) || !frames.count(1)) {
        sayVisionLine("[selftest] PMATTETEST: bake failed (%s) -> RED", qUtf8Printable(error));
        return 1;
    }
    const QByteArray &ours = frames[0];
    const QByteArray &dark = frames[1];
    qint64 both = 0, either = 0, referencePixels = 0, blackPixels = 0;
    for (qsizetype i = 0; i < qsizetype(w) * h; ++i) {
        const bool person = uchar(ours[i * 4]) >= 128;
        const bool theirs = reference.mask[size_t(i)] >= 0.5f;
        both += person && theirs;
        either += person || theirs;
        referencePixels += theirs;
        blackPixels += uchar(dark[i * 4]) >= 128;
    }
    const double iou = either > 0 ? double(both) / double(either) : 0.0;
    qint64 oursPixels = 0;
    for (qsizetype i = 0; i < qsizetype(w) * h; ++i)
        oursPixels += uchar(ours[i * 4]) >= 128;

    QStringList failures;
    if (iou < 0.97)
        failures << QStringLiteral("mask in the rendered frame vs the pipeline: IoU %1 < 0.97 "
                                   "(ours %2 px, reference %3 px)")
                        .arg(iou, 0, 'f', 3)
                        .arg(oursPixels)
                        .arg(referencePixels);
    if (referencePixels < qint64(w) * h / 20)
        failures << QStringLiteral("the reference mask is nearly empty (%1 px) - this judge would "
                                   "pass anything")
                        .arg(referencePixels);
    if (blackPixels > 0)
        failures << QStringLiteral("a black layer got %1 px of 'person'").arg(blackPixels);
    const bool green = failures.isEmpty();
    sayVisionLine(
        "[selftest] PMATTETEST: first baked frame IoU %.3f vs pipeline (%lld px), black layer "
        "%lld px, bake 2 frames %.0f ms%s -> %s",
        iou, static_cast<long long>(referencePixels), static_cast<long long>(blackPixels), bakeMs,
        qUtf8Printable(visionFailurePart(failures)), green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunPMatteTest);
