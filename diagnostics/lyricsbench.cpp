#include "diagnostics/lyricsbench.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <vector>

QString lyricsBenchFolder(const QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    if (at >= 0 && at + 1 < args.size() && !args[at + 1].startsWith(QLatin1String("--")))
        return args[at + 1];
    return QStringLiteral("F:/ZOMO_GPT/WHISPER_BENCH");
}

QStringList lyricsBenchLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QList<LyricsWord> lyricsBenchWords(const QString &path)
{
    QFile file(path);
    QList<LyricsWord> words;
    if (!file.open(QIODevice::ReadOnly))
        return words;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("words")).toArray()) {
        const QJsonObject o = v.toObject();
        LyricsWord w;
        w.text = o.value(QLatin1String("t")).toString();
        w.start = o.value(QLatin1String("s")).toDouble();
        w.end = o.value(QLatin1String("e")).toDouble();
        words.append(w);
    }
    return words;
}

QString lyricsBenchKey(const QString &word)
{
    QString out;
    for (const QChar c : word.toLower()) {
        if (c.isLetterOrNumber())
            out.append(c);
    }
    return out;
}

LyricsWordMatch matchLyricWords(const QList<QString> &got, const QList<double> &gotStarts,
                                const QList<QString> &reference,
                                const QList<double> &referenceStarts, double emptyMatch)
{
    const qsizetype n = got.size();
    const qsizetype m = reference.size();
    // lcs[i][j]: longest common subsequence of got[i..] and reference[j..].
    std::vector<int> lcs(size_t(n + 1) * size_t(m + 1), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int & {
        return lcs[size_t(i) * size_t(m + 1) + size_t(j)];
    };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            at(i, j) = got[i] == reference[j] ? at(i + 1, j + 1) + 1
                                              : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    LyricsWordMatch r;
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        if (got[i] == reference[j]) {
            ++r.matches;
            if (std::fabs(gotStarts.value(i) - referenceStarts.value(j)) <= 0.1)
                ++r.timed;
            ++i;
            ++j;
        } else if (at(i, j + 1) > at(i + 1, j)) {
            ++j; // skipping the reference word keeps a longer common subsequence
        } else {
            ++i;
        }
    }
    r.match = n + m == 0 ? emptyMatch : 2.0 * r.matches / double(n + m);
    r.time = r.matches > 0 ? double(r.timed) / r.matches : 0.0;
    return r;
}
