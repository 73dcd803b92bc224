#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Reader for HAP frames: each demuxed packet is one frame whose payload is already GPU texture
// data (BC1 / BC3 blocks), optionally Snappy-compressed and optionally split into chunks that are
// decompressed in parallel on the shared job pool. Everything here is pure over its arguments and
// never logs; a malformed frame just gives false.

// One chunk of a complex frame, built for every chunk before any decompression starts.
struct HapChunk {
    const uint8_t *source = nullptr; // chunk bytes inside the frame section
    size_t sourceLength = 0;
    size_t outputOffset = 0;         // where its bytes go in the texture
    size_t outputLength = 0;
    bool compressed = false;         // Snappy block, else copied as it is
};

// Decodes one HAP frame of width x height pixels into out (resized to the texture size,
// ceil(w / 4) x ceil(h / 4) blocks) and sets format to Bc1, Bc3 or Bc3YCoCg (SourcePixelFormat
// values). unsupported is set for texture types this reader does not handle (BC7, multi-texture
// frames...); sectionType receives the frame's section type byte so the caller can name the
// variant. Sides outside 1..16384 (the largest texture) are refused, and out only grows once the
// frame's data has been checked to fill it, so a damaged file cannot make it allocate at will.
bool decodeHapFrame(const uint8_t *data, size_t size, std::vector<uint8_t> &out, int &format,
                    int width, int height, bool *unsupported = nullptr, int *sectionType = nullptr);

// Decodes the data of a complex section (decode-instructions container, then chunk data) into
// out, which holds exactly expected bytes.
bool parseHapComplex(const uint8_t *data, size_t size, uint8_t *out, size_t expected);

// Decompresses chunks [first, end) into out; any failing chunk clears ok (which is only ever cleared).
void decodeHapChunks(const std::vector<HapChunk> &chunks, size_t first, size_t end, uint8_t *out,
                     std::atomic<bool> &ok);

// Decodes one Snappy raw block into output (capacity bytes). True only when the declared length
// fits, the input is consumed exactly and exactly the declared length was produced. produced is
// reported whenever the whole input was read.
bool snappyDecompress(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity,
                      size_t *produced);
