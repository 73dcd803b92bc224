#include "media/hapdecode.h"
#include "media/iframesource.h"

#include "mediatesthelpers.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <random>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

void putLe32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A section header (24-bit length unless long is asked for or needed) followed by its data.
Bytes section(uint8_t type, const Bytes &data, bool longHeader = false)
{
    Bytes b;
    if (longHeader || data.size() >= (1u << 24)) {
        b = {0, 0, 0, type};
        putLe32(b, uint32_t(data.size()));
    } else {
        const uint32_t n = uint32_t(data.size());
        b = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), type};
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes pattern(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    // Runs of repeated bytes so that Snappy has something to find.
    for (size_t i = 0; i < n; ++i)
        b[i] = (i / 7) % 3 == 0 ? uint8_t(i / 7) : uint8_t(rng());
    return b;
}

Bytes snappyOf(const Bytes &raw)
{
    std::string packed;
    snappy::Compress(reinterpret_cast<const char *>(raw.data()), raw.size(), &packed);
    return Bytes(packed.begin(), packed.end());
}

Bytes table32(std::initializer_list<uint32_t> values)
{
    Bytes b;
    for (uint32_t v : values)
        putLe32(b, v);
    return b;
}

// The data of a complex section: the decode-instructions container, then the chunk data.
Bytes complexData(const Bytes &containerData, const Bytes &chunkData)
{
    return concat({section(0x01, containerData), chunkData});
}

// 8 x 8 pixels: 2 x 2 blocks, 32 bytes of BC1 or 64 of BC3.
constexpr int kSide = 8;
constexpr size_t kBc1Bytes = 32;
constexpr size_t kBc3Bytes = 64;

struct FrameCase {
    const char *name;
    Bytes frame;
    bool ok;
    int format;
    bool unsupported;
};

std::vector<FrameCase> frameCases()
{
    const Bytes bc1 = pattern(kBc1Bytes, 1);
    const Bytes bc3 = pattern(kBc3Bytes, 2);
    const Bytes a = pattern(20, 3), b = pattern(12, 4);
    const Bytes sa = snappyOf(a);
    const Bytes twoChunks = concat({sa, b});
    const Bytes tables = concat({section(0x02, {0x0B, 0x0A}),
                                 section(0x03, table32({uint32_t(sa.size()), uint32_t(b.size())}))});
    Bytes shortSnappy = snappyOf(bc1);
    shortSnappy.pop_back();
    Bytes unterminated(12, 0x80);

    return {
        {"empty", {}, false, -1, false},
        {"three bytes", {0x20, 0, 0}, false, -1, false},
        {"long header cut at seven bytes", {0, 0, 0, 0xAB, 32, 0, 0}, false, -1, false},
        {"none Bc1", section(0xAB, bc1), true, Bc1, false},
        {"none Bc3", section(0xAE, bc3), true, Bc3, false},
        {"none YCoCg with 32-bit length", section(0xAF, bc3, true), true, Bc3YCoCg, false},
        {"none with trailing bytes", section(0xAB, concat({bc1, Bytes(9, 7)})), true, Bc1, false},
        // The section length is clamped to the bytes present; enough of them still decode.
        {"none whose length passes the packet", concat({{40, 0, 0, 0xAB}, bc1}), true, Bc1, false},
        {"none one byte short", section(0xAB, Bytes(bc1.begin(), bc1.end() - 1)), false, Bc1, false},
        {"BC7 texture", section(0xAC, bc3), false, -1, true},
        {"several textures", section(0xAD, bc3), false, -1, true},
        {"texture type 0", section(0xA0, bc3), false, -1, true},
        {"unknown compressor", section(0xDB, bc1), false, Bc1, false},
        {"snappy Bc1", section(0xBB, snappyOf(bc1)), true, Bc1, false},
        {"snappy YCoCg", section(0xBF, snappyOf(bc3)), true, Bc3YCoCg, false},
        {"snappy one byte short of the texture", section(0xBB, snappyOf(Bytes(bc1.begin(), bc1.end() - 1))),
         false, Bc1, false},
        {"snappy one byte more than the texture", section(0xBB, snappyOf(concat({bc1, {1}}))), false, Bc1, false},
        {"snappy truncated", section(0xBB, shortSnappy), false, Bc1, false},
        {"complex two chunks", section(0xCB, complexData(tables, twoChunks)), true, Bc1, false},
        {"complex container type not 1", section(0xCB, concat({section(0x02, tables), twoChunks})), false, Bc1,
         false},
        {"complex container longer than the section", section(0xCB, concat({{200, 0, 0, 0x01}, tables})), false,
         Bc1, false},
        {"complex container of 3 bytes", section(0xCB, concat({section(0x01, {1, 2, 3}), twoChunks})), false,
         Bc1, false},
        {"complex without compressor table",
         section(0xCB, complexData(section(0x03, table32({uint32_t(sa.size()), uint32_t(b.size())})), twoChunks)),
         false, Bc1, false},
        {"complex without size table", section(0xCB, complexData(section(0x02, {0x0B, 0x0A}), twoChunks)), false,
         Bc1, false},
        {"complex with no chunks",
         section(0xCB, complexData(concat({section(0x02, {}), section(0x03, table32({32}))}), bc1)), false, Bc1,
         false},
        {"complex size table short",
         section(0xCB, complexData(concat({section(0x02, {0x0B, 0x0A}), section(0x03, table32({uint32_t(sa.size())}))}),
                                   twoChunks)),
         false, Bc1, false},
        {"complex offset table short",
         section(0xCB, complexData(concat({tables, section(0x04, Bytes{0, 0, 0, 0, 1, 0, 0})}), twoChunks)), false,
         Bc1, false},
        {"complex sub-section longer than the container",
         section(0xCB, complexData(concat({tables, Bytes{40, 0, 0, 0x04}}), twoChunks)), false, Bc1, false},
        {"complex chunk outside the data",
         section(0xCB, complexData(tables, Bytes(twoChunks.begin(), twoChunks.end() - 1))), false, Bc1, false},
        {"complex chunk offset outside the data",
         section(0xCB, complexData(concat({tables, section(0x04, table32({0, uint32_t(twoChunks.size())}))}),
                                   twoChunks)),
         false, Bc1, false},
        {"complex unterminated varint",
         section(0xCB, complexData(concat({section(0x02, {0x0B}), section(0x03, table32({12}))}), unterminated)),
         false, Bc1, false},
        {"complex varint cut by the chunk end",
         section(0xCB, complexData(concat({section(0x02, {0x0B}), section(0x03, table32({2}))}), {0xA0, 0x80})),
         false, Bc1, false},
        {"complex unknown chunk compressor",
         section(0xCB, complexData(concat({section(0x02, {0x0C}), section(0x03, table32({32}))}), bc1)), false,
         Bc1, false},
        {"complex chunks one byte short",
         section(0xCB, complexData(concat({section(0x02, {0x0A}), section(0x03, table32({31}))}), bc1)), false,
         Bc1, false},
        {"complex chunks one byte over",
         section(0xCB, complexData(concat({section(0x02, {0x0A, 0x0A}), section(0x03, table32({30, 3}))}),
                                   concat({bc1, {1}}))),
         false, Bc1, false},
        {"complex with a bad Snappy chunk",
         section(0xCB, complexData(concat({section(0x02, {0x0B}), section(0x03, table32({3}))}), {32, 0x7C, 1})),
         false, Bc1, false},
    };
}

TEST(HapDecode, FrameTable)
{
    for (const FrameCase &c : frameCases()) {
        SCOPED_TRACE(c.name);
        // The fuzzer's input: width - 1 and height - 1 as two little-endian bytes each, then the frame.
        QByteArray seed;
        for (int i = 0; i < 2; ++i)
            seed.append(char(kSide - 1)).append('\0');
        seed.append(reinterpret_cast<const char *>(c.frame.data()), qsizetype(c.frame.size()));
        keepMediaFuzzSeed("hap", seed);
        Bytes out;
        int format = -1;
        bool unsupported = true;
        int type = -1;
        const bool ok = decodeHapFrame(c.frame.data(), c.frame.size(), out, format, kSide, kSide, &unsupported,
                                       &type);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(unsupported, c.unsupported);
        if (c.format >= 0) {
            EXPECT_EQ(format, c.format);
        }
        const bool headerFits = c.frame.size() >= 8 || (c.frame.size() >= 4 && (c.frame[0] | c.frame[1] | c.frame[2]));
        if (headerFits) {
            EXPECT_EQ(type, c.frame[3]);
        }
        if (ok) {
            EXPECT_EQ(out.size(), c.format == Bc1 ? kBc1Bytes : kBc3Bytes);
        }
    }
}

TEST(HapDecode, TextureSizeRoundsUpToBlocks)
{
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1918, 1078}}) {
        const Bytes texture(1036800, 0x5A);
        const Bytes frame = section(0xAB, texture);
        Bytes out;
        int format = 0;
        ASSERT_TRUE(decodeHapFrame(frame.data(), frame.size(), out, format, w, h));
        EXPECT_EQ(out.size(), 1036800u);
    }
}

TEST(HapDecode, UncompressedAndSnappyGiveTheTexture)
{
    const Bytes texture = pattern(kBc3Bytes * 9, 11); // 24 x 24 pixels of BC3
    for (const Bytes &frame : {section(0xAE, texture), section(0xBE, snappyOf(texture), true)}) {
        Bytes out(5, 1);
        int format = 0;
        ASSERT_TRUE(decodeHapFrame(frame.data(), frame.size(), out, format, 24, 24));
        EXPECT_EQ(format, Bc3);
        EXPECT_EQ(out, texture);
    }
}

// Chunks laid out with and without an offset table, mixed compressors, an ignored sub-section and
// a trailing sub-section header that does not fit.
TEST(HapDecode, ComplexChunksLandInOrder)
{
    const Bytes texture = pattern(kBc1Bytes * 64, 21); // 64 x 64 pixels
    const size_t quarter = texture.size() / 4;
    std::vector<Bytes> raw, packed;
    for (int i = 0; i < 4; ++i) {
        raw.emplace_back(texture.begin() + i * quarter, texture.begin() + (i + 1) * quarter);
        packed.push_back(i == 2 ? raw.back() : snappyOf(raw.back()));
    }
    const Bytes compressors = {0x0B, 0x0B, 0x0A, 0x0B};
    const Bytes sizes = table32({uint32_t(packed[0].size()), uint32_t(packed[1].size()), uint32_t(packed[2].size()),
                                 uint32_t(packed[3].size())});

    // Back to back.
    const Bytes plain = section(0xCB, complexData(concat({section(0x02, compressors), section(0x07, {9, 9}),
                                                          section(0x03, sizes), Bytes{0, 0, 0, 0x05, 1}}),
                                                  concat({packed[0], packed[1], packed[2], packed[3]})));
    // Stored in reverse with an offset table pointing at each.
    const uint32_t o3 = 0, o2 = uint32_t(packed[3].size()), o1 = o2 + uint32_t(packed[2].size()),
                   o0 = o1 + uint32_t(packed[1].size());
    const Bytes reversed = section(
        0xCB, complexData(concat({section(0x02, compressors), section(0x03, sizes), section(0x04, table32({o0, o1, o2, o3}))}),
                          concat({packed[3], packed[2], packed[1], packed[0]})),
        true);

    for (const Bytes &frame : {plain, reversed}) {
        Bytes out;
        int format = 0;
        ASSERT_TRUE(decodeHapFrame(frame.data(), frame.size(), out, format, 64, 64));
        EXPECT_EQ(out, texture);
    }
}

TEST(HapDecode, ManyChunksOnThePool)
{
    const int w = 256, h = 128;
    const Bytes texture = pattern(size_t(w / 4) * (h / 4) * 16, 31);
    const int count = 16;
    const size_t part = texture.size() / count;
    // shortenChunk >= 0: that chunk's size table entry misses its last byte, so only its
    // decompression (on a pool worker) can notice.
    auto frameWith = [&](int shortenChunk) {
        Bytes compressors, sizes, offsets, data;
        for (int i = 0; i < count; ++i) {
            const Bytes p = snappyOf(Bytes(texture.begin() + i * part, texture.begin() + (i + 1) * part));
            compressors.push_back(0x0B);
            putLe32(sizes, uint32_t(p.size()) - (i == shortenChunk ? 1 : 0));
            putLe32(offsets, uint32_t(data.size()));
            data.insert(data.end(), p.begin(), p.end());
        }
        return section(0xCF, complexData(concat({section(0x02, compressors), section(0x03, sizes),
                                                 section(0x04, offsets)}),
                                         data));
    };
    const Bytes frame = frameWith(-1);
    Bytes out;
    int format = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(decodeHapFrame(frame.data(), frame.size(), out, format, w, h));
        ASSERT_EQ(out, texture);
    }
    EXPECT_EQ(format, Bc3YCoCg);

    for (int broken : {0, 7, count - 1}) {
        const Bytes bad = frameWith(broken);
        EXPECT_FALSE(decodeHapFrame(bad.data(), bad.size(), out, format, w, h)) << broken;
    }
}

TEST(HapDecode, RefusedComplexLeavesTheOutputAlone)
{
    // The chunk outputs add up to one byte less than the texture.
    const Bytes a = pattern(16, 5), b = pattern(15, 6);
    // A Snappy chunk of 0 bytes has no length preamble.
    const Bytes emptySnappyChunk = complexData(
        concat({section(0x02, {0x0B, 0x0A}), section(0x03, table32({0, uint32_t(b.size())}))}), b);
    const Bytes sa = snappyOf(a);
    const Bytes frame = complexData(
        concat({section(0x02, {0x0B, 0x0A}), section(0x03, table32({uint32_t(sa.size()), uint32_t(b.size())}))}),
        concat({sa, b}));
    Bytes out(kBc1Bytes, 0xEE);
    EXPECT_FALSE(parseHapComplex(frame.data(), frame.size(), out.data(), out.size()));
    EXPECT_EQ(out, Bytes(kBc1Bytes, 0xEE));
    EXPECT_TRUE(parseHapComplex(frame.data(), frame.size(), out.data(), out.size() - 1));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
    EXPECT_FALSE(parseHapComplex(emptySnappyChunk.data(), emptySnappyChunk.size(), out.data(), out.size() - 1));
}

TEST(HapDecode, ChunkFailureClearsTheFlagOnly)
{
    const Bytes good = pattern(8, 7);
    const Bytes sg = snappyOf(good);
    const Bytes bad = {8, 0x7C, 1}; // declares 8, copy with offset 0
    Bytes out(16, 0);
    std::vector<HapChunk> chunks = {{bad.data(), bad.size(), 0, 8, true}, {sg.data(), sg.size(), 8, 8, true}};
    std::atomic<bool> ok{true};
    decodeHapChunks(chunks, 0, 2, out.data(), ok);
    EXPECT_FALSE(ok.load());
    EXPECT_TRUE(std::equal(good.begin(), good.end(), out.begin() + 8)); // the other chunk still ran
    ok = true;
    decodeHapChunks(chunks, 1, 2, out.data(), ok);
    EXPECT_TRUE(ok.load());
}

struct SnappyCase {
    const char *name;
    Bytes input;
    size_t capacity;
    bool ok;
    Bytes expected;       // the output when ok
    long reported;        // produced count reported, -1 when none
};

std::vector<SnappyCase> snappyCases()
{
    // 99 and 100 byte literals, their length in one extra byte.
    Bytes ninetyNine = {100, 60 << 2, 98};
    Bytes hundred = {100, 60 << 2, 99};
    Bytes hundredBytes;
    for (int i = 0; i < 100; ++i) {
        if (i < 99)
            ninetyNine.push_back(uint8_t(i));
        hundred.push_back(uint8_t(i));
        hundredBytes.push_back(uint8_t(i));
    }
    Bytes trailing = hundred;
    trailing.push_back(60 << 2); // a literal tag whose length byte is missing
    Bytes trailingCopy = hundred;
    trailingCopy.insert(trailingCopy.end(), {0x01, 1}); // a copy of 4 after the declared 100
    Bytes ab = {'a', 'b'};
    Bytes repeated = {'a'};
    repeated.insert(repeated.end(), 10, 'a');

    return {
        {"empty", {}, 16, false, {}, -1},
        {"zero length", {0}, 0, true, {}, 0},
        {"literal", {2, 1 << 2, 'a', 'b'}, 2, true, ab, 2},
        {"declared over capacity", {2, 1 << 2, 'a', 'b'}, 1, false, {}, -1},
        {"declared 100, ends after 99", ninetyNine, 100, false, {}, 99},
        {"declared 100, more after 100", trailingCopy, 200, false, {}, 104},
        {"declared 100, stray bytes after 100", trailing, 200, false, {}, -1},
        {"declared 100, exactly 100", hundred, 100, true, hundredBytes, 100},
        {"six-byte length", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1u << 20, false, {}, -1},
        {"unterminated length", {0x80, 0x80}, 16, false, {}, -1},
        {"literal passing the input", {3, 2 << 2, 'a', 'b'}, 3, false, {}, -1},
        {"literal length byte missing", {3, 61 << 2, 1}, 300, false, {}, -1},
        {"overlapping copy repeats", {11, 0 << 2, 'a', 0x01 | (6 << 2), 1}, 11, true, repeated, 11},
        {"copy offset 0", {5, 0 << 2, 'a', 0x01, 0}, 5, false, {}, -1},
        {"copy before the output start", {5, 0 << 2, 'a', 0x01, 2}, 5, false, {}, -1},
        {"two-byte-offset copy", {4, 1 << 2, 'a', 'b', 0x02 | (1 << 2), 2, 0}, 4, true, {'a', 'b', 'a', 'b'}, 4},
        {"four-byte-offset copy", {4, 1 << 2, 'a', 'b', 0x03 | (1 << 2), 2, 0, 0, 0}, 4, true, {'a', 'b', 'a', 'b'},
         4},
        {"copy offset cut", {4, 1 << 2, 'a', 'b', 0x03 | (1 << 2), 2, 0, 0}, 4, false, {}, -1},
        {"copy passing the declared length", {3, 1 << 2, 'a', 'b', 0x02 | (1 << 2), 2, 0}, 3, false, {}, -1},
    };
}

TEST(HapDecode, SnappyTable)
{
    for (const SnappyCase &c : snappyCases()) {
        SCOPED_TRACE(c.name);
        Bytes out(c.capacity + 8, 0);
        size_t produced = size_t(-7);
        const bool ok = snappyDecompress(c.input.data(), c.input.size(), out.data(), c.capacity, &produced);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(produced, c.reported >= 0 ? size_t(c.reported) : size_t(-7));
        if (ok) {
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin()));
        }
    }
}

TEST(HapDecode, SnappyRoundTrip)
{
    for (size_t n : {1u, 60u, 61u, 300u, 70000u, 300000u}) {
        const Bytes raw = pattern(n, uint32_t(n));
        const Bytes packed = snappyOf(raw);
        Bytes out(n);
        size_t produced = 0;
        ASSERT_TRUE(snappyDecompress(packed.data(), packed.size(), out.data(), out.size(), &produced));
        EXPECT_EQ(produced, n);
        EXPECT_EQ(out, raw);
        EXPECT_FALSE(snappyDecompress(packed.data(), packed.size(), out.data(), n - 1, &produced));
        EXPECT_FALSE(snappyDecompress(packed.data(), packed.size() - 1, out.data(), n, &produced));
    }
}

struct Clip {
    int width = 0;
    int height = 0;
    std::vector<Bytes> packets;
};

Clip demux(const QString &path)
{
    Clip clip;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return clip;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> guard(ctx, [](AVFormatContext *c) {
        avformat_close_input(&c);
    });
    if (avformat_find_stream_info(ctx, nullptr) < 0)
        return clip;
    const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return clip;
    clip.width = ctx->streams[stream]->codecpar->width;
    clip.height = ctx->streams[stream]->codecpar->height;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(ctx, packet) >= 0) {
        if (packet->stream_index == stream)
            clip.packets.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return clip;
}

class HapClips : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        s_dir = std::make_unique<QTemporaryDir>();
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // A few frames of a moving test pattern with alpha, encoded by one run of the program with
    // every compressor and chunk count the tests use.
    static QString clipPath(const QString &format, const QString &compressor, int chunks)
    {
        return s_dir->filePath(QStringLiteral("%1_%2_%3.mov").arg(format, compressor).arg(chunks));
    }
    static QString makeClip(const QString &format, const QString &compressor, int chunks)
    {
        if (!QFile::exists(clipPath(format, "none", 1))) {
            QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=72x40:rate=25:duration=0.16",
                                "-vf", "format=rgba"};
            for (auto [c, n] : {std::pair{"none", 1}, std::pair{"none", 4}, std::pair{"snappy", 1}, std::pair{"snappy", 4}})
                args << "-c:v" << "hap" << "-format" << format << "-compressor" << c << "-chunks" << QString::number(n)
                     << clipPath(format, c, n);
            QProcess p;
            p.start(s_ffmpeg, args);
            if (!p.waitForFinished(30000) || p.exitCode() != 0)
                return {};
        }
        return clipPath(format, compressor, chunks);
    }

    static QString s_ffmpeg;
    static std::unique_ptr<QTemporaryDir> s_dir;
};

QString HapClips::s_ffmpeg;
std::unique_ptr<QTemporaryDir> HapClips::s_dir;

TEST_F(HapClips, EveryCompressorGivesTheUncompressedBlocks)
{
    if (s_ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg program";
    const struct {
        const char *name;
        int format;
        uint8_t textureBits;
    } formats[] = {{"hap", Bc1, 0x0B}, {"hap_alpha", Bc3, 0x0E}, {"hap_q", Bc3YCoCg, 0x0F}};

    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        const Clip reference = demux(makeClip(f.name, "none", 1));
        ASSERT_FALSE(reference.packets.empty());
        ASSERT_EQ(reference.width, 72);
        const size_t textureBytes = size_t(72 / 4) * (40 / 4) * (f.format == Bc1 ? 8 : 16);

        // An uncompressed frame is its section's payload.
        std::vector<Bytes> blocks;
        for (const Bytes &packet : reference.packets) {
            Bytes out;
            int format = -1, type = -1;
            ASSERT_TRUE(decodeHapFrame(packet.data(), packet.size(), out, format, 72, 40, nullptr, &type));
            EXPECT_EQ(format, f.format);
            EXPECT_EQ(type, 0xA0 | f.textureBits);
            ASSERT_EQ(out.size(), textureBytes);
            const size_t header = packet[0] | packet[1] | packet[2] ? 4 : 8;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), packet.begin() + header));
            blocks.push_back(out);
        }

        for (auto [compressor, chunks] : {std::pair{"snappy", 1}, std::pair{"snappy", 4}, std::pair{"none", 4}}) {
            SCOPED_TRACE(std::string(compressor) + " chunks " + std::to_string(chunks));
            const Clip clip = demux(makeClip(f.name, compressor, chunks));
            ASSERT_EQ(clip.packets.size(), blocks.size());
            for (size_t i = 0; i < clip.packets.size(); ++i) {
                const Bytes &packet = clip.packets[i];
                Bytes out;
                int format = -1, type = -1;
                ASSERT_TRUE(decodeHapFrame(packet.data(), packet.size(), out, format, 72, 40, nullptr, &type));
                EXPECT_EQ(format, f.format);
                EXPECT_EQ(type & 0x0F, f.textureBits);
                if (std::string(compressor) == "snappy") {
                    EXPECT_EQ(type >> 4, chunks > 1 ? 0x0C : 0x0B);
                }
                EXPECT_EQ(out, blocks[i]);
            }
        }
    }
}

TEST_F(HapClips, DamagedPacketsAreRefusedOrDecodedSafely)
{
    if (s_ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg program";
    std::mt19937 rng(1234);
    for (const char *format : {"hap", "hap_q"}) {
        for (int chunks : {1, 4}) {
            const Clip clip = demux(makeClip(format, "snappy", chunks));
            ASSERT_FALSE(clip.packets.empty());
            Bytes out;
            int fmt = 0;
            for (const Bytes &packet : clip.packets) {
                for (int trial = 0; trial < 200; ++trial) {
                    Bytes damaged = packet;
                    if (trial % 2 == 0) {
                        damaged.resize(rng() % damaged.size());
                    } else {
                        for (int flips = 1 + int(rng() % 4); flips > 0; --flips)
                            damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
                    }
                    // Exactly-sized heap copy so that a read past the end is a real overrun.
                    std::unique_ptr<uint8_t[]> exact(new uint8_t[damaged.size() + 1]);
                    std::memcpy(exact.get(), damaged.data(), damaged.size());
                    if (decodeHapFrame(exact.get(), damaged.size(), out, fmt, clip.width, clip.height)) {
                        EXPECT_EQ(out.size(), size_t(clip.width / 4) * (clip.height / 4) * (fmt == Bc1 ? 8 : 16));
                    }
                }
            }
        }
    }
}

} // namespace
