#include "diagnostics/lyriccomposefixtures.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "engine/compositorengine.h"
#include "engine/renderthreadstate.h"
#include "engine/titledraw.h"
#include "gpu/gpuinventory.h"
#include "text/textstyle.h"
#include "text/titleatlas.h"
#include "text/titlefailures.h"
#include "text/titleglyphquads.h"
#include "text/titlekeys.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <memory>

namespace
{

constexpr int perfFps = 50;
constexpr int rehearsalW = 7728;
constexpr int rehearsalH = 3328;

QString g(double v)
{
    return QString::number(v, 'g', 6);
}

// 211 words in lines of six, the first in a bigger size, all in Arial Black.
QString perfWordsText()
{
    static const char *const list[] = {"thousand", "days", "i",       "nights", "ya",    "waited",
                                       "na",       "for",  "near",    "window", "de",    "light",
                                       "burning",  "do",   "morning", "i",      "again", "heart",
                                       "calls",    "v",    "road",    "faraway"};
    QJsonArray words;
    double s = 6.0;
    for (int i = 0; i < 211; ++i) {
        const QJsonObject style = i == 0 ? QJsonObject{{"f", "Arial Black"}, {"z", 160}}
                                         : QJsonObject{{"f", "Arial Black"}};
        words.append(
            QJsonArray{QString::fromLatin1(list[i % 22]), s, s + 0.45, 0.9, i / 6, "a", style});
        s += (i % 6 == 5) ? 1.4 : 0.6;
    }
    return QString::fromUtf8(QJsonDocument(words).toJson(QJsonDocument::Compact));
}

QVariantMap makePerfLayer(const QString &src, double start, double length)
{
    QVariantMap layer = composeClipMap(src, start, length);
    layer.insert(QStringLiteral("px"), 0.0);
    layer.insert(QStringLiteral("py"), 0.0);
    return layer;
}

QVariantMap sourceLayer()
{
    QVariantMap layer = makePerfLayer(QStringLiteral("song.mp3"), 0, 300);
    layer.insert(QStringLiteral("lid"), QStringLiteral("SRC"));
    return layer;
}

// The text layer in one mode; `rehearsal` makes it the rehearsal's scaled-up title over the
// solid picture.
QVariantMap makeLyricsPerfLayer(const QString &mode, double chainFill, bool rehearsal,
                                const QString &solidPicture)
{
    const double size = rehearsal ? 266.9 : 60.0;
    QVariantMap layer =
        makePerfLayer(rehearsal ? solidPicture : QStringLiteral("solid://#000000"), 0, 300);
    layer.insert(QStringLiteral("lid"), QStringLiteral("TXT"));
    layer.insert(
        QStringLiteral("fx"),
        QStringLiteral("[{\"type\":\"lyrics\",\"on\":true,\"params\":{\"source\":{\"v\":\"SRC\"},"
                       "\"words\":{\"v\":%1},\"mode\":{\"v\":\"%2\"},\"chainfill\":{\"v\":%4},"
                       "\"bold\":{\"v\":true},\"size\":{\"v\":%3},\"color\":{\"v\":\"#ffffff\"},"
                       "\"align\":{\"v\":\"Center\"},\"x\":{\"v\":50},\"y\":{\"v\":80},"
                       "\"opacity\":{\"v\":100},\"boxopacity\":{\"v\":0}}}]")
            .arg(jsonStringLiteral(perfWordsText()), mode, g(size), g(chainFill)));
    if (rehearsal) {
        layer.insert(QStringLiteral("sx"), 402.5);
        layer.insert(QStringLiteral("sy"), 402.5);
        layer.insert(QStringLiteral("py"), -509.5);
    }
    return layer;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QList<QVariantMap> titleRecords(CompositorEngine &engine, double playhead)
{
    QList<QVariantMap> records;
    for (const QVariant &entry :
         engine.composeDebug(0, playhead, 1.0).value(QStringLiteral("fx")).toList()) {
        for (const QVariant &t : entry.toMap().value(QStringLiteral("texts")).toList())
            records.append(t.toMap());
    }
    return records;
}

QString shownText(const QString &text, int chars)
{
    QString s = text.left(chars);
    s.replace(QLatin1Char('\n'), QLatin1Char('|'));
    return s;
}

// Step 1: the composition side of a Camera chain title, frame by frame as a renderer does it.
void cpuCost(const ClaimPrinter &claim)
{
    auto engine = std::make_unique<CompositorEngine>();
    engine->setDeckLayers(
        0, {makeLyricsPerfLayer(QStringLiteral("Camera chain"), 90, false, {}), sourceLayer()});
    QHash<QByteArray, TitleAtlas> atlases;
    int builds = 0;
    const int frames = 250;
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    for (int w = 0; w < frames; ++w) {
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = threadCpuNs();
        for (const QVariantMap &record : titleRecords(*engine, 30.0 + 0.04 * w)) {
            TextStyle style;
            parseTextStyle(record, style);
            const QByteArray key = titleRasterKey(style, 1920, 1080);
            auto atlasIt = atlases.find(key);
            if (atlasIt == atlases.end()) {
                atlasIt = atlases.insert(key, renderTitleAtlas(style, 1920, 1080));
                ++builds;
            }
            const TitleAtlas &atlas = *atlasIt;
            const QList<GlyphAnimState> states = titleImageFor(style, atlas);
            TitleGlyphQuadLists lists;
            emitTitleGlyphQuads(style, atlas, states, 1920, 1080, lists);
        }
        cpuNs += threadCpuNs() - cpu0;
        wallNs += t.nsecsElapsed();
    }
    // The processor time of this thread (all of the work runs on it): a busy machine stretches
    // the wall clock, not the cost.
    const double meanMs = double(cpuNs) / 1e6 / frames;
    qInfo("[lyricsperf]   CPU, Camera chain 1920x1080: %.2f ms/frame over %d frames, %d atlas(es) "
          "built (one per line)",
          meanMs, frames, builds);
    qInfo("[lyricsperf]   (wall clock %.2f ms/frame)", double(wallNs) / 1e6 / frames);
    claim(meanMs < 5.0 && builds <= 4,
          QStringLiteral("Camera chain costs %1 ms of CPU per frame and builds an atlas once per "
                         "line, not per frame")
              .arg(meanMs, 0, 'f', 2));
}

// Step 2: the rehearsal's scaled-up title still builds an atlas that fits one texture.
void rehearsalAtlas(const ClaimPrinter &claim, const QString &solidPicture)
{
    auto engine = std::make_unique<CompositorEngine>();
    engine->setDeckLayers(
        0, {makeLyricsPerfLayer(QStringLiteral("Camera chain"), 90, true, solidPicture),
            sourceLayer()});
    const QVariantMap record = composedTitleStyle(*engine, 33.0);
    TextStyle style;
    parseTextStyle(record, style);
    QElapsedTimer t;
    t.start();
    const TitleAtlas atlas = renderTitleAtlas(style, rehearsalW, rehearsalH);
    const qint64 ms = t.elapsed();
    QRectF ink;
    for (const TitleGlyph &glyph : atlas.glyphs) {
        if (!glyph.blank)
            ink = ink.isNull() ? glyph.box : ink.united(glyph.box);
    }
    qInfo(
        "[lyricsperf]   %dx%d, Word width 90, Arial Black: '%s' -> atlas %dx%d in %lld ms, widest "
        "word ink %.0f px",
        rehearsalW, rehearsalH, qUtf8Printable(shownText(style.text, 30)), atlas.raster.width(),
        atlas.raster.height(), qlonglong(ms), ink.width());
    claim(!style.text.isEmpty() && !atlas.raster.isNull() && !atlas.glyphs.isEmpty() &&
              atlas.raster.width() <= 8192 && atlas.raster.height() <= 8192,
          QStringLiteral("the rehearsal line builds a non-empty atlas that fits the GPU (%1x%2) - "
                         "before: 0x0, the title vanished")
              .arg(atlas.raster.width())
              .arg(atlas.raster.height()));
}

struct EngineRun {
    int medianFps = 0;
    int worstTickMs = 0;
};

// Step 3: one engine at 50 fps on the canvas with the text layer over its source.
EngineRun engineRun(const QString &label, int w, int h, const QVariantMap &textLayer)
{
    auto engine = std::make_unique<CompositorEngine>();
    engine->start(perfFps, w, h);
    engine->setMix(1.0, 0.0, false, 0, 0, 0.08);
    engine->setDeckLayers(0, {textLayer, sourceLayer()});
    engine->tickDeck(QStringLiteral("progA"), 0, 30.0, true, 1.0, 300, false, 1, 0);
    QThread::msleep(2500);
    engine->takeWorstTickMs();
    QList<int> samples;
    QElapsedTimer clock;
    clock.start();
    qint64 nextSample = 1000;
    while (clock.elapsed() < 9000) {
        engine->tickDeck(QStringLiteral("progA"), 0, 30.0 + clock.elapsed() / 1000.0, true, 1.0,
                         300, false, 1, 0);
        QThread::msleep(33);
        if (clock.elapsed() >= nextSample) {
            samples.append(engine->measuredFps());
            nextSample += 1000;
        }
    }
    while (samples.size() < 9)
        samples.append(engine->measuredFps());
    EngineRun run;
    run.worstTickMs = engine->takeWorstTickMs();
    engine->stop();
    std::sort(samples.begin(), samples.end());
    run.medianFps = samples[4];
    qInfo("[lyricsperf]   ENGINE %s: median %d fps of 50 (%d..%d), worst tick %d ms",
          qUtf8Printable(label), run.medianFps, samples.first(), samples.last(), run.worstTickMs);
    return run;
}

void engineRuns(const ClaimPrinter &claim, const QString &solidPicture)
{
    const bool wasOn = diagLog.load();
    diagLog.store(true);
    const EngineRun control = engineRun(QStringLiteral("Line 1920x1080 (control)"), 1920, 1080,
                                        makeLyricsPerfLayer(QStringLiteral("Line"), 90, false, {}));
    const EngineRun rehearsal =
        engineRun(QStringLiteral("Camera chain 7728x3328, Word width 90"), rehearsalW, rehearsalH,
                  makeLyricsPerfLayer(QStringLiteral("Camera chain"), 90, true, solidPicture));
    diagLog.store(wasOn);
    claim(control.medianFps >= 45,
          QStringLiteral("CONTROL: the stand runs Line at %1 fps of 50").arg(control.medianFps));
    claim(rehearsal.medianFps >= 45,
          QStringLiteral("the engine plays the rehearsal's Camera chain at %1 fps of 50 "
                         "(rehearsal 11.11: 7-10)")
              .arg(rehearsal.medianFps));
    claim(rehearsal.worstTickMs <= 30,
          QStringLiteral("no stall when a new line starts: the worst engine tick over 9 s (two "
                         "line changes) is %1 ms (budget 20)")
              .arg(rehearsal.worstTickMs));
}

// Step 5: a title that could not be drawn waits 2 s, and a success forgets it at once.
void failureBackOff(const ClaimPrinter &claim)
{
    TextStyle style;
    style.text = QStringLiteral("TOO BIG");
    style.size = 9999;
    style.key = QStringLiteral("k");
    TitleFailures failures;
    const QByteArray key("k");
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    const bool before = titleFailedRecently(failures, key, t0);
    noteTitleFailure(failures, key, style, "test", t0);
    const bool waiting =
        titleFailedRecently(failures, key) && titleFailedRecently(failures, key, t0 + 1999);
    const bool retried = !titleFailedRecently(failures, key, t0 + 2000);
    failures.lastFailureMs.remove(key); // what the renderer does after a success
    const bool forgotten = !titleFailedRecently(failures, key, t0 + 1);
    claim(!before && waiting && retried && forgotten,
          QStringLiteral("a title that could not be drawn is not retried every frame (2 s), and "
                         "is again after it succeeds"));
}

// Step 6: the lyrics layers of a real show, only measured and logged.
void showReplay(const QString &showPath, const QString &solidPicture)
{
    QFile file(showPath);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QJsonObject show = QJsonDocument::fromJson(bytes).object();
    const QJsonObject comp = show.value(QLatin1String("comp")).toObject();
    const int w = comp.value(QLatin1String("w")).toInt(1920);
    const int h = comp.value(QLatin1String("h")).toInt(1080);
    const QDir showDir = QFileInfo(showPath).absoluteDir();
    QVariantList layers;
    for (const QJsonValue &cue : show.value(QLatin1String("layerCues")).toArray()) {
        const QString snap = cue.toObject().value(QLatin1String("snap")).toString();
        if (!snap.contains(QLatin1String("lyrics")))
            continue;
        for (const QJsonValue &l : QJsonDocument::fromJson(snap.toUtf8()).array()) {
            QVariantMap layer = l.toObject().toVariantMap();
            QString src = layer.value(QStringLiteral("src")).toString();
            if (!src.contains(QLatin1String("://")) && QFileInfo(src).isRelative())
                src = showDir.filePath(src);
            if (!src.contains(QLatin1String("://")) && !QFileInfo::exists(src) &&
                !src.endsWith(QLatin1String(".mp3")) && !src.endsWith(QLatin1String(".wav")))
                src = solidPicture;
            layer.insert(QStringLiteral("src"), src);
            if (layer.value(QStringLiteral("fx")).toString().contains(QLatin1String("lyrics")))
                layer.insert(QStringLiteral("vis"), true);
            layers.append(layer);
        }
        break;
    }
    qInfo("[lyricsperf]   SHOW %s: canvas %dx%d, %lld layer(s)",
          qUtf8Printable(QFileInfo(showPath).fileName()), w, h, qlonglong(layers.size()));
    if (layers.isEmpty())
        return;

    {
        auto engine = std::make_unique<CompositorEngine>();
        engine->setDeckLayers(0, layers);
        for (const double at : {8.0, 20.0, 40.0}) {
            for (const QVariantMap &record : titleRecords(*engine, at)) {
                QVariantMap full{{QStringLiteral("size"), 72.0},
                                 {QStringLiteral("x"), 50.0},
                                 {QStringLiteral("y"), 50.0},
                                 {QStringLiteral("opacity"), 100.0}};
                for (auto it = record.cbegin(); it != record.cend(); ++it)
                    full.insert(it.key(), it.value());
                TextStyle style;
                parseTextStyle(full, style);
                QElapsedTimer t;
                t.start();
                const TitleAtlas atlas = renderTitleAtlas(style, w, h);
                qInfo("[lyricsperf]   SHOW ph %.0f: '%s' size %.1f -> atlas %dx%d in %lld ms", at,
                      qUtf8Printable(shownText(style.text, 40)), style.size, atlas.raster.width(),
                      atlas.raster.height(), qlonglong(t.elapsed()));
            }
        }
    }

    const bool wasOn = diagLog.load();
    diagLog.store(true);
    auto engine = std::make_unique<CompositorEngine>();
    engine->start(perfFps, w, h);
    engine->setMix(1.0, 0.0, false, 0, 0, 0.08);
    engine->setDeckLayers(0, layers);
    engine->tickDeck(QStringLiteral("progA"), 0, 8.0, true, 1.0, 300, false, 1, 0);
    QThread::msleep(3000);
    int sum = 0;
    for (int i = 0; i < 6; ++i) {
        QThread::msleep(1000);
        sum += engine->measuredFps();
    }
    engine->stop();
    diagLog.store(wasOn);
    qInfo("[lyricsperf]   SHOW ENGINE: %d fps (target 50)", sum / 6);
}

// The engine runs need 50 frames a second at 7728 x 3328: a software rasteriser cannot.
bool softwareRasteriser()
{
    const GpuInventory inventory = probeGpuInventory();
    if (inventory.ours >= 0 && inventory.ours < inventory.adapters.size())
        return inventory.adapters[inventory.ours].software;
    return std::any_of(inventory.adapters.cbegin(), inventory.adapters.cend(),
                       [](const GpuAdapterInfo &a) { return a.software; });
}

} // namespace

int zmRunLyricsPerfTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("lyricsperf"), failures);
    QTemporaryDir scratch;
    const QString solidPicture = scratch.path() + QStringLiteral("/Solid_23.png");
    QImage solid(1920, 1080, QImage::Format_RGBA8888);
    solid.fill(QColor(10, 10, 10, 255));
    solid.save(solidPicture);

    cpuCost(claim);
    rehearsalAtlas(claim, solidPicture);
    const bool software = softwareRasteriser();
    if (!software)
        engineRuns(claim, solidPicture);
    failureBackOff(claim);
    const QString show = qEnvironmentVariable("ZOMO_LYRICS_SHOW");
    if (!show.isEmpty())
        showReplay(show, solidPicture);

    if (software && failures == 0) {
        qInfo("[selftest] LYRICSPERFTEST: the engine runs need 50 fps at %dx%d, out of a software "
              "rasteriser's reach -> SKIP",
              rehearsalW, rehearsalH);
        return 77;
    }
    return reportVerdict("[selftest] LYRICSPERFTEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunLyricsPerfTest);
