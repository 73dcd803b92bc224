#include "ml/lyricscache.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace
{

double roundTo(double v, double scale)
{
    return std::round(v * scale) / scale;
}

} // namespace

QString lyricsLanguageKey(const QString &language)
{
    return language == QLatin1String("auto") ? QString() : language;
}

QString lyricsCacheKey(const QString &audioHash, const QString &stemHash,
                       const QString &languageKey)
{
    const QString joined =
        QStringList{audioHash, stemHash, languageKey, QString::fromLatin1(lyricsRecogniserTag)}
            .join(QLatin1Char('|'));
    return QString::fromLatin1(
        QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool readLyricsCacheDocument(const QByteArray &bytes, QJsonObject &document)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (!o.value(QLatin1String("words")).isArray() ||
        o.value(QLatin1String("algo")).toString() != QLatin1String(lyricsRecogniserTag))
        return false;
    document = o;
    return true;
}

QList<LyricsWord> lyricsCacheWords(const QJsonObject &document)
{
    QList<LyricsWord> words;
    for (const QJsonValue &v : document.value(QLatin1String("words")).toArray()) {
        const QJsonObject o = v.toObject();
        LyricsWord w;
        w.text = o.value(QLatin1String("t")).toString();
        w.start = o.value(QLatin1String("s")).toDouble();
        w.end = o.value(QLatin1String("e")).toDouble();
        w.confidence = o.value(QLatin1String("c")).toDouble();
        words.append(w);
    }
    return words;
}

QJsonObject lyricsRecognitionDocument(const QList<LyricsWord> &words,
                                      const RecognitionDocumentFields &fields)
{
    QJsonArray list;
    for (const LyricsWord &w : words) {
        QJsonObject o{{"t", w.text},
                      {"s", roundTo(w.start, 100)},
                      {"e", roundTo(w.end, 100)},
                      {"c", roundTo(w.confidence, 1000)}};
        if (!w.source.isEmpty() && w.source != QLatin1String("mix"))
            o.insert(QStringLiteral("src"), w.source);
        list.append(o);
    }
    return QJsonObject{{"algo", QString::fromLatin1(lyricsRecogniserTag)},
                       {"lang", fields.language},
                       {"model", "large-v3-turbo"},
                       {"secs", roundTo(fields.seconds, 100)},
                       {"src", fields.sourceName},
                       {"srcHash", fields.sourceHash},
                       {"stem", fields.stemName},
                       {"v", 1},
                       {"words", list}};
}

QJsonObject lyricsAlignmentDocument(const QList<LyricsWord> &words, const AlignStats &stats,
                                    const QString &language, double seconds,
                                    const QString &sourceName)
{
    QJsonArray list;
    for (const LyricsWord &w : words) {
        list.append(QJsonObject{{"t", w.text},
                                {"s", roundTo(w.start, 100)},
                                {"e", roundTo(w.end, 100)},
                                {"c", roundTo(w.confidence, 1000)},
                                {"l", w.line},
                                {"h", w.how ? QString(QLatin1Char(w.how)) : QStringLiteral("r")}});
    }
    return QJsonObject{{"anchors", stats.anchors},
                       {"forced", stats.forced},
                       {"interp", stats.interpolated},
                       {"lang", language},
                       {"mode", "align"},
                       {"pasted", stats.pasted},
                       {"secs", roundTo(seconds, 100)},
                       {"src", sourceName},
                       {"v", 1},
                       {"words", list}};
}
