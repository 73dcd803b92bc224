// Words texts of lyrics effects from show files and the speech alignment, through the line
// builder and the style writers. The input is a words text, a byte 0x00, then a JSON list of
// style maps. Every line holds words that lie inside its text, the style writer keeps the valid
// words and reads back what it wrote, and carried styles give one map per new word.
#include "ml/lyriclines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

QStringList tokensOf(const QJsonArray &wordList)
{
    QStringList tokens;
    for (const QJsonValue &v : wordList)
        tokens.append(v.toObject().value(QLatin1String("t")).toString());
    return tokens;
}

QJsonArray stylesOf(const QJsonArray &wordList)
{
    QJsonArray styles;
    for (const QJsonValue &v : wordList)
        styles.append(v.toObject().value(QLatin1String("st")));
    return styles;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *zero = std::memchr(bytes, 0, size);
    const size_t textLen = zero ? size_t(static_cast<const char *>(zero) - bytes) : size;
    const QString words = QString::fromUtf8(bytes, qsizetype(textLen));
    const QJsonArray styles =
        zero ? QJsonDocument::fromJson(
                   QByteArray(bytes + textLen + 1, qsizetype(size - textLen - 1)))
                   .array()
             : QJsonArray();

    const ZmLyLines lines = parseLyricLines(words);
    for (const ZmLyLine &line : *lines) {
        if (line.words.isEmpty() || line.nHeard + line.nInterp > line.nPlaced)
            std::abort();
        for (const ZmLyWord &w : line.words) {
            if (w.pos < 0 || w.len <= 0 || w.pos + w.len > line.text.size())
                std::abort();
        }
    }
    if (lyricsLines(words).size() != (words.isEmpty() ? 0 : lines->size()))
        std::abort();

    const QJsonArray before = lyricsWordList(words);
    const QString styled = lyricsSetStyles(words, styles);
    const QJsonDocument doc = QJsonDocument::fromJson(styled.toUtf8());
    if (!doc.isArray())
        std::abort();
    const QJsonArray after = lyricsWordList(styled);
    if (tokensOf(after) != tokensOf(before))
        std::abort();
    // Writing back the styles it reads changes nothing.
    if (lyricsSetStyles(styled, stylesOf(after)) != styled)
        std::abort();

    const QStringList oldTok = tokensOf(after);
    QStringList newTok = oldTok;
    if (!newTok.isEmpty())
        newTok.removeAt(newTok.size() / 2);
    newTok.append(QStringLiteral("new"));
    if (lyricsCarryStyles(oldTok, stylesOf(after), newTok).size() != newTok.size())
        std::abort();
    return 0;
}
