#include "hapdecode.h"

#include "iframesource.h"
#include "jobpool.h"

#include <snappy.h>

#include <cstring>

namespace {

// Largest side the GPU layer can make a texture of; a stream claiming more is refused before
// anything is allocated for it.
constexpr int kMaxTextureSide = 16384;

uint32_t readLe24(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

uint32_t readLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct SectionHeader {
    size_t headerBytes = 0;
    size_t length = 0;
    uint8_t type = 0;
};

// Reads a section header from the first size bytes; false when it does not fit.
bool readSectionHeader(const uint8_t *data, size_t size, SectionHeader &header)
{
    if (size < 4)
        return false;
    header.type = data[3];
    header.length = readLe24(data);
    header.headerBytes = 4;
    if (header.length == 0) {
        if (size < 8)
            return false;
        header.length = readLe32(data + 4);
        header.headerBytes = 8;
    }
    return true;
}

// Walks a Snappy block's elements without writing anything, with the checks the decoder makes, so
// that a failed decode can still say how much it produced once the whole input was read.
bool scanSnappy(const uint8_t *input, size_t inputLength, size_t declared, size_t capacity,
                size_t *produced)
{
    size_t pos = 0;
    size_t out = 0;
    // The preamble was already read by the caller; skip over it.
    while (pos < inputLength && pos < 5 && (input[pos] & 0x80))
        ++pos;
    ++pos;
    while (pos < inputLength) {
        const uint8_t tag = input[pos++];
        const unsigned kind = tag & 3u;
        if (kind == 0) {
            size_t length = tag >> 2;
            if (length >= 60) {
                const size_t extra = length - 59;
                if (inputLength - pos < extra)
                    return false;
                length = 0;
                for (size_t i = 0; i < extra; ++i)
                    length |= size_t(input[pos + i]) << (8 * i);
                pos += extra;
            }
            length += 1;
            if (inputLength - pos < length || capacity - out < length)
                return false;
            pos += length;
            out += length;
            continue;
        }
        size_t length = 0;
        size_t offset = 0;
        if (kind == 1) {
            if (inputLength - pos < 1)
                return false;
            length = ((tag >> 2) & 7u) + 4;
            offset = (size_t(tag >> 5) << 8) | input[pos];
            pos += 1;
        } else if (kind == 2) {
            if (inputLength - pos < 2)
                return false;
            length = (tag >> 2) + 1;
            offset = size_t(input[pos]) | size_t(input[pos + 1]) << 8;
            pos += 2;
        } else {
            if (inputLength - pos < 4)
                return false;
            length = (tag >> 2) + 1;
            offset = readLe32(input + pos);
            pos += 4;
        }
        if (offset == 0 || offset > out || capacity - out < length)
            return false;
        out += length;
    }
    if (produced)
        *produced = out;
    return out == declared;
}

} // namespace

bool snappyDecompress(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity,
                      size_t *produced)
{
    if (!input || inputLength == 0)
        return false;
    // The preamble is at most five bytes and must fit in 32 bits; the library reads it the same way.
    size_t declared = 0;
    if (!snappy::GetUncompressedLength(reinterpret_cast<const char *>(input), inputLength, &declared))
        return false;
    if (declared > capacity || (declared > 0 && !output))
        return false;
    // The library refuses an element that passes the input end or the declared length, a copy
    // from before the output start or with offset 0, leftover input and a short output.
    if (snappy::RawUncompress(reinterpret_cast<const char *>(input), inputLength,
                              reinterpret_cast<char *>(output))) {
        if (produced)
            *produced = declared;
        return true;
    }
    scanSnappy(input, inputLength, declared, capacity, produced);
    return false;
}

namespace {

// Reads the decode instructions of a complex section and lays out every chunk; nothing is
// decompressed here, so a frame is refused before any work or allocation is spent on it.
bool buildHapChunks(const uint8_t *data, size_t size, size_t expected, std::vector<HapChunk> &chunks)
{
    chunks.clear();
    SectionHeader outer;
    if (!data || !readSectionHeader(data, size, outer))
        return false;
    if ((outer.type & 0x0F) != 0x01)
        return false;
    if (outer.length > size - outer.headerBytes || outer.length <= 3)
        return false;

    const uint8_t *container = data + outer.headerBytes;
    const size_t containerLength = outer.length;
    const uint8_t *chunkData = container + containerLength;
    const size_t chunkDataLength = size - outer.headerBytes - containerLength;

    const uint8_t *compressors = nullptr;
    size_t chunkCount = 0;
    const uint8_t *sizes = nullptr;
    size_t sizesLength = 0;
    const uint8_t *offsets = nullptr;
    size_t offsetsLength = 0;

    size_t pos = 0;
    while (containerLength - pos >= 4) {
        SectionHeader sub;
        if (!readSectionHeader(container + pos, containerLength - pos, sub))
            break;
        const size_t available = containerLength - pos - sub.headerBytes;
        if (sub.length > available)
            return false;
        const uint8_t *subData = container + pos + sub.headerBytes;
        switch (sub.type & 0x0F) {
        case 2:
            compressors = subData;
            chunkCount = sub.length;
            break;
        case 3:
            sizes = subData;
            sizesLength = sub.length;
            break;
        case 4:
            offsets = subData;
            offsetsLength = sub.length;
            break;
        default:
            break;
        }
        pos += sub.headerBytes + sub.length;
    }

    if (!compressors || !sizes || chunkCount == 0)
        return false;
    if (sizesLength / 4 < chunkCount)
        return false;
    if (offsets && offsetsLength / 4 < chunkCount)
        return false;

    chunks.resize(chunkCount);
    uint64_t runningOffset = 0;
    size_t outputOffset = 0;
    for (size_t i = 0; i < chunkCount; ++i) {
        const uint64_t chunkSize = readLe32(sizes + 4 * i);
        const uint64_t chunkOffset = offsets ? readLe32(offsets + 4 * i) : runningOffset;
        runningOffset += chunkSize;
        if (chunkOffset + chunkSize > chunkDataLength)
            return false;

        HapChunk &chunk = chunks[i];
        chunk.source = chunkData + chunkOffset;
        chunk.sourceLength = size_t(chunkSize);
        chunk.outputOffset = outputOffset;
        if (compressors[i] == 0x0B) {
            // The Snappy preamble gives the chunk's output length.
            uint64_t length = 0;
            bool terminated = false;
            const size_t limit = chunk.sourceLength < 10 ? chunk.sourceLength : 10;
            for (size_t b = 0; b < limit; ++b) {
                length |= uint64_t(chunk.source[b] & 0x7F) << (7 * b);
                if (!(chunk.source[b] & 0x80)) {
                    terminated = true;
                    break;
                }
            }
            if (!terminated)
                return false;
            chunk.outputLength = size_t(length);
            chunk.compressed = true;
            if (length > expected - outputOffset)
                return false;
        } else if (compressors[i] == 0x0A) {
            chunk.outputLength = chunk.sourceLength;
            chunk.compressed = false;
            if (chunkSize > expected - outputOffset)
                return false;
        } else {
            return false;
        }
        outputOffset += chunk.outputLength;
    }
    return outputOffset == expected;
}

bool runHapChunks(const std::vector<HapChunk> &chunks, uint8_t *out)
{
    std::atomic<bool> ok{true};
    if (chunks.size() == 1) {
        decodeHapChunks(chunks, 0, 1, out, ok);
        return ok.load();
    }
    std::vector<JobPool::Job> jobs;
    jobs.reserve(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i)
        jobs.emplace_back([&chunks, i, out, &ok] { decodeHapChunks(chunks, i, i + 1, out, ok); });
    runParallelJobs(jobs);
    return ok.load();
}

} // namespace

void decodeHapChunks(const std::vector<HapChunk> &chunks, size_t first, size_t end, uint8_t *out,
                     std::atomic<bool> &ok)
{
    if (end > chunks.size())
        end = chunks.size();
    for (size_t i = first; i < end; ++i) {
        const HapChunk &chunk = chunks[i];
        uint8_t *target = out + chunk.outputOffset;
        if (chunk.compressed) {
            size_t produced = 0;
            if (!snappyDecompress(chunk.source, chunk.sourceLength, target, chunk.outputLength, &produced)
                || produced != chunk.outputLength)
                ok.store(false);
        } else if (chunk.outputLength > 0) {
            std::memcpy(target, chunk.source, chunk.outputLength);
        }
    }
}

bool parseHapComplex(const uint8_t *data, size_t size, uint8_t *out, size_t expected)
{
    std::vector<HapChunk> chunks;
    if (!buildHapChunks(data, size, expected, chunks))
        return false;
    if (expected > 0 && !out)
        return false;
    return runHapChunks(chunks, out);
}

bool decodeHapFrame(const uint8_t *data, size_t size, std::vector<uint8_t> &out, int &format,
                    int width, int height, bool *unsupported, int *sectionType)
{
    if (unsupported)
        *unsupported = false;
    SectionHeader header;
    if (!data || !readSectionHeader(data, size, header))
        return false;
    if (sectionType)
        *sectionType = header.type;

    size_t blockBytes = 0;
    switch (header.type & 0x0F) {
    case 0x0B:
        format = Bc1;
        blockBytes = 8;
        break;
    case 0x0E:
        format = Bc3;
        blockBytes = 16;
        break;
    case 0x0F:
        format = Bc3YCoCg;
        blockBytes = 16;
        break;
    default:
        if (unsupported)
            *unsupported = true;
        return false;
    }

    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return false;
    const size_t textureBytes = size_t((width + 3) / 4) * size_t((height + 3) / 4) * blockBytes;
    const uint8_t *section = data + header.headerBytes;
    const size_t afterHeader = size - header.headerBytes;
    const size_t n = header.length < afterHeader ? header.length : afterHeader;

    // Every check that needs only the input runs before the output grows, so a frame that claims
    // a large texture costs nothing unless its data can fill it.
    switch (header.type >> 4) {
    case 0x0A:
        if (n < textureBytes)
            return false;
        out.resize(textureBytes);
        std::memcpy(out.data(), section, textureBytes);
        return true;
    case 0x0B: {
        size_t declared = 0;
        if (!snappy::GetUncompressedLength(reinterpret_cast<const char *>(section), n, &declared)
            || declared != textureBytes)
            return false;
        out.resize(textureBytes);
        size_t produced = 0;
        return snappyDecompress(section, n, out.data(), textureBytes, &produced)
               && produced == textureBytes;
    }
    case 0x0C: {
        std::vector<HapChunk> chunks;
        if (!buildHapChunks(section, n, textureBytes, chunks))
            return false;
        out.resize(textureBytes);
        return runHapChunks(chunks, out.data());
    }
    default:
        return false;
    }
}
