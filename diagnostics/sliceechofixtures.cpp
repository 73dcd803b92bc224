#include "diagnostics/sliceechofixtures.h"

#include "bake/bakejob.h"
#include "bake/bakerenderloop.h"
#include "diagnostics/selftestharness.h"
#include "engine/compositorengine.h"
#include "engine/deckfxrecord.h"
#include "engine/decklayerblock.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace
{

BakeFrame redLayerFrame(const QVariantMap &op)
{
    const QList<double> neutral = defaultPackedLayers();
    DeckSlot s = DeckSlot::fromNumbers(neutral.constData());
    s.px = 0;
    s.py = 0;
    s.fxIndex = op.isEmpty() ? -1 : 0;
    BakeFrame frame;
    s.appendTo(frame.packed);
    frame.srcs = {QByteArray("solid://#FF0000")};
    if (!op.isEmpty()) {
        const DeckFxEntry entry =
            CompositorEngine::deckFxEntryFromMap({{QStringLiteral("fxops"), QVariantList{op}}});
        frame.fx = {DeckFxRecord::fromEntry(entry, 0)};
    }
    return frame;
}

std::unique_ptr<BakeJob> makeJob(int w, int h, const QList<BakeFrame> &frames, bool keepAll)
{
    auto job = std::make_unique<BakeJob>();
    job->w = w;
    job->h = h;
    job->fps = 25;
    job->verifyOnly = true;
    {
        QMutexLocker lock(&job->queueMutex);
        for (const BakeFrame &f : frames)
            job->queue.push_back(f);
    }
    job->totalFrames = int(frames.size());
    job->framesPushed.store(int(frames.size()));
    if (keepAll) {
        for (int i = 0; i < frames.size(); ++i)
            job->captureFrames.insert(i);
    }
    return job;
}

} // namespace

QString SliceEchoFixtures::strobeScreensJson(const QString &screens, const QString &pattern)
{
    return QStringLiteral(
               R"([{"type":"strobe","on":true,"params":{"shape":{"v":"Flash"},"color":{"v":"#ffffff"},"blend":{"v":0},"duration":{"v":0.5},"period":{"v":1},"probability":{"v":0},"strobe":{"v":"Operates on colour only"},"operator":{"v":"Copy"},"seed":{"v":1},"screens":{"v":"%1"},"pattern":{"v":"%2"}}}])")
        .arg(screens, pattern);
}

QString SliceEchoFixtures::sliceEchoJson(const QString &slices, bool videoFill, const QString &over)
{
    return QStringLiteral(
               R"([{"type":"sliceecho","on":true,"params":{"slices":{"v":"%1"},"videofill":{"v":%2},"lines":{"v":4},"thickness":{"v":1.0},"corner":{"v":0},"twist":{"v":0},"depth":{"v":0.5},"travel":{"v":0},"anchor":{"v":0},"offsetx":{"v":0},"offsety":{"v":0},"innersoft":{"v":0},"glow":{"v":0},"backdrop":{"v":1},"backdropsize":{"v":0.001},"colorcount":{"v":1},"color1":{"v":"#ffffff"},"color2":{"v":"#0000ff"},"color3":{"v":"#00ff00"},"over":{"v":"%3"},"opacity":{"v":100}}}])")
        .arg(slices, videoFill ? QStringLiteral("true") : QStringLiteral("false"), over);
}

QString SliceEchoFixtures::sliceEchoLayoutJson(const QString &slices)
{
    return QStringLiteral(
               R"([{"type":"sliceecho","on":true,"params":{"slices":{"v":"%1"},"videofill":{"v":false},"lines":{"v":7},"thickness":{"v":0.45},"corner":{"v":0},"twist":{"v":0},"depth":{"v":0.41},"travel":{"v":0.853},"anchor":{"v":0},"offsetx":{"v":0},"offsety":{"v":0},"innersoft":{"v":1},"glow":{"v":0.25},"backdrop":{"v":0.95},"backdropsize":{"v":1},"colorcount":{"v":3},"color1":{"v":"#ffffff"},"color2":{"v":"#1a3dff"},"color3":{"v":"#ffffff"},"over":{"v":"Replace with the generator"},"opacity":{"v":100}}}])")
        .arg(slices);
}

QVariantMap SliceEchoFixtures::firstFxOpOnAir(CompositorEngine &engine, const QString &card,
                                              double playhead)
{
    engine.setDeckLayers(0, {makeSolidTestLayer(card)});
    const QVariantMap composed = engine.composeDebug(0, playhead, 1.0);
    for (const QVariant &entry : composed.value(QStringLiteral("fx")).toList()) {
        const QVariantList ops = entry.toMap().value(QStringLiteral("fxops")).toList();
        if (!ops.isEmpty())
            return ops.first().toMap();
    }
    return {};
}

double SliceEchoFixtures::opColumn(const QVariantMap &op, int index)
{
    const QVariantList cols = op.value(QStringLiteral("cols")).toList();
    return index >= 0 && index < cols.size() ? cols[index].toDouble() : 0.0;
}

QString SliceEchoFixtures::strobeSlotLetters(const QVariantMap &op)
{
    const int n = std::min(int(std::floor(opColumn(op, 24) + 0.5)), 16);
    QString letters;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(opColumn(op, 28 + 4 * i) - 0.55) < 0.000001)
            letters += QLatin1Char('B');
        else if (std::fabs(opColumn(op, 29 + 4 * i) - 0.7) < 0.000001)
            letters += QLatin1Char('C');
        else
            letters += QLatin1Char('A');
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

bool SliceEchoFixtures::lettersAreABC(const QString &text)
{
    QString sorted = text;
    std::sort(sorted.begin(), sorted.end());
    return sorted == QLatin1String("ABC");
}

QString SliceEchoFixtures::randomStrobeSequence(CompositorEngine &engine)
{
    QStringList steps;
    for (int i = 0; i < 6; ++i)
        steps.append(strobeSlotLetters(firstFxOpOnAir(
            engine, strobeScreensJson(QStringLiteral("A,B,C"), QStringLiteral("Random")),
            i + 0.25)));
    return steps.join(QLatin1Char('/'));
}

QVariantMap SliceEchoFixtures::wallSliceRect(double x, double y, double w, double h)
{
    return {{"x", x / 7728}, {"y", y / 3328}, {"w", w / 7728}, {"h", h / 3328}};
}

std::unique_ptr<BakeJob> SliceEchoFixtures::captureBake(const QList<QVariantMap> &ops)
{
    QList<BakeFrame> frames;
    for (const QVariantMap &op : ops)
        frames.append(redLayerFrame(op));
    std::unique_ptr<BakeJob> job = makeJob(640, 360, frames, true);
    bakeRenderLoop(*job);
    return job;
}

bool SliceEchoFixtures::bakeGood(const BakeJob &job, int frames)
{
    return job.ok.load() && int(job.capturedFrames.size()) >= frames;
}

double SliceEchoFixtures::bakeLoadMsPerFrame(const QVariantMap &op)
{
    const QList<BakeFrame> frames(40, redLayerFrame(op));
    std::unique_ptr<BakeJob> job = makeJob(1920, 1080, frames, false);
    QElapsedTimer timer;
    timer.start();
    bakeRenderLoop(*job);
    const qint64 ns = timer.nsecsElapsed();
    return job->ok.load() ? double(ns) / 1e6 / 40 : -1.0;
}

QColor SliceEchoFixtures::keptPixelRgba(const BakeJob &job, int frame, int x, int y)
{
    const auto it = job.capturedFrames.find(frame);
    const qsizetype at = (qsizetype(y) * 640 + x) * 4;
    if (it == job.capturedFrames.end() || x < 0 || y < 0 || at + 3 >= it->second.size())
        return QColor(0, 0, 0, 0);
    const auto *p = reinterpret_cast<const uchar *>(it->second.constData()) + at;
    return QColor(p[0], p[1], p[2], p[3]);
}

QString SliceEchoFixtures::rgbaText(const QColor &c)
{
    return QStringLiteral("%1,%2,%3/%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

bool SliceEchoFixtures::isNearBlack(const QColor &c)
{
    return c.red() <= 39 && c.green() <= 39 && c.blue() <= 39;
}

bool SliceEchoFixtures::isNearWhite(const QColor &c)
{
    return c.red() >= 201 && c.green() >= 201 && c.blue() >= 201;
}
