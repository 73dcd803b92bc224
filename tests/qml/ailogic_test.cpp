#include "services/fileio.h"
#include "tests/qml/aifakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>

#include <gtest/gtest.h>

using namespace aifakes;

namespace
{

QByteArray toolUse(const QList<std::pair<QString, QString>> &calls)
{
    QJsonArray content;
    int n = 0;
    for (const auto &[name, args] : calls)
        content.append(QJsonObject{{"type", "tool_use"},
                                   {"id", QStringLiteral("t%1").arg(++n)},
                                   {"name", name},
                                   {"input", QJsonDocument::fromJson(args.toUtf8()).object()}});
    return QJsonDocument(QJsonObject{{"content", content}, {"stop_reason", "tool_use"}})
        .toJson(QJsonDocument::Compact);
}

QByteArray text(const QString &t)
{
    return QJsonDocument(
               QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", t}}}},
                           {"stop_reason", "end_turn"}})
        .toJson(QJsonDocument::Compact);
}

// The tool results of the request that carried them, by tool-use id.
QHash<QString, QJsonObject> resultsIn(const FakeMessagesApi::Request &r)
{
    QHash<QString, QJsonObject> out;
    const QJsonArray messages = r.json().value("messages").toArray();
    for (const QJsonValue &block : messages.last().toObject().value("content").toArray())
        if (block["type"].toString() == "tool_result")
            out.insert(block["tool_use_id"].toString(),
                       QJsonDocument::fromJson(block["content"].toString().toUtf8()).object());
    return out;
}

QStringList chatTexts(const AiLogic &ai, const QString &role)
{
    QStringList out;
    for (const QVariant &e : ai.aiChat())
        if (e.toMap().value("role") == role)
            out << e.toMap().value("text").toString();
    return out;
}

class AiLogicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        rig.addCues({"A", "B", "C"});
        rig.addMedia("intro.mp4", 12);
    }
    bool idle()
    {
        return waitUntil([&] { return !rig.agent.busy(); });
    }
    QStringList snapshots() const
    {
        return QDir(dir.path() + "/ai/snapshots").entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    Rig rig;
};

} // namespace

TEST_F(AiLogicTest, ShowModeLetsOnlyTheReadingToolsThrough)
{
    QmlLogCapture log;
    rig.win.projectDir = dir.path();
    rig.win.showLocked = true;
    rig.config.diagLog = true;
    EXPECT_EQ(rig.exec("get_state").value("cueCount").toInt(), 3);
    const QJsonObject refused = rig.exec("create_cue", R"({"name":"X"})");
    EXPECT_TRUE(refused.value("error").toString().startsWith(
        "refused: ZOMO is in SHOW MODE - the show is locked on air"));
    for (const char *tool : {"load_cue_to_editor", "create_isf_shader", "go_cue", "blackout"})
        EXPECT_TRUE(rig.exec(tool, "{}", "mcp").value("error").toString().startsWith("refused:"))
            << tool;
    EXPECT_EQ(rig.layerCues.count(), 3);
    EXPECT_TRUE(snapshots().isEmpty());
    EXPECT_EQ(rig.ai.aiMutSteps(), 0);
    EXPECT_FALSE(rig.journal.lines.contains("toggleBlackout"));
    EXPECT_EQ(log.matching("[showlock]"),
              (QStringList{"[showlock] refused on air: create_cue (via ai)",
                           "[showlock] refused on air: load_cue_to_editor (via mcp)",
                           "[showlock] refused on air: create_isf_shader (via mcp)",
                           "[showlock] refused on air: go_cue (via mcp)",
                           "[showlock] refused on air: blackout (via mcp)"}));
}

TEST_F(AiLogicTest, ChangingCallsWriteARestorePointAndCountOnlyForTheAssistant)
{
    rig.win.projectDir = dir.path();
    // A bad tab still counts and still leaves a restore point: the count comes before the branch.
    EXPECT_EQ(rig.exec("create_cue", R"({"name":"X","tab":9})").value("error").toString(),
              "no cue tab 9 (list_cues.tabs)");
    EXPECT_EQ(rig.ai.aiMutSteps(), 1);
    EXPECT_EQ(rig.ai.aiCuesMade(), 1);
    EXPECT_EQ(snapshots(), QStringList{"pre_20250101_120000_create_cue.zomo"});
    QFile point(dir.path() + "/ai/snapshots/pre_20250101_120000_create_cue.zomo");
    ASSERT_TRUE(point.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(point.readAll()), rig.project.serialized);
    EXPECT_EQ(rig.ai.aiLastSnap(), point.fileName());
    EXPECT_EQ(rig.ai.aiSnapRev(), 1);

    EXPECT_TRUE(rig.exec("create_cue", R"({"name":"Y"})", "mcp").value("ok").toBool());
    EXPECT_EQ(rig.ai.aiMutSteps(), 1) << "an agent's call counts nothing";
    EXPECT_EQ(rig.ai.aiSnapRev(), 2);
    rig.project.stamp = "20250101_120001";
    for (const char *tool : {"list_cues", "go_cue", "create_isf_shader", "load_cue_to_editor"})
        rig.exec(tool, R"({"cue":0})");
    EXPECT_EQ(rig.ai.aiSnapRev(), 2) << "reading and live tools write no restore point";
    // A tool of the changing set whose branch has not joined still writes and counts.
    EXPECT_EQ(rig.exec("setup_screens", "{}").value("error").toString(),
              "unknown tool: setup_screens");
    EXPECT_EQ(rig.ai.aiMutSteps(), 2);
    EXPECT_EQ(snapshots().last(), "pre_20250101_120001_setup_screens.zomo");
}

TEST_F(AiLogicTest, RestorePointsAreKeptToTheLimitAndRestoredOnlyWhenTheyHoldAShow)
{
    rig.win.projectDir = dir.path();
    const QString snapDir = dir.path() + "/ai/snapshots";
    QDir().mkpath(snapDir);
    for (int i = 0; i < 30; ++i) {
        QFile f(snapDir + QStringLiteral("/pre_2024%1_000000_fill_cue.zomo").arg(1000 + i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    QFile other(snapDir + "/notes.zomo");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    rig.ai.aiSnapshotIfMutating("fill_cue");
    QStringList left = snapshots();
    EXPECT_EQ(left.size(), 31);
    EXPECT_FALSE(left.contains("pre_20241000_000000_fill_cue.zomo")) << "the oldest goes";
    EXPECT_TRUE(left.contains("notes.zomo"));
    rig.ai.setAiSnapKeep(0);
    rig.project.stamp = "20250102_000000";
    rig.ai.aiSnapshotIfMutating("fill_cue");
    EXPECT_EQ(snapshots(), (QStringList{"notes.zomo", "pre_20250102_000000_fill_cue.zomo"}));
    const QVariantList listed = rig.ai.aiListSnapshots();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().toMap().value("name").toString(), "pre_20250102_000000_fill_cue.zomo");

    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const int rev = rig.ai.aiSnapRev();
    for (const QString &bad :
         {QString(), dir.path() + "/missing.zomo", write("empty.zomo", ""),
          write("text.zomo", "not json"), write("other.zomo", R"({"cues":[],"layers":0})")}) {
        // An empty list counts as a member of the show; the last file has one.
        if (bad.endsWith("other.zomo"))
            continue;
        EXPECT_FALSE(rig.ai.aiRestoreSnapshot(bad)) << bad.toStdString();
    }
    EXPECT_FALSE(rig.ai.aiRestoreSnapshot(
        write("nothing.zomo", R"({"layers":null,"cues":false,"slices":""})")));
    EXPECT_FALSE(rig.journal.lines.join('\n').contains("loadProject"));
    EXPECT_TRUE(rig.ai.aiRestoreSnapshot(dir.path() + "/other.zomo"));
    EXPECT_TRUE(rig.journal.has(R"(loadProject {"cues":[],"layers":0})"));
    EXPECT_EQ(rig.ai.aiSnapRev(), rev + 1);
}

TEST_F(AiLogicTest, UnreadableArgumentsCountAsNoneAndUnknownNamesAreRefused)
{
    EXPECT_EQ(rig.exec("fill_cue", "not json"), rig.exec("fill_cue", "{}"));
    EXPECT_EQ(rig.exec("fill_cue", "[1,2]"), rig.exec("fill_cue", "{}"));
    EXPECT_EQ(rig.exec("fill_cue", "{}").value("error").toString(),
              "no cue undefined (call list_cues)");
    EXPECT_EQ(rig.exec("no_such_tool").value("error").toString(), "unknown tool: no_such_tool");
    // A result member left undefined is left out of the text.
    EXPECT_EQ(rig.ai.aiExecTool("go_cue", R"({"cue":1})", "mcp"),
              R"({"name":"B","ok":true,"onAirCue":1})");
}

TEST_F(AiLogicTest, TheAssistantParksGatedCallsUntilTheOperatorAllowsThem)
{
    rig.win.projectDir = dir.path();
    rig.api.queueJson(toolUse({{"create_cue", R"({"name":"Intro"})"},
                               {"fill_cue", R"({"cue":0,"media":[0]})"},
                               {"delete_cue", R"({"cue":1})"}}));
    rig.api.queueJson(toolUse({{"save_project", "{}"}}));
    rig.api.queueJson(text("Built."));
    ASSERT_TRUE(rig.ai.aiSend("build the intro"));
    ASSERT_TRUE(waitUntil([&] { return rig.ai.aiConfirmQueue().size() == 2; }));
    EXPECT_TRUE(rig.journal.has("appendEmptyCue Intro")) << "not gated: runs at once";
    EXPECT_TRUE(rig.agent.awaitingOperator());
    EXPECT_EQ(chatTexts(rig.ai, "sys"), QStringList{"⏸ AI asks to: REPLACE all layers of cue 1 "
                                                    "“A” with 1 file(s) — Allow all / Deny in the "
                                                    "banner above."});
    EXPECT_EQ(rig.ai.aiConfirmQueue().at(1).toMap().value("desc").toString(), "DELETE cue 2 “B”");
    EXPECT_EQ(rig.ai.aiAct(), "DELETE cue 2 “B”");
    EXPECT_EQ(rig.api.requests.size(), 1) << "the reply's answers go back together";

    rig.ai.aiConfirmAllow();
    EXPECT_TRUE(rig.ai.aiRunApproved());
    EXPECT_FALSE(rig.agent.awaitingOperator());
    const int fill = int(rig.journal.lines.indexOf("fillCueFromMedia 0 1 1"));
    EXPECT_GE(fill, 0);
    EXPECT_GT(rig.journal.lines.indexOf("removeLayerCue 1"), fill);
    ASSERT_TRUE(idle());
    // The later save of the same request ran without asking.
    EXPECT_TRUE(rig.journal.has("saveProjectToDir"));
    EXPECT_EQ(chatTexts(rig.ai, "sys").size(), 1);
    ASSERT_EQ(rig.api.requests.size(), 3);
    const auto answers = resultsIn(rig.api.requests[1]);
    EXPECT_TRUE(answers["t1"]["ok"].toBool());
    EXPECT_TRUE(answers["t2"]["ok"].toBool());
    EXPECT_EQ(answers["t3"]["deleted"].toInt(), 1);
    EXPECT_FALSE(rig.ai.aiRunApproved()) << "the allowance ends with the request";
    EXPECT_TRUE(rig.ai.aiDoneCard());
    EXPECT_EQ(rig.ai.aiMutSteps(), 4);
    EXPECT_EQ(rig.ai.aiBuiltCues(), 1);

    // The next request asks again.
    rig.api.queueJson(toolUse({{"save_project", "{}"}}));
    rig.api.queueJson(text("Saved."));
    ASSERT_TRUE(rig.ai.aiSend("save"));
    EXPECT_TRUE(waitUntil([&] { return rig.ai.aiConfirmQueue().size() == 1; }));
    rig.ai.aiConfirmAllow();
    EXPECT_TRUE(idle());
}

TEST_F(AiLogicTest, DenyAnswersEveryParkedCallAndRunsNothing)
{
    rig.api.queueJson(
        toolUse({{"fill_cue", R"({"cue":0,"media":[0]})"}, {"delete_cue", R"({"cues":[0,2]})"}}));
    rig.api.queueJson(text("Understood."));
    ASSERT_TRUE(rig.ai.aiSend("go"));
    ASSERT_TRUE(waitUntil([&] { return rig.ai.aiConfirmQueue().size() == 2; }));
    EXPECT_EQ(rig.ai.aiConfirmQueue().at(1).toMap().value("desc").toString(),
              "DELETE 2 cues (1, 3)");
    rig.ai.aiConfirmDeny();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(rig.journal.lines.join('\n').contains("fillCueFromMedia"));
    EXPECT_EQ(rig.layerCues.count(), 3);
    const auto answers = resultsIn(rig.api.requests[1]);
    for (const char *id : {"t1", "t2"})
        EXPECT_EQ(
            answers[id]["error"].toString(),
            "operator DENIED this action — do not retry; ask the operator what to do instead");
    EXPECT_FALSE(rig.ai.aiDoneCard()) << "nothing changed, so no card";
    rig.ai.aiConfirmDeny(); // an empty queue: nothing happens
    rig.ai.aiConfirmAllow();
    EXPECT_FALSE(rig.ai.aiRunApproved());
}

TEST_F(AiLogicTest, ParkedCallsAreDroppedWhenTheClientGivesUp)
{
    rig.api.queueJson(toolUse({{"delete_cue", R"({"cue":0})"}}));
    ASSERT_TRUE(rig.ai.aiSend("delete the first cue"));
    ASSERT_TRUE(waitUntil([&] { return rig.ai.aiConfirmQueue().size() == 1; }));
    rig.agent.reset();
    EXPECT_FALSE(rig.ai.aiBusy());
    EXPECT_TRUE(rig.ai.aiConfirmQueue().isEmpty());
    rig.ai.aiConfirmAllow();
    EXPECT_EQ(rig.layerCues.count(), 3) << "nothing runs for a conversation that has moved on";
}

TEST_F(AiLogicTest, EditsOfTheCueOnAirNeedConsent)
{
    rig.onair.progLayerCue = 2;
    rig.cuelist.curCue = 1;
    struct Row {
        const char *tool, *args;
        bool timelineOnAir, touches;
    } rows[] = {
        {"set_layer_transform", "{}", false, false},
        {"set_layer_transform", "{}", true, true},
        {"add_layer_to_cue", R"({"cue":2})", false, true},
        {"add_layer_to_cue", R"({"cue":"2"})", false, false}, // text never matches
        {"add_layer_to_cue", R"({"cue":1})", false, false},
        {"add_layer_to_cue", R"({"cue":1})", true, true},
        {"remove_layer_from_cue", R"({"cue":2})", false, true},
        {"fill_cue", R"({"cue":2})", false, true},
        {"fill_cue", R"({"cue":1})", true, false},
        {"delete_cue", R"({"cue":2})", true, false},
    };
    for (const Row &r : rows) {
        rig.cue.editMode = !r.timelineOnAir;
        rig.cue.hasLiveAir = true;
        EXPECT_EQ(rig.ai.aiEditTouchesAir(r.tool, QString::fromUtf8(r.args)), r.touches)
            << r.tool << r.args;
    }
    rig.cue.editMode = false;
    rig.cue.airMuted = true;
    EXPECT_FALSE(rig.ai.aiEditTouchesAir("set_layer_transform"));
}

TEST_F(AiLogicTest, DescriptionsForTheOperatorBanner)
{
    rig.outSlices.append({{"name", "LED wall"}});
    rig.outDisplays.append({{"name", "Stage"}});
    const struct {
        const char *tool, *args, *assistant, *server;
    } rows[] = {
        {"fill_cue", R"({"cue":0})", "REPLACE all layers of cue 1 “A” with ? file(s)", "fill_cue"},
        {"update_cue_from_editor", R"({"cue":7})", "OVERWRITE cue #7 with the editor contents",
         "update_cue_from_editor"},
        {"remove_layer_from_cue", R"({"cue":1,"layers":[0,2]})", "REMOVE 2 layer(s) from cue 2 “B”",
         "remove_layer_from_cue"},
        {"set_cues_props", R"({"all":{"transition":1}})", "CHANGE properties of ALL cues",
         "set_cues_props"},
        {"set_layers_props", R"({"cues":[0,1]})", "EDIT layers inside 2 saved cue(s)",
         "WRITE layer properties into 2 SAVED cue(s)  (a cue on air picks it on the next GO)"},
        {"set_slice_props", R"({"slice":4,"inRot":90})", "CHANGE slice #4 · input rotation → 90°",
         "CHANGE slice “slice 4” on the physical output  ·  input rotation → 90°"},
        {"set_slice_props", R"({"slice":0,"en":false})",
         "SWITCH OFF slice “LED wall” — that surface goes DARK",
         "SWITCH OFF slice “LED wall”  —  that surface goes DARK"},
        {"set_canvas", R"({"w":3840,"fps":50})", "SET canvas/fps → 3840×1080 @ 50",
         "SET CANVAS  3840×1080  @ 50 fps  (affects the whole show)"},
        {"save_project", R"({"backup":true})", "SAVE the show to disk (+ backup copy)",
         "save_project"},
        {"create_isf_shader", R"({"name":"Glow","overwrite":true})",
         "REPLACE AI-written effect shader “Glow” in the shader folder (your file of that name is "
         "lost)",
         "REPLACE AI-written effect shader  “Glow”  in the shader folder  (your file of that name "
         "is lost)"},
        {"delete_isf_shader", R"({"force":true})",
         "DELETE effect shader “?” from the shader folder (the .fs file is removed) - layers of "
         "this show that use it "
         "lose it — the library is rescanned, so running ISF effects restart their frame history",
         "DELETE effect shader  “?”  from the shader folder (the .fs file is removed)  -  layers "
         "of this show that "
         "use it lose it  —  running ISF effects restart their frame history"},
        {"go_cue", R"({"cue":1})", "go_cue", "GO cue 2  “B”  to LIVE"},
        {"go_cue", R"({"cue":9})", "go_cue", "GO cue 0  “?”  to LIVE"},
        {"stop_output", R"({"output":3})", "stop_output", "STOP output  “OUT 3”"},
        {"open_output", R"({"output":0})", "open_output", "OPEN output  “Stage”"},
        {"blackout", R"({"on":false})", "blackout", "CLEAR blackout (restore output)"},
        {"open_project", R"({"recent":2})", "open_project",
         "OPEN project  recent #2  (stops current air)"},
        {"set_timecode", R"({"source":"ltc"})", "set_timecode", "SET TIMECODE source → LTC"},
        {"route_matrix", R"({"slice":0,"source":"black"})", "route_matrix",
         "ROUTE  “Black”  →  screen “LED wall”  (physical output)"},
        {"message_to_crew", R"({"text":"  "})", "message_to_crew", "CLEAR the crew message"},
        {"set_pixelmap_output", R"({"sending":true})", "set_pixelmap_output",
         "START sending light data (Art-Net / sACN) into the venue's lighting network"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(rig.ai.aiActionDesc(r.tool, QString::fromUtf8(r.args)),
                  QString::fromUtf8(r.assistant))
            << r.tool;
        EXPECT_EQ(rig.ai.mcpActionDesc(r.tool, QString::fromUtf8(r.args)),
                  QString::fromUtf8(r.server))
            << r.tool;
    }
}

TEST_F(AiLogicTest, TheBuildRunCountsChangesAndShowsHowItEnded)
{
    rig.ai.aiBuildBegin();
    rig.exec("list_cues");
    rig.exec("get_state");
    rig.ai.aiBuildEnd();
    EXPECT_FALSE(rig.ai.aiDoneCard()) << "a run that only read leaves no card";

    rig.ai.aiBuildBegin();
    rig.ai.aiBuildBegin(); // a run in progress is not restarted
    for (const char *name : {"A1", "A2"})
        rig.exec("create_cue", QStringLiteral(R"({"name":"%1"})").arg(name));
    rig.exec("duplicate_cue", R"({"cue":0})");
    rig.exec("move_cue", R"({"cue":0,"to":1})");
    rig.exec("set_cue_props", R"({"cue":0,"dur":5})");
    rig.exec("go_cue", R"({"cue":0})"); // not in the changing set
    EXPECT_EQ(rig.ai.aiMutSteps(), 5);
    rig.ai.aiBuildEnd();
    rig.ai.aiBuildEnd();
    EXPECT_TRUE(rig.ai.aiDoneCard());
    EXPECT_EQ(rig.ai.aiBuiltCues(), 3);
    EXPECT_FALSE(rig.ai.aiRunFailed());
    // A failure after the run ends changes the card that is still shown.
    rig.ai.aiBuildFail(QString(120, 'x'));
    EXPECT_TRUE(rig.ai.aiRunFailed());
    EXPECT_EQ(rig.ai.aiFailWhy(), QString(90, 'x'));
    EXPECT_EQ(rig.ai.aiMutSteps(), 5);
    rig.ai.aiBuildBegin();
    EXPECT_FALSE(rig.ai.aiDoneCard());
    EXPECT_FALSE(rig.ai.aiRunFailed());
    EXPECT_EQ(rig.ai.aiMutSteps(), 0);
}

TEST_F(AiLogicTest, ErrorsOfTheClientReachTheChatAndTheRun)
{
    FakeMessagesApi::Reply failure;
    failure.status = 500;
    failure.body = R"({"type":"error","error":{"type":"api_error","message":"overloaded"}})";
    rig.api.queueJson(toolUse({{"create_cue", R"({"name":"X"})"}}));
    rig.api.queue(failure);
    ASSERT_TRUE(rig.ai.aiSend("go"));
    ASSERT_TRUE(idle());
    const QStringList sys = chatTexts(rig.ai, "sys");
    ASSERT_EQ(sys.size(), 1);
    EXPECT_TRUE(sys.first().startsWith("⚠ ")) << sys.first().toStdString();
    EXPECT_TRUE(rig.ai.aiRunFailed());
    EXPECT_TRUE(rig.ai.aiDoneCard());
    EXPECT_EQ(rig.ai.aiMutSteps(), 1);
}

TEST_F(AiLogicTest, SendingRefusesBlankBusyAndKeylessRequests)
{
    EXPECT_FALSE(rig.ai.aiSend("   "));
    EXPECT_FALSE(rig.ai.aiSend(QVariant()));
    EXPECT_TRUE(rig.ai.aiChat().isEmpty());
    rig.ai.setAiApiKey("  ");
    EXPECT_FALSE(rig.ai.aiSend("hello"));
    EXPECT_EQ(chatTexts(rig.ai, "sys"), QStringList{"First paste your Anthropic API key below."});
    EXPECT_TRUE(rig.api.requests.isEmpty());
    rig.ai.setAiApiKey("");
    rig.ai.aiSetup();
    EXPECT_TRUE(rig.ai.aiKeyOpen());

    rig.ai.setAiApiKey("sk-test");
    rig.ai.aiSetup();
    EXPECT_FALSE(rig.ai.aiKeyOpen());
    FakeMessagesApi::Reply silent;
    silent.silent = true;
    rig.api.queue(silent);
    ASSERT_TRUE(rig.ai.aiSend("  hello  "));
    EXPECT_TRUE(rig.ai.aiBusy());
    EXPECT_FALSE(rig.ai.aiSend("again")) << "one request at a time";
    EXPECT_EQ(chatTexts(rig.ai, "you"), QStringList{"hello"});
    ASSERT_TRUE(waitUntil([&] { return rig.api.requests.size() == 1; }));
    const QJsonObject sent = rig.api.requests[0].json();
    EXPECT_EQ(sent["tools"].toArray().size(), 48);
    EXPECT_TRUE(
        sent["system"].toString().contains("Composition canvas: 1920x1080 pixels, 25 fps. "));
}

TEST_F(AiLogicTest, AttachmentsAreShownByNameCopiedIntoTheShowAndSentFromWhereTheyAre)
{
    QTemporaryDir elsewhere;
    const auto make = [](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Intro 00.00.10.00\n");
        return path;
    };
    const QString plan = make(elsewhere.path() + "/stage.plan.txt");
    rig.win.projectDir = dir.path();
    QDir().mkpath(dir.path() + "/ai");
    const QString inside = make(dir.path() + "/ai/setlist.csv");
    rig.ai.setAiAttach({plan, inside});
    FakeMessagesApi::Reply silent;
    silent.silent = true;
    rig.api.queue(silent);
    ASSERT_TRUE(rig.ai.aiSend(""));
    EXPECT_EQ(chatTexts(rig.ai, "you"), QStringList{"📎 stage.plan  ·  setlist"});
    EXPECT_TRUE(rig.ai.aiAttach().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/ai/stage.plan.txt"));
    EXPECT_TRUE(chatTexts(rig.ai, "sys").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return rig.api.requests.size() == 1; }));
    EXPECT_TRUE(rig.api.requests[0].body.contains("(files attached above)"));
    rig.agent.reset();

    // Without a show folder nothing is copied; a copy that fails is named.
    rig.win.projectDir.clear();
    rig.ai.setAiAttach({plan});
    rig.api.queue(silent);
    ASSERT_TRUE(rig.ai.aiSend("read it"));
    EXPECT_EQ(chatTexts(rig.ai, "you").last(), "read it\n📎 stage.plan");
    rig.agent.reset();
    rig.win.projectDir = dir.path() + "/no/such";
    QFile blocker(dir.path() + "/no");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder would go
    blocker.close();
    rig.ai.setAiAttach({plan});
    rig.api.queue(silent);
    ASSERT_TRUE(rig.ai.aiSend("again"));
    EXPECT_EQ(chatTexts(rig.ai, "sys").last(),
              "Could not copy into the show folder: stage.plan.txt — they are still read from "
              "where they are, but "
              "they will not travel with the show.");
}

TEST_F(AiLogicTest, AgentFilesAreReadOnlyWhereTheRuleAllows)
{
    // The open show's folder is one an agent may read from.
    rig.win.projectDir = dir.path();
    QFile f(dir.path() + "/list.csv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a;b");
    f.close();
    const QVariantMap ok = rig.ai.agentReadFile(f.fileName(), "text");
    EXPECT_EQ(ok.value("text").toString(), "a;b");
    EXPECT_EQ(ok.value("why").toString(), "");
    for (const QString &refused : {QStringLiteral("//server/share/list.csv"),
                                   QStringLiteral("list.csv"), dir.path() + "/missing.csv"}) {
        const QVariantMap no = rig.ai.agentReadFile(refused, "text");
        EXPECT_EQ(no.value("text").toString(), "");
        EXPECT_EQ(no.value("why").toString(), FileIO().agentPathProblem(refused, "text"));
        EXPECT_FALSE(no.value("why").toString().isEmpty());
    }
    EXPECT_EQ(AiLogic::aiGridColRow("Bottom-Right"), (QVariantList{2, 2}));
    EXPECT_EQ(AiLogic::aiGridColRow("top-center"), (QVariantList{1, 0}));
}

TEST_F(AiLogicTest, AFolderOfMediaGoesIntoTheBinWithAReport)
{
    const auto fill = [&](const QString &sub, int count) {
        QDir().mkpath(dir.path() + "/" + sub);
        for (int i = 0; i < count; ++i) {
            QFile f(dir.path() +
                    QStringLiteral("/%1/clip%2.mp4").arg(sub).arg(i, 3, 10, QLatin1Char('0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
        return dir.path() + "/" + sub;
    };
    const QString fifteen = fill("fifteen", 15);
    rig.ai.aiImportFolder(fifteen);
    EXPECT_TRUE(chatTexts(rig.ai, "sys").last().contains("the bin cannot take files"))
        << "no bin: nothing made up";
    EXPECT_EQ(rig.media.count(), 1);

    Bin bin(rig.media);
    rig.win.bin = &bin;
    rig.ai.aiImportFolder(QUrl::fromLocalFile(fifteen).toString());
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("clip%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(chatTexts(rig.ai, "sys").last(),
              "📁 Imported 15 media into the bin (indices 1–15):\n" + names.join("  ·  ") +
                  "  · +3 more\nAsk AI to place them — e.g. \"match these to the cues by name\".");

    const QString large = fill("large", 600);
    rig.ai.aiImportFolder(large);
    const QString cap =
        "\n⚠ Folder is large — imported the first 500 files only; import the rest via the bin.";
    EXPECT_TRUE(chatTexts(rig.ai, "sys").last().contains(cap + "\nAsk AI"));
    EXPECT_EQ(rig.media.count(), 516);
    rig.ai.aiImportFolder(large);
    EXPECT_EQ(chatTexts(rig.ai, "sys").last(), "📁 All 500 files already in the bin." + cap);
    rig.ai.aiImportFolder(fill("empty", 0));
    EXPECT_EQ(chatTexts(rig.ai, "sys").last(),
              "📁 No media files found in " + dir.path() + "/empty");
}
