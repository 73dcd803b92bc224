#include "gfxtestsupport.h"

#include "gpu/zmvramtracker.h"
#include "platform/gfx/gfxbuffer.h"

#include <thread>

namespace
{

qint64 tagBytes(const char *name)
{
    for (const VramAllocation &row : listVramAllocations()) {
        if (row.tag == name)
            return row.bytes;
    }
    return 0;
}

int tagObjects(const char *name)
{
    for (VramTag *tag : vramTags()) {
        if (tag->name == name)
            return tag->liveObjects.load();
    }
    return 0;
}

qint64 ledgerTotal()
{
    qint64 total = 0;
    listVramAllocations(&total);
    return total;
}

GfxTextureDesc ledgerDesc(GfxFormat format, int width, int height, int mips = 1, int samples = 1)
{
    GfxTextureDesc d;
    d.width = width;
    d.height = height;
    d.format = format;
    d.mipLevels = mips;
    d.sampleDesc.count = samples;
    d.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    return d;
}

TEST(VramLedger, CountsWithItsOwnTable)
{
    const TextureBytesCase cases[] = {
        {GfxFormat::RGBA16Float, 1920, 1080, 1, 1, 1, 16588800},
        {GfxFormat::RGBA8Unorm, 1920, 1080, 1, 1, 1, 8294400},
        {GfxFormat::RGBA32Float, 10, 10, 1, 1, 1, 1600},
        {GfxFormat::R16Float, 10, 10, 1, 1, 1, 200},
        {GfxFormat::R8Unorm, 10, 10, 1, 1, 1, 100},
        {GfxFormat::BC3Unorm, 64, 64, 1, 1, 1, 4096},
        {GfxFormat::BC1Unorm, 64, 64, 1, 1, 1, 2048},
        {GfxFormat::BC1Unorm, 6, 6, 1, 1, 1, 18},           // not rounded up to whole blocks
        {GfxFormat::RG8Unorm, 10, 10, 1, 1, 1, 400},        // "every other format" counts 4
        {GfxFormat::RGBA8Unorm, 300, 300, 0, 1, 1, 480000}, // a full chain: 4/3
        {GfxFormat::RGBA8Unorm, 300, 300, 2, 1, 1, 480000},
        {GfxFormat::RGBA8Unorm, 100, 100, 1, 1, 4, 160000},
        {GfxFormat::RGBA8Unorm, 100, 100, 1, 3, 1, 120000},
        {GfxFormat::RGBA8Unorm, 100, 100, 1, 0, 0, 40000}, // at least one slice and sample
    };
    for (const TextureBytesCase &c : cases) {
        GfxTextureDesc d = ledgerDesc(c.format, c.width, c.height, c.mips, c.samples);
        d.arraySize = c.array;
        EXPECT_EQ(textureBytes(&d), c.bytes) << int(c.format) << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(textureBytes(nullptr), 0);
    EXPECT_EQ(bytesPerPixel(GfxFormat::RGBA16Float), 8);
    EXPECT_EQ(bytesPerPixel(GfxFormat(65)), 1); // A8_UNORM, which the layer cannot make
    EXPECT_EQ(bytesPerPixel(GfxFormat(4711)), 4);
}

TEST(VramLedger, TagsAreTheBaseNameUpToItsFirstDot)
{
    EXPECT_EQ(vramTagName("/src/gpu/fxhistory.h"), "fxhistory");
    EXPECT_EQ(vramTagName("fxhistory"), "fxhistory");
    EXPECT_EQ(vramTagName("C:\\src\\engine\\engineview.cpp"), "engineview");
    EXPECT_EQ(vramTagName("lib/comp.share.cpp"), "comp");
    EXPECT_EQ(vramTagFor("/src/gpu/fxhistory.h"), vramTagFor("fxhistory"));
    EXPECT_NE(vramTagFor("fxhistory"), vramTagFor("compshare"));
    EXPECT_FALSE(vramTags().contains(cpuWriteVramTag()));
    EXPECT_EQ(cpuWriteVramTag()->name, "cpu-write textures");
}

class VramLedgerDevice : public GfxDeviceTest
{
};

TEST_F(VramLedgerDevice, ATextureAndABufferAddExactlyTheirBytesUntilTheLastReferenceGoes)
{
    const char *tag = "vramcase_held.cpp";
    const qint64 total0 = ledgerTotal();
    const GfxTextureDesc desc = ledgerDesc(GfxFormat::RGBA16Float, 1920, 1080);
    GfxTexturePtr texture;
    ASSERT_EQ(createTrackedTexture(tag, __LINE__, device.get(), &desc, nullptr, &texture), GfxOk);
    GfxBufferDesc bd;
    bd.byteWidth = 1048576;
    bd.bindFlags = GfxBindShaderResource | GfxBindUnorderedAccess;
    bd.miscFlags = GfxMiscBufferStructured;
    bd.structureByteStride = 16;
    GfxBufferPtr buffer;
    ASSERT_EQ(createTrackedBuffer(tag, device.get(), &bd, nullptr, &buffer), GfxOk);
    EXPECT_EQ(tagBytes("vramcase_held"), 17637376);
    EXPECT_EQ(tagObjects("vramcase_held"), 2);
    EXPECT_EQ(ledgerTotal() - total0, 17637376);

    // Released by its creator while a view and an opened copy hold it: still booked.
    GfxTextureViewPtr view;
    ASSERT_EQ(device->createShaderResourceView(texture, &view), GfxOk);
    texture.reset();
    EXPECT_EQ(tagBytes("vramcase_held"), 17637376);
    view.reset();
    EXPECT_EQ(tagBytes("vramcase_held"), 1048576);
    buffer.reset();
    EXPECT_EQ(tagBytes("vramcase_held"), 0);
    EXPECT_EQ(tagObjects("vramcase_held"), 0);
    EXPECT_EQ(ledgerTotal(), total0);
}

TEST_F(VramLedgerDevice, OpenedSharedCopiesAreNotBookedAgain)
{
    const GfxDevicePtr consumer = makeTestDevice();
    GfxTextureDesc desc = ledgerDesc(GfxFormat::RGBA8Unorm, 64, 64);
    desc.miscFlags = GfxMiscShared;
    GfxTexturePtr texture;
    ASSERT_EQ(createTrackedTexture("vramcase_shared", 1, device.get(), &desc, nullptr, &texture),
              GfxOk);
    GfxTexturePtr opened;
    ASSERT_EQ(consumer->openSharedTexture(texture, &opened), GfxOk);
    EXPECT_EQ(tagBytes("vramcase_shared"), 16384);
    texture.reset();
    // As with Direct3D's opened shared resources: the booking rides on the creator's object, so
    // it leaves with it even though the consumer's copy still holds the storage.
    EXPECT_EQ(tagBytes("vramcase_shared"), 0);
    EXPECT_TRUE(opened->glName() != 0);
}

TEST_F(VramLedgerDevice, ADynamicTextureIsAlsoACpuWriteTextureButCountsOnceInTheTotal)
{
    GfxTextureDesc desc = ledgerDesc(GfxFormat::RGBA8Unorm, 128, 64);
    desc.usage = GfxUsage::Dynamic;
    desc.bindFlags = GfxBindShaderResource;
    desc.cpuAccessFlags = GfxCpuAccessWrite;
    const qint64 cpu0 = cpuWriteVramTag()->liveBytes.load();
    const qint64 total0 = ledgerTotal();
    GfxTexturePtr texture;
    ASSERT_EQ(createTrackedTexture("vramcase_dynamic", 1, device.get(), &desc, nullptr, &texture),
              GfxOk);
    EXPECT_EQ(tagBytes("vramcase_dynamic"), 32768);
    EXPECT_EQ(cpuWriteVramTag()->liveBytes.load() - cpu0, 32768);
    EXPECT_EQ(ledgerTotal() - total0, 32768);
    texture.reset();
    EXPECT_EQ(cpuWriteVramTag()->liveBytes.load(), cpu0);
    EXPECT_EQ(ledgerTotal(), total0);
}

TEST_F(VramLedgerDevice, AFailedCreationBooksNothingAndPassesItsResultOn)
{
    const qint64 total0 = ledgerTotal();
    GfxTextureDesc desc = ledgerDesc(GfxFormat::RGBA8Unorm, 0, 64);
    GfxTexturePtr texture;
    EXPECT_EQ(createTrackedTexture("vramcase_failed", 1, device.get(), &desc, nullptr, &texture),
              GfxErrorInvalidArg);
    desc.width = 64;
    desc.format = GfxFormat(4711);
    EXPECT_EQ(createTrackedTexture("vramcase_failed", 1, device.get(), &desc, nullptr, &texture),
              GfxErrorInvalidArg);
    EXPECT_EQ(createTrackedTexture("vramcase_failed", 1, nullptr, &desc, nullptr, &texture),
              GfxErrorInvalidArg);
    EXPECT_EQ(createTrackedTexture("vramcase_failed", 1, device.get(), nullptr, nullptr, &texture),
              GfxErrorInvalidArg);
    device->markLostForTest();
    desc.format = GfxFormat::RGBA8Unorm;
    EXPECT_EQ(createTrackedTexture("vramcase_failed", 1, device.get(), &desc, nullptr, &texture),
              GfxErrorDeviceRemoved);
    EXPECT_FALSE(texture);
    EXPECT_EQ(tagBytes("vramcase_failed"), 0);
    EXPECT_EQ(ledgerTotal(), total0);
}

TEST_F(VramLedgerDevice, ResourcesReleasedOnAnyThreadLeaveTheLedger)
{
    const GfxTextureDesc desc = ledgerDesc(GfxFormat::RGBA8Unorm, 32, 32);
    QList<GfxTexturePtr> textures(8);
    for (GfxTexturePtr &t : textures)
        ASSERT_EQ(createTrackedTexture("vramcase_threads", 1, device.get(), &desc, nullptr, &t),
                  GfxOk);
    EXPECT_EQ(tagBytes("vramcase_threads"), 8 * 4096);
    std::thread a([half = textures.mid(0, 4)]() mutable { half.clear(); });
    std::thread b([half = textures.mid(4)]() mutable { half.clear(); });
    textures.clear();
    a.join();
    b.join();
    EXPECT_EQ(tagBytes("vramcase_threads"), 0);
    EXPECT_EQ(tagObjects("vramcase_threads"), 0);
    device->immediateContext()->flush();
}

TEST_F(VramLedgerDevice, TrackVramBooksResourcesMadeElsewhere)
{
    GfxTexturePtr texture;
    const GfxTextureDesc desc = ledgerDesc(GfxFormat::RGBA8Unorm, 16, 16);
    ASSERT_EQ(device->createTexture2D(desc, nullptr, &texture), GfxOk);
    trackVram(texture.get(), "vramcase_track.cpp", 0);
    trackVram(nullptr, "vramcase_track.cpp", 500);
    EXPECT_EQ(tagBytes("vramcase_track"), 0);
    trackVram(texture.get(), "vramcase_track.cpp", 500);
    EXPECT_EQ(tagBytes("vramcase_track"), 500);
    texture.reset();
    EXPECT_EQ(tagBytes("vramcase_track"), 0);
}

TEST_F(VramLedgerDevice, TheSnapshotListsLiveTagsLargestFirst)
{
    GfxTexturePtr small;
    GfxTexturePtr large;
    const GfxTextureDesc s = ledgerDesc(GfxFormat::RGBA8Unorm, 16, 16);
    const GfxTextureDesc l = ledgerDesc(GfxFormat::RGBA8Unorm, 64, 64);
    ASSERT_EQ(createTrackedTexture("vramcase_small", 1, device.get(), &s, nullptr, &small), GfxOk);
    ASSERT_EQ(createTrackedTexture("vramcase_large", 1, device.get(), &l, nullptr, &large), GfxOk);
    vramTagFor("vramcase_empty");
    const QList<VramAllocation> rows = listVramAllocations();
    qsizetype smallAt = -1;
    qsizetype largeAt = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_GT(rows[i].bytes, 0);
        EXPECT_NE(rows[i].tag, "vramcase_empty");
        if (i > 0) {
            EXPECT_GE(rows[i - 1].bytes, rows[i].bytes);
        }
        if (rows[i].tag == "vramcase_small")
            smallAt = i;
        if (rows[i].tag == "vramcase_large")
            largeAt = i;
    }
    ASSERT_GE(smallAt, 0);
    EXPECT_LT(largeAt, smallAt);
    EXPECT_EQ(rows[largeAt], (VramAllocation{"vramcase_large", 16384, 1}));
}

TEST_F(VramLedgerDevice, TheProbeLogsLargeTexturesAndKeepsASessionTotal)
{
    const GfxTextureDesc hd = ledgerDesc(GfxFormat::RGBA8Unorm, 1920, 1080);
    const GfxTextureDesc uhd = ledgerDesc(GfxFormat::RGBA8Unorm, 3840, 2160);
    GfxTexturePtr texture;
    {
        setVramProbeEnabledForTest(false);
        GfxLogCapture log;
        const double session0 = vramSessionTotalMb();
        ASSERT_EQ(
            createTrackedTexture("/x/vramcase_probe.cpp", 7, device.get(), &uhd, nullptr, &texture),
            GfxOk);
        EXPECT_TRUE(log.matching("[vram]").isEmpty());
        EXPECT_EQ(vramSessionTotalMb(), session0);
    }
    {
        setVramProbeEnabledForTest(true);
        GfxLogCapture log;
        const double session0 = vramSessionTotalMb();
        ASSERT_EQ(
            createTrackedTexture("/x/vramcase_probe.cpp", 11, device.get(), &hd, nullptr, &texture),
            GfxOk);
        EXPECT_TRUE(log.matching("[vram]").isEmpty()); // about 7.9 MB
        ASSERT_EQ(createTrackedTexture("/x/vramcase_probe.cpp", 12, device.get(), &uhd, nullptr,
                                       &texture),
                  GfxOk);
        const double mb = 1920.0 * 1080 * 4 / 1048576 + 3840.0 * 2160 * 4 / 1048576;
        EXPECT_NEAR(vramSessionTotalMb() - session0, mb, 1e-6);
        const QStringList lines = log.matching("[vram]");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0],
                  QStringLiteral("[vram] +32 MB vramcase_probe.cpp:12 3840x2160 fmt=28 usage=0 "
                                 "bind=0x28 cpu=0x0 (created this session %1 MB)")
                      .arg(QString::number(vramSessionTotalMb(), 'f', 0)));
        texture.reset();
        EXPECT_NEAR(vramSessionTotalMb() - session0, mb, 1e-6); // it never goes down
        setVramProbeEnabledForTest(false);
    }
}

} // namespace
