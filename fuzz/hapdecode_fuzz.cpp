// Any HAP frame: the reader never reads or writes outside its buffers, a frame it accepts fills
// exactly the texture its size asks for, and its Snappy decoder agrees with the Snappy library.
// Input: width - 1 and height - 1 (two little-endian bytes each), then the frame.
#include "media/hapdecode.h"
#include "media/iframesource.h"

#include <snappy.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Sides up to the largest the reader takes and a little beyond, so the refusal is tried too.
int side(const uint8_t *p)
{
    return 1 + int((uint32_t(p[0]) | uint32_t(p[1]) << 8) % 16400);
}

void checkSnappy(const uint8_t *data, size_t size)
{
    size_t declared = 0;
    const char *input = reinterpret_cast<const char *>(data);
    const bool valid = snappy::GetUncompressedLength(input, size, &declared) &&
                       snappy::IsValidCompressedBuffer(input, size);
    // Room for what the block declares, sometimes one byte short of it.
    const size_t capacity = valid ? declared - (size & 1 && declared > 0 ? 1 : 0) : 4096;
    if (capacity > (size_t(1) << 24))
        return;
    std::vector<uint8_t> ours(capacity + 1, 0xA5);
    size_t produced = 0;
    const bool ok = snappyDecompress(data, size, ours.data(), capacity, &produced);
    if (ours[capacity] != 0xA5)
        std::abort(); // wrote past its capacity
    if (ok != (valid && declared <= capacity))
        std::abort();
    if (ok) {
        std::string theirs;
        if (produced != declared || !snappy::Uncompress(input, size, &theirs) ||
            theirs.size() != declared || std::memcmp(theirs.data(), ours.data(), declared) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const int width = side(data);
    const int height = side(data + 2);
    const uint8_t *frame = data + 4;
    const size_t frameSize = size - 4;

    std::vector<uint8_t> out;
    int format = -1;
    bool unsupported = false;
    int type = -1;
    const bool ok =
        decodeHapFrame(frame, frameSize, out, format, width, height, &unsupported, &type);
    if (ok) {
        const size_t blockBytes = format == Bc1 ? 8 : 16;
        if (format != Bc1 && format != Bc3 && format != Bc3YCoCg)
            std::abort();
        if (out.size() != size_t((width + 3) / 4) * size_t((height + 3) / 4) * blockBytes)
            std::abort();
        if (unsupported)
            std::abort();
    }

    // The same bytes as the inside of a complex section, into a small texture.
    const size_t expected = size_t(width % 257) * 8;
    std::vector<uint8_t> texture(expected + 1, 0x5A);
    parseHapComplex(frame, frameSize, texture.data(), expected);
    if (texture[expected] != 0x5A)
        std::abort();

    checkSnappy(frame, frameSize);
    return 0;
}
