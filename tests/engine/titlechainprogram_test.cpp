#include "enginetestkit.h"

#include "engine/compositorengine.h"
#include "text/textstyle.h"
#include "text/titlerenderjobs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRect>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace enginetest;

constexpr int canvasW = 192;
constexpr int canvasH = 108;

bool whiteInk(const Rgba &c)
{
    return c[0] > 128 && c[1] > 128 && c[2] > 128;
}

// A lyric camera chain on air: the renderer takes the chain's glyph states, so the line the
// camera rests on stands level in the canvas centre wherever the title's anchor is, and lines
// after the revealed one stay dark.
class TitleChainProgram : public ::testing::Test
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
        for (const char *path : {":/fonts/Inter-Regular.ttf", ":/fonts/Inter-Regular.otf"}) {
            if (!QFontDatabase::families().contains(QStringLiteral("Inter")) &&
                QFile::exists(QLatin1String(path)))
                QFontDatabase::addApplicationFont(QLatin1String(path));
        }
    }
    static void TearDownTestSuite()
    {
        TitleRenderJobs::instance().drain();
        app().reset();
    }
    static std::unique_ptr<QGuiApplication> &app()
    {
        static std::unique_ptr<QGuiApplication> a;
        return a;
    }

    void SetUp() override
    {
        ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Inter")))
            << "house fonts missing: run scripts/fetch-fonts";
        engine.start(50, canvasW, canvasH);
        engine.setMix(1, 0, false);
    }
    void TearDown() override { engine.stop(); }

    void show(const QVariantList &titles)
    {
        DeckSlot slot;
        slot.px = 0;
        slot.py = 0;
        slot.sx = 100.0 * canvasW / 1920.0;
        slot.sy = 100.0 * canvasH / 1080.0;
        QVariantMap fx;
        fx.insert("fxops", QVariantList());
        fx.insert("texts", titles);
        const DeckMaps d = deckMapsOf({{slot, "solid://#FF0000", fx}});
        engine.setDeck("progA", d.packed, d.srcs, d.fx, 0, true, 60, true, ++epoch, 0);
    }

    QRect ink()
    {
        QRect bounds;
        if (!reader.readAnySize("prog") || reader.width() != canvasW || reader.height() != canvasH)
            return QRect(0, 0, -1, -1);
        for (int y = 0; y < canvasH; ++y)
            for (int x = 0; x < canvasW; ++x)
                if (whiteInk(reader.at(x, y)))
                    bounds = bounds.united(QRect(x, y, 1, 1));
        return bounds;
    }

    CompositorEngine engine;
    ProgramReader reader;
    int epoch = 0;
};

} // namespace

TEST_F(TitleChainProgram, TheCameraLineStandsInTheCentreAndLaterLinesStayDark)
{
    // Line 0 is on camera and revealed; line 1 comes later. The title's own anchor is low and
    // to the left: without the chain the words would sit there.
    const QVariantMap chain{{"k", 0}, {"vis", 0}, {"r", 1}, {"seed", 3}};
    const QVariantMap title{{"str", "HOT\nCOLD"}, {"font", "Inter"}, {"size", 24},
                            {"color", "#FFFFFF"}, {"x", 20},         {"y", 85},
                            {"chain", chain}};
    TextStyle style;
    parseTextStyle(title, style);
    ASSERT_TRUE(style.chainOn);
    ASSERT_TRUE(style.usesGlyphAtlas());

    show({title});
    QRect seen;
    const bool centred = waitFor([&] {
        seen = ink();
        return !seen.isEmpty() && std::abs(seen.center().x() - canvasW / 2) <= 3 &&
               std::abs(seen.center().y() - canvasH / 2) <= 3;
    });
    EXPECT_TRUE(centred) << "ink " << seen.x() << "," << seen.y() << " " << seen.width() << "x"
                         << seen.height();
    // One line of 24 px letters: not two lines, and nowhere near the anchor at 85 %.
    EXPECT_LT(seen.height(), 30);
    EXPECT_LT(seen.bottom(), canvasH * 3 / 4);
}
