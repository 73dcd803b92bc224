// Any bytes as a pixel-map patch, an output index and pictures: a renderer that keeps its plan
// gives the bytes of a one-off render and of the pixel-by-pixel reference, picture after
// picture, after a change of the patch and after a change of the picture's size or stride.
#include "lighting/universerenderer.h"
#include "tests/lighting/patchgenerator.h"
#include "tests/lighting/universereference.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Choices read from the input, one byte (two for large counts) each; 0 once it runs out.
struct InputChoices {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    int operator()(int count)
    {
        unsigned v = 0;
        for (int bytes = count > 256 ? 2 : 1; bytes > 0; --bytes)
            v = (v << 8) | (at < size ? data[at++] : 0u);
        return int(v % unsigned(count));
    }
};

void check(UniverseRenderer &kept, const PixelPatch &patch, const QImage &picture, int out)
{
    const DmxUniverseFrame got = kept.render(patch, picture, out);
    if (got != renderUniverses(patch, picture, out) ||
        got != referenceUniverses(patch, picture, out))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InputChoices input{data, size};
    const PatchChoice pick = [&input](int count) { return input(count); };
    PixelPatch patch = generatedPatch(pick);
    const int out = pick(4) - 1;
    QImage picture = generatedPicture(pick);

    UniverseRenderer kept;
    check(kept, patch, picture, out);
    // New pixels in the same shape keep the plan.
    picture.invertPixels();
    check(kept, patch, picture, out);
    // A changed fixture and profile.
    PixelFixture &f = patch.fixtures[pick(int(patch.fixtures.size()))];
    f.x += pick(5) - 2;
    f.rotation += 90 * pick(4);
    f.disabled = !f.disabled && pick(2);
    patch.profiles[0].gamma = pick(3) == 0 ? 1.0 : patch.profiles[0].gamma + 0.5;
    check(kept, patch, picture, out);
    // The same pixels at another stride.
    QImage wider(picture.width() + 1 + pick(4), picture.height(), picture.format());
    wider.fill(0);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(wider.scanLine(y), picture.constScanLine(y), size_t(picture.bytesPerLine()));
    check(kept, patch,
          QImage(wider.constBits(), picture.width(), picture.height(), wider.bytesPerLine(),
                 picture.format()),
          out);
    return 0;
}
