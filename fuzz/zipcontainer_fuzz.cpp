// Any bytes as a zip archive (an MVR file or a GDTF inside one): the directory is read within the
// bytes, every entry read stays within what its compressed bytes can give, and a read entry has
// exactly its declared size.
#include "lighting/zipcontainer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ZipContainer zip;
    if (!zip.openBytes(bytes))
        return 0;
    for (int i = 0; i < zip.entries().size(); ++i) {
        const ZipContainer::Entry &e = zip.entries()[i];
        const QByteArray d = zip.read(i);
        if (!d.isEmpty() &&
            (d.size() != e.size || e.size > e.compressedSize * ZipContainer::maxInflateRatio + 16))
            std::abort();
    }
    if (zip.findCaseless(QStringLiteral("GeneralSceneDescription.xml")) >= zip.entries().size())
        std::abort();
    return 0;
}
