#include "ml/lyriclines.h"

#include "ml/lyricwords.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Emptied whole when it grows past its bound: the composer asks for the same few texts every
// frame, so tracking use would cost more than reparsing after a rare flush.
QHash<QString, ZmLyLines> &lineCache()
{
    static QHash<QString, ZmLyLines> cache;
    return cache;
}

constexpr qsizetype cacheBound = 16;

QJsonArray topArray(const QString &wordsJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(wordsJson.toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray();
}

// An element that reads as a whole number within int range, else the fallback.
int wholeOr(const QJsonValue &v, int fallback)
{
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return fallback;
    return int(d);
}

int lineNumber(const QJsonArray &entry)
{
    return entry.size() >= 5 ? wholeOr(entry.at(4), -1) : -1;
}

bool endsSentence(const QString &word)
{
    return word.endsWith(QLatin1Char('.')) || word.endsWith(QLatin1Char('!')) ||
           word.endsWith(QLatin1Char('?'));
}

QList<ZmLyLine> buildLines(const QJsonArray &top)
{
    bool numbered = false;
    for (const QJsonValue &v : top) {
        const QJsonArray a = v.toArray();
        if (v.isArray() && a.size() >= 5 && lineNumber(a) >= 0) {
            numbered = true;
            break;
        }
    }

    QList<ZmLyLine> lines;
    ZmLyLine line;
    int prevLine = -1;
    QString prevWord;
    double prevEnd = -1e9;
    const auto finish = [&] {
        if (!line.words.isEmpty())
            lines.append(line);
        line = ZmLyLine();
    };

    for (const QJsonValue &v : top) {
        if (!v.isArray())
            continue;
        const QJsonArray a = v.toArray();
        if (a.size() < 3)
            continue;
        const QString word = a.at(0).toString().trimmed();
        if (word.isEmpty())
            continue;
        const double s = a.at(1).toDouble(0.0);
        const double e = a.at(2).toDouble(0.0);
        const int j = lineNumber(a);

        if (!line.words.isEmpty()) {
            if (numbered) {
                if (j != prevLine)
                    finish();
            } else if (s - prevEnd > 0.7 || endsSentence(prevWord) || line.words.size() >= 7) {
                finish();
            }
        }
        if (line.words.isEmpty())
            line.s = s;
        else
            line.text.append(QLatin1Char(' '));
        ZmLyWord w;
        w.pos = qint32(line.text.size());
        w.len = qint32(word.size());
        w.s = s;
        w.e = e;
        if (a.size() >= 7 && a.at(6).isObject())
            w.st = a.at(6).toObject();
        line.text.append(word);
        line.words.append(w);

        if (numbered) {
            line.e = line.words.size() == 1 ? e : std::max(line.e, e);
            ++line.nPlaced;
            const QString origin = a.size() >= 6 ? a.at(5).toString() : QString();
            if (origin == QLatin1String("a"))
                ++line.nHeard;
            else if (origin == QLatin1String("i"))
                ++line.nInterp;
            prevLine = j;
        } else {
            line.e = e;
            prevWord = word;
            prevEnd = e;
        }
    }
    finish();
    return lines;
}

} // namespace

bool isLyricWordEntry(const QJsonArray &entry)
{
    return entry.size() >= 3 && !normalizeLyricWord(entry.at(0).toString()).isEmpty();
}

ZmLyLines parseLyricLines(const QString &wordsJson)
{
    QHash<QString, ZmLyLines> &cache = lineCache();
    const auto hit = cache.constFind(wordsJson);
    if (hit != cache.constEnd())
        return hit.value();
    auto lines = std::make_shared<const QList<ZmLyLine>>(buildLines(topArray(wordsJson)));
    if (cache.size() > cacheBound)
        cache.clear();
    cache.insert(wordsJson, lines);
    return lines;
}

QJsonArray lyricsLines(const QString &wordsJson)
{
    QJsonArray out;
    if (wordsJson.isEmpty())
        return out;
    const ZmLyLines lines = parseLyricLines(wordsJson);
    for (const ZmLyLine &line : *lines) {
        QJsonObject m;
        m.insert(QLatin1String("text"), line.text);
        m.insert(QLatin1String("s"), line.s);
        m.insert(QLatin1String("e"), line.e);
        m.insert(QLatin1String("weak"), line.weak());
        out.append(m);
    }
    return out;
}

QJsonArray lyricsWordList(const QString &wordsJson)
{
    QJsonArray out;
    for (const QJsonValue &v : topArray(wordsJson)) {
        const QJsonArray a = v.toArray();
        if (!v.isArray() || !isLyricWordEntry(a))
            continue;
        QJsonObject m;
        m.insert(QLatin1String("t"), a.at(0).toString().trimmed());
        m.insert(QLatin1String("st"), a.size() >= 7 ? a.at(6).toObject() : QJsonObject());
        out.append(m);
    }
    return out;
}

QString lyricsSetStyles(const QString &wordsJson, const QJsonArray &styles)
{
    QJsonArray top = topArray(wordsJson);
    qsizetype j = 0;
    for (qsizetype i = 0; i < top.size(); ++i) {
        if (!top.at(i).isArray())
            continue;
        QJsonArray a = top.at(i).toArray();
        if (!isLyricWordEntry(a))
            continue;
        const QJsonObject style = j < styles.size() ? styles.at(j).toObject() : QJsonObject();
        ++j;
        while (a.size() > 7)
            a.removeLast();
        if (!style.isEmpty()) {
            if (a.size() < 4)
                a.append(1.0);
            if (a.size() < 5)
                a.append(-1);
            if (a.size() < 6)
                a.append(QString());
            if (a.size() < 7)
                a.append(style);
            else
                a[6] = style;
        } else if (a.size() == 7) {
            a.removeLast();
        }
        top[i] = a;
    }
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

QJsonArray lyricsCarryStyles(const QStringList &oldTok, const QJsonArray &oldSt,
                             const QStringList &newTok)
{
    QJsonArray out;
    for (qsizetype k = 0; k < newTok.size(); ++k)
        out.append(QJsonObject());
    const bool anyStyle = std::any_of(oldSt.begin(), oldSt.end(), [](const QJsonValue &v) {
        return v.isObject() && !v.toObject().isEmpty();
    });
    if (!anyStyle || oldTok.isEmpty() || newTok.isEmpty())
        return out;

    const size_t n = size_t(oldTok.size());
    const size_t m = size_t(newTok.size());
    const size_t w = m + 1;
    std::vector<qint32> L((n + 1) * w, 0);
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            L[i * w + j] = oldTok[qsizetype(i)] == newTok[qsizetype(j)]
                               ? L[(i + 1) * w + j + 1] + 1
                               : std::max(L[(i + 1) * w + j], L[i * w + j + 1]);
        }
    }
    size_t i = 0;
    size_t j = 0;
    while (i < n && j < m) {
        if (oldTok[qsizetype(i)] == newTok[qsizetype(j)]) {
            if (qsizetype(i) < oldSt.size())
                out[qsizetype(j)] = oldSt.at(qsizetype(i)).toObject();
            ++i;
            ++j;
        } else if (L[(i + 1) * w + j] < L[i * w + j + 1]) {
            ++j;
        } else {
            ++i;
        }
    }
    return out;
}
