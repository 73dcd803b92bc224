#include "ml/lyricsrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr const char *helloWords =
    R"([["Hello",6.0,6.4,0.9],["world.",6.5,7.0,0.9],["Next",20.0,20.5,0.9],["line",20.6,21.0,0.9]])";
constexpr const char *soGoWords =
    R"([["So",6.0,6.3,1,0,"a"],["go",6.4,6.6,1,0,"a",{"c":"#ff0000","z":200,"b":1}],["Further",6.7,7.0,0.5,1,"f"]])";

// A lyrics entry reading layer "L1"; strings become text params, numbers numeric ones.
EffectEntry lyricsEntry(const char *words, const QVariantMap &extra = {})
{
    EffectEntry entry;
    entry.type = QStringLiteral("lyrics");
    QVariantMap params{{QStringLiteral("source"), QStringLiteral(" L1 , L2")},
                       {QStringLiteral("words"), QString::fromUtf8(words)},
                       {QStringLiteral("size"), 60.0}};
    params.insert(extra);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        EffectParam p;
        if (it.value().typeId() == QMetaType::QString) {
            p.isText = true;
            p.text = it.value().toString();
        } else {
            p.value = it.value().toDouble();
        }
        entry.params().insert(it.key(), p);
    }
    return entry;
}

// The song plays from playhead `start`, trimmed in at `in`, at `speed` percent.
QList<DeckLayer> sourceAt(double start, double in = 0.0, double speed = 100.0)
{
    DeckLayer layer;
    layer.lid = QStringLiteral("L1");
    layer.start = start;
    layer.len = 30.0;
    layer.sourceIn = in;
    layer.speed = speed;
    DeckLayer other;
    other.lid = QStringLiteral("L0");
    return {other, layer};
}

// Song time equals playhead.
const QList<DeckLayer> &songClock()
{
    static const QList<DeckLayer> layers = [] {
        QList<DeckLayer> l = sourceAt(0.0);
        l[1].len = 1000.0;
        return l;
    }();
    return layers;
}

QJsonObject at(const EffectEntry &entry, double v)
{
    return lyricsRecordAt(entry, v, songClock()).style;
}

QString strAt(const EffectEntry &entry, double v)
{
    return at(entry, v).value(QLatin1String("str")).toString();
}

QJsonArray arrayOf(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

TEST(LyricsRecord, FollowsTheSourceClipsSongTime)
{
    const EffectEntry entry = lyricsEntry(helloWords);
    struct Case {
        double clipStart;
        double ph;
        const char *text;
    };
    // Trimmed in at 5 s, played at 200 %: song time = (ph - start) * 2 + 5.
    const Case cases[] = {
        {10, 9.9, ""},
        {10, 10.6, "Hello world."},
        {10, 10.75, "Hello world."},
        {10, 11.2, "Hello world."},
        {10, 11.5, ""},
        {10, 17.6, "Next line"},
        {10, 40.5, ""},
        {12, 10.6, ""},
        {12, 12.6, "Hello world."},
    };
    for (const Case &c : cases) {
        const QJsonObject r = lyricsRecordAt(entry, c.ph, sourceAt(c.clipStart, 5, 200)).style;
        EXPECT_EQ(r.value(QLatin1String("str")).toString(), QLatin1String(c.text))
            << c.clipStart << " " << c.ph;
    }
}

TEST(LyricsRecord, SeparateAudioSetsTheSongClockAtSpeedOne)
{
    QList<DeckLayer> layers = sourceAt(10, 5, 200);
    layers[1].audioLinked = false;
    layers[1].audioSrc = QStringLiteral("song.wav");
    layers[1].aStart = 2.0;
    layers[1].aLen = 100.0;
    const EffectEntry entry = lyricsEntry(helloWords);
    EXPECT_EQ(lyricsRecordAt(entry, 8.2, layers).text(), QLatin1String("Hello world."));
    EXPECT_EQ(lyricsRecordAt(entry, 1.0, layers).text(), QString());
}

TEST(LyricsRecord, NoSourceGivesABareEmptyRecord)
{
    for (const char *source : {"", "nobody", ",L1"}) {
        const EffectEntry entry =
            lyricsEntry(helloWords, {{QStringLiteral("source"), QString::fromUtf8(source)},
                                     {QStringLiteral("mode"), QStringLiteral("Punch")}});
        const QJsonObject r = lyricsRecordAt(entry, 6.2, songClock()).style;
        EXPECT_TRUE(r.value(QLatin1String("str")).toString().isEmpty()) << source;
        EXPECT_FALSE(r.contains(QLatin1String("runs")));
        EXPECT_EQ(r.value(QLatin1String("bold")).toInt(), 0);
    }
    const EffectEntry broken = lyricsEntry("[[\"a\",0,1", {});
    EXPECT_TRUE(strAt(broken, 0.5).isEmpty());
    // A playhead that is no number falls outside every clip.
    EXPECT_TRUE(
        buildLyricsRecord(lyricsEntry(helloWords), std::nan(""), songClock()).text().isEmpty());
}

TEST(LyricsRecord, LineRunsAndCapitals)
{
    const QJsonObject r = at(lyricsEntry(soGoWords), 6.2);
    EXPECT_EQ(r.value(QLatin1String("str")).toString(), QLatin1String("So go"));
    EXPECT_EQ(r.value(QLatin1String("runs")).toArray(),
              arrayOf(R"([{"from":3,"len":2,"size":120,"color":"#ff0000","bold":1}])"));
    EXPECT_EQ(r.value(QLatin1String("font")).toString(), QString());

    const QJsonObject further = at(lyricsEntry(soGoWords), 6.8);
    EXPECT_EQ(further.value(QLatin1String("str")).toString(), QLatin1String("Further"));
    EXPECT_FALSE(further.contains(QLatin1String("runs")));

    EXPECT_EQ(
        strAt(lyricsEntry(soGoWords, {{QStringLiteral("caps"), QStringLiteral("All caps")}}), 6.2),
        QLatin1String("SO GO"));
}

TEST(LyricsRecord, KaraokeBigWordAndHighlight)
{
    const EffectEntry entry =
        lyricsEntry(soGoWords, {{QStringLiteral("mode"), QStringLiteral("Karaoke")},
                                {QStringLiteral("bigsize"), 150.0},
                                {QStringLiteral("hlcolor"), QStringLiteral("#00ff00")}});
    const QJsonObject first = at(entry, 6.2);
    EXPECT_EQ(first.value(QLatin1String("str")).toString(), QLatin1String("So\nSo go"));
    EXPECT_EQ(first.value(QLatin1String("runs")).toArray(),
              arrayOf(R"([{"from":0,"len":2,"color":"#00ff00","size":90},
                          {"from":3,"len":2,"color":"#00ff00"},
                          {"from":6,"len":2,"color":"#ff0000","size":120,"bold":1}])"));
    const QJsonObject second = at(entry, 6.5);
    EXPECT_EQ(second.value(QLatin1String("str")).toString(), QLatin1String("go\nSo go"));
    EXPECT_EQ(second.value(QLatin1String("runs")).toArray(),
              arrayOf(R"([{"from":0,"len":2,"color":"#00ff00","size":90,"bold":1},
                          {"from":6,"len":2,"color":"#00ff00","size":120,"bold":1}])"));

    const EffectEntry flat =
        lyricsEntry(soGoWords, {{QStringLiteral("mode"), QStringLiteral("Karaoke")},
                                {QStringLiteral("bigsize"), 0.0}});
    const QJsonObject line = at(flat, 6.2);
    EXPECT_EQ(line.value(QLatin1String("str")).toString(), QLatin1String("So go"));
    EXPECT_EQ(line.value(QLatin1String("runs")).toArray().first().toObject(),
              QJsonDocument::fromJson(R"({"from":0,"len":2,"color":"#ffd400"})").object());
}

TEST(LyricsRecord, PunchOneWordAtATime)
{
    const EffectEntry entry =
        lyricsEntry(soGoWords, {{QStringLiteral("mode"), QStringLiteral("Punch")},
                                {QStringLiteral("punchwidth"), 60.0}});
    struct Case {
        double v;
        const char *text;
    };
    for (const Case &c : {Case{5.9, ""}, Case{6.0, "SO"}, Case{6.4, "GO"}, Case{6.8, "FURTHER"},
                          Case{7.39, "FURTHER"}, Case{7.5, ""}})
        EXPECT_EQ(strAt(entry, c.v), QLatin1String(c.text)) << c.v;
    const QJsonObject go = at(entry, 6.4);
    EXPECT_EQ(go.value(QLatin1String("fit")).toDouble(), 60.0);
    EXPECT_EQ(go.value(QLatin1String("runs")).toArray(),
              arrayOf(R"([{"from":0,"len":2,"color":"#ff0000","size":120,"bold":1}])"));
    EXPECT_EQ(go.value(QLatin1String("bold")).toInt(), 1);
    EXPECT_EQ(go.value(QLatin1String("font")).toString(), QLatin1String("Bahnschrift Condensed"));

    const EffectEntry sung =
        lyricsEntry(soGoWords, {{QStringLiteral("mode"), QStringLiteral("Punch")},
                                {QStringLiteral("caps"), QStringLiteral("As sung")},
                                {QStringLiteral("weight"), QStringLiteral("Regular")},
                                {QStringLiteral("font"), QStringLiteral("Arial")}});
    const QJsonObject r = at(sung, 6.8);
    EXPECT_EQ(r.value(QLatin1String("str")).toString(), QLatin1String("Further"));
    EXPECT_EQ(r.value(QLatin1String("bold")).toInt(), 0);
    EXPECT_EQ(r.value(QLatin1String("font")).toString(), QLatin1String("Arial"));
    EXPECT_EQ(r.value(QLatin1String("weight")).toInt(), 400);
}

constexpr const char *shoreWords =
    R"([["AT",1.0,1.15],["THE",1.2,1.35],["SHORE",1.4,1.55],["A",1.6,1.75],["BOAT",1.8,1.95],
        ["AND",2.0,2.15],["SUN",2.2,2.35]])";

TEST(LyricsRecord, StackBuildsRowsPopsAndExits)
{
    const EffectEntry entry =
        lyricsEntry(shoreWords, {{QStringLiteral("mode"), QStringLiteral("Stack")},
                                 {QStringLiteral("x"), 50.0},
                                 {QStringLiteral("y"), 80.0}});
    EXPECT_EQ(strAt(entry, 1.75), QLatin1String("AT THE\nSHORE A\nBOAT"));
    const QJsonObject full = at(entry, 2.21);
    EXPECT_EQ(full.value(QLatin1String("str")).toString(),
              QLatin1String("AT THE\nSHORE A\nBOAT AND\nSUN"));
    const QJsonArray runs = full.value(QLatin1String("runs")).toArray();
    ASSERT_EQ(runs.size(), 7);
    EXPECT_EQ(runs[1].toObject(), QJsonDocument::fromJson(R"({"from":2,"len":4})").object());
    EXPECT_EQ(runs[2].toObject(), QJsonDocument::fromJson(R"({"from":7,"len":5})").object());
    EXPECT_EQ(runs[6].toObject(), QJsonDocument::fromJson(R"({"from":24,"len":3})").object());
    const QJsonObject pop = full.value(QLatin1String("pop")).toObject();
    EXPECT_EQ(pop.value(QLatin1String("run")).toInt(), 6);
    EXPECT_NEAR(pop.value(QLatin1String("p")).toDouble(), 0.5, 1e-9);
    EXPECT_FALSE(at(entry, 2.28).contains(QLatin1String("pop")));
    EXPECT_EQ(full.value(QLatin1String("stack")).toDouble(), 70.0);
    EXPECT_EQ(full.value(QLatin1String("y")).toDouble(), 50.0);

    EXPECT_FALSE(at(entry, 3.2).contains(QLatin1String("exit")));
    EXPECT_NEAR(at(entry, 3.29).value(QLatin1String("exit")).toDouble(), 0.5, 1e-9);
    EXPECT_EQ(strAt(entry, 3.34), QLatin1String("AT THE\nSHORE A\nBOAT AND\nSUN"));
    EXPECT_EQ(strAt(entry, 3.36), QString());

    const EffectEntry moved =
        lyricsEntry(shoreWords, {{QStringLiteral("mode"), QStringLiteral("Stack")},
                                 {QStringLiteral("stackwidth"), 0.0},
                                 {QStringLiteral("y"), 80.0}});
    EXPECT_EQ(at(moved, 2.3).value(QLatin1String("y")).toDouble(), 80.0);
    EXPECT_EQ(at(moved, 2.3).value(QLatin1String("stack")).toDouble(), 0.0);
}

TEST(LyricsRecord, StackTurnsSomeLinesByTheirStart)
{
    int turned = 0;
    for (int i = 0; i < 30; ++i) {
        const double s = 1.0 + 10.0 * i;
        const QString words = QStringLiteral(R"([["HI",%1,%2],["WIDE",%3,%4],["WORLD",%5,%6]])")
                                  .arg(s)
                                  .arg(s + 0.2)
                                  .arg(s + 0.3)
                                  .arg(s + 0.5)
                                  .arg(s + 0.6)
                                  .arg(s + 0.8);
        const QByteArray utf8 = words.toUtf8();
        const EffectEntry entry =
            lyricsEntry(utf8.constData(), {{QStringLiteral("mode"), QStringLiteral("Stack")},
                                           {QStringLiteral("rotation"), 10.0}});
        // WORLD begins the second row.
        const double rowStart = s + 0.6 - 0.05;
        const QJsonObject before = at(entry, rowStart - 0.01);
        const QJsonObject half = at(entry, rowStart + 0.1);
        const QJsonObject done = at(entry, rowStart + 0.3);
        if (done.value(QLatin1String("turn")).toInt() != 1) {
            EXPECT_EQ(done.value(QLatin1String("rot")).toDouble(), 10.0);
            continue;
        }
        ++turned;
        EXPECT_EQ(before.value(QLatin1String("rot")).toDouble(), 10.0);
        EXPECT_NEAR(half.value(QLatin1String("rot")).toDouble(), -35.0, 1e-9);
        EXPECT_NEAR(done.value(QLatin1String("rot")).toDouble(), -80.0, 1e-9);
    }
    EXPECT_GT(turned, 3);
    EXPECT_LT(turned, 20);

    // One row never turns.
    for (int i = 0; i < 30; ++i) {
        const double s = 1.0 + 10.0 * i;
        const QByteArray words = QStringLiteral(R"([["HI",%1,%2]])").arg(s).arg(s + 0.2).toUtf8();
        const EffectEntry entry =
            lyricsEntry(words.constData(), {{QStringLiteral("mode"), QStringLiteral("Stack")}});
        EXPECT_FALSE(at(entry, s + 0.5).contains(QLatin1String("turn")));
    }
}

TEST(LyricsRecord, CameraChainFollowsWords)
{
    const EffectEntry entry = lyricsEntry(
        R"([["Hello",6.0,6.2,1,0,"a"],["a",6.25,6.3,1,0,"a"],["big",6.35,6.5,1,0,"a"],["world",6.55,6.9,1,0,"a"]])",
        {{QStringLiteral("mode"), QStringLiteral("Camera chain")}});
    const QJsonObject r = at(entry, 6.4);
    EXPECT_EQ(r.value(QLatin1String("str")).toString(), QLatin1String("HELLO\nA\nBIG\nWORLD"));
    EXPECT_EQ(
        r.value(QLatin1String("runs")).toArray(),
        arrayOf(
            R"([{"from":0,"len":5},{"from":6,"len":1},{"from":8,"len":3},{"from":12,"len":5}])"));
    const QJsonObject chain = r.value(QLatin1String("chain")).toObject();
    EXPECT_EQ(chain.value(QLatin1String("k")).toInt(), 2);
    EXPECT_EQ(chain.value(QLatin1String("vis")).toInt(), 2);
    EXPECT_GT(chain.value(QLatin1String("p")).toDouble(), 0.0);
    EXPECT_LT(chain.value(QLatin1String("p")).toDouble(), 1.0);
    EXPECT_EQ(chain.value(QLatin1String("seed")).toInt(), 60);
    EXPECT_EQ(chain.value(QLatin1String("fill")).toDouble(), 90.0);
    EXPECT_EQ(
        at(entry, 7.0).value(QLatin1String("chain")).toObject().value(QLatin1String("k")).toInt(),
        3);
    EXPECT_GT(at(entry, 7.4)
                  .value(QLatin1String("chain"))
                  .toObject()
                  .value(QLatin1String("z"))
                  .toDouble(),
              0.0);
    const QJsonObject early = at(entry, 5.9).value(QLatin1String("chain")).toObject();
    EXPECT_EQ(early.value(QLatin1String("vis")).toInt(), -1);
    EXPECT_EQ(early.value(QLatin1String("p")).toDouble(), 1.0);
    EXPECT_EQ(early.value(QLatin1String("r")).toDouble(), 0.0);
}

TEST(LyricsRecord, LookAheadCarriesOnlyNewTitles)
{
    const EffectEntry entry = lyricsEntry(helloWords);
    const QJsonObject before = buildLyricsRecord(entry, 19.75, songClock()).style;
    EXPECT_TRUE(before.value(QLatin1String("str")).toString().isEmpty());
    const QJsonArray ahead = before.value(QLatin1String("prefetch")).toArray();
    ASSERT_EQ(ahead.size(), 1);
    EXPECT_EQ(ahead[0].toObject().value(QLatin1String("str")).toString(),
              QLatin1String("Next line"));

    EXPECT_FALSE(
        buildLyricsRecord(entry, 20.1, songClock()).style.contains(QLatin1String("prefetch")));
}

TEST(LyricsRecord, RunSizesStayInTheirLimits)
{
    struct Case {
        const char *style;
        double size;
        const char *run;
    };
    const Case cases[] = {
        {R"({"z":"big"})", 60, R"({"from":1,"len":2,"size":60})"},
        {R"({"z":1e9})", 60, R"({"from":1,"len":2,"size":2000})"},
        {R"({"z":-5})", 60, R"({"from":1,"len":2,"size":1})"},
        {R"({"z":100})", 1e308, R"({"from":1,"len":2,"size":2000})"},
        {R"({"b":1.5,"i":"x","u":1,"f":"Inter"})", 60,
         R"({"from":1,"len":2,"bold":0,"italic":0,"underline":1,"font":"Inter"})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lyricsRunMap(1, 2, QJsonDocument::fromJson(c.style).object(), c.size),
                  QJsonDocument::fromJson(c.run).object())
            << c.style;
    EXPECT_EQ(lyricsRunMap(0, 1, QJsonObject{{QLatin1String("z"), 200}}, std::nan(""))
                  .value(QLatin1String("size"))
                  .toDouble(),
              1.0);
}

} // namespace
