#include "mediatesthelpers.h"
#include "testframesource.h"

#include "media/capturesource.h"
#include "media/fakelivedevice.h"
#include "media/liveinputs.h"
#include "media/sourcepool.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <map>

namespace {

// Hands a fake device to every live input whose identity has a feed; the others find none.
class FakeDevices
{
public:
    FakeDevices()
    {
        setLiveDeviceOpener([feeds = m_feeds](const QString &kind, const QString &identity)
                                -> std::unique_ptr<LiveDevice> {
            const auto it = feeds->find(kind + QStringLiteral("://") + identity);
            if (it == feeds->end())
                return nullptr;
            return std::make_unique<FakeLiveDevice>(it->second);
        });
    }
    ~FakeDevices()
    {
        setLiveDeviceOpener({});
        applyPinnedInputs({});
    }

    // Only before the first source opens: the opener reads the map from its own thread.
    std::shared_ptr<FakeLiveDevice::Feed> add(const QString &url)
    {
        auto feed = std::make_shared<FakeLiveDevice::Feed>();
        (*m_feeds)[url] = feed;
        return feed;
    }

private:
    std::shared_ptr<std::map<QString, std::shared_ptr<FakeLiveDevice::Feed>>> m_feeds =
        std::make_shared<std::map<QString, std::shared_ptr<FakeLiveDevice::Feed>>>();
};

LiveFrame rgbaFrame(int w, int h)
{
    LiveFrame f;
    f.width = w;
    f.height = h;
    f.format = Rgba8;
    f.rowBytes = w * 4;
    f.pixels.resize(w * h * 4);
    for (int i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = char(i + 1);
    return f;
}

} // namespace

TEST(LiveInput, WithoutADeviceItIsOfflineAndHasNoFrame)
{
    const QString url = QStringLiteral("capture://absent");
    applyPinnedInputs({url});
    IFrameSource *src = acquireSource(QStringLiteral("t"), url);
    ASSERT_NE(src, nullptr);
    int w, h, seq;
    EXPECT_FALSE(src->latestFrameInfo(w, h, seq));
    EXPECT_TRUE(src->isOffline());
    EXPECT_TRUE(src->isLive());
    EXPECT_TRUE(src->isEnabled());
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(src->setExposureLock(1), 0); // no camera to answer
    EXPECT_LT(t.elapsed(), 900);
    releaseSource(src, QStringLiteral("t"));
    applyPinnedInputs({});
}

TEST(LiveInput, FakeDeviceDeliversFramesToASwitchedOnInput)
{
    FakeDevices devices;
    const QString url = QStringLiteral("capture://cam1");
    auto feed = devices.add(url);
    applyPinnedInputs({url});
    IFrameSource *src = acquireSource(QStringLiteral("deck0|cam"), url);
    ASSERT_NE(src, nullptr);
    ASSERT_TRUE(waitUntil([&] { return feed->openCount() == 1; }));
    const LiveFrame sent = rgbaFrame(4, 2);
    feed->push(sent);
    int w = 0, h = 0, seq = 0;
    ASSERT_TRUE(waitUntil([&] { return src->latestFrameInfo(w, h, seq); }));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(src->frameCounter(), 1);
    EXPECT_EQ(src->pixelFormat(), Rgba8);
    EXPECT_FALSE(src->isOffline());
    EXPECT_GT(src->lastArrivalTime(), 0);
    QByteArray got(4 * 2 * 4, '\0');
    ASSERT_TRUE(src->copyFrameAt(-1, got.data(), 16, 4, 2));
    EXPECT_EQ(got, sent.pixels);
    EXPECT_FALSE(src->copyFrameAt(-1, got.data(), 16, 3, 2)); // another size: refused

    EXPECT_EQ(src->setExposureLock(2), 1);
    EXPECT_EQ(feed->lastExposureCommand(), 2);

    // Switched off while a layer shows it: the device is given back, the layer keeps the source.
    applyPinnedInputs({});
    EXPECT_FALSE(src->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return feed->closeCount() == 1; }));
    EXPECT_TRUE(src->isOffline());
    releaseSource(src, QStringLiteral("deck0|cam"));
}

TEST(LiveInput, StatesListThePooledInputs)
{
    FakeDevices devices;
    const QString url = QStringLiteral("ndi://HOST (Cam)");
    auto feed = devices.add(url);
    feed->mode = QStringLiteral("1080p25");
    applyPinnedInputs({url});
    IFrameSource *src = acquireSource(QStringLiteral("l"), url);
    feed->push(rgbaFrame(4, 2));
    int w, h, seq;
    ASSERT_TRUE(waitUntil([&] { return src->latestFrameInfo(w, h, seq); }));
    IFrameSource *other = acquireSource(QStringLiteral("l"), QStringLiteral("solid://#000000"));

    const auto states = poolLiveStates();
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states[0].first, url);
    EXPECT_EQ(states[0].second, QStringLiteral("111|4x2|1080p25"));
    releaseSource(src, QStringLiteral("l"));
    EXPECT_EQ(poolLiveStates().value(0).second, QStringLiteral("101|4x2|1080p25"));
    releaseSource(other, QStringLiteral("l"));
}

TEST(LiveInput, StillGrabOfRgbaAndUyvyInputs)
{
    FakeDevices devices;
    const QString rgbaUrl = QStringLiteral("spout://still");
    const QString uyvyUrl = QStringLiteral("decklink://5");
    auto rgbaFeed = devices.add(rgbaUrl);
    auto uyvyFeed = devices.add(uyvyUrl);
    applyPinnedInputs({rgbaUrl, uyvyUrl});
    // Held open by SETUP alone an input skips its frames; a layer makes them count.
    IFrameSource *rgbaLayer = acquireSource(QStringLiteral("layer"), rgbaUrl);
    IFrameSource *uyvyLayer = acquireSource(QStringLiteral("layer"), uyvyUrl);

    const LiveFrame sent = rgbaFrame(3, 2);
    rgbaFeed->push(sent);
    QByteArray bytes;
    int w = -1, h = -1;
    ASSERT_TRUE(grabStill(rgbaUrl, bytes, w, h, 3000));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(bytes, sent.pixels);

    // Two macro-pixels: (U 128, Y 126, V 128, Y 235) and (U 90, Y 81, V 240, Y 81).
    LiveFrame yuv;
    yuv.width = 3; // odd width: the last macro-pixel covers one pixel
    yuv.height = 1;
    yuv.format = Uyvy;
    yuv.rowBytes = 8;
    yuv.pixels = QByteArray::fromHex("807e80eb5a51f051");
    uyvyFeed->push(yuv);
    ASSERT_TRUE(grabStill(uyvyUrl, bytes, w, h, 3000));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(QByteArray(bytes).toHex(), QByteArray("808080ff" "ffffffff" "ff1800ff"));
    releaseSource(rgbaLayer, QStringLiteral("layer"));
    releaseSource(uyvyLayer, QStringLiteral("layer"));
}

TEST(LiveInput, StillGrabFailures)
{
    QByteArray bytes("x");
    int w = 1, h = 1;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(grabStill(QStringLiteral("/media/a.mov"), bytes, w, h, 5000));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(grabStill(QStringLiteral("capture://nothing"), bytes, w, h, 30));
    EXPECT_EQ(poolCountByPrefix(QStringLiteral("live|capture://nothing")), 0);
}

TEST(LiveInputServices, AliasMapRevisionMovesOnlyOnChange)
{
    LogCapture log;
    const int start = aliasRevision();
    const QString json = QStringLiteral(
        R"({"capture://a":"capture://b","capture://same":"capture://same","ndi://x":"","spout://n":3})");
    setSourceAliasMap(json);
    EXPECT_EQ(aliasRevision(), start + 1);
    EXPECT_TRUE(log.has(QStringLiteral("[srcbind] alias map updated, entries = 4")));
    EXPECT_EQ(resolveSourceAlias(QStringLiteral("capture://same")), QStringLiteral("capture://same"));
    EXPECT_EQ(resolveSourceAlias(QStringLiteral("ndi://x")), QStringLiteral("ndi://x"));
    setSourceAliasMap(json);
    EXPECT_EQ(aliasRevision(), start + 1);
    EXPECT_EQ(log.count(QStringLiteral("[srcbind]")), 1);
    setSourceAliasMap(QStringLiteral("not json"));
    EXPECT_EQ(aliasRevision(), start + 2);
    EXPECT_EQ(resolveSourceAlias(QStringLiteral("capture://a")), QStringLiteral("capture://a"));
}

TEST(LiveInputServices, InputColourCorrectionTable)
{
    LogCapture log;
    const QString cam = QStringLiteral("capture://cc-cam");
    setSourceAliasMap(QStringLiteral(R"({"capture://show":"capture://cc-cam"})"));
    const int start = inputCcRevision();
    const QString json = QStringLiteral(
        R"({"capture://show":{"gR":1.2,"sat":"x"},"ndi://n":{"gR":1.0004,"outW":0.9996}})");
    setInputCcTable(json);
    EXPECT_EQ(inputCcRevision(), start + 1);
    EXPECT_EQ(correctedInputCount(), 1);
    EXPECT_TRUE(log.has(QStringLiteral("[incc] live input colour correction: 1 input(s) corrected")));
    setInputCcTable(json);
    EXPECT_EQ(inputCcRevision(), start + 1);

    IFrameSource *src = acquireSource(QStringLiteral("deck1"), cam);
    IFrameSource *solid = acquireSource(QStringLiteral("deck1"), QStringLiteral("solid://#FFFFFF"));
    InputCc cc;
    ASSERT_TRUE(inputCcOf(src, cc));
    EXPECT_FLOAT_EQ(cc.values[0], 1.2f);
    EXPECT_FLOAT_EQ(cc.values[10], 1.0f); // not a number: neutral
    EXPECT_FALSE(inputCcFor(solid, cc));
    EXPECT_FALSE(inputCcFor(nullptr, cc));
    logInputCcBinding(src, Rgba8, true, "preview");
    EXPECT_TRUE(log.has(
        QStringLiteral("[incc] preview src=live|capture://cc-cam fmt=0 cc=ON  table(1)=[live|capture://cc-cam]")));
    TestFrameSource loose(2, 2, Rgba8);
    logInputCcBinding(&loose, Uyvy, false, "program");
    EXPECT_TRUE(log.has(QStringLiteral("[incc] program src=<no key> fmt=4 cc=off  table(1)=[live|capture://cc-cam]")));
    const int before = log.count(QStringLiteral("[incc]"));
    logInputCcBinding(solid, Rgba8, false, "program"); // generated sources are not logged
    EXPECT_EQ(log.count(QStringLiteral("[incc]")), before);

    setInputCcTable(QStringLiteral("{}"));
    EXPECT_EQ(inputCcRevision(), start + 2);
    EXPECT_EQ(correctedInputCount(), 0);
    EXPECT_FALSE(inputCcFor(src, cc));
    releaseSource(src, QStringLiteral("deck1"));
    releaseSource(solid, QStringLiteral("deck1"));
    setSourceAliasMap(QStringLiteral("{}"));
}

TEST(LiveInputServices, FullQualityPreviewList)
{
    LogCapture log;
    setSourceAliasMap(QStringLiteral(R"({"capture://show":"capture://pv-cam"})"));
    IFrameSource *cam = acquireSource(QStringLiteral("v"), QStringLiteral("capture://pv-cam"));
    IFrameSource *other = acquireSource(QStringLiteral("v"), QStringLiteral("ndi://pv-other"));
    IFrameSource *solid = acquireSource(QStringLiteral("v"), QStringLiteral("solid://#101010"));
    const int start = previewRevision();
    setFullQualityPreviews(QStringLiteral(R"(["capture://show", ""])"));
    EXPECT_EQ(previewRevision(), start + 1);
    EXPECT_EQ(previewQualityGeneration(), start + 1);
    EXPECT_TRUE(log.has(QStringLiteral("[pv] live input previews: 1 at full quality, the rest 480x270")));
    EXPECT_FALSE(wantsReducedPreview(cam)); // named under its show URL, applies to the device
    EXPECT_TRUE(isPooledLiveSource(other));
    EXPECT_FALSE(wantsReducedPreview(solid));
    EXPECT_FALSE(wantsReducedPreview(nullptr));
    setFullQualityPreviews(QStringLiteral(R"(["capture://show"])"));
    EXPECT_EQ(previewRevision(), start + 1);
    setFullQualityPreviews(QStringLiteral("[]"));
    EXPECT_TRUE(wantsReducedPreview(cam));
    for (IFrameSource *s : {cam, other, solid})
        releaseSource(s, QStringLiteral("v"));
    setSourceAliasMap(QStringLiteral("{}"));
}

TEST(LiveInputServices, ReducedPreviewCopiesNearestPixels)
{
    std::vector<uint32_t> src(8 * 4);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint32_t(i);
    std::vector<uint32_t> dst(4 * 2, 0xFFFFFFFF);
    reducePreviewFrame(src.data(), 8, 4, 32, Rgba8, dst.data(), 16, 4, 2);
    EXPECT_EQ(dst, (std::vector<uint32_t>{0, 2, 4, 6, 16, 18, 20, 22}));

    std::vector<uint32_t> words = {10, 11, 12, 13}; // 8 UYVY pixels
    std::vector<uint32_t> out(2, 0);
    reducePreviewFrame(words.data(), 8, 1, 16, Uyvy, out.data(), 8, 4, 1);
    EXPECT_EQ(out, (std::vector<uint32_t>{10, 12}));

    std::vector<uint32_t> untouched(2, 7);
    reducePreviewFrame(words.data(), 8, 1, 16, Uyvy, untouched.data(), 8, 0, 1);
    reducePreviewFrame(nullptr, 8, 1, 16, Rgba8, untouched.data(), 8, 2, 1);
    reducePreviewFrame(words.data(), 0, 1, 16, Rgba8, untouched.data(), 8, 2, 1);
    EXPECT_EQ(untouched, (std::vector<uint32_t>{7, 7}));
}
