// Any ISF shader file a library folder or a show may hold: the header reader, the GLSL
// preparation, the rules gate, the catalogue and the pass plan never crash or hit undefined
// behaviour.
#include "effects/isfcatalog.h"
#include "effects/isfglsl.h"
#include "effects/isfpassplan.h"
#include "effects/isfshaderentry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)checkGeneratedShaderRules(QString::fromUtf8(bytes));
    IsfShaderEntry entry;
    const bool ok = parseIsfText(bytes, QStringLiteral("/fuzz/shader.fs"), entry);
    (void)isfCatalogParams(entry);
    const QList<float> defaults = isfDefaultParamValues(entry);
    for (const int side : {1, 64, 1920, 16384}) {
        (void)isfPassPlan(entry, side, side / 2 + 1, defaults.constData(),
                          int(defaults.size() / 4));
        (void)isfPassPlan(entry, side, side, nullptr, 0);
    }
    if (ok && entry.glsl.isEmpty())
        __builtin_trap();
    return 0;
}
