#include "engine/compositorengine.h"
#include "engine/lyricstextservices.h"
#include "ml/lyriclines.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

const QString words =
    QStringLiteral(R"([["So",6.0,6.3,1,0,"a"],["-",6.3,6.4,1,0,"f"],["go",6.4,6.6,1,0,"i"]])");

TEST(LyricsInvokables, AnswerThroughTheInstalledModel)
{
    LyricsTextServices model;
    model.lines = &lyricsLines;
    model.wordList = &lyricsWordList;
    model.setStyles = &lyricsSetStyles;
    model.carryStyles = &lyricsCarryStyles;
    const LyricsTextServices previous = LyricsTextServices::install(model);

    CompositorEngine engine;
    const QVariantList lines = engine.lyricsLines(words);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toMap().value(QStringLiteral("text")).toString(), QLatin1String("So - go"));
    EXPECT_TRUE(lines[0].toMap().value(QStringLiteral("weak")).toBool());
    EXPECT_EQ(engine.lyricsWordList(words).size(), 2);

    const QVariantMap red{{QStringLiteral("c"), QStringLiteral("#ff0000")}};
    EXPECT_EQ(
        engine.lyricsSetStyles(words, {QVariantMap(), red}),
        QLatin1String(
            R"([["So",6,6.3,1,0,"a"],["-",6.3,6.4,1,0,"f"],["go",6.4,6.6,1,0,"i",{"c":"#ff0000"}]])"));
    const QVariantList carried = engine.lyricsCarryStyles(
        {QStringLiteral("So"), QStringLiteral("go")}, {QVariantMap(), red}, {QStringLiteral("go")});
    ASSERT_EQ(carried.size(), 1);
    EXPECT_EQ(carried[0].toMap(), red);

    LyricsTextServices::install(previous);
}

TEST(LyricsInvokables, WithoutTheModelNothingIsLost)
{
    const LyricsTextServices previous = LyricsTextServices::install({});
    CompositorEngine engine;
    EXPECT_TRUE(engine.lyricsLines(words).isEmpty());
    EXPECT_TRUE(engine.lyricsWordList(words).isEmpty());
    EXPECT_EQ(engine.lyricsSetStyles(words, {}), words);
    EXPECT_EQ(engine.lyricsCarryStyles({}, {}, {QStringLiteral("a"), QStringLiteral("b")}),
              QVariantList({QVariantMap(), QVariantMap()}));
    LyricsTextServices::install(previous);
}

} // namespace

TEST(TextAnimPresetSurface, TheEngineAnswersThePresetsByName)
{
    CompositorEngine engine;
    const QStringList names = engine.textAnimPresetNames();
    ASSERT_EQ(names.size(), 10);
    EXPECT_FALSE(engine.textAnimPresetParams(names.first()).isEmpty());
    EXPECT_TRUE(engine.textAnimPresetParams(QStringLiteral("no such preset")).isEmpty());
}
