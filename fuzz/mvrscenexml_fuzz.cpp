// Any bytes as an MVR scene description, and its element texts as addresses and matrices: the
// reader ends, and every fixture it keeps has an address the patch can hold.
#include "lighting/mvrreader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    MvrScene scene;
    QString problem;
    const bool ok = parseMvrSceneXml(bytes, &scene, &problem);
    if (ok != problem.isEmpty() || scene.unpatched < 0)
        std::abort();
    for (const MvrFixture &f : scene.fixtures) {
        if (f.universe < 0 || f.channel < 1 || f.channel > 512 || !std::isfinite(f.x) ||
            !std::isfinite(f.y) || !std::isfinite(f.z))
            std::abort();
    }
    const QString text = QString::fromUtf8(bytes);
    int universe = -1;
    int channel = -1;
    if (parseMvrAddress(text, &universe, &channel, &problem) &&
        (universe < 0 || channel < 1 || channel > 512 || !problem.isEmpty()))
        std::abort();
    double x = 0, y = 0, z = 0;
    if (parseMvrMatrix(text, &x, &y, &z) &&
        !(std::isfinite(x) && std::isfinite(y) && std::isfinite(z)))
        std::abort();
    return 0;
}
