#include "actionfakes.h"
#include "fakelogic.h"

#include "qml/actionlogic.h"
#include "qml/actionrules.h"
#include "qml/stepclock.h"
#include "services/rowmodel.h"
#include "text/cuedisplaystate.h"

#include <gtest/gtest.h>

using namespace actionfakes;

namespace
{

const QString minus = QString(QChar(0x2212));

QVariantMap marker(int ci, const QString &name, double t, double delta, bool cur, int col = 0,
                   const QString &note = {})
{
    return {{"ci", ci},     {"name", name}, {"note", note},           {"col", col},
            {"t", t},       {"delta", delta}, {"cur", cur}, {"past", cur && delta < -0.25}};
}

class ActionLogicTest : public ::testing::Test
{
protected:
    FakeOnAir onair;
    FakeCueList cuelist;
    FakeTimeline tline;
    FakeCue cue;
    FakeFmt fmt;
    FakeTcs tcs;
    FakeOutputs outputs;
    FakeWin win;
    FakePresenter presenter;
    RowModel cues;
    RowModel displays;
    StepClock clock{0};
    double wall = 1000000;
    ActionLogic act;

    void SetUp() override
    {
        qmlTestApplication();
        cue.onair = &onair;
        cue.cuelist = &cuelist;
        cue.tline = &tline;
        win.fmt = &fmt;
        win.tcs = &tcs;
        win.outputs = &outputs;
        win.nowMs = wall;
        cues.setSchema({{"name", ""}, {"en", true}, {"onEnd", 1}, {"nextCue", -1}, {"dur", 30}});
        displays.setSchema({{"name", ""}, {"w", 1920}, {"h", 1080}, {"mon", 0}, {"contentSrc", "comp"},
                            {"actionScale", 100}, {"actionRot", 0}, {"open", false}, {"test", false},
                            {"testImg", ""}});
        act.setWallClock([this] { return wall; });
        act.setOutputPresenter(&presenter);
        act.useClock(&clock);
        act.setProperty("win", QVariant::fromValue<QObject *>(&win));
        act.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
        act.setProperty("layerCues", QVariant::fromValue<QObject *>(&cues));
        act.setProperty("outDisplays", QVariant::fromValue<QObject *>(&displays));
    }

    void addCues(int n, int onEnd = 3)
    {
        for (int i = 0; i < n; ++i)
            cues.append({{"name", QStringLiteral("Cue %1").arg(i)}, {"onEnd", onEnd}, {"dur", 60}});
        for (int i = 0; i + 1 < n; ++i)
            onair.nextOn.insert(QString::number(i), i + 1);
    }

    void addAction(const QString &name, int rot, bool open, int scale = 100)
    {
        displays.append({{"name", name}, {"contentSrc", "action"}, {"actionRot", rot},
                         {"actionScale", scale}, {"open", open}, {"mon", 1}});
    }

    QVariantList rows(const QVariantMap &m) { return m.value("markers").toList(); }
};

TEST(ActionRulesTest, HmsTexts)
{
    const struct {
        double sec;
        const char *text;
    } cases[] = {{0, "00:00:00"},      {59.99, "00:00:59"},  {61, "00:01:01"},
                 {3599, "00:59:59"},   {3600, "01:00:00"},   {360000, "100:00:00"},
                 {-5, "00:00:00"},     {qQNaN(), "00:00:00"}, {86400 + 1, "24:00:01"}};
    for (const auto &c : cases)
        EXPECT_EQ(ActionRules::hms(c.sec), QString::fromLatin1(c.text)) << c.sec;
}

TEST(ActionRulesTest, MessageCountdownTexts)
{
    const struct {
        double at, now;
        const char *text;
    } cases[] = {{0, 5000, ""},          {-1, 0, ""},         {300000, 1000, "4:59"},
                 {300000, 22000, "4:38"}, {120000, 0, "2:00"}, {7000, 0, "0:07"},
                 {7000, 6400, "0:01"},   {7000, 9000, "0:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(ActionRules::msgLeft(c.at, c.now), QString::fromLatin1(c.text)) << c.at << " " << c.now;
}

TEST(ActionRulesTest, PerOutputScaleAndRotation)
{
    const struct {
        QVariant scale, rot;
        double wantScale;
        int wantRot;
    } cases[] = {{300, 100, 2, 90},   {0, 0, 1, 0},       {QVariant(), QVariant(), 1, 0},
                 {150, -90, 1.5, 270}, {20, 45, 0.5, 90}, {100, -45, 1, 0},
                 {100, 270, 1, 270},  {100, 360, 1, 0},   {100, -400, 1, 0},
                 {"abc", "x", 1, 0}};
    for (const auto &c : cases) {
        QVariantMap d;
        if (c.scale.isValid())
            d.insert("actionScale", c.scale);
        if (c.rot.isValid())
            d.insert("actionRot", c.rot);
        const QVariantMap v = ActionRules::viewOf(d, {{"state", "LIVE"}});
        EXPECT_DOUBLE_EQ(v.value("scale").toDouble(), c.wantScale) << c.scale.toString().toStdString();
        EXPECT_EQ(v.value("rot").toInt(), c.wantRot) << c.rot.toString().toStdString();
        EXPECT_EQ(v.value("state").toString(), "LIVE");
    }
}

TEST(ActionRulesTest, ProgressIsQuantised)
{
    EXPECT_DOUBLE_EQ(ActionRules::nowFrac(2, 60), 0.0325);
    EXPECT_DOUBLE_EQ(ActionRules::nowFrac(2.001, 60), 0.0325);
    EXPECT_DOUBLE_EQ(ActionRules::nowFrac(5, 0), 0);
    EXPECT_DOUBLE_EQ(ActionRules::nowFrac(70, 60), 1);
    EXPECT_DOUBLE_EQ(ActionRules::nowFrac(-1, 60), 0);
}

TEST_F(ActionLogicTest, PlayingCueListsItsActionsWithCountdowns)
{
    addCues(3);
    onair.air(0, 2, 60, true);
    cuelist.feed = {marker(0, "Pyro", 5, 3, true, 1), marker(0, "Confetti", 40, 38, true, 9),
                    marker(1, "Next thing", 4, 0, false)};
    win.actionScope = 1;

    wall = 350 * 4; // an even phase of the hot rows' flashing
    const QVariantMap m = act.actionPayload();
    EXPECT_EQ(m.value("state").toString(), "LIVE");
    const QVariantList mk = rows(m);
    ASSERT_EQ(mk.size(), 3);
    const QVariantMap first = mk.at(0).toMap();
    const QVariantMap second = mk.at(1).toMap();
    EXPECT_EQ(first.value("t").toString(), minus + "00:00:03");
    EXPECT_EQ(second.value("t").toString(), minus + "00:00:38");
    EXPECT_DOUBLE_EQ(first.value("eta").toDouble(), 3);
    EXPECT_DOUBLE_EQ(second.value("eta").toDouble(), 38);
    EXPECT_NEAR(first.value("frac").toDouble(), 0.9, 1e-9);
    EXPECT_DOUBLE_EQ(second.value("frac").toDouble(), -1);
    EXPECT_TRUE(first.value("cur").toBool());
    EXPECT_TRUE(second.value("cur").toBool());
    EXPECT_EQ(first.value("col").toString(), "#e05252");
    EXPECT_EQ(second.value("col").toString(), "#e05252"); // 9 wraps around the eight colours
    EXPECT_EQ(second.value("colIdx").toInt(), 9);
    // The next cue's action: its label and the time within that cue; due after the rest of this one.
    EXPECT_EQ(mk.at(2).toMap().value("t").toString(), "02 +00:00:04");
    EXPECT_DOUBLE_EQ(mk.at(2).toMap().value("eta").toDouble(), 62);
    EXPECT_TRUE(m.value("ticking").toBool());
    EXPECT_TRUE(m.value("blink").toBool());
    wall += 350;
    EXPECT_FALSE(act.actionPayload().value("blink").toBool());
    EXPECT_EQ(cuelist.pastAsked.last(), 0);

    // The same state built again compares equal, key by key.
    EXPECT_EQ(act.actionPayload(), act.actionPayload());
}

TEST_F(ActionLogicTest, StatusMapFields)
{
    addCues(5);
    cues.setProperty(1, "en", false);
    onair.air(2, 10, 60, true);
    tcs.showClock = 3725.9;
    const QVariantMap m = act.actionPayload();
    EXPECT_EQ(m.value("show").toString(), "Gala");
    EXPECT_EQ(m.value("clock").toString(), "20:15:00");
    EXPECT_EQ(m.value("tc").toString(), "01:02:05");
    EXPECT_EQ(m.value("tcSrc").toString(), "TC OFF");
    EXPECT_EQ(m.value("nowNum").toString(), "03");
    EXPECT_EQ(m.value("nowName").toString(), "Cue 2");
    EXPECT_EQ(m.value("nowElapsed").toString(), "00:00:10");
    EXPECT_EQ(m.value("nowRemain").toString(), "00:00:50");
    EXPECT_FALSE(m.value("nowOver").toBool());
    EXPECT_EQ(m.value("showPos").toString(), "2 / 4");
    EXPECT_EQ(m.value("showLeft").toString(), "~00:02:50"); // 50 s + two more cues of 60 s
    EXPECT_DOUBLE_EQ(m.value("nowFrac").toDouble(), 0.1675);
    EXPECT_EQ(m.value("nextNum").toString(), "04");
    EXPECT_EQ(m.value("nextName").toString(), "Cue 3");
    EXPECT_EQ(m.value("nextLen").toString(), "00:01:00");
    EXPECT_EQ(m.value("skipped").toInt(), 1);
    EXPECT_EQ(m.value("msg").toString(), "");
    EXPECT_EQ(m.value("msgLeft").toString(), "");
    EXPECT_FALSE(m.contains("scale"));
    EXPECT_FALSE(m.contains("rot"));

    tcs.tcChase = true;
    tcs.mode = 2;
    EXPECT_EQ(act.actionPayload().value("tcSrc").toString(), "LTC · TC ON");
}

TEST_F(ActionLogicTest, ShowPositionCountsEnabledCues)
{
    addCues(5);
    cues.setProperty(1, "en", false);
    EXPECT_EQ(act.actionShowPos(3), "3 / 4");
    EXPECT_EQ(act.actionShowPos(-1), "");
    EXPECT_EQ(act.actionShowPos(5), "");
    cues.setProperty(3, "en", false);
    EXPECT_EQ(act.actionShowPos(3), "");
    // A missing or negative length counts as nothing in the rest of the show.
    cues.setProperty(4, "dur", -20);
    EXPECT_EQ(act.actionShowLeft(2, 50, 60), "~00:00:10");
}

TEST_F(ActionLogicTest, HoldAtTheEndCountsUpInWholeSeconds)
{
    addCues(2, 0);
    const struct {
        double ph, ln;
        const char *state;
        const char *remain;
        bool over;
    } cases[] = {{59.5, 60, "HOLD", "+00:00:00", true},
                 {59.0, 60, "PAUSED", "00:00:01", false},
                 {0.4, 0.4, "PAUSED", "00:00:00", false},
                 {59.5, 60, "HOLD", "+00:00:00", true}};
    for (const auto &c : cases) {
        onair.air(0, c.ph, c.ln, false);
        const QVariantMap m = act.actionPayload();
        EXPECT_EQ(m.value("state").toString(), c.state) << c.ph << "/" << c.ln;
        EXPECT_EQ(m.value("nowRemain").toString(), c.remain) << c.ph << "/" << c.ln;
        EXPECT_EQ(m.value("nowOver").toBool(), c.over);
    }
    EXPECT_DOUBLE_EQ(act.actionHoldFrom(), wall);
    // The hold time follows the main window's coarse clock.
    win.nowMs = wall + 1000;
    EXPECT_EQ(act.actionPayload().value("nowRemain").toString(), "+00:00:01");
    win.nowMs = wall + 2600;
    EXPECT_EQ(act.actionPayload().value("nowRemain").toString(), "+00:00:02");
    onair.air(0, 59.5, 60, true);
    EXPECT_EQ(act.actionPayload().value("state").toString(), "LIVE");
    EXPECT_DOUBLE_EQ(act.actionHoldFrom(), 0);
}

TEST_F(ActionLogicTest, LoopingCueIsItsOwnNext)
{
    addCues(3, 1);
    onair.air(0, 10, 60, true);
    cuelist.feed = {marker(0, "Here", 20, 10, true), marker(1, "Elsewhere", 4, 0, false)};
    const QVariantMap m = act.actionPayload();
    EXPECT_EQ(m.value("showLeft").toString(), "");
    EXPECT_EQ(m.value("nextNum").toString(), "01");
    EXPECT_EQ(m.value("nextName").toString(), "Cue 0");
    ASSERT_EQ(rows(m).size(), 1);
    EXPECT_EQ(rows(m).at(0).toMap().value("name").toString(), "Here");
}

TEST_F(ActionLogicTest, ScopesChooseTheActionsDue)
{
    addCues(3);
    onair.air(0, 40, 60, true); // 20 s left
    cuelist.feed = {marker(0, "Past", 39.8, -0.2, true), marker(0, "Soon", 50, 10, true),
                    marker(1, "Early next", 5, 0, false), marker(1, "Late next", 40, 0, false),
                    marker(2, "Far", 1, 0, false)};
    const struct {
        int scope;
        bool keepPast;
        QStringList names;
    } cases[] = {{0, false, {"Past", "Soon"}},
                 {1, false, {"Past", "Soon", "Early next", "Late next"}},
                 {2, false, {"Soon", "Early next"}},
                 {2, true, {"Past", "Soon", "Early next"}}};
    for (const auto &c : cases) {
        win.actionScope = c.scope;
        win.actionKeepPast = c.keepPast;
        QStringList names;
        for (const QVariant &r : act.actionEvents(24))
            names << r.toMap().value("name").toString();
        EXPECT_EQ(names, c.names) << "scope " << c.scope;
    }
    win.actionScope = 2;
    win.actionKeepPast = false;
    const QVariantMap early = act.actionEvents(24).at(1).toMap();
    EXPECT_DOUBLE_EQ(early.value("eta").toDouble(), 25);
    EXPECT_NEAR(early.value("frac").toDouble(), 1.0 / 6, 1e-9);
    EXPECT_EQ(early.value("t").toString(), "02 +00:00:05");
    EXPECT_EQ(act.actionEvents(1).size(), 1);

    // Scope 0 with actions only in the next cue.
    win.actionScope = 0;
    cuelist.feed = {marker(1, "Early next", 5, 0, false)};
    EXPECT_TRUE(act.actionEvents(24).isEmpty());
}

TEST_F(ActionLogicTest, KeepPastKeepsPassedActions)
{
    addCues(2);
    onair.air(0, 10.3, 60, true);
    QVariantMap gone = marker(0, "Gone", 10, -0.3, true);
    gone["past"] = true;
    cuelist.feed = {gone, marker(0, "Unnamed", 12, 1.7, true)};
    cuelist.feed[1] = QVariantMap{{"ci", 0}, {"name", ""}, {"t", 12}, {"delta", 1.7}, {"cur", true}};
    EXPECT_TRUE(act.actionEvents(24).isEmpty());
    EXPECT_EQ(cuelist.pastAsked.last(), 0);

    win.actionKeepPast = true;
    const QVariantList kept = act.actionEvents(24);
    EXPECT_EQ(cuelist.pastAsked.last(), 6);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).toMap().value("t").toString(), "+00:00:00");
    EXPECT_TRUE(kept.at(0).toMap().value("past").toBool());
    EXPECT_DOUBLE_EQ(kept.at(0).toMap().value("frac").toDouble(), -1);
}

TEST_F(ActionLogicTest, StopAllIsBlackoutWithNothingOnAir)
{
    addCues(3);
    onair.air(-1, 0, 30, false);
    cue.airMuted = true;
    win.actionScope = 2;
    cuelist.feed = {marker(0, "First cue's action", 1, 0, false)};
    const QVariantMap m = act.actionPayload();
    EXPECT_EQ(m.value("state").toString(), "BLACKOUT");
    for (const char *key : {"nowNum", "nowName", "showPos", "showLeft", "nextNum", "nextName", "nextLen"})
        EXPECT_EQ(m.value(key).toString(), "") << key;
    EXPECT_FALSE(m.value("ticking").toBool());
    EXPECT_TRUE(rows(m).isEmpty());

    cue.airMuted = false;
    EXPECT_EQ(act.actionPayload().value("state").toString(), "STOPPED");
    onair.air(0, 0, 60, true);
    EXPECT_EQ(act.actionPayload().value("state").toString(), "LIVE");
    // A program cue beyond the list reads as nothing on air for every row field.
    onair.air(7, 0, 60, true);
    EXPECT_EQ(act.actionPayload().value("nowNum").toString(), "");
    EXPECT_EQ(act.actionNextCue(7), -1);
}

TEST_F(ActionLogicTest, NextCueByEndMode)
{
    addCues(4);
    onair.nextOn.insert("1", 3);
    const struct {
        int onEnd;
        int nextCue;
        int want;
    } cases[] = {{0, 2, -1}, {1, 2, 1}, {2, 2, -1}, {3, 2, 3}, {4, 2, 2}, {4, -1, -1}};
    for (const auto &c : cases) {
        cues.setProperty(1, "onEnd", c.onEnd);
        cues.setProperty(1, "nextCue", c.nextCue);
        EXPECT_EQ(act.actionNextCue(1), c.want) << c.onEnd;
    }
}

TEST_F(ActionLogicTest, MessageTiming)
{
    act.actionMsgShow("  doors open  ", 2);
    EXPECT_EQ(act.actionMsg(), "doors open");
    EXPECT_DOUBLE_EQ(win.nowMs, wall);
    EXPECT_DOUBLE_EQ(act.actionMsgAt(), wall + 120000);
    EXPECT_EQ(act.actionMsgLeft(), "2:00");
    win.nowMs = wall + 22000;
    EXPECT_EQ(act.actionMsgLeft(), "1:38");
    EXPECT_EQ(act.actionPayload().value("msg").toString(), "doors open");
    EXPECT_EQ(act.actionPayload().value("msgLeft").toString(), "1:38");
    win.nowMs = wall + 125000;
    EXPECT_EQ(act.actionMsgLeft(), "0:00");

    act.actionMsgShow("stay", 0);
    EXPECT_DOUBLE_EQ(act.actionMsgAt(), 0);
    EXPECT_EQ(act.actionMsgLeft(), "");
    act.actionMsgShow("stay too");
    EXPECT_EQ(act.actionMsg(), "stay too");
    EXPECT_DOUBLE_EQ(act.actionMsgAt(), 0);

    act.actionMsgShow("   ", 5);
    EXPECT_EQ(act.actionMsg(), "");
    EXPECT_DOUBLE_EQ(act.actionMsgAt(), 0);
    act.actionMsgShow(QVariant(), 5);
    EXPECT_EQ(act.actionMsg(), "");

    act.actionMsgShow("x", 1);
    act.actionMsgClear();
    EXPECT_EQ(act.actionMsg(), "");
    EXPECT_DOUBLE_EQ(act.actionMsgAt(), 0);
}

TEST_F(ActionLogicTest, RefreshSendsOneBuildToEveryActionOutput)
{
    addCues(2);
    onair.air(0, 5, 60, true);
    displays.append({{"name", "OUT 1"}});
    EXPECT_FALSE(act.hasActionOut());
    EXPECT_FALSE(act.refreshRunning());
    clock.advance(1000);
    EXPECT_TRUE(presenter.sent.isEmpty());

    addAction("ACTION 1", 0, true, 100);
    addAction("ACTION 2", 90, true, 150);
    EXPECT_TRUE(act.hasActionOut());
    EXPECT_TRUE(act.refreshRunning());
    const int before = cuelist.calls;
    clock.advance(500);
    EXPECT_EQ(cuelist.calls, before + 1); // one build for both outputs
    ASSERT_EQ(presenter.sent.size(), 2);
    EXPECT_EQ(presenter.sent.at(0).first, 1);
    EXPECT_EQ(presenter.sent.at(1).first, 2);
    const QVariantMap a = presenter.sent.at(0).second;
    const QVariantMap b = presenter.sent.at(1).second;
    EXPECT_EQ(a.keys(), (QStringList{"action", "dispH", "dispW", "mon", "name", "showFps", "test", "testImg"}));
    EXPECT_EQ(a.value("name").toString(), "ACTION 1");
    EXPECT_EQ(a.value("mon").toInt(), 11);
    EXPECT_EQ(a.value("dispW").toInt(), 1920);
    EXPECT_FALSE(a.value("showFps").toBool());
    QVariantMap va = a.value("action").toMap();
    QVariantMap vb = b.value("action").toMap();
    EXPECT_EQ(va.value("rot").toInt(), 0);
    EXPECT_EQ(vb.value("rot").toInt(), 90);
    EXPECT_DOUBLE_EQ(vb.value("scale").toDouble(), 1.5);
    va.remove("rot");
    vb.remove("rot");
    va.remove("scale");
    vb.remove("scale");
    EXPECT_EQ(va, vb);

    displays.remove(1, 2);
    EXPECT_FALSE(act.refreshRunning());
}

TEST_F(ActionLogicTest, ClosedOutputsRefreshOnlyWhereTheyArePreviewed)
{
    addAction("ACTION 1", 0, false);
    const struct {
        int tab;
        bool sent;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}, {6, false}};
    for (const auto &c : cases) {
        presenter.sent.clear();
        win.currentTab = c.tab;
        clock.advance(500);
        EXPECT_EQ(!presenter.sent.isEmpty(), c.sent) << "tab " << c.tab;
    }
    displays.setProperty(0, "open", true);
    presenter.sent.clear();
    win.currentTab = 6;
    clock.advance(500);
    EXPECT_EQ(presenter.sent.size(), 1);
}

TEST_F(ActionLogicTest, PreviewUprightOrAsOnScreen)
{
    EXPECT_FALSE(act.actionPreviewPayload().contains("rot"));
    displays.append({{"name", "OUT 1"}});
    addAction("ACTION 1", 90, false, 120);
    addAction("ACTION 2", 180, false);
    QVariantMap pv = act.actionPreviewPayload();
    EXPECT_EQ(pv.value("rot").toInt(), 0);
    EXPECT_DOUBLE_EQ(pv.value("scale").toDouble(), 1.2);
    act.setActionPvAsOnScreen(true);
    EXPECT_EQ(act.actionPreviewPayload().value("rot").toInt(), 90);
}

TEST_F(ActionLogicTest, TickingFollowsTheLiveDeck)
{
    addCues(2);
    int changes = 0;
    QObject::connect(&act, &ActionLogic::actionTickingChanged, [&] { ++changes; });
    onair.air(0, 0, 60, true);
    EXPECT_TRUE(act.actionTicking());
    onair.live = 1;
    onair.deck1Play = false;
    emit onair.changed();
    EXPECT_FALSE(act.actionTicking());
    EXPECT_EQ(changes, 2);

    // A new on-air object is followed as soon as the cue item announces it.
    FakeOnAir other;
    cue.onair = &other;
    emit cue.onairChanged();
    other.air(1, 0, 60, true);
    EXPECT_TRUE(act.actionTicking());
}

// The crew page's renderer reads the map by the same names.
TEST_F(ActionLogicTest, CrewPageReadsTheMapItIsSent)
{
    addCues(3);
    cues.setProperty(2, "en", false);
    onair.air(0, 2, 60, true);
    cuelist.feed = {marker(0, "Pyro", 5, 3, true, 1, "cue 12")};
    act.actionMsgShow("Doors", 5);
    addAction("ACTION 1", 270, true, 60);
    clock.advance(500);
    ASSERT_EQ(presenter.sent.size(), 1);
    const CueDisplayState s = parseCueDisplayState(presenter.sent.at(0).second.value("action").toMap());
    EXPECT_EQ(s.show, "Gala");
    EXPECT_EQ(s.state, "LIVE");
    EXPECT_EQ(s.nowNum, "01");
    EXPECT_EQ(s.nowName, "Cue 0");
    EXPECT_EQ(s.nextName, "Cue 1");
    EXPECT_EQ(s.msg, "Doors");
    EXPECT_EQ(s.msgLeft, "5:00");
    EXPECT_EQ(s.skipped, 1);
    EXPECT_DOUBLE_EQ(s.scale, 0.6);
    EXPECT_TRUE(s.ticking);
    ASSERT_EQ(s.markers.size(), 1);
    EXPECT_EQ(s.markers.at(0).label, minus + "00:00:03");
    EXPECT_EQ(s.markers.at(0).name, "Pyro");
    EXPECT_EQ(s.markers.at(0).note, "cue 12");
    EXPECT_EQ(s.markers.at(0).colour, QColor("#e05252"));
    EXPECT_DOUBLE_EQ(s.markers.at(0).eta, 3);
    EXPECT_NEAR(s.markers.at(0).frac, 0.9, 1e-9);
    EXPECT_EQ(presenter.sent.at(0).second.value("action").toMap().value("rot").toInt(), 270);
}

} // namespace
