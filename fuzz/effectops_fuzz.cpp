// Any effect chain text of a show file: the chain reader and the effect compiler never crash or
// hit undefined behaviour (a number too large for its integer, a shift too far), at any time.
#include "effects/effectopbuilder.h"
#include "engine/effectentry.h"
#include "engine/lutlibrary.h"
#include "engine/slicetable.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Three slices and a group of two, so named screen targets resolve.
    SliceTable::setSliceRects({{QStringLiteral("s1"), QStringLiteral("Left"), 0, 0, 0.5, 1},
                               {QStringLiteral("s2"), QStringLiteral("Right"), 0.5, 0, 1, 1},
                               {QStringLiteral("s3"), QStringLiteral("Top"), 0, 0, 1, 0.5}});
    SliceTable::setScreenGroups({{QStringLiteral("G1"), {QStringLiteral("s1"), QStringLiteral("s2")}}});
    // The built-in looks, so "lut" entries that name one build an operation.
    static LutLibrary library;
    library.scan(QDir::tempPath() + QStringLiteral("/zomo-fuzz-lut"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<EffectEntry> chain = EffectEntry::parseList(text);
    for (const EffectEntry &entry : chain) {
        for (double t : {0.0, 0.25, 7.3, -3.0, 86400.5, 1e12}) {
            EffectOp op;
            if (buildEffectOps(entry, t, op))
                (void)op.record(1);
        }
    }
    return 0;
}
