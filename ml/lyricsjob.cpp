#include "ml/lyricsjob.h"

#include "media/audiodecode16k.h"
#include "media/reloadgeneration.h"
#include "ml/lyricscache.h"
#include "ml/whispermodel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace
{

constexpr qint64 hashPiece = 4'194'304;

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

void writeCache(const QString &path, const QJsonObject &document)
{
    // Failures are silent: the cache only saves a later recognition.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace

QString fileSha1Hex(const QString &path, const LyricsEngine::Job *job)
{
    QFile file(stripReloadGeneration(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (;;) {
        if (job && job->cancelled())
            return {};
        if (file.atEnd())
            break;
        const QByteArray piece = file.read(hashPiece);
        if (piece.isEmpty())
            return {};
        hash.addData(piece);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void runLyricsJob(const LyricsEngine::LyricsJobArgs &args)
{
    QElapsedTimer clock;
    clock.start();
    auto seconds = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    LyricsEngine::Job &job = *args.job;
    const bool aligning = !args.text.isEmpty();
    const QString audioName = fileNameOf(args.audioPath);

    job.setStage(QStringLiteral("Checking cache"));
    const QString audioHash = fileSha1Hex(args.audioPath, &job);
    if (job.cancelled())
        return job.fail(QStringLiteral("cancelled"));
    if (audioHash.isEmpty())
        return job.fail(QStringLiteral("cannot read %1").arg(audioName));
    QString stemHash;
    if (!args.stemPath.isEmpty()) {
        stemHash = fileSha1Hex(args.stemPath, &job);
        if (stemHash.isEmpty()) {
            return job.fail(job.cancelled()
                                ? QStringLiteral("cancelled")
                                : QStringLiteral("cannot read %1").arg(fileNameOf(args.stemPath)));
        }
    }

    const QString languageKey = lyricsLanguageKey(args.lang);
    const QString cachePath = args.cacheDir.isEmpty()
                                  ? QString()
                                  : QDir(args.cacheDir)
                                        .filePath(lyricsCacheKey(audioHash, stemHash, languageKey) +
                                                  QStringLiteral(".json"));
    QJsonObject cached;
    bool hit = false;
    if (!cachePath.isEmpty()) {
        QFile file(cachePath);
        if (file.open(QIODevice::ReadOnly) && readLyricsCacheDocument(file.readAll(), cached)) {
            hit = true;
            qInfo("[lyrics] cache hit %s (%lld words)", qUtf8Printable(audioName),
                  qlonglong(cached.value(QLatin1String("words")).toArray().size()));
            if (!aligning)
                return job.succeed(compact(cached), true);
        }
    }

    if (!args.modelReady)
        return job.fail(QStringLiteral("The recognition model is not downloaded"));

    job.setStage(QStringLiteral("Reading audio"));
    std::vector<float> samples;
    QString error;
    if (!decodeAudio16kMono(args.audioPath, samples, error, &job.cancel))
        return job.fail(error);
    std::vector<float> stemSamples;
    if (!args.stemPath.isEmpty() &&
        !decodeAudio16kMono(args.stemPath, stemSamples, error, &job.cancel))
        return job.fail(error);

    job.progress.store(0.05);
    job.setStage(QStringLiteral("Loading model"));
    std::unique_ptr<WhisperModel> model = makeWhisperModel();
    if (!model->load(args.modelDir))
        return job.fail(model->lastError());
    if (job.cancelled())
        return job.fail(QStringLiteral("cancelled"));
    job.progress.store(0.1);
    const double span = aligning ? 0.6 : 0.9;

    QList<LyricsWord> recognised;
    QString language;
    if (!hit) {
        job.setStage(QStringLiteral("Recognizing"));
        RecognitionOptions options;
        options.language = languageKey;
        RecognitionStats stats;
        const auto progress = [&job, span](double p) { job.progress.store(0.1 + span * p); };
        if (!model->transcribe(samples, args.stemPath.isEmpty() ? nullptr : &stemSamples, options,
                               recognised, &stats, progress, &job.cancel))
            return job.fail(model->lastError());
        language = stats.language;

        RecognitionDocumentFields fields;
        fields.language = language;
        fields.seconds = seconds();
        fields.sourceName = audioName;
        fields.sourceHash = audioHash;
        fields.stemName = args.stemPath.isEmpty() ? QString() : fileNameOf(args.stemPath);
        const QJsonObject document = lyricsRecognitionDocument(recognised, fields);
        if (!cachePath.isEmpty())
            writeCache(cachePath, document);
        qInfo(
            "[lyrics] %s: %lld words, lang %s, %.1f s (decode %.2f enc %.2f dec %.2f), windows %d "
            "rejected %d retries %d/%d short %d/%d tail %d",
            qUtf8Printable(audioName), qlonglong(recognised.size()), qUtf8Printable(language),
            seconds(), stats.melSeconds, stats.encoderSeconds, stats.decoderSeconds, stats.windows,
            stats.rejected, stats.retriesKept, stats.retries, stats.shortPiecesKept,
            stats.shortPieces, stats.tailCuts);
        if (!aligning)
            return job.succeed(compact(document), false);
    } else {
        recognised = lyricsCacheWords(cached);
        language = cached.value(QLatin1String("lang")).toString();
    }

    job.setStage(QStringLiteral("Aligning text"));
    QStringList lines;
    for (const QString &piece : args.text.split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    const QString alignLanguage = !language.isEmpty()      ? language
                                  : !languageKey.isEmpty() ? languageKey
                                                           : QStringLiteral("en");
    job.progress.store(0.7);
    QList<LyricsWord> placed;
    AlignStats stats;
    if (!model->alignText(samples, lines, recognised, alignLanguage, placed, &stats, &job.cancel))
        return job.fail(model->lastError());

    const double heard = stats.pasted > 0 ? double(stats.anchors) / stats.pasted : 0.0;
    qInfo("[lyrics] align %s: %d pasted words, anchors %d (%.0f%%), forced %d, interp %d, %.1f s",
          qUtf8Printable(audioName), stats.pasted, stats.anchors, heard * 100.0, stats.forced,
          stats.interpolated, stats.seconds);
    if (heard < 0.2) {
        return job.fail(QStringLiteral("This text does not match the song on the layer: only %1 of "
                                       "%2 words were heard. Check that it is the right song.")
                            .arg(stats.anchors)
                            .arg(stats.pasted));
    }
    job.succeed(
        compact(lyricsAlignmentDocument(placed, stats, alignLanguage, seconds(), audioName)), hit);
}
