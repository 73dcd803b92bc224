#include "ml/lyricwords.h"

#include <QRegularExpression>

namespace
{

// \v is the whole vertical white-space class here (VT, LF, FF, CR, U+0085, U+2028, U+2029).
const QRegularExpression &wordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[^ \\t\\n\\r\\f\\v]+"));
    return pattern;
}

bool keptInWord(char32_t c)
{
    return QChar::isLetter(c) || QChar::isDigit(c) || c == U'_' || c == U'\'';
}

// The pattern finds nothing at all in broken UTF-16, so a lone surrogate stands in as U+FFFD
// (one unit for one unit: the offsets stay those of the text).
QString withValidSurrogates(const QString &text)
{
    QString out = text;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

} // namespace

QString normalizeLyricWord(const QString &word)
{
    QString lower = word.toLower();
    lower.replace(QChar(0x02BC), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
    QString out;
    out.reserve(lower.size());
    for (const char32_t c : lower.toUcs4()) {
        if (keptInWord(c)) {
            if (QChar::requiresSurrogates(c)) {
                out.append(QChar(QChar::highSurrogate(c)));
                out.append(QChar(QChar::lowSurrogate(c)));
            } else {
                out.append(QChar(static_cast<char16_t>(c)));
            }
        }
    }
    return out;
}

QStringList splitLyricWords(const QString &text, QList<int> *starts, QList<int> *lengths)
{
    QStringList words;
    if (starts)
        starts->clear();
    if (lengths)
        lengths->clear();
    const QString subject = withValidSurrogates(text);
    auto it = wordPattern().globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The word as written, broken units and all.
        const QString word = text.mid(m.capturedStart(0), m.capturedLength(0));
        if (normalizeLyricWord(word).isEmpty())
            continue;
        words.append(word);
        if (starts)
            starts->append(int(m.capturedStart(0)));
        if (lengths)
            lengths->append(int(m.capturedLength(0)));
    }
    return words;
}
