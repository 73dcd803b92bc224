#include "diagnostics/visionrunsupport.h"

#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/devicetestending.h"
#include "engine/compositorengine.h"
#include "engine/deckfxrecord.h"
#include "ml/mlruntime.h"

#include <QDir>
#include <QMutexLocker>

#include <cstdarg>

void sayVisionLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString line = QString::vasprintf(format, args);
    va_end(args);
    sayDeviceTestEnding(line.toUtf8());
}

QString visionDataFolder(const QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    if (at >= 0 && at + 1 < args.size() && !args[at + 1].startsWith(QLatin1String("--")))
        return args[at + 1];
    return programRelative(QStringLiteral("../tests/ml"));
}

QString programRelative(const QString &relative)
{
    return QDir::cleanPath(MlRuntime::programFolder() + QLatin1Char('/') + relative);
}

QString visionFailurePart(const QStringList &failures)
{
    const QString dot = QStringLiteral(" \u00b7 ");
    return failures.isEmpty() ? QString() : dot + failures.join(dot);
}

MlTensor tensorFromImage256(const QImage &picture)
{
    MlTensor t;
    t.dims = {1, 256, 256, 3};
    t.values.assign(196608, 0.0f);
    for (int y = 0; y < 256; ++y) {
        const uchar *row = picture.constScanLine(y);
        for (int j = 0; j < 768; ++j)
            t.values[size_t(y) * 768 + size_t(j)] = float(row[j]) / 255.0f;
    }
    return t;
}

bool bakeInMemory(const QList<QList<BakeLayer>> &frames, int width, int height,
                  std::map<int, QByteArray> *captured, QString *error)
{
    BakeJob job;
    job.w = width;
    job.h = height;
    job.fps = 25.0;
    job.verifyOnly = true;
    job.totalFrames = int(frames.size());
    for (int i = 0; i < job.totalFrames; ++i)
        job.captureFrames.insert(i);
    {
        QMutexLocker lock(&job.queueMutex);
        for (const QList<BakeLayer> &layers : frames) {
            BakeFrame frame;
            QVariantList fx;
            for (const BakeLayer &layer : layers) {
                frame.packed.append(layer.packed);
                frame.srcs.append(layer.source);
                fx.append(layer.fx);
            }
            frame.fx = DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(fx));
            job.queue.push_back(std::move(frame));
        }
    }
    job.framesPushed.store(job.totalFrames);
    bakeRenderLoop(job);
    if (!job.ok.load() || int(job.capturedFrames.size()) < job.totalFrames) {
        *error = job.errorText();
        return false;
    }
    *captured = std::move(job.capturedFrames);
    return true;
}
