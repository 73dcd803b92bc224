#include "diagnostics/lyricsbench.h"
#include "diagnostics/selftest.h"

#include "ml/wavreader.h"
#include "ml/whispermodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace
{

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

} // namespace

// Forced alignment of a song's pasted lyrics against the developer bench: tokenizer, word times,
// line times, and the 20 % threshold for the right and a wrong song.
int zmRunLyricsAlignTest(const QStringList &args)
{
    const QString bench = lyricsBenchFolder(args, QStringLiteral("--lyricsaligntest"));
    const QDir dir(bench);
    const QString song = QString::fromLatin1(lyricsBenchSong);
    const QString textPath = dir.filePath(QStringLiteral("private/%1.txt").arg(song));
    if (!QFileInfo::exists(
            dir.filePath(QStringLiteral("dl_onnx/onnx/decoder_model_merged_fp16.onnx"))) ||
        !QFileInfo::exists(textPath)) {
        qInfo("[selftest] LYRICSALIGNTEST: bench '%s' (model + private text) not found -> SKIP",
              qUtf8Printable(bench));
        return 2;
    }

    const auto model = makeWhisperModel();
    if (!model->load(dir.filePath(QStringLiteral("dl_onnx")))) {
        qInfo("[selftest] LYRICSALIGNTEST: init failed: %s -> RED",
              qUtf8Printable(model->lastError()));
        return 1;
    }
    QStringList notes;
    QStringList failures;

    // Tokenizer against the reference tokenizer's ids, word by word with a leading blank.
    const QJsonObject reference =
        readObject(dir.filePath(QStringLiteral("private/%1_tokens.json").arg(song)));
    int equal = 0;
    QString mismatches;
    for (auto it = reference.begin(); it != reference.end(); ++it) {
        QList<int> want;
        for (const QJsonValue &v : it.value().toArray())
            want.append(v.toInt());
        if (model->tokenize(QLatin1Char(' ') + it.key()) == want) {
            ++equal;
        } else if (mismatches.size() < 120) {
            mismatches += QStringLiteral(" '%1'").arg(it.key());
        }
    }
    notes << QStringLiteral("BPE: %1/%2 words = tokenizers").arg(equal).arg(reference.size());
    if (reference.size() < 150 || equal != reference.size())
        failures << QStringLiteral("BPE differs from tokenizers:%1").arg(mismatches);

    const QStringList lines = lyricsBenchLines(textPath);

    std::vector<float> samples;
    QString error;
    if (!readWav16kMono(dir.filePath(QStringLiteral("audio/%1.wav").arg(song)), samples, &error))
        failures << error;

    QList<LyricsWord> aligned;
    AlignStats stats;
    const QList<LyricsWord> recognised =
        lyricsBenchWords(dir.filePath(QStringLiteral("out/v4_%1_D.json").arg(song)));
    if (!model->alignText(samples, lines, recognised, QStringLiteral("uk"), aligned, &stats,
                          nullptr))
        failures << QStringLiteral("align failed: %1").arg(model->lastError());

    // Word starts against the bench's alignment.
    const QJsonArray benchWords =
        readObject(dir.filePath(QStringLiteral("out/%1_align_ref.json").arg(song)))
            .value(QLatin1String("words"))
            .toArray();
    int benchAnchors = 0;
    for (const QJsonValue &v : benchWords) {
        if (v.toObject().value(QLatin1String("how")).toString() == QLatin1String("anchor"))
            ++benchAnchors;
    }
    int compared = 0;
    int close = 0;
    for (qsizetype k = 0; k < aligned.size() && k < benchWords.size(); ++k) {
        const QJsonValue s = benchWords[k].toObject().value(QLatin1String("s"));
        if (s.isNull() || s.isUndefined())
            continue;
        ++compared;
        if (std::fabs(aligned[k].start - s.toDouble()) <= 0.1)
            ++close;
    }
    notes << QStringLiteral("align: %1 words, anchors %2 (bench %3), forced %4, interp %5, word "
                            "start = bench \u00b10.1 s %6/%7, %8 s")
                 .arg(aligned.size())
                 .arg(stats.anchors)
                 .arg(benchAnchors)
                 .arg(stats.forced)
                 .arg(stats.interpolated)
                 .arg(close)
                 .arg(compared)
                 .arg(stats.seconds, 0, 'f', 1);
    if (benchWords.size() != aligned.size())
        failures
            << QStringLiteral("word count %1, bench %2").arg(aligned.size()).arg(benchWords.size());
    if (std::abs(stats.anchors - benchAnchors) > 2)
        failures << QStringLiteral("anchors %1, bench %2").arg(stats.anchors).arg(benchAnchors);
    if (compared < 250 || close < 0.95 * compared)
        failures << QStringLiteral("word times differ from the bench: %1/%2 within 0.1 s")
                        .arg(close)
                        .arg(compared);

    // Line starts against the line-timed lyrics.
    QList<double> lrcTimes;
    static const QRegularExpression tag(QStringLiteral("^\\[(\\d+):(\\d+\\.\\d+)\\]\\s*(.+)$"));
    QFile lrc(dir.filePath(QStringLiteral("private/id.lrc")));
    if (lrc.open(QIODevice::ReadOnly)) {
        for (const QString &raw : QString::fromUtf8(lrc.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = tag.match(raw.trimmed());
            if (m.hasMatch())
                lrcTimes.append(m.captured(1).toInt() * 60 + m.captured(2).toDouble() + 1.56);
        }
    }
    QHash<int, double> lineStart;
    for (const LyricsWord &w : aligned) {
        if (!lineStart.contains(w.line))
            lineStart.insert(w.line, w.start);
    }
    int linesCompared = 0;
    int linesClose = 0;
    for (int i = 0; i < 77 && i < lrcTimes.size(); ++i) {
        if (!lineStart.contains(i))
            continue;
        ++linesCompared;
        if (std::fabs(lineStart.value(i) - lrcTimes[i]) <= 1.0)
            ++linesClose;
    }
    notes << QStringLiteral("lines 0-76 within 1 s of LRCLIB: %1/%2 (bench 68/77)")
                 .arg(linesClose)
                 .arg(linesCompared);
    if (linesCompared != 77 || linesClose < 65)
        failures << QStringLiteral("line timing worse than the bench: %1/%2")
                        .arg(linesClose)
                        .arg(linesCompared);

    // The same text on another song stays under the threshold.
    std::vector<float> other;
    if (!readWav16kMono(dir.filePath(QStringLiteral("audio/ua_chorna_rika.wav")), other, &error))
        failures << error;
    QList<LyricsWord> wrong;
    AlignStats wrongStats;
    if (!model->alignText(
            other, lines,
            lyricsBenchWords(dir.filePath(QStringLiteral("out/v4_ua_chorna_rika_D.json"))),
            QStringLiteral("uk"), wrong, &wrongStats, nullptr))
        failures << QStringLiteral("align (wrong text) failed: %1").arg(model->lastError());
    const double share = wrong.isEmpty() ? 1.0 : double(wrongStats.anchors) / wrong.size();
    notes << QStringLiteral("wrong song: anchors %1/%2 (%3%)")
                 .arg(wrongStats.anchors)
                 .arg(wrong.size())
                 .arg(share * 100, 0, 'f', 0);
    if (share >= 0.2)
        failures << QStringLiteral("a text of another song looks like a match (%1% anchors)")
                        .arg(share * 100, 0, 'f', 0);
    if (!aligned.isEmpty() && double(stats.anchors) / aligned.size() < 0.2)
        failures << QStringLiteral("the right text falls under the 20% threshold");

    const QString separator = QStringLiteral(" \u00b7 ");
    qInfo("[selftest] LYRICSALIGNTEST: %s%s -> %s", qUtf8Printable(notes.join(separator)),
          qUtf8Printable(failures.isEmpty() ? QString() : separator + failures.join(separator)),
          failures.isEmpty() ? "GREEN" : "RED");
    return failures.isEmpty() ? 0 : 1;
}

ZM_SELF_TEST(zmRunLyricsAlignTest);
