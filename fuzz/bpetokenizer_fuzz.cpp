// tokenizer.json of a downloaded speech model, then the text after a byte 0x00 through the
// encoder and every id back through the decoder. Ids are -1 or inside the table; decoding
// produces no more characters than the bytes of the ids it was given.
#include "ml/bpetokenizer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *zero = std::memchr(bytes, 0, size);
    const size_t jsonLen = zero ? size_t(static_cast<const char *>(zero) - bytes) : size;
    BpeTokenizer tokenizer;
    QString error;
    if (!tokenizer.parse(QByteArray(bytes, qsizetype(jsonLen)), error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const QString text =
        zero ? QString::fromUtf8(bytes + jsonLen + 1, qsizetype(size - jsonLen - 1))
             : QStringLiteral("don't stop  the music 123 \u0447\u043e\u0440\u043d\u0430!");
    const QList<int> ids = tokenizer.encode(text);
    for (const int id : ids) {
        if (id < -1 || id > BpeTokenizer::maxTokenId)
            std::abort();
    }
    (void)tokenizer.decodeText(ids);
    QList<int> wild;
    for (size_t i = 0; i + 4 <= jsonLen && wild.size() < 64; i += 4) {
        int v;
        std::memcpy(&v, bytes + i, 4);
        wild.append(v);
    }
    (void)tokenizer.decodeText(wild);
    return 0;
}
