// WAV files of the lyrics self-tests' benches, as bytes. A read file gives at most one sample per
// two bytes after the header, each inside [-1, 1); a refused one leaves the samples untouched.
#include "ml/wavreader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<float> samples{2.0f};
    QString error;
    if (!parseWav16kMono(bytes, samples, &error)) {
        if (samples.size() != 1 || samples[0] != 2.0f || error.isEmpty())
            std::abort();
        return 0;
    }
    if (samples.size() * 2 + 20 > size)
        std::abort();
    for (const float s : samples) {
        if (!(s >= -1.0f && s < 1.0f))
            std::abort();
    }
    return 0;
}
