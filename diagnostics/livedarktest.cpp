#include "core/processswitches.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/decklayerblock.h"
#include "engine/effectopcode.h"
#include "gpu/compshare.h"
#include "gpu/snapshot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>

#include <chrono>
#include <thread>

namespace
{

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 25;

// A pixel is lit when red + green + blue reach 25 of 765.
qint64 litPixelCount(const QImage &frame)
{
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    qint64 lit = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            lit += qRed(row[x]) + qGreen(row[x]) + qBlue(row[x]) >= 25 ? 1 : 0;
    }
    return lit;
}

// Waits until "prog" was published `frames` more times than now, at most `limitMs`. A deck that
// the still hold stops redrawing counts as done once two frames after the command went out.
bool waitPublishes(int frames, int limitMs)
{
    CompShare &share = CompShare::instance();
    const quint64 first = share.publishCount("prog");
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const quint64 done = share.publishCount("prog") - first;
        if (done >= quint64(frames) || (done >= 2 && clock.elapsed() > 1500))
            return true;
        if (clock.elapsed() > limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Shows one layer on deck A from the start for `frames` frames and reads the program back.
bool renderCase(CompositorEngine &engine, int epoch, const QList<double> &layer,
                const QString &source, const QVariantList &fx, int frames, QImage *out,
                QString *error)
{
    engine.setDeck(QStringLiteral("progA"), layer, {source}, fx, 0, true, 10, false, epoch, 0);
    if (!waitPublishes(frames, 20000)) {
        *error = QStringLiteral("the engine published no frame for %1").arg(source);
        return false;
    }
    QByteArray png;
    int w = 0, h = 0;
    const QString failed = snapshotTexture(QStringLiteral("prog"), 0, false, 100, &png, &w, &h, -1);
    if (!failed.isEmpty()) {
        *error = failed;
        return false;
    }
    *out = QImage::fromData(png, "PNG");
    if (out->isNull()) {
        *error = QStringLiteral("the program frame could not be read");
        return false;
    }
    return true;
}

} // namespace

// Nothing is drawn on air for a layer whose source is not there: no slate, no placeholder and
// no effect output over the empty layer.
int zmRunLiveDarkTest()
{
    const QVariantMap rampOp{
        {"t", int(EffectOpCode::GradRamp)},
        {"a1", 0.0},
        {"a2", 0.0},
        {"a3", 1.0},
        {"cols", QVariantList{0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0}}};
    const QVariantList ramp{QVariantMap{{"fxops", QVariantList{rampOp}}}};

    QList<double> withRamp = defaultPackedLayers();
    withRamp[SlotPx] = 0;
    withRamp[SlotPy] = 0;
    withRamp[SlotFxIndex] = 0;
    QList<double> plain = withRamp;
    plain[SlotFxIndex] = -1;
    QList<double> fileLayer(kDeckSlotSize, 0.0);
    fileLayer[SlotSx] = fileLayer[SlotSy] = fileLayer[SlotOp] = 100;
    fileLayer[SlotVis] = 1;
    fileLayer[SlotClipLen] = 10;
    fileLayer[SlotFxIndex] = -1;
    fileLayer[SlotSpeed] = 1;

    const QString missing =
        QDir::temp().filePath(QStringLiteral("zomo-gate-missing/R1-NO-SUCH-FILE.mov"));
    QFile::remove(missing);

    // The frames are read back whole: the atlas would otherwise publish only the regions some
    // reader asked for before the read.
    const bool atlasWas = atlasEnabled.exchange(false);
    const auto restoreAtlas = qScopeGuard([atlasWas] { atlasEnabled.store(atlasWas); });
    CompositorEngine engine;
    engine.start(kFps, kWidth, kHeight);
    engine.setMix(1, 0, false, 0, 0, 0.08);

    struct Case {
        QList<double> layer;
        QString source;
        QVariantList fx;
        int frames;
        QImage picture;
    };
    // The missing file is judged at its tenth frame.
    QList<Case> cases = {{withRamp, QStringLiteral("decklink://99"), ramp, 3, {}},
                         {withRamp, QStringLiteral("solid://#000000"), ramp, 3, {}},
                         {plain, QStringLiteral("decklink://99"), {}, 3, {}},
                         {fileLayer, missing, {}, 10, {}}};
    QString error;
    bool rendered = true;
    for (int i = 0; i < cases.size() && rendered; ++i) {
        Case &c = cases[i];
        rendered = renderCase(engine, i + 1, c.layer, c.source, c.fx, c.frames, &c.picture, &error);
    }
    engine.setDeck(QStringLiteral("progA"), {}, {}, {}, 0, false, 0, false, 99, 0);
    engine.stop();
    if (!rendered) {
        qInfo("[selftest] LIVEDARKTEST: bake failed (%s) -> RED", qUtf8Printable(error));
        return 1;
    }

    const qint64 absentRamp = litPixelCount(cases[0].picture);
    const qint64 solidRamp = litPixelCount(cases[1].picture);
    const qint64 absentPlain = litPixelCount(cases[2].picture);
    const qint64 missingFile = litPixelCount(cases[3].picture);

    QStringList problems;
    if (missingFile != 0)
        problems.append(QStringLiteral("a missing FILE still draws on air: %1 px (MEDIA OFFLINE "
                                       "slate?) - the audience must see nothing (R1)")
                            .arg(missingFile));
    if (solidRamp < kWidth * kHeight / 2)
        problems.append(QStringLiteral("control: the ramp on a solid lit only %1 px - the effect "
                                       "itself does not draw, so 'dark' proves nothing")
                            .arg(solidRamp));
    if (absentPlain != 0)
        problems.append(
            QStringLiteral("setup: the absent input without effects is not empty (%1 px)")
                .arg(absentPlain));
    if (absentRamp != 0)
        problems.append(
            QStringLiteral("an absent input still ran its effects: %1 px of ramp over nothing")
                .arg(absentRamp));

    const QString joined = problems.isEmpty()
                               ? QString()
                               : QStringLiteral(" · ") + problems.join(QStringLiteral(" · "));
    qInfo("[selftest] LIVEDARKTEST: absent input + ramp %lld px, solid + ramp %lld px, absent "
          "plain %lld px, missing file %lld px%s -> %s",
          absentRamp, solidRamp, absentPlain, missingFile, qUtf8Printable(joined),
          problems.isEmpty() ? "GREEN" : "RED");
    return problems.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunLiveDarkTest);
