#include "enginetestkit.h"

#include "engine/compositorengine.h"
#include "engine/renderthreadstate.h"
#include "text/textstyle.h"
#include "text/titleimage.h"
#include "text/titlerenderjobs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRect>
#include <QRectF>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace
{

using namespace enginetest;

constexpr int titleW = 192;
constexpr int titleH = 108;

// Pixel classes of the program: white title ink, the blue box, the red layer below.
bool whiteInk(const Rgba &c)
{
    return c[0] > 128 && c[1] > 128 && c[2] > 128;
}
bool blueBox(const Rgba &c)
{
    return c[2] > 128 && c[1] < 100;
}

QRect boundsOf(const ProgramReader &reader, bool (*inClass)(const Rgba &))
{
    QRect bounds;
    for (int y = 0; y < reader.height(); ++y) {
        for (int x = 0; x < reader.width(); ++x) {
            if (inClass(reader.at(x, y)))
                bounds = bounds.united(QRect(x, y, 1, 1));
        }
    }
    return bounds;
}

class TitleProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_engine";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            app() = std::make_unique<QGuiApplication>(argc, argv);
        }
        for (const char *file : {"Inter-Regular", "Inter-Bold"}) {
            for (const char *suffix : {".ttf", ".otf"}) {
                const QString path =
                    QStringLiteral(":/fonts/") + QLatin1String(file) + QLatin1String(suffix);
                if (!QFontDatabase::families().contains(QStringLiteral("Inter")) &&
                    QFile::exists(path))
                    QFontDatabase::addApplicationFont(path);
            }
        }
    }
    static void TearDownTestSuite()
    {
        TitleRenderJobs::instance().drain();
        app().reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Inter")))
            << "house fonts missing: run scripts/fetch-fonts";
        engine.start(50, titleW, titleH);
        engine.setMix(1, 0, false);
    }
    void TearDown() override { engine.stop(); }

    // One red full-canvas layer carrying the titles (no effect ops).
    void show(const QVariantList &titles) { showLayers({QVariantMap{{"texts", titles}}}); }
    // One red full-canvas layer per fx entry ("texts", "prefetch").
    void showLayers(const QList<QVariantMap> &entries)
    {
        DeckSlot slot;
        slot.px = 0;
        slot.py = 0;
        slot.sx = 100.0 * titleW / 1920.0;
        slot.sy = 100.0 * titleH / 1080.0;
        QList<Layer> layers;
        for (QVariantMap fx : entries) {
            fx.insert("fxops", QVariantList());
            layers.append({slot, "solid://#FF0000", fx});
        }
        const DeckMaps d = deckMapsOf(layers);
        engine.setDeck("progA", d.packed, d.srcs, d.fx, 0, true, 60, true, ++epoch, 0);
    }

    bool readProgram()
    {
        return reader.readAnySize("prog") && reader.width() == titleW && reader.height() == titleH;
    }

    static std::unique_ptr<QGuiApplication> &app()
    {
        static std::unique_ptr<QGuiApplication> a;
        return a;
    }

    CompositorEngine engine;
    ProgramReader reader;
    int epoch = 0;
};

QVariantMap titleMap(const QVariantMap &extra)
{
    QVariantMap m{{"str", "HOT"},       {"font", "Inter"}, {"size", 30},
                  {"color", "#FFFFFF"}, {"x", 50},         {"y", 45}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

} // namespace

TEST_F(TitleProgram, PlainAnimatedAndBoxedTitlesInkWhereTheLayoutSays)
{
    struct Case {
        std::string name;
        QVariantMap extra;
        QPointF shift; // the animator's move of every glyph
        bool atlas;
        bool boxed;
    };
    const QVariantMap moveDown{{"on", 1}, {"posY", 7}, {"posX", -5}};
    const QList<Case> cases = {
        {"a plain title drawn as one image", {}, {0, 0}, false, false},
        {"a title with an outline",
         {{"outline", 2}, {"outlinecolor", "#000000"}},
         {0, 0},
         false,
         false},
        {"an animated title drawn from its glyph sheet",
         {{"anim", moveDown}},
         {-5, 7},
         true,
         false},
        // The box is drawn from the laid-out title, under the glyphs: with the animator at rest
        // (amount 0) it surrounds the glyph sheet's ink.
        {"a boxed atlas title at rest",
         {{"anim", QVariantMap{{"on", 1}, {"posY", 7}, {"amount", 0}}},
          {"boxopacity", 100},
          {"boxcolor", "#0000FF"},
          {"boxpad", 4}},
         {0, 0},
         true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap map = titleMap(c.extra);
        TextStyle style;
        parseTextStyle(map, style);
        ASSERT_EQ(style.usesGlyphAtlas(), c.atlas);
        // The layout's own cells, on the canvas: anchored at x, y percent.
        const TitleImage laid = renderTitleImage(style, titleW, titleH);
        ASSERT_EQ(laid.glyphRects.size(), 3);
        const QPointF anchor(style.x / 100.0 * titleW, style.y / 100.0 * titleH);
        const double grow = std::max(0.0, style.outline) + 2.0;
        QList<QRectF> cells;
        QRectF allowed;
        for (const QRectF &r : laid.glyphRects) {
            cells.append(r.translated(anchor + c.shift));
            allowed = allowed.united(cells.last().adjusted(-grow, -grow, grow, grow));
        }

        // Each case starts from a program without titles, so no earlier frame passes for it.
        show({});
        ASSERT_TRUE(waitFor([&] { return readProgram() && boundsOf(reader, whiteInk).isEmpty(); }));
        show({map});
        QRect ink;
        const bool drawn = waitFor([&] {
            if (!readProgram())
                return false;
            ink = boundsOf(reader, whiteInk);
            if (ink.isEmpty())
                return false;
            for (const QRectF &cell : cells) {
                bool inked = false;
                for (int y = int(cell.top()); y < int(std::ceil(cell.bottom())) && !inked; ++y) {
                    for (int x = int(cell.left()); x < int(std::ceil(cell.right())) && !inked; ++x)
                        inked = whiteInk(reader.at(x, y));
                }
                if (!inked)
                    return false;
            }
            return true;
        });
        ASSERT_TRUE(drawn) << "at 2,2 " << text(reader.at(2, 2)) << " ink " << ink.x() << ","
                           << ink.y() << " " << ink.width() << "x" << ink.height()
                           << " not in every cell";
        EXPECT_TRUE(allowed.contains(QRectF(ink)))
            << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height()
            << " outside the cells grown by " << grow << " px: " << allowed.x() << ","
            << allowed.y() << " " << allowed.width() << "x" << allowed.height();
        EXPECT_EQ(reader.at(2, 2), (Rgba{255, 0, 0, 255})) << "the layer's picture stays below";

        const QRect box = boundsOf(reader, blueBox);
        if (c.boxed) {
            // The box lies under the glyphs: the ink bounds plus the pad, where the box is not
            // covered by letters.
            const QRect expected = ink.adjusted(-4, -4, 4, 4);
            EXPECT_NEAR(box.left(), expected.left(), 2);
            EXPECT_NEAR(box.top(), expected.top(), 2);
            EXPECT_NEAR(box.right(), expected.right(), 2);
            EXPECT_NEAR(box.bottom(), expected.bottom(), 2);
        } else {
            EXPECT_TRUE(box.isEmpty()) << "no box colour without a box";
        }
    }
}

TEST_F(TitleProgram, ARemovedTitleLosesItsTextureOnTheNextTick)
{
    EngineStatistics &published = engine.state()->published;
    const QVariantMap cold = titleMap({{"str", "COLD"}, {"y", 80}});
    show({titleMap({}), cold});
    ASSERT_TRUE(waitFor([&] { return published.titleTextures.load() == 2; }));
    show({cold});
    ASSERT_TRUE(waitFor([&] { return published.titleTextures.load() == 1; }))
        << published.titleTextures.load();
    show({});
    ASSERT_TRUE(waitFor([&] { return published.titleTextures.load() == 0; }));
    ASSERT_TRUE(waitFor([&] { return readProgram() && boundsOf(reader, whiteInk).isEmpty(); }))
        << "the removed titles are gone from the program";
}

TEST_F(TitleProgram, TitlesSharedByLayersAndPrefetchedTitlesAreCachedOnce)
{
    EngineStatistics &published = engine.state()->published;
    const QVariantMap hot = titleMap({});
    // The same title on two layers: one texture.
    showLayers(
        {QVariantMap{{"texts", QVariantList{hot}}}, QVariantMap{{"texts", QVariantList{hot}}}});
    ASSERT_TRUE(waitFor([&] { return published.titleTextures.load() == 1; }));
    // A title only listed ahead is made on the background worker, staged and uploaded over the
    // next ticks without being drawn.
    const QVariantMap ahead = titleMap({{"str", "NEXT"}, {"anim", QVariantMap{{"on", 1}}}});
    showLayers({QVariantMap{{"texts", QVariantList{hot}}, {"prefetch", QVariantList{ahead}}}});
    ASSERT_TRUE(waitFor([&] {
        return published.titleTextures.load() == 2 && published.titlesStaged.load() == 0;
    })) << published.titleTextures.load()
        << " cached, " << published.titlesStaged.load() << " staged";
    ASSERT_TRUE(waitFor([&] { return readProgram() && !boundsOf(reader, whiteInk).isEmpty(); }));
    const QRect ink = boundsOf(reader, whiteInk);
    EXPECT_LT(ink.width(), titleW / 2) << "only the drawn title shows";
}

TEST_F(TitleProgram, ATitleThatCannotBeDrawnWarnsOnceAndTheLayerStillShows)
{
    static QStringList warnings;
    static std::mutex mutex;
    {
        std::lock_guard lock(mutex);
        warnings.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            std::lock_guard lock(mutex);
            if (type == QtWarningMsg && message.startsWith(QStringLiteral("[text] engine:")))
                warnings.append(message);
        });
    auto count = [] {
        std::lock_guard lock(mutex);
        return int(warnings.size());
    };
    EngineStatistics &published = engine.state()->published;
    // Far larger than the canvas: the renderer gives no picture.
    show({titleMap({{"str", "ENORMOUS"}, {"size", 1e9}}), titleMap({})});
    const bool warned = waitFor([&] { return count() == 1; });
    const qint64 seen = published.tickCounter.load();
    // 130 ticks at 50 per second: past the 2 s after which the title is tried again.
    const bool ticked = waitFor([&] { return published.tickCounter.load() >= seen + 130; });
    const bool drawn = waitFor([&] {
        return readProgram() && !boundsOf(reader, whiteInk).isEmpty() &&
               reader.at(2, 2) == Rgba{255, 0, 0, 255};
    });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(warned);
    ASSERT_TRUE(ticked);
    EXPECT_EQ(count(), 1) << "one warning while the title keeps failing and is retried";
    EXPECT_TRUE(drawn) << "the layer and its other title are drawn";
    EXPECT_EQ(published.titleTextures.load(), 1);
}

// A route job of the same layer draws its titles as the program does: the same title pixels,
// for a plain title drawn as one image and for one drawn from its glyph sheet.
TEST_F(TitleProgram, ARouteJobDrawsItsLayersTitlesAsTheProgramDoes)
{
    const QString red = QStringLiteral("solid://#FF0000");
    engine.setRoutes({red});
    const QList<std::pair<std::string, QVariantMap>> cases = {
        {"a plain title", titleMap({})},
        {"an animated title", titleMap({{"anim", QVariantMap{{"on", 1}, {"posY", 7}}}})},
    };
    int round = 0;
    for (const auto &[name, map] : cases) {
        SCOPED_TRACE(name);
        const QString key = QStringLiteral("t%1").arg(++round);
        show({map});
        engine.setRouteJobs({QVariantMap{{"key", key},
                                         {"src", red},
                                         {"w", titleW},
                                         {"h", titleH},
                                         {"px", 0},
                                         {"py", 0},
                                         {"sx", 100.0 * titleW / 1920.0},
                                         {"sy", 100.0 * titleH / 1080.0},
                                         {"texts", QVariantList{map}}}});
        const QByteArray slot = "route|job|" + key.toUtf8();
        QList<Rgba> prog;
        QList<Rgba> job;
        int differ = -1;
        int inked = 0;
        // Both pictures are read until they agree or the time runs out: the two are drawn on
        // separate ticks, so one may still show the previous title.
        waitFor([&] {
            if (!readProgram() || boundsOf(reader, whiteInk).isEmpty())
                return false;
            prog.clear();
            for (int y = 0; y < titleH; ++y)
                for (int x = 0; x < titleW; ++x)
                    prog.append(reader.at(x, y));
            if (!reader.readAnySize(slot) || reader.width() != titleW || reader.height() != titleH)
                return false;
            job.clear();
            for (int y = 0; y < titleH; ++y)
                for (int x = 0; x < titleW; ++x)
                    job.append(reader.at(x, y));
            differ = 0;
            inked = 0;
            for (qsizetype i = 0; i < prog.size(); ++i) {
                inked += whiteInk(prog[i]) ? 1 : 0;
                if (!near(prog[i], job[i], 1))
                    ++differ;
            }
            return differ == 0;
        });
        EXPECT_GT(inked, 50) << "the program shows the title";
        EXPECT_EQ(differ, 0) << "pixels of the route job unlike the program's (of " << inked
                             << " inked)";
    }
}
