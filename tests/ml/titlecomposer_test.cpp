#include "effects/countdownrecord.h"
#include "effects/titlerecords.h"
#include "engine/deckcomposer.h"
#include "ml/lyricsrecord.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

// A deck whose second layer carries a title, a countdown and lyrics read from the first.
TEST(TitleComposer, DeckSlotsCarryTitlesCountdownsAndLyrics)
{
    DeckComposerServices services;
    services.titleRecord = &buildTitleRecord;
    services.countdownRecord = &buildCountdownRecord;
    services.lyricsRecord = &buildLyricsRecord;
    const DeckComposerServices previous = DeckComposer::setServices(services);

    DeckLayer song;
    song.lid = QStringLiteral("S");
    song.src = QStringLiteral("song.mp4");
    song.len = 100.0;
    DeckLayer titles;
    titles.lid = QStringLiteral("T");
    titles.src = QStringLiteral("bg.png");
    titles.start = 2.0;
    titles.len = 60.0;
    const QJsonArray words =
        QJsonDocument::fromJson(R"([["Hello",6.0,6.4],["world.",6.5,7.0],["Next",8.0,8.5]])")
            .array();
    const QJsonArray chain{
        QJsonObject{{"type", "text"}, {"params", QJsonObject{{"text", QJsonObject{{"v", "Hi"}}}}}},
        QJsonObject{{"type", "countdown"}, {"params", QJsonObject{}}},
        QJsonObject{
            {"type", "lyrics"},
            {"params",
             QJsonObject{{"source", QJsonObject{{"v", "S"}}},
                         {"words", QJsonObject{{"v", QString::fromUtf8(QJsonDocument(words).toJson(
                                                         QJsonDocument::Compact))}}}}}}};
    titles.readTexts(QString(), QString::fromUtf8(QJsonDocument(chain).toJson()), QString());

    QList<double> packed;
    QStringList srcs;
    QList<DeckFxEntry> fx;
    DeckComposer::composeDeck({titles, song}, 7.8, 1.0, packed, srcs, fx);
    DeckComposer::setServices(previous);

    QStringList texts;
    QStringList ahead;
    for (const DeckFxEntry &e : fx) {
        for (const TitleRecord &t : e.texts)
            texts.append(t.text());
        for (const TitleRecord &t : e.prefetch)
            ahead.append(t.text());
    }
    // The countdown runs over the layer's clip: 60 s from 2 s, 5.8 s gone.
    EXPECT_EQ(texts, QStringList({"Hi", "00:55"}));
    EXPECT_EQ(ahead, QStringList({"Next"}));
}

} // namespace
