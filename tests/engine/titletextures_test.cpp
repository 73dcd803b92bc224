#include "enginetestkit.h"

#include "engine/compositorengine.h"
#include "engine/frameupload.h"
#include "engine/layerdraw.h"
#include "engine/layerstate.h"
#include "engine/renderthreadstate.h"
#include "engine/titletextures.h"
#include "text/titleimage.h"
#include "text/titlekeys.h"
#include "text/titlerenderjobs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRectF>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace
{

using namespace enginetest;

// Titles are laid out and painted with the house families; that needs a GUI application (the
// offscreen platform is enough for painting into images).
class TitleApp
{
public:
    static void ensure()
    {
        static int argc = 1;
        static char name[] = "test_engine";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            app() = std::make_unique<QGuiApplication>(argc, argv);
        }
        if (!QFontDatabase::families().contains(QStringLiteral("Inter"))) {
            for (const char *file : {"Inter-Regular", "Inter-Bold"}) {
                for (const char *suffix : {".ttf", ".otf"}) {
                    const QString path =
                        QStringLiteral(":/fonts/") + QLatin1String(file) + QLatin1String(suffix);
                    if (QFile::exists(path)) {
                        QFontDatabase::addApplicationFont(path);
                        break;
                    }
                }
            }
        }
    }
    static void release()
    {
        TitleRenderJobs::instance().drain();
        app().reset();
    }

private:
    static std::unique_ptr<QGuiApplication> &app()
    {
        static std::unique_ptr<QGuiApplication> a;
        return a;
    }
};

// Collects the title warnings of the running test.
class WarningLog
{
public:
    WarningLog()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    int count(const QString &part) const
    {
        std::lock_guard lock(mutex());
        int n = 0;
        for (const QString &l : lines())
            n += l.contains(part) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtWarningMsg)
            return;
        std::lock_guard lock(mutex());
        lines().append(message);
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    QtMessageHandler m_previous = nullptr;
};

QImage filledImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = quint32(0xff000000u | (quint32(y & 0xff) << 8) | quint32(x & 0xff));
    }
    return image;
}

TextStyle styleOf(const QString &text, double size = 20)
{
    TextStyle s;
    parseTextStyle({{"str", text}, {"font", "Inter"}, {"size", size}}, s);
    return s;
}

class TitleTexturesDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            gfxSucceeded(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &device)));
        context = device->immediateContext();
    }

    TitleTextures::Setup fakeSetup()
    {
        TitleTextures::Setup setup;
        setup.clock = [this] { return nowMs; };
        setup.jobs = &jobs;
        return setup;
    }

    GfxDevicePtr device;
    GfxContext *context = nullptr;
    qint64 nowMs = 1000;
    int imageRenders = 0;
    bool failing = false;
    // Jobs run at once on the calling thread and draw an 8 x 4 picture, or nothing while
    // `failing`.
    TitleRenderJobs jobs{TitleRenderJobs::Setup{TitleRenderJobs::defaultBudgetBytes,
                                                [] { return qint64(0); },
                                                [](std::function<void()> job) { job(); },
                                                [this](const TextStyle &, int, int) {
                                                    ++imageRenders;
                                                    TitleImage out;
                                                    if (!failing) {
                                                        out.image = filledImage(8, 4);
                                                        out.rect = QRectF(-4, -2, 8, 4);
                                                    }
                                                    return out;
                                                },
                                                {}}};
};

} // namespace

TEST(TitleTextureRows, SixteenMebibytesOfRowsPerTickAndAtLeastSixteen)
{
    struct Case {
        qsizetype bytesPerLine;
        int rows;
    };
    const Case cases[] = {{4096 * 4, 1024}, {1920 * 4, 2184}, {2 * 1024 * 1024, 16},
                          {1048577, 16},    {0, 16777216},    {4, 4194304}};
    for (const Case &c : cases)
        EXPECT_EQ(FrameUpload::stagedTitleRowsPerTick(c.bytesPerLine), c.rows) << c.bytesPerLine;
}

TEST_F(TitleTexturesDevice, AWideSheetUploadsInBandsOfRowsAndThenDraws)
{
    TitleTextures titles(fakeSetup());
    const QImage sheet = filledImage(4096, 2500);
    TitleAtlas atlas;
    atlas.raster = sheet;
    atlas.canvasW = 1920;
    atlas.canvasH = 1080;
    titles.stageTitleTexture(device.get(), "wide|1920x1080|A", true, atlas, {});
    ASSERT_TRUE(titles.isStaged("wide|1920x1080|A"));

    const int expectedRows[] = {1024, 2048};
    for (int rows : expectedRows) {
        FrameUpload::uploadStagedTitles(device.get(), context, titles);
        ASSERT_TRUE(titles.isStaged("wide|1920x1080|A"));
        EXPECT_EQ(titles.staged().value("wide|1920x1080|A").rowsDone, rows);
        EXPECT_EQ(titles.entry("wide|1920x1080|A"), nullptr);
    }
    FrameUpload::uploadStagedTitles(device.get(), context, titles);
    EXPECT_FALSE(titles.isStaged("wide|1920x1080|A"));
    const TitleTextureEntry *e = titles.entry("wide|1920x1080|A");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->view);
    EXPECT_TRUE(e->isSheet);
    EXPECT_EQ(e->sheet.raster.size(), sheet.size()) << "the stand-in keeps the sheet's size";
    EXPECT_EQ(e->sheet.raster.format(), QImage::Format_Alpha8) << "no RGBA pixels are kept";
    EXPECT_EQ(e->sheet.canvasW, 1920);

    QByteArray pixels;
    ASSERT_TRUE(gfxSucceeded(context->readSubresource(e->texture, 0, &pixels)));
    ASSERT_EQ(pixels.size(), sheet.sizeInBytes());
    for (int row : {0, 1023, 1024, 2047, 2048, 2499}) {
        EXPECT_EQ(std::memcmp(pixels.constData() + qsizetype(row) * sheet.bytesPerLine(),
                              sheet.constScanLine(row), size_t(sheet.bytesPerLine())),
                  0)
            << "row " << row << " of its band";
    }
}

TEST_F(TitleTexturesDevice, TheFirstDrawCompletesAStagedTitleAtOnce)
{
    TitleTextures titles(fakeSetup());
    const TextStyle style = styleOf("staged");
    const QByteArray key = titleImageKey(style, 1920, 1080);
    TitleImage image;
    image.image = filledImage(4096, 3000);
    image.rect = QRectF(-2048, -1500, 4096, 3000);
    titles.stageTitleTexture(device.get(), key, false, {}, image);
    FrameUpload::uploadStagedTitles(device.get(), context, titles);
    ASSERT_TRUE(titles.isStaged(key));

    titles.ensureTitleTexture(device.get(), context, style, 1920, 1080);
    EXPECT_FALSE(titles.isStaged(key));
    const TitleTextureEntry *e = titles.entry(key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rect, image.rect);
    EXPECT_EQ(imageRenders, 0) << "the staged pixels are used, nothing is drawn again";
    QByteArray pixels;
    ASSERT_TRUE(gfxSucceeded(context->readSubresource(e->texture, 0, &pixels)));
    EXPECT_EQ(std::memcmp(pixels.constData() + qsizetype(2999) * image.image.bytesPerLine(),
                          image.image.constScanLine(2999), size_t(image.image.bytesPerLine())),
              0);
}

TEST_F(TitleTexturesDevice, AFailingTitleWarnsOnceAndIsRetriedEveryTwoSeconds)
{
    WarningLog log;
    TitleTextures titles(fakeSetup());
    const TextStyle style = styleOf("too big");
    const QByteArray key = titleImageKey(style, 64, 36);
    failing = true;
    struct Step {
        qint64 atMs;
        int renders;
        bool cached;
    };
    // Failed at 1000: nothing is tried before 3000; failed again at 3000: next at 5000.
    const Step steps[] = {{1000, 1, false}, {1500, 1, false}, {2999, 1, false}, {3000, 2, false},
                          {4999, 2, false}, {5000, 3, true},  {9000, 3, true}};
    for (const Step &s : steps) {
        nowMs = s.atMs;
        if (s.atMs == 5000)
            failing = false;
        titles.ensureTitleTexture(device.get(), context, style, 64, 36);
        EXPECT_EQ(imageRenders, s.renders) << "at " << s.atMs << " ms";
        EXPECT_EQ(titles.entry(key) != nullptr, s.cached) << "at " << s.atMs << " ms";
    }
    EXPECT_EQ(log.count("[text] engine: the title \"too big\" (size 20) could not be drawn"), 1);
}

TEST_F(TitleTexturesDevice, AFirstDrawWaitsBrieflyForItsBackgroundRender)
{
    // The worker holds every job until released: the draw that queues the title waits its
    // budget and goes on without it, later ticks do not wait, and the title shows from the tick
    // its picture is ready; a pending job is neither a failure nor queued twice.
    std::vector<std::function<void()>> pending;
    TitleRenderJobs held{TitleRenderJobs::Setup{
        TitleRenderJobs::defaultBudgetBytes,
        [] { return qint64(0); },
        [&pending](std::function<void()> job) { pending.push_back(std::move(job)); },
        [](const TextStyle &, int, int) {
            TitleImage out;
            out.image = filledImage(8, 4);
            out.rect = QRectF(-4, -2, 8, 4);
            return out;
        },
        {}}};
    TitleTextures::Setup setup = fakeSetup();
    setup.jobs = &held;
    setup.firstDrawWaitMs = 150;
    TitleTextures titles(setup);
    const TextStyle style = styleOf("slow");
    const QByteArray key = titleImageKey(style, 64, 36);
    for (int tick = 0; tick < 3; ++tick) {
        nowMs += 20;
        QElapsedTimer waited;
        waited.start();
        titles.ensureTitleTexture(device.get(), context, style, 64, 36);
        if (tick == 0)
            EXPECT_GE(waited.elapsed(), 140) << "the draw that queues the job waits for it";
        else
            EXPECT_LT(waited.elapsed(), 100) << "later ticks do not wait again";
        EXPECT_EQ(titles.entry(key), nullptr);
    }
    ASSERT_EQ(pending.size(), 1u);
    pending.front()();
    titles.ensureTitleTexture(device.get(), context, style, 64, 36);
    EXPECT_NE(titles.entry(key), nullptr) << "drawn on the tick after its job ended";
}

TEST_F(TitleTexturesDevice, ATitleNoLongerListedLosesItsTexture)
{
    TitleTextures titles(fakeSetup());
    const TextStyle kept = styleOf("A");
    const TextStyle removed = styleOf("A|B"); // escaped: its key does not begin with kept's
    const TextStyle shared = styleOf("C");
    for (const TextStyle *s : {&kept, &removed, &shared}) {
        titles.ensureTitleTexture(device.get(), context, *s, 64, 36);
        titles.ensureTitleTexture(device.get(), context, *s, 128, 72);
    }
    ASSERT_EQ(titles.cachedCount(), 6) << "each canvas size has its own entry";
    std::weak_ptr<GfxTexture> removedTexture =
        titles.entry(titleImageKey(removed, 64, 36))->texture;

    // Two layers listing the same title keep one texture; the prefetch list counts too.
    QList<LayerState> layers(2);
    layers[0].texts = {kept, shared};
    layers[1].prefetch = {shared};
    QList<QString> keys;
    TitleTextures::appendStyleKeys(layers, keys);
    titles.collectUnused(keys);
    EXPECT_EQ(titles.cachedCount(), 4);
    EXPECT_EQ(titles.entry(titleImageKey(removed, 64, 36)), nullptr);
    EXPECT_TRUE(removedTexture.expired()) << "the texture went with the entry";
    EXPECT_NE(titles.entry(titleImageKey(kept, 128, 72)), nullptr);

    // A route job's title survives the next collection only.
    titles.routeJobTitleKeys = {kept.key};
    titles.collectUnused({});
    EXPECT_EQ(titles.cachedCount(), 2);
    titles.collectUnused({});
    EXPECT_EQ(titles.cachedCount(), 0);
}

TEST_F(TitleTexturesDevice, PrefetchStagesFinishedBackgroundRendersOnly)
{
    TitleApp::ensure();
    QList<LayerState> layers(1);
    layers[0].prefetch = {styleOf("ahead")};
    const QByteArray key = titleImageKey(layers[0].prefetch[0], 64, 36);
    std::vector<std::function<void()>> pending;
    TitleRenderJobs deferred{TitleRenderJobs::Setup{
        TitleRenderJobs::defaultBudgetBytes,
        [] { return qint64(0); },
        [&pending](std::function<void()> job) { pending.push_back(std::move(job)); },
        {},
        {}}};
    TitleTextures::Setup setup = fakeSetup();
    setup.jobs = &deferred;
    TitleTextures later(setup);

    later.prefetchDeckTitles(device.get(), layers, 64, 36);
    EXPECT_TRUE(deferred.isQueued(key));
    EXPECT_FALSE(later.isStaged(key)) << "nothing to stage while the job is pending";
    later.prefetchDeckTitles(device.get(), layers, 64, 36);
    EXPECT_EQ(pending.size(), 1u) << "one job per key";
    for (auto &job : pending)
        job();
    later.prefetchDeckTitles(device.get(), layers, 64, 36);
    ASSERT_TRUE(later.isStaged(key));
    FrameUpload::uploadStagedTitles(device.get(), context, later);
    EXPECT_NE(later.entry(key), nullptr);
    EXPECT_EQ(imageRenders, 0) << "the render thread drew nothing itself";
    TitleApp::release();
}

TEST_F(TitleTexturesDevice, BadTitlesDrawNothingAndWarnAtMostOnce)
{
    TitleApp::ensure();
    WarningLog log;
    // The real renderers, run at once on this thread.
    TitleRenderJobs inlineJobs{TitleRenderJobs::Setup{TitleRenderJobs::defaultBudgetBytes,
                                                      [] { return qint64(0); },
                                                      [](std::function<void()> job) { job(); },
                                                      {},
                                                      {}}};
    TitleTextures::Setup setup;
    setup.clock = [this] { return nowMs; };
    setup.jobs = &inlineJobs;
    TitleTextures titles(setup);
    LayerDraw draw;
    ASSERT_TRUE(draw.load(device.get()));
    GfxTextureDesc desc;
    desc.width = 64;
    desc.height = 36;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource | GfxBindRenderTarget;
    GfxTexturePtr target;
    GfxTextureViewPtr targetView;
    ASSERT_TRUE(gfxSucceeded(device->createTexture2D(desc, nullptr, &target)));
    ASSERT_TRUE(gfxSucceeded(device->createRenderTargetView(target, &targetView)));

    struct Case {
        const char *name;
        QVariantMap map;
        bool warns;
        bool draws;
    };
    const QString longText(100000, QLatin1Char('W'));
    const QVariantMap anim{{"on", 1}, {"posY", 3}};
    const QList<Case> cases = {
        {"empty text", {{"str", ""}}, false, false},
        {"size 0 (the smallest size)", {{"str", "zero"}, {"size", 0}}, false, true},
        {"size NaN", {{"str", "nan"}, {"size", std::nan("")}, {"x", std::nan("")}}, false, true},
        {"size 1e9", {{"str", "huge"}, {"size", 1e9}}, true, false},
        {"size 1e9 on a sheet",
         {{"str", "huge sheet"}, {"size", 1e9}, {"anim", anim}},
         true,
         false},
        {"100k characters", {{"str", longText}, {"size", 12}}, true, false},
        {"a missing family",
         {{"str", "family"}, {"font", "No Such Family 123"}, {"size", 12}},
         false,
         true},
        {"an unknown animator shape",
         {{"str", "shape"}, {"size", 12}, {"anim", QVariantMap{{"on", 1}, {"shape", 99}}}},
         false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextStyle style;
        parseTextStyle(c.map, style);
        const QString warning = QStringLiteral("[text] engine: the title \"") +
                                style.text.left(40) + QStringLiteral("\"");
        for (qint64 at : {1000, 1500, 4000}) {
            nowMs = at;
            context->clearRenderTargetView(targetView, {0, 0, 0, 0});
            GfxViewport vp;
            vp.width = 64;
            vp.height = 36;
            context->setViewport(vp);
            titles.drawLayerTexts(device.get(), context, draw, {style}, targetView, 64, 36);
        }
        EXPECT_EQ(log.count(warning), c.warns ? 1 : 0);
        EXPECT_EQ(titles.cachedCount() > 0, c.draws);
        titles.collectUnused({});
    }
}
