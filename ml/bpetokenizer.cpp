#include "ml/bpetokenizer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstring>
#include <limits>

namespace
{

enum class CharClass { Letter, Number, Space, Other };

CharClass classOf(char32_t c)
{
    if (QChar::isLetter(c))
        return CharClass::Letter;
    if (QChar::isNumber(c))
        return CharClass::Number;
    if (QChar::isSpace(c))
        return CharClass::Space;
    return CharClass::Other;
}

bool standsForItself(int byte)
{
    return (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
}

// The code point that stands for each byte value in the vocabulary's symbols.
const std::array<char32_t, 256> &byteCodePoints()
{
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        char32_t next = 256;
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = standsForItself(b) ? char32_t(b) : next++;
        return t;
    }();
    return table;
}

QString fromCodePoints(const QList<uint> &cps, qsizetype from, qsizetype to)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()) + from, to - from);
}

} // namespace

bool BpeTokenizer::read(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    return parse(file.readAll(), error);
}

bool BpeTokenizer::parse(const QByteArray &json, QString &error)
{
    m_idBytes.clear();
    m_vocab.clear();
    m_mergeRank.clear();

    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject model = root.value(QLatin1String("model")).toObject();
    const QJsonObject vocab = model.value(QLatin1String("vocab")).toObject();
    if (vocab.isEmpty()) {
        error = QStringLiteral("tokenizer.json has no model.vocab");
        return false;
    }

    const auto &codePoints = byteCodePoints();
    QHash<char32_t, char> byteOf;
    for (int b = 0; b < 256; ++b) {
        m_byteSymbol[b] = QString::fromUcs4(&codePoints[size_t(b)], 1);
        byteOf.insert(codePoints[size_t(b)], char(b));
    }

    // An id is an integer inside the table's limit; anything else would size the table wildly.
    auto idOf = [&error](const QJsonValue &v, qint64 &id) {
        id = v.toInteger(-1);
        if (v.isDouble() && id >= 0 && id <= maxTokenId)
            return true;
        error = QStringLiteral("tokenizer.json: token id %1 is out of range")
                    .arg(v.isDouble() ? QString::number(v.toDouble(), 'g', 17)
                                      : v.toVariant().toString());
        return false;
    };

    qint64 highest = -1;
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        qint64 id = 0;
        if (!idOf(it.value(), id))
            return false;
        highest = std::max(highest, id);
    }
    const QJsonArray added = root.value(QLatin1String("added_tokens")).toArray();
    for (const QJsonValue &t : added) {
        const QJsonValue v = t.toObject().value(QLatin1String("id"));
        if (v.isUndefined())
            continue;
        qint64 id = 0;
        if (!idOf(v, id))
            return false;
        highest = std::max(highest, id);
    }

    m_idBytes.resize(highest + 1);
    m_vocab.reserve(vocab.size());
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        const QString symbol = it.key();
        QByteArray bytes;
        for (const uint cp : symbol.toUcs4()) {
            const char32_t c = cp;
            const auto b = byteOf.constFind(c);
            if (b != byteOf.cend())
                bytes.append(*b);
            else
                bytes.append(QString::fromUcs4(&c, 1).toUtf8());
        }
        const int id = int(it.value().toInteger());
        m_idBytes[id] = bytes;
        m_vocab.insert(symbol, id);
    }

    const QJsonArray merges = model.value(QLatin1String("merges")).toArray();
    for (qsizetype j = 0; j < merges.size(); ++j) {
        const QJsonValue m = merges.at(j);
        QString key;
        if (m.isArray()) {
            const QJsonArray pair = m.toArray();
            key = pair.at(0).toString() + QLatin1Char(' ') + pair.at(1).toString();
        } else {
            key = m.toString();
        }
        if (!m_mergeRank.contains(key))
            m_mergeRank.insert(key, int(std::min<qsizetype>(j, std::numeric_limits<int>::max())));
    }
    if (m_mergeRank.isEmpty()) {
        error = QStringLiteral("tokenizer.json has no model.merges");
        return false;
    }
    return true;
}

QStringList BpeTokenizer::splitPieces(const QString &text)
{
    static const char *const suffixes[] = {"re", "ve", "ll", "s", "t", "m", "d"};
    const QList<uint> cps = text.toUcs4();
    const qsizetype n = cps.size();
    QStringList pieces;
    qsizetype a = 0;
    while (a < n) {
        if (cps[a] == U'\'' && a + 1 < n) {
            qsizetype matched = 0;
            for (const char *s : suffixes) {
                const qsizetype len = qsizetype(std::strlen(s));
                if (a + 1 + len > n)
                    continue;
                bool same = true;
                for (qsizetype k = 0; k < len && same; ++k)
                    same = cps[a + 1 + k] == char32_t(s[k]);
                if (same) {
                    matched = len;
                    break;
                }
            }
            if (matched > 0) {
                pieces.append(fromCodePoints(cps, a, a + 1 + matched));
                a += 1 + matched;
                continue;
            }
        }
        qsizetype b = a;
        if (cps[a] == U' ' && a + 1 < n && !QChar::isSpace(cps[a + 1]))
            b = a + 1;
        const CharClass cls = classOf(cps[b]);
        if (cls == CharClass::Space) {
            qsizetype end = a;
            while (end < n && QChar::isSpace(cps[end]))
                ++end;
            if (end == n) {
                pieces.append(fromCodePoints(cps, a, n));
                a = n;
            } else if (end - a == 1) {
                pieces.append(fromCodePoints(cps, a, end));
                a = end;
            } else {
                pieces.append(fromCodePoints(cps, a, end - 1));
                a = end - 1;
            }
            continue;
        }
        qsizetype end = b + 1;
        while (end < n && classOf(cps[end]) == cls)
            ++end;
        pieces.append(fromCodePoints(cps, a, end));
        a = end;
    }
    return pieces;
}

QList<int> BpeTokenizer::encodePiece(const QString &piece) const
{
    QStringList symbols;
    for (const char byte : piece.toUtf8())
        symbols.append(m_byteSymbol[static_cast<unsigned char>(byte)]);

    while (symbols.size() >= 2) {
        int bestRank = std::numeric_limits<int>::max();
        qsizetype bestAt = -1;
        for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
            const auto r = m_mergeRank.constFind(symbols[i] + QLatin1Char(' ') + symbols[i + 1]);
            if (r != m_mergeRank.cend() && *r < bestRank) {
                bestRank = *r;
                bestAt = i;
            }
        }
        if (bestAt < 0)
            break;
        const QString left = symbols[bestAt];
        const QString right = symbols[bestAt + 1];
        QStringList merged;
        merged.reserve(symbols.size());
        for (qsizetype i = 0; i < symbols.size();) {
            if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                merged.append(left + right);
                i += 2;
            } else {
                merged.append(symbols[i]);
                ++i;
            }
        }
        symbols = std::move(merged);
    }

    QList<int> ids;
    ids.reserve(symbols.size());
    for (const QString &s : symbols)
        ids.append(m_vocab.value(s, -1));
    return ids;
}

QList<int> BpeTokenizer::encode(const QString &text) const
{
    QList<int> ids;
    for (const QString &piece : splitPieces(text))
        ids.append(encodePiece(piece));
    return ids;
}

QString BpeTokenizer::decodeText(const QList<int> &ids) const
{
    QByteArray bytes;
    for (const int id : ids) {
        if (id >= 0 && id < m_idBytes.size() && id < firstNonTextId)
            bytes.append(m_idBytes[id]);
    }
    return QString::fromUtf8(bytes);
}
