// Any text as pixel-map patch JSON: a patch the reader accepts writes back to text that reads to
// the same patch and the same bytes, and its geometry stays inside the universes it checked.
#include "lighting/pixelgridgenerator.h"
#include "lighting/pixelpatchchecks.h"
#include "lighting/pixelpatchjson.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    PixelPatch patch;
    QString why;
    if (!readPatchJson(text, &patch, &why)) {
        if (why.isEmpty() || !patch.fixtures.isEmpty())
            std::abort();
        return 0;
    }
    const QString written = patchJsonText(patch);
    PixelPatch back;
    if (!readPatchJson(written, &back, &why) || !(back == patch) || patchJsonText(back) != written)
        std::abort();
    if (!checkFixtureNumbers(patch) || !checkPatchAddresses(patch))
        std::abort();
    for (const PixelFixture &f : patch.fixtures) {
        const int n = patch.cellCount(f);
        if (n < 1 || patch.footprint(f) > 512)
            std::abort();
        for (int i = 0; i < n; ++i)
            for (int abs : patch.cellChannels(f, i))
                if (abs < f.universe * 512 || abs >= (f.universe + 1) * 512)
                    std::abort();
    }
    patch.boundsFor(-1);
    patch.universeTargets();
    int u = 0;
    int c = 0;
    if (findFreeAddress(patch, 12, &u, &c) && (u < 0 || u >= patch.maxUniverses || c < 1 || c > 501))
        std::abort();
    // A wall of the first profile beside whatever is patched: placed or refused, never overlapping.
    if (!patch.profiles.isEmpty()) {
        PixelGridSpec spec;
        spec.profileId = patch.profiles.first().id;
        spec.countX = 3;
        spec.countY = 2;
        spec.snake = true;
        spec.startFixtureId = 100000;
        const QList<PixelFixture> made = generateGrid(patch, spec, &why);
        PixelPatch grown = patch;
        grown.fixtures.append(made);
        QString problem;
        if (!made.isEmpty() && !checkPatchAddresses(grown, &problem)
            && !problem.contains(QLatin1String("cannot take it to output")))
            std::abort();
    }
    return 0;
}
