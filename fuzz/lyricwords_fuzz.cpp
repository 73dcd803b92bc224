// Lyric texts pasted by operators and word styles from show files. The input is a text, a byte
// 0x00, then a JSON list of style maps. Every word lies inside the text at its offset, keeps a
// non-empty normalised form, and every style gives a pixel size within its limits.
#include "ml/lyricwords.h"
#include "ml/lyricwordstyle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *zero = std::memchr(bytes, 0, size);
    const size_t textLen = zero ? size_t(static_cast<const char *>(zero) - bytes) : size;
    // Raw UTF-16 half the time, so lone surrogates reach the splitter too.
    const QString text =
        (textLen % 2 == 1 || textLen == 0)
            ? QString::fromUtf8(bytes, qsizetype(textLen))
            : QString(reinterpret_cast<const QChar *>(bytes), qsizetype(textLen / 2));

    QList<int> starts;
    QList<int> lengths;
    const QStringList words = splitLyricWords(text, &starts, &lengths);
    if (starts.size() != words.size() || lengths.size() != words.size())
        std::abort();
    int end = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (starts[i] < end || lengths[i] <= 0 || starts[i] + lengths[i] > text.size())
            std::abort();
        if (text.mid(starts[i], lengths[i]) != words[i] || normalizeLyricWord(words[i]).isEmpty())
            std::abort();
        end = starts[i] + lengths[i];
    }

    if (!zero)
        return 0;
    const QByteArray json(bytes + textLen + 1, qsizetype(size - textLen - 1));
    const QVariantList styles = QJsonDocument::fromJson(json).array().toVariantList();
    const double bases[] = {13, 0, -1, 1e9, 1e300, 0.5};
    for (qsizetype i = 0; i < styles.size(); ++i) {
        QTextCharFormat format;
        if (lyricWordFormat(styles[i], bases[i % 6], &format) &&
            format.hasProperty(QTextFormat::FontPixelSize)) {
            const int px = format.intProperty(QTextFormat::FontPixelSize);
            if (px < 6 || px > lyricWordMaxPx)
                std::abort();
        }
    }
    return 0;
}
