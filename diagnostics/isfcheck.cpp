// "--isfcheck <file.fs>": one shader file through the road a saved shader takes, then drawn 24
// times over a moving test image to tell whether anything visible comes out.
#include "diagnostics/isfrenderfixture.h"
#include "diagnostics/selftest.h"
#include "effects/isflibrary.h"
#include "effects/isfruntime.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

constexpr int kSide = 256;
constexpr int kFrames = 24;

// A soft warm disc moving from left to right; the input mean comes back in `mean`.
QByteArray movingDisc(int frame, double *mean)
{
    QByteArray img(kSide * kSide * 4, '\0');
    const double cx = 0.25 + 0.5 * frame / double(kFrames);
    double sum = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double d = std::hypot(x / double(kSide) - cx, y / double(kSide) - 0.5);
            const double v = 255.0 * std::max(0.0, 1.0 - 7.0 * d);
            sum += v;
            char *p = img.data() + (qsizetype(y) * kSide + x) * 4;
            p[0] = char(int(v));
            p[1] = char(int(0.9 * v));
            p[2] = char(int(0.7 * v));
            p[3] = char(255);
        }
    }
    *mean = sum / 16711680.0;
    return img;
}

} // namespace

int zmRunIsfCheckTest(const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--isfcheck"));
    const QString path = at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    if (path.isEmpty()) {
        qInfo("[isfcheck] usage: ZOMO.exe --isfcheck <file.fs>");
        return 2;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo("[isfcheck] cannot open %s", qUtf8Printable(path));
        return 2;
    }
    const QString source = QString::fromUtf8(file.readAll());
    file.close();

    const QFileInfo info(path);
    QTemporaryDir dir;
    auto library = std::make_unique<IsfLibrary>();
    library->scan(dir.path());
    const QVariantMap answer = library->saveShader(info.completeBaseName(), source,
                                                   QStringLiteral("checked by --isfcheck"), true);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        qInfo("[isfcheck] %s -> REFUSED", qUtf8Printable(info.fileName()));
        for (const QString &line :
             answer.value(QStringLiteral("error")).toString().split(QLatin1Char('\n')))
            qInfo("[isfcheck]   %s", qUtf8Printable(line));
        return 1;
    }
    QStringList params;
    for (const QVariant &p : answer.value(QStringLiteral("params")).toList()) {
        const QVariantMap m = p.toMap();
        params.append(m.value(QStringLiteral("name")).toString() + QLatin1Char(':') +
                      m.value(QStringLiteral("type")).toString());
    }
    qInfo("[isfcheck] %s -> OK  passes=%d persistent=%d  params: %s",
          qUtf8Printable(info.fileName()), answer.value(QStringLiteral("passes")).toInt(),
          answer.value(QStringLiteral("persistent")).toBool() ? 1 : 0,
          qUtf8Printable(params.join(QLatin1String(", "))));

    const int id = library->indexOfName(info.completeBaseName());
    IsfRenderFixture fx;
    if (id < 0 || !fx.createDevice()) {
        qInfo("[isfcheck]   (no D3D device - the drawing check was skipped)");
        return 0;
    }
    const bool resources = fx.createResources(kSide);
    const QList<float> defaults = library->defaultParamValues(id);
    auto runtime = std::make_unique<IsfRuntime>();
    bool drew = false;
    double inputMean = 0;
    if (resources) {
        for (int f = 0; f < kFrames; ++f) {
            fx.upload(movingDisc(f, &inputMean));
            drew = runtime->draw(fx.device.get(), fx.device->immediateContext(), 1, id,
                                 fx.inputView, fx.outputTarget, fx.vertexShader.get(), fx.constants,
                                 fx.sampler, kSide, kSide, f / 30.0, 1.0 / 30.0,
                                 defaults.constData(), int(defaults.size() / 4));
        }
    }
    double outMean = 0;
    double outMax = 0;
    if (drew) {
        const QByteArray px = fx.readOutput();
        for (qsizetype i = 0; i + 3 < px.size(); i += 4) {
            const double l =
                (0.299 * quint8(px[i]) + 0.587 * quint8(px[i + 1]) + 0.114 * quint8(px[i + 2])) /
                255.0;
            outMean += l;
            outMax = std::max(outMax, l);
        }
        outMean /= double(kSide * kSide);
    }
    QStringList slotMap;
    const QList<int> slotList = library->textureSlots(id);
    for (int i = 0; i < slotList.size(); ++i)
        slotMap.append(QStringLiteral("[%1]=t%2").arg(i).arg(slotList[i]));
    qInfo("[isfcheck]   images=%d buffers=%d  sampler map: %s", library->imageInputCount(id),
          library->bufferCount(id), qUtf8Printable(slotMap.join(QLatin1Char(' '))));
    bool bad = true;
    if (!drew) {
        qInfo("[isfcheck]   DRAWS NOTHING: the runtime refused it (most likely D3DCompile of the "
              "generated HLSL) - the effect would sit in the stack and change nothing on screen");
    } else if (outMax < 0.02) {
        qInfo("[isfcheck]   DRAWS BLACK: input mean %.3f -> output mean %.3f max %.3f after %d "
              "frames",
              inputMean, outMean, outMax, kFrames);
    } else {
        bad = false;
        qInfo("[isfcheck]   draws: input mean %.3f -> output mean %.3f max %.3f after %d frames",
              inputMean, outMean, outMax, kFrames);
    }
    if (bad) {
        const QStringList said = fx.deviceMessages();
        for (qsizetype i = 0; i < said.size() && i < 10; ++i)
            qInfo("[isfcheck]   d3d: %s", qUtf8Printable(said[i]));
    }
    runtime->releaseAll();
    runtime.reset();
    return bad ? 1 : 0;
}

ZM_SELF_TEST(zmRunIsfCheckTest);
