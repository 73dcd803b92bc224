#include "diagnostics/lyricsbench.h"
#include "diagnostics/selftest.h"

#include "media/audiodecode16k.h"
#include "ml/lyricsengine.h"
#include "ml/wavreader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

namespace
{

// The latest outcome the engine reported.
struct Finished {
    bool seen = false;
    bool ok = false;
    QString json;
    QString error;
    bool cached = false;
};

// Runs a local event loop until `arrived` turns true or `ms` pass; true when it arrived in time.
template <typename Signal> bool waitFor(LyricsEngine &engine, Signal signal, int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const auto connection = QObject::connect(&engine, signal, &loop, [&loop] { loop.quit(); });
    timer.start(ms);
    loop.exec();
    QObject::disconnect(connection);
    return !timedOut;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The lag (in samples, -800..800) at which the decoding best matches the reference from 60 s on,
// and that correlation.
QPair<int, double> bestLag(const std::vector<float> &reference, const std::vector<float> &decoded)
{
    int lag = 0;
    double best = -2.0;
    for (int l = -800; l <= 800; ++l) {
        double rd = 0, rr = 0, dd = 0;
        for (qint64 k = 0; k < 160000; k += 4) {
            const qint64 i = 960000 + k;
            const qint64 j = 960000 + l + k;
            if (i >= qint64(reference.size()) || j < 0 || j >= qint64(decoded.size()))
                break;
            rd += double(reference[size_t(i)]) * decoded[size_t(j)];
            rr += double(reference[size_t(i)]) * reference[size_t(i)];
            dd += double(decoded[size_t(j)]) * decoded[size_t(j)];
        }
        const double c = (rr == 0 || dd == 0) ? -1.0 : rd / std::sqrt(rr * dd);
        if (c > best) {
            best = c;
            lag = l;
        }
    }
    return {lag, best};
}

QJsonArray wordsOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String("words")).toArray();
}

} // namespace

// The lyrics engine end to end on the developer bench: decoding, model check, analysis and its
// cache, alignment through the engine, a text not in the song, and SHOW MODE.
int zmRunLyricsEngineTest(const QStringList &args)
{
    const QString bench = lyricsBenchFolder(args, QStringLiteral("--lyricsenginetest"));
    const QDir dir(bench);
    if (!QFileInfo::exists(
            dir.filePath(QStringLiteral("dl_onnx/onnx/decoder_model_merged_fp16.onnx")))) {
        qInfo("[selftest] LYRICSENGINETEST: bench '%s' with the Whisper model not found -> SKIP",
              qUtf8Printable(bench));
        return 2;
    }
    const QString song = QString::fromLatin1(lyricsBenchSong);
    QStringList notes;
    QStringList failures;

    // Decodings of three encodings against the reference decoding.
    std::vector<float> reference;
    QString error;
    if (!readWav16kMono(dir.filePath(QStringLiteral("audio/%1_cli16k.wav").arg(song)), reference,
                        &error)) {
        failures << QStringLiteral("reference: %1").arg(error);
    } else {
        const struct {
            QString name;
            double lowest;
            int lag;
        } rows[] = {{song + QStringLiteral("_44.wav"), 0.9999, 0},
                    {song + QStringLiteral("_aac.m4a"), 0.98, 0},
                    {song + QStringLiteral("_mp3.mp3"), 0.98, 401}};
        for (const auto &row : rows) {
            std::vector<float> decoded;
            if (!decodeAudio16kMono(dir.filePath(QStringLiteral("audio/") + row.name), decoded,
                                    error)) {
                failures << QStringLiteral("%1: %2").arg(row.name, error);
                continue;
            }
            const auto [lag, corr] = bestLag(reference, decoded);
            const double lengthDiff = (double(decoded.size()) - double(reference.size())) / 16000;
            notes << QStringLiteral("%1: lag %2 smp, corr %3, len %4 s")
                         .arg(row.name)
                         .arg(lag)
                         .arg(corr, 0, 'f', 5)
                         .arg(lengthDiff, 0, 'f', 3);
            if (lag != row.lag)
                failures << QStringLiteral("%1: decoded audio shifted by %2 samples, expected %3")
                                .arg(row.name)
                                .arg(lag)
                                .arg(row.lag);
            if (corr < row.lowest)
                failures << QStringLiteral("%1: correlation %2 < %3")
                                .arg(row.name)
                                .arg(corr, 0, 'f', 5)
                                .arg(row.lowest);
            if (std::fabs(lengthDiff) > 0.05)
                failures << QStringLiteral("%1: length differs by %2 s")
                                .arg(row.name)
                                .arg(lengthDiff, 0, 'f', 3);
        }
    }

    // A picture is refused as audio.
    const QString picture = dir.filePath(QStringLiteral("out/no_audio.png"));
    QDir().mkpath(QFileInfo(picture).absolutePath());
    QImage(64, 64, QImage::Format_RGB32).save(picture);
    std::vector<float> none;
    if (decodeAudio16kMono(picture, none, error))
        failures << QStringLiteral("a picture decoded as audio");
    else
        notes << QStringLiteral("no-audio file refused: '%1'").arg(error);

    QTemporaryDir cache;
    const QString cacheDir = cache.path();
    const QString audio = dir.filePath(QStringLiteral("audio/%1.wav").arg(song));
    LyricsEngine engine;
    Finished last;
    QObject::connect(
        &engine, &LyricsEngine::finished,
        [&last](const QString &, bool ok, const QString &json, const QString &err, bool cached) {
            last = {true, ok, json, err, cached};
        });
    engine.setModelDir(dir.filePath(QStringLiteral("dl_onnx")));

    const auto report = [&] {
        const QString separator = QStringLiteral(" \u00b7 ");
        qInfo("[selftest] LYRICSENGINETEST: %s%s -> %s", qUtf8Printable(notes.join(separator)),
              qUtf8Printable(failures.isEmpty() ? QString() : separator + failures.join(separator)),
              failures.isEmpty() ? "GREEN" : "RED");
        return failures.isEmpty() ? 0 : 1;
    };

    // The model check needs no network: nothing answers on port 9.
    if (!engine.modelReady()) {
        qputenv("ZOMO_LYRICS_MODEL_URL", "http://127.0.0.1:9/");
        if (!engine.downloadModel() || !waitFor(engine, &LyricsEngine::modelDownloaded, 120000))
            failures
                << QStringLiteral("model verification did not finish: %1").arg(engine.lastError());
        qunsetenv("ZOMO_LYRICS_MODEL_URL");
        if (!engine.modelReady()) {
            failures
                << QStringLiteral("model not ready after verification: %1").arg(engine.lastError());
            return report();
        }
    }

    // First analysis, then the same from the cache.
    last = {};
    QElapsedTimer t;
    t.start();
    if (!engine.analyze(QStringLiteral("t1"), audio, {}, QStringLiteral("uk"), cacheDir) ||
        !waitFor(engine, &LyricsEngine::finished, 300000))
        failures << QStringLiteral("analysis did not finish: %1").arg(engine.lastError());
    else if (!last.ok)
        failures << QStringLiteral("analysis failed: %1").arg(last.error);
    else if (last.cached)
        failures << QStringLiteral("first run came from cache - cache folder not empty?");
    const double firstSeconds = t.elapsed() / 1000.0;
    const QString firstJson = last.json;

    QList<QString> got, want;
    QList<double> gotStarts, wantStarts;
    for (const QJsonValue &v : wordsOf(firstJson)) {
        got.append(lyricsBenchKey(v.toObject().value(QLatin1String("t")).toString()));
        gotStarts.append(v.toObject().value(QLatin1String("s")).toDouble());
    }
    for (const LyricsWord &w :
         lyricsBenchWords(dir.filePath(QStringLiteral("out/ref_%1_D.json").arg(song)))) {
        want.append(lyricsBenchKey(w.text));
        wantStarts.append(w.start);
    }
    const LyricsWordMatch m = matchLyricWords(got, gotStarts, want, wantStarts, 0.0);
    notes << QStringLiteral("engine: %1 words (ref %2), match %3%, time %4%, %5 s")
                 .arg(got.size())
                 .arg(want.size())
                 .arg(m.match * 100, 0, 'f', 1)
                 .arg(m.time * 100, 0, 'f', 1)
                 .arg(firstSeconds, 0, 'f', 1);
    if (want.size() < 50 || m.match < 0.97 || m.time < 0.95)
        failures << QStringLiteral("engine words differ from the bench reference");

    last = {};
    t.restart();
    const bool cachedRun =
        engine.analyze(QStringLiteral("t2"), audio, {}, QStringLiteral("uk"), cacheDir) &&
        waitFor(engine, &LyricsEngine::finished, 60000);
    const double cachedSeconds = t.elapsed() / 1000.0;
    if (!cachedRun)
        failures << QStringLiteral("cached run did not finish");
    notes << QStringLiteral("cached: %1, %2 s")
                 .arg(last.cached ? QStringLiteral("yes") : QStringLiteral("NO"))
                 .arg(cachedSeconds, 0, 'f', 2);
    if (!(last.ok && last.cached && last.json == firstJson && cachedSeconds <= 3.0))
        failures << QStringLiteral("second run was not served from the cache");

    // Alignment through the engine reuses the cached recognition.
    const QString text = lyricsBenchLines(dir.filePath(QStringLiteral("private/%1.txt").arg(song)))
                             .join(QLatin1Char('\n'));
    if (!text.isEmpty()) {
        last = {};
        t.restart();
        if (!engine.alignText(QStringLiteral("t5"), audio, {}, QStringLiteral("uk"), cacheDir,
                              text) ||
            !waitFor(engine, &LyricsEngine::finished, 120000))
            failures << QStringLiteral("align did not finish: %1").arg(engine.lastError());
        const QJsonObject result = QJsonDocument::fromJson(last.json.toUtf8()).object();
        const QJsonArray words = result.value(QLatin1String("words")).toArray();
        int placed = 0;
        for (const QJsonValue &v : words) {
            const QJsonObject o = v.toObject();
            if (o.value(QLatin1String("l")).toInt(-1) >= 0 &&
                !o.value(QLatin1String("h")).toString().isEmpty())
                ++placed;
        }
        notes << QStringLiteral("align via engine: %1 words, %2 heard, from cache %3, %4 s")
                     .arg(words.size())
                     .arg(result.value(QLatin1String("anchors")).toInt())
                     .arg(last.cached ? QStringLiteral("yes") : QStringLiteral("NO"))
                     .arg(t.elapsed() / 1000.0, 0, 'f', 1);
        if (!(last.ok && result.value(QLatin1String("mode")).toString() == QLatin1String("align") &&
              words.size() >= 250 && placed == words.size() && last.cached))
            failures << QStringLiteral("engine align result is wrong (ok %1, %2 words, %3 with "
                                       "line+how, cached %4): %5")
                            .arg(last.ok ? 1 : 0)
                            .arg(words.size())
                            .arg(placed)
                            .arg(last.cached ? 1 : 0)
                            .arg(last.error);
    }

    // A text that is not in the song.
    last = {};
    if (!engine.alignText(QStringLiteral("t6"), audio, {}, QStringLiteral("uk"), cacheDir,
                          QStringLiteral("lorem ipsum dolor sit amet consectetur\nadipiscing elit "
                                         "sed do eiusmod tempor\nincididunt ut labore et dolore "
                                         "magna aliqua")) ||
        !waitFor(engine, &LyricsEngine::finished, 120000))
        failures << QStringLiteral("junk align did not finish: %1").arg(engine.lastError());
    notes << QStringLiteral("text not in the song refused: '%1'").arg(last.error.left(60));
    if (last.ok || !last.error.contains(QLatin1String("does not match")))
        failures << QStringLiteral("a text that is not in the song was accepted");

    // SHOW MODE refuses new work and stops running work.
    engine.setShowLocked(true);
    if (engine.analyze(QStringLiteral("t3"), audio, {}, QStringLiteral("en"), cacheDir))
        failures << QStringLiteral("analysis started in SHOW MODE");
    else
        notes << QStringLiteral("SHOW MODE start refused: '%1'").arg(engine.lastError());
    if (engine.downloadModel())
        failures << QStringLiteral("model download started in SHOW MODE");
    engine.setShowLocked(false);
    last = {};
    if (!engine.analyze(QStringLiteral("t4"), audio, {}, QStringLiteral("en"), cacheDir)) {
        failures << QStringLiteral("cannot start t4: %1").arg(engine.lastError());
    } else {
        runFor(2500);
        t.restart();
        engine.setShowLocked(true);
        const bool came = last.seen || waitFor(engine, &LyricsEngine::finished, 5000);
        const bool stopped = came || !engine.busy();
        notes << QStringLiteral("SHOW MODE mid-run: stopped in %1 s ('%2')")
                     .arg(t.elapsed() / 1000.0, 0, 'f', 2)
                     .arg(last.error);
        if (!stopped || last.ok || engine.busy())
            failures << QStringLiteral("analysis kept running after SHOW MODE was switched on");
        engine.setShowLocked(false);
    }
    return report();
}

ZM_SELF_TEST(zmRunLyricsEngineTest);
