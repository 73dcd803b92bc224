// Lyrics cache files from show folders. A document that is read as a cached recognition gives
// words, and a recognition document made of those words is read back with the same words.
#include "ml/lyricscache.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonObject document;
    if (!readLyricsCacheDocument(bytes, document))
        return 0;
    const QList<LyricsWord> words = lyricsCacheWords(document);
    RecognitionDocumentFields fields;
    fields.language = document.value(QLatin1String("lang")).toString();
    const QJsonObject again = lyricsRecognitionDocument(words, fields);
    QJsonObject read;
    if (!readLyricsCacheDocument(QJsonDocument(again).toJson(QJsonDocument::Compact), read))
        std::abort();
    const QList<LyricsWord> back = lyricsCacheWords(read);
    if (back.size() != words.size())
        std::abort();
    for (qsizetype i = 0; i < back.size(); ++i) {
        if (back[i].text != words[i].text)
            std::abort();
    }
    return 0;
}
