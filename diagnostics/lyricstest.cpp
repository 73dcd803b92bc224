#include "diagnostics/lyricsbench.h"
#include "diagnostics/selftest.h"

#include "ml/mlruntime.h"
#include "ml/wavreader.h"
#include "ml/whispermodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

struct SongRow {
    QString name;
    QString language;
    QString stem;
    QString rule; // "tail", "short", "stem" or empty
    bool detect;
    bool strict;
};

} // namespace

// Recognition of four bench songs against their reference words, the recogniser's special rules,
// language detection and a song without lyrics.
int zmRunLyricsTest(const QStringList &args)
{
    const QString bench = lyricsBenchFolder(args, QStringLiteral("--lyricstest"));
    const QDir dir(bench);
    if (!QFileInfo::exists(
            dir.filePath(QStringLiteral("dl_onnx/onnx/decoder_model_merged_fp16.onnx")))) {
        qInfo("[selftest] LYRICSTEST: bench '%s' with the Whisper model not found -> SKIP",
              qUtf8Printable(bench));
        return 2;
    }
    QString runtimeError;
    if (!mlRuntimeAvailable(&runtimeError)) {
        qInfo("[selftest] LYRICSTEST: neural networks unavailable (%s) -> RED",
              qUtf8Printable(runtimeError));
        return 1;
    }
    const auto model = makeWhisperModel();
    if (!model->load(dir.filePath(QStringLiteral("dl_onnx")))) {
        qInfo("[selftest] LYRICSTEST: init failed: %s -> RED", qUtf8Printable(model->lastError()));
        return 1;
    }
    QStringList notes;
    QStringList failures;
    const QString device = model->deviceName();
    // The speech model runs on the processor's provider here: the label names it.
    if (!device.startsWith(QLatin1String("CPU")))
        failures << QStringLiteral("runs on '%1', not on the CPU provider").arg(device);
    notes << QStringLiteral("load %1 s").arg(model->loadSeconds(), 0, 'f', 2);

    const QList<SongRow> songs{
        {QString::fromLatin1(lyricsBenchSong), "uk", {}, "tail", true, true},
        {"en_12Final", "en", {}, {}, true, true},
        {"ua_chorna_rika", "uk", {}, "short", false, false},
        {"ua_svitanok", "uk", "ua_svitanok_vocals", "stem", false, true},
    };
    for (const SongRow &row : songs) {
        std::vector<float> samples;
        QString error;
        if (!readWav16kMono(dir.filePath(QStringLiteral("audio/%1.wav").arg(row.name)), samples,
                            &error)) {
            failures << QStringLiteral("%1: %2").arg(row.name, error);
            continue;
        }
        std::vector<float> stem;
        if (!row.stem.isEmpty() &&
            !readWav16kMono(dir.filePath(QStringLiteral("sep/%1.wav").arg(row.stem)), stem,
                            &error)) {
            failures << QStringLiteral("%1: %2").arg(row.name, error);
            continue;
        }
        QFile refFile(dir.filePath(QStringLiteral("out/ref_%1_D.json").arg(row.name)));
        if (!refFile.open(QIODevice::ReadOnly)) {
            failures << QStringLiteral("%1: reference json missing").arg(row.name);
            continue;
        }
        const QJsonArray refWords = QJsonDocument::fromJson(refFile.readAll())
                                        .object()
                                        .value(QLatin1String("words"))
                                        .toArray();

        RecognitionOptions options;
        options.language = row.language;
        QList<LyricsWord> words;
        RecognitionStats stats;
        if (!model->transcribe(samples, row.stem.isEmpty() ? nullptr : &stem, options, words,
                               &stats, {}, nullptr)) {
            failures << QStringLiteral("%1: analyze failed: %2").arg(row.name, model->lastError());
            continue;
        }
        int stemWords = 0;
        for (const LyricsWord &w : words)
            stemWords += w.source == QLatin1String("stem");
        notes << QStringLiteral("%1: short %2/%3, tail %4, stem words %5")
                     .arg(row.name)
                     .arg(stats.shortPiecesKept)
                     .arg(stats.shortPieces)
                     .arg(stats.tailCuts)
                     .arg(stemWords);
        if (row.rule == QLatin1String("tail") && stats.tailCuts == 0)
            failures << QStringLiteral("%1: tail rule never fired").arg(row.name);
        if (row.rule == QLatin1String("short") && stats.shortPiecesKept == 0)
            failures << QStringLiteral("%1: short pieces never recovered words").arg(row.name);
        if (row.rule == QLatin1String("stem") && stemWords == 0)
            failures << QStringLiteral("%1: no words taken from the vocal stem").arg(row.name);

        QList<QString> got, want;
        QList<double> gotStarts, wantStarts;
        for (const LyricsWord &w : words) {
            got.append(lyricsBenchKey(w.text));
            gotStarts.append(w.start);
        }
        for (const QJsonValue &v : refWords) {
            want.append(lyricsBenchKey(v.toObject().value(QLatin1String("t")).toString()));
            wantStarts.append(v.toObject().value(QLatin1String("s")).toDouble());
        }
        const LyricsWordMatch m = matchLyricWords(got, gotStarts, want, wantStarts, 1.0);
        notes << QStringLiteral("%1: %2 words (ref %3), match %4%, time %5%, %6 s for %7 s audio "
                                "(mel %8, enc %9, dec %10, dtw %11), %12 retries")
                     .arg(row.name)
                     .arg(words.size())
                     .arg(refWords.size())
                     .arg(m.match * 100, 0, 'f', 1)
                     .arg(m.time * 100, 0, 'f', 1)
                     .arg(stats.seconds, 0, 'f', 2)
                     .arg(double(samples.size()) / 16000, 0, 'f', 0)
                     .arg(stats.melSeconds, 0, 'f', 2)
                     .arg(stats.encoderSeconds, 0, 'f', 2)
                     .arg(stats.decoderSeconds, 0, 'f', 2)
                     .arg(stats.dtwSeconds, 0, 'f', 2)
                     .arg(stats.retries);
        if (refWords.size() < 50)
            failures << QStringLiteral("%1: reference has only %2 words - wrong reference")
                            .arg(row.name)
                            .arg(refWords.size());
        const double least = row.strict ? 0.97 : 0.85;
        if (m.match < least)
            failures << QStringLiteral("%1: words match %2% < %3%")
                            .arg(row.name)
                            .arg(m.match * 100, 0, 'f', 1)
                            .arg(row.strict ? 97 : 85);
        if (row.strict && m.time < 0.95)
            failures << QStringLiteral("%1: word start within 0.1 s for %2% < 95%")
                            .arg(row.name)
                            .arg(m.time * 100, 0, 'f', 1);

        QJsonArray list;
        for (const LyricsWord &w : words)
            list.append(
                QJsonObject{{"t", w.text}, {"s", w.start}, {"e", w.end}, {"c", w.confidence}});
        QFile json(dir.filePath(QStringLiteral("out/cpp_%1.json").arg(row.name)));
        if (json.open(QIODevice::WriteOnly))
            json.write(QJsonDocument(QJsonObject{{"words", list}}).toJson(QJsonDocument::Indented));
        QFile log(dir.filePath(QStringLiteral("out/cpp_%1.log").arg(row.name)));
        if (log.open(QIODevice::WriteOnly))
            log.write(model->pickLog().join(QLatin1Char('\n')).toUtf8());

        if (row.detect) {
            const QString language = model->detectLanguage(samples);
            notes << QStringLiteral("%1: auto language '%2'").arg(row.name, language);
            if (language != row.language)
                failures << QStringLiteral("%1: auto language '%2', expected '%3'")
                                .arg(row.name, language, row.language);
        }
    }

    std::vector<float> quiet;
    QString error;
    if (!readWav16kMono(dir.filePath(QStringLiteral("audio/en_undra.wav")), quiet, &error)) {
        failures << QStringLiteral("%1: %2").arg(QStringLiteral("en_undra"), error);
    } else {
        RecognitionOptions options;
        options.language = QStringLiteral("en");
        QList<LyricsWord> words;
        RecognitionStats stats;
        if (!model->transcribe(quiet, nullptr, options, words, &stats, {}, nullptr)) {
            failures << QStringLiteral("en_undra: analyze failed: %1").arg(model->lastError());
        } else {
            notes << QStringLiteral("en_undra (no lyrics): %1 words, %2 s")
                         .arg(words.size())
                         .arg(stats.seconds, 0, 'f', 2);
            if (!words.isEmpty()) {
                QStringList texts;
                for (const LyricsWord &w : words)
                    texts << w.text;
                failures << QStringLiteral("en_undra has no lyrics, got %1 words: %2")
                                .arg(words.size())
                                .arg(texts.join(QLatin1Char(' ')).left(120));
            }
        }
    }

    const QString separator = QStringLiteral(" \u00b7 ");
    qInfo("[selftest] LYRICSTEST: %s \u00b7 %s%s -> %s", qUtf8Printable(device),
          qUtf8Printable(notes.join(separator)),
          qUtf8Printable(failures.isEmpty() ? QString() : separator + failures.join(separator)),
          failures.isEmpty() ? "GREEN" : "RED");
    return failures.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunLyricsTest);
