#include "lighting/pixelmap.h"
#include "qml/aicuetools.h"
#include "qml/aishadertools.h"
#include "tests/qml/aifakes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace aifakes;

namespace
{

class AiToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.addCues({"Intro", "Song_One", "Finale"});
        rig.addMedia("intro.mp4", 12);
        rig.addMedia("Loops", 0, true);
        rig.addMedia("song one.mov", 200.5);
    }
    QString error(const QString &tool, const QString &args)
    {
        return rig.exec(tool, args).value("error").toString();
    }
    Rig rig;
};

// Shader library stand-in: remembers what it was given.
class Library : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString folder MEMBER folder)
public:
    QString folder = QStringLiteral("/isf");
    QVariantMap lastSave;
    QStringList deleted;
    QVariantMap saveAnswer{{"ok", true}, {"name", "Glow"}, {"path", "/isf/Glow.fs"}};
    Q_INVOKABLE QVariantList catalog() const
    {
        return {QVariantMap{{"name", "Glow"},
                            {"error", ""},
                            {"params", QVariantList{QVariantMap{{"key", "amount"}}}}},
                QVariantMap{{"name", "Old"}, {"error", "bad header"}, {"params", QVariantList{}}}};
    }
    Q_INVOKABLE QVariantMap shaderSource(const QString &name) const
    {
        if (name != "Glow" && name != "Old")
            return {{"error", QStringLiteral("no shader named '%1' in the library").arg(name)}};
        return {{"name", name},
                {"path", "/isf/" + name + ".fs"},
                {"source", "//"},
                {"generated", name == "Glow"}};
    }
    Q_INVOKABLE QVariantMap saveShader(const QString &name, const QString &source,
                                       const QString &origin, bool overwrite)
    {
        lastSave = {
            {"name", name}, {"source", source}, {"origin", origin}, {"overwrite", overwrite}};
        return saveAnswer;
    }
    Q_INVOKABLE QVariantMap deleteShader(const QString &name)
    {
        deleted << name;
        return {{"ok", true}, {"name", name}};
    }
};

class Knowledge : public QObject
{
    Q_OBJECT
public:
    int scans = 0;
    Q_INVOKABLE int scan() { return ++scans; }
    Q_INVOKABLE QString spec() const { return QStringLiteral("dialect text"); }
    Q_INVOKABLE QString index() const { return QStringLiteral("  trails - feedback\n"); }
    Q_INVOKABLE QString patternSource(const QString &name) const
    {
        return name == "trails" ? "/*{}*/" : QString();
    }
    Q_INVOKABLE QString shippedFolder() const { return QStringLiteral("/ship"); }
    Q_INVOKABLE QString userFolder() const { return QStringLiteral("/mine"); }
};

class DmxRouter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool artnetOn MEMBER artnetOn)
    Q_PROPERTY(bool sacnOn MEMBER sacnOn)
    Q_PROPERTY(QString status MEMBER status)
public:
    bool artnetOn = true;
    bool sacnOn = false;
    QString status = QStringLiteral("listening");
};

class Midi : public QObject
{
    Q_OBJECT
public:
    QVariantList bindings;
    Q_INVOKABLE QVariantList midiBindingList() const { return bindings; }
};

} // namespace

TEST_F(AiToolsTest, ArgumentsOfAWrongJsonTypeAreRefusedByName)
{
    const struct {
        const char *tool, *args, *error;
    } rows[] = {
        {"fill_cue", R"({"cue":"two","media":[0]})",
         "cue must be an integer, not text (see the tool's input_schema)"},
        {"fill_cue", R"({"cue":0,"media":3})",
         "media must be an array, not a number (see the tool's input_schema)"},
        {"fill_cue", R"({"cue":0,"media":[0,"x"]})",
         "media[1] must be an integer, not text (see the tool's input_schema)"},
        {"fill_cue", R"({"cue":null,"media":[0]})",
         "cue must be an integer, not null (see the tool's input_schema)"},
        {"fill_cue", R"({"cue":0,"media":[0],"adjust_length":"no"})",
         "adjust_length must be true or false, not text (see the tool's input_schema)"},
        {"create_cue", R"({"name":["A"]})",
         "name must be a text, not an array (see the tool's input_schema)"},
        {"set_cues_props", R"({"all":[1]})",
         "all must be an object, not an array (see the tool's input_schema)"},
        {"set_cues_props", R"({"cues":[{"cue":true}]})",
         "cues[0].cue must be an integer, not a boolean (see the tool's input_schema)"},
        {"delete_cue", R"({"cues":{"0":1}})",
         "cues must be an array, not an object (see the tool's input_schema)"},
        {"blackout", R"({"on":1})",
         "on must be true or false, not a number (see the tool's input_schema)"},
        {"set_canvas", R"({"w":"wide","h":100})",
         "w must be an integer, not text (see the tool's input_schema)"},
        {"patch_fixtures", R"({"profileId":"rgb","countX":{}})",
         "countX must be an integer, not an object (see the tool's input_schema)"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(error(r.tool, r.args), QString::fromUtf8(r.error)) << r.tool << r.args;
    EXPECT_EQ(rig.layerCues.count(), 3);
    EXPECT_FALSE(rig.journal.has("toggleBlackout"));
    // Numeric text still passes as a number, and a number where a text is wanted as that text.
    EXPECT_TRUE(
        rig.exec("set_cue_props", R"({"cue":"1","dur":"45","name":7})").value("ok").toBool());
    EXPECT_EQ(rig.cueRow(1).value("dur").toDouble(), 45);
    EXPECT_EQ(rig.cueName(1), "7");
}

TEST_F(AiToolsTest, IndicesMustNameARowEvenAfterRounding)
{
    EXPECT_EQ(error("duplicate_cue", R"({"cue":2.6})"), "no cue 2.6 (call list_cues)");
    EXPECT_EQ(error("duplicate_cue", R"({"cue":-0.2})"), "no cue -0.2 (call list_cues)");
    EXPECT_EQ(error("fill_cue", R"({"cue":0,"media":[0,3]})"),
              "no media index 3 (call list_media)");
    EXPECT_EQ(error("move_cue", R"({"cue":0,"to":3})"), "bad target 3 (0..2)");
    EXPECT_EQ(error("set_cue_props", R"({"cue":9})"), "no cue 9");
    EXPECT_TRUE(rig.exec("duplicate_cue", R"({"cue":1.4,"name":"Copy"})").value("ok").toBool());
    EXPECT_EQ(rig.cueName(2), "Copy");
    EXPECT_TRUE(rig.journal.has("duplicateLayerCue 1"));
}

TEST_F(AiToolsTest, ReadingTheShow)
{
    const QJsonObject state = rig.exec("get_state");
    EXPECT_EQ(state, (QJsonObject{{"fps", 25},
                                  {"canvas", "1920x1080"},
                                  {"mediaCount", 3},
                                  {"cueCount", 3},
                                  {"layerCount", 0},
                                  {"selectedLayer", 0}}));
    EXPECT_EQ(rig.exec("list_media").value("media").toArray(),
              (QJsonArray{QJsonObject{{"index", 0}, {"name", "intro.mp4"}},
                          QJsonObject{{"index", 2}, {"name", "song one.mov"}}}));
    rig.cuelist.viewTid = "t2";
    const QJsonObject cues = rig.exec("list_cues");
    EXPECT_EQ(cues["openTab"].toInt(), 2);
    EXPECT_EQ(cues["tabs"].toArray().size(), 2);
    EXPECT_EQ(cues["cues"][1].toObject(), (QJsonObject{{"index", 1},
                                                       {"tab", 1},
                                                       {"num", 2},
                                                       {"addr", "1-02"},
                                                       {"name", "Song_One"},
                                                       {"dur", 30},
                                                       {"timecode", 0},
                                                       {"transition", 0},
                                                       {"layers", 1}}));
}

TEST_F(AiToolsTest, MakingCues)
{
    const QJsonObject made = rig.exec(
        "create_cue",
        R"({"name":"Encore song","dur":0.05,"timecode":"01:02:03:12","transition":7,"transDur":-1,"tab":2})");
    EXPECT_TRUE(made["ok"].toBool());
    EXPECT_EQ(made["cueIndex"].toInt(), 3);
    const QVariantMap row = rig.cueRow(3);
    EXPECT_DOUBLE_EQ(row.value("timecode").toDouble(), 3723.48);
    EXPECT_EQ(row.value("transition").toInt(), 2);
    EXPECT_EQ(row.value("transDur").toDouble(), 0);
    EXPECT_EQ(row.value("dur").toDouble(), 0.1);
    EXPECT_EQ(row.value("tab").toString(), "t2");
    EXPECT_EQ(made["addr"].toString(), "2-04");
    // Letters give no trigger, the cue is made all the same.
    EXPECT_EQ(rig.exec("create_cue", R"({"name":"x","timecode":"soon"})").value("timecode").toInt(),
              0);
    EXPECT_EQ(rig.exec("create_cue", "{}").value("name").toString(), "CUE");
    EXPECT_EQ(error("create_cue", R"({"name":"x","tab":0})"), "no cue tab 0 (list_cues.tabs)");

    const QJsonObject fromMedia =
        rig.exec("create_cue_from_media", R"({"media":[2,1,0],"name":"Opening"})");
    EXPECT_EQ(fromMedia, (QJsonObject{{"ok", true}, {"cueIndex", 6}, {"name", "Opening"}}));
    EXPECT_TRUE(rig.journal.has("cueFromAll song one.mov,intro.mp4 1"));
    EXPECT_EQ(rig.win.currentTab, 1);
    // Only a folder: no cue is made, and no other cue is renamed.
    EXPECT_EQ(error("create_cue_from_media", R"({"media":[1],"name":"Oops"})"),
              "none of media is a file of the bin (call list_media)");
    EXPECT_EQ(error("create_cue_from_media", R"({"media":[]})"), "media is empty");
    EXPECT_EQ(rig.cueName(6), "Opening");
    EXPECT_EQ(rig.layerCues.count(), 7);
}

TEST_F(AiToolsTest, FillingAndEditingCues)
{
    const QJsonObject filled = rig.exec("fill_cue", R"({"cue":1,"media":[2,0]})");
    EXPECT_EQ(filled, (QJsonObject{{"ok", true},
                                   {"cue", 1},
                                   {"name", "Song_One"},
                                   {"layers", 2},
                                   {"dur", 200.5},
                                   {"longestMediaSec", 200.5}}));
    EXPECT_EQ(error("fill_cue", R"({"cue":0,"media":[1]})"),
              "none of media is a file of the bin (call list_media)");
    rig.exec("fill_cue", R"({"cue":0,"media":[0],"adjust_length":false})");
    EXPECT_TRUE(rig.journal.has("fillCueFromMedia 0 0 1"));

    const QJsonObject props = rig.exec(
        "set_cue_props", R"({"cue":0,"timecode":"1:30","on_end":7,"wipe_soft":80,"next_cue":9})");
    EXPECT_EQ(props, (QJsonObject{{"ok", true},
                                  {"cue", 0},
                                  {"name", "Intro"},
                                  {"timecode", 90},
                                  {"transition", 0},
                                  {"onEnd", 4}}));
    EXPECT_EQ(rig.cueRow(0).value("wipeSoft").toDouble(), 50);
    EXPECT_EQ(rig.cueRow(0).value("nextCue").toInt(), -1)
        << "a next cue beyond the list is ignored";
    EXPECT_TRUE(rig.journal.has("syncLiveOnEnd 0"));
    rig.exec("set_cue_props", R"({"cue":0,"timecode":"   "})");
    EXPECT_EQ(rig.cueRow(0).value("timecode").toDouble(), 0);

    const QJsonObject batch = rig.exec(
        "set_cues_props",
        R"({"all":{"transition":1},"cues":[{"cue":0,"transition":0},{"cue":8},{"name":"x"}]})");
    EXPECT_EQ(batch, (QJsonObject{{"ok", false},
                                  {"edited", 4},
                                  {"badIndices", QJsonArray{8, QJsonValue()}},
                                  {"cueCount", 3}}));
    EXPECT_EQ(rig.cueRow(0).value("transition").toInt(), 0);
    EXPECT_EQ(rig.cueRow(2).value("transition").toInt(), 1);
    EXPECT_EQ(error("set_cues_props", R"({"cues":[]})"), "give cues[] and/or all{}");
}

TEST_F(AiToolsTest, DeletingAndMovingCues)
{
    EXPECT_EQ(error("delete_cue", R"({"cues":[0,5]})"), "no cue 5 (call list_cues)");
    EXPECT_EQ(error("delete_cue", "{}"), "give cue or cues[]");
    EXPECT_EQ(rig.layerCues.count(), 3);
    const QJsonObject gone = rig.exec("delete_cue", R"({"cues":[2,0,2]})");
    EXPECT_EQ(gone, (QJsonObject{{"ok", true},
                                 {"deleted", 2},
                                 {"names", QJsonArray{"Finale", "Intro"}},
                                 {"cueCount", 1}}));
    EXPECT_LT(rig.journal.lines.indexOf("removeLayerCue 2"),
              rig.journal.lines.indexOf("removeLayerCue 0"));
    rig.addCues({"X"});
    EXPECT_EQ(rig.exec("move_cue", R"({"cue":1,"to":1})"),
              (QJsonObject{{"ok", true}, {"from", 1}, {"to", 1}, {"name", "X"}}));
    EXPECT_EQ(rig.exec("move_cue", R"({"cue":1,"to":0})").value("name").toString(), "X");
}

TEST_F(AiToolsTest, CueTimecodesFromAListOrAFile)
{
    QTemporaryDir dir;
    rig.win.projectDir = dir.path();
    QFile list(dir.path() + "/set.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("Song One 00.10.00.00\nUnknown Tune 00.20.00.00\nno timecode here\n");
    list.close();
    const QJsonObject report =
        rig.exec("import_cue_timecodes", QStringLiteral(R"({"path":"%1"})").arg(list.fileName()));
    EXPECT_EQ(report["parsed"].toInt(), 2);
    EXPECT_EQ(report["applied"].toInt(), 1);
    EXPECT_EQ(rig.cueRow(1).value("timecode").toDouble(), 600);
    EXPECT_EQ(
        report["unmatched"].toArray(),
        (QJsonArray{QJsonObject{
            {"name", "Unknown Tune"}, {"tc", "tc(1200)"}, {"why", "no cue with this name"}}}));
    EXPECT_TRUE(rig.journal.has("showEdited"));

    rig.journal.lines.clear();
    QString eleven;
    for (int i = 0; i < 11; ++i)
        eleven += QStringLiteral("Nothing%1 00.00.%2.00\n").arg(i).arg(10 + i);
    const QJsonObject none =
        rig.exec("import_cue_timecodes",
                 QString::fromUtf8(QJsonDocument(QJsonObject{{"text", eleven}}).toJson()));
    EXPECT_EQ(none["applied"].toInt(), 0);
    EXPECT_EQ(none["unmatched"].toArray().size(), 10);
    EXPECT_FALSE(rig.journal.has("showEdited"));
    EXPECT_EQ(error("import_cue_timecodes", R"({"text":"just words"})"),
              "no lines with a timecode found; expected «Track name 00.10.00.00» per line");
    EXPECT_EQ(error("import_cue_timecodes", "{}"),
              "nothing to read — pass text, or a path to an existing list file");
    EXPECT_TRUE(error("import_cue_timecodes", R"({"path":"set.txt"})")
                    .startsWith("cannot read that file: "));
}

TEST_F(AiToolsTest, ShowFiles)
{
    for (const char *via : {"ai", "mcp"})
        EXPECT_EQ(rig.exec("save_project", "{}", via).value("error").toString(),
                  "no project folder yet - the user must Save the project once first");
    QTemporaryDir dir;
    rig.win.projectDir = dir.path();
    const QJsonObject saved = rig.exec("save_project", R"({"backup":true,"to_main":true})");
    EXPECT_TRUE(saved["ok"].toBool());
    EXPECT_EQ(saved["backup"].toString(), dir.path() + "/backups/backup_20250101_120000.zomo");
    rig.project.saveOk = false;
    EXPECT_EQ(rig.exec("save_project", R"({"backup":true})"),
              (QJsonObject{{"ok", false}, {"file", dir.path() + "/Gala.zomo"}}));

    rig.recent.append({{"name", "Old"}, {"path", "/shows/old.zomo"}, {"cues", 4}, {"outs", 2}});
    const QJsonObject projects = rig.exec("list_projects");
    EXPECT_EQ(
        projects["projects"][0].toObject(),
        (QJsonObject{
            {"index", 0}, {"name", "Old"}, {"path", "/shows/old.zomo"}, {"cues", 4}, {"outs", 2}}));
    EXPECT_EQ(error("open_project", R"({"recent":99})"),
              "give path or recent (call list_projects)");
    EXPECT_TRUE(rig.exec("open_project", R"({"recent":0})").value("ok").toBool())
        << "a recent path is not vetted";
    EXPECT_TRUE(rig.journal.has("openProjectFile /shows/old.zomo mcp"));
    EXPECT_TRUE(error("open_project", R"({"path":"/shows/missing.zomo","recent":0})")
                    .startsWith("cannot open that file: "));
    QFile show(dir.path() + "/s.zomo");
    ASSERT_TRUE(show.open(QIODevice::WriteOnly));
    show.write("{}");
    show.close();
    rig.project.openOk = false;
    EXPECT_EQ(error("open_project", QStringLiteral(R"({"path":"%1"})").arg(show.fileName())),
              "could not open: " + show.fileName() +
                  " (empty/corrupted; current project unchanged)");
}

TEST_F(AiToolsTest, LiveOperation)
{
    rig.onair.chaseOwns = true;
    const QJsonObject ignored = rig.exec("go_cue", R"({"cue":2})");
    EXPECT_FALSE(ignored["ok"].toBool());
    EXPECT_EQ(ignored["note"].toString(),
              "not taken — TIMECODE chase owns the transport (turn it off to drive manually)");
    EXPECT_EQ(error("go_cue", R"({"cue":3})"), "no cue 3 (call list_cues)");

    EXPECT_TRUE(rig.exec("blackout", R"({"on":true})").value("blackout").toBool());
    EXPECT_TRUE(rig.exec("blackout", R"({"on":true})").value("blackout").toBool());
    EXPECT_EQ(rig.journal.lines.count("toggleBlackout"), 1) << "already black: nothing changes";
    EXPECT_FALSE(rig.exec("blackout").value("blackout").toBool());

    EXPECT_EQ(error("set_timecode", R"({"source":"SMPTE"})"),
              "source must be off | show | ltc | mtc | local");
    EXPECT_EQ(error("set_timecode", "{}"), "give source and/or rehearsal_pause");
    EXPECT_FALSE(rig.journal.lines.join(' ').contains("tcSetMode"));
    const QJsonObject pause = rig.exec("set_timecode", R"({"rehearsal_pause":false})");
    EXPECT_EQ(pause["mode"].toString(), "off");
    EXPECT_FALSE(pause["rehearsalPause"].toBool());
    EXPECT_TRUE(rig.journal.has("saveConfig"));
    EXPECT_EQ(rig.exec("set_timecode", R"({"source":"LTC"})").value("mode").toString(), "ltc");

    EXPECT_EQ(rig.exec("set_canvas", R"({"w":3000})").value("canvas").toString(), "1920x1080");
    EXPECT_EQ(rig.exec("set_canvas", R"({"w":8,"h":"720","fps":240})"),
              (QJsonObject{{"ok", true}, {"canvas", "16x720"}, {"fps", 120}}));
    EXPECT_EQ(rig.exec("set_canvas", R"({"fps":0})").value("fps").toInt(), 120);
    // A value far beyond any screen is held before it is rounded into an integer.
    EXPECT_EQ(rig.exec("set_canvas", R"({"w":1e300,"h":-1e300})").value("canvas").toString(),
              "1000000000x16");
}

TEST_F(AiToolsTest, OutputSnapshots)
{
    rig.outDisplays.append({{"name", "Stage"}, {"open", false}});
    EXPECT_EQ(error("snapshot_output", R"({"index":0})"),
              "output 0 ('Stage') is closed - open it (open_output) to see what it shows");
    rig.outDisplays.setProperty(0, "open", true);
    const QJsonObject snap =
        rig.exec("snapshot_output", R"({"index":0.2,"maxWidth":320,"format":"PNG"})");
    EXPECT_EQ(snap, (QJsonObject{{"ok", true},
                                 {"index", 0},
                                 {"w", 64},
                                 {"h", 36},
                                 {"bytes", 5},
                                 {"image", "data:image/jpeg;base64,AAAA"}}));
    EXPECT_EQ(rig.engine.lastCall, "0 320 0 78");
    rig.exec("snapshot_output", R"({"index":4})");
    EXPECT_EQ(rig.engine.lastCall, "4 640 1 78")
        << "an index beyond the displays is the engine's to refuse";
    rig.engine.answer = {
        {"error", "output \"out|4\" is not publishing frames (closed or frozen) - open it first"}};
    EXPECT_EQ(error("snapshot_output", R"({"index":4})"),
              "output \"out|4\" is not publishing frames (closed or frozen) - open it first");
    rig.win.snapshotOn = false;
    EXPECT_EQ(error("snapshot_output", R"({"index":0})"),
              "output snapshots are switched off by the operator (SETUP > AI / MCP)");
}

TEST_F(AiToolsTest, PixelMapping)
{
    Pixelmap pixelmap;
    DmxRouter dmx;
    rig.ai.setService("Pixelmap", &pixelmap);
    rig.ai.setService("DmxRouter", &dmx);
    EXPECT_EQ(rig.exec("add_fixture_profile", R"({"starters":true,"id":"ignored"})")
                  .value("added")
                  .toInt(),
              6);
    EXPECT_EQ(rig.exec("add_fixture_profile", R"({"starters":true})").value("added").toInt(), 0);
    EXPECT_EQ(error("add_fixture_profile", R"({"id":"mine"})"),
              "give either starters:true, or both id and name for a profile of your own");
    EXPECT_EQ(error("add_fixture_profile", R"({"id":"rgb-pixel","name":"Again"})"),
              "a profile with id 'rgb-pixel' already exists");
    const QJsonObject patched =
        rig.exec("patch_fixtures", R"({"profileId":"rgb-bar-16","countX":0,"countY":2})");
    EXPECT_TRUE(patched["ok"].toBool()) << patched["error"].toString().toStdString();
    EXPECT_EQ(patched["fixtures"].toInt(), 2) << "no countX lays one fixture across";
    EXPECT_EQ(error("patch_fixtures", R"({"countX":1})"),
              "profileId is required (see list_pixelmap, or add_fixture_profile to make one)");
    EXPECT_EQ(error("set_output_node", R"({"action":"rename"})"),
              "action must be add, update or remove");
    EXPECT_TRUE(rig.exec("set_output_node",
                         R"({"action":"add","name":"Wall","addr":"10.0.0.9","uniCount":2})")
                    .value("ok")
                    .toBool());
    EXPECT_EQ(error("set_output_node", R"({"action":"remove","index":5})"), "no such node");

    rig.pixelOut.protocol = "artnet";
    EXPECT_EQ(error("set_pixelmap_output", R"({"protocol":"dmx","sending":true})"),
              "protocol must be artnet or sacn - nothing was changed");
    EXPECT_FALSE(rig.pixelOut.sending());
    const QJsonObject on =
        rig.exec("set_pixelmap_output", R"({"sending":true,"protocol":"SACN","delayMs":40})");
    EXPECT_TRUE(on["sending"].toBool());
    EXPECT_EQ(rig.journal.lines.filter("sending").last(), "sending 1 via sacn")
        << "the protocol is in place first";
    EXPECT_EQ(on["delayMs"].toInt(), 40);
    EXPECT_TRUE(
        error("set_pixelmap_output", R"({"ceiling":999})").endsWith(" - nothing was changed"));

    const QJsonObject listed = rig.exec("list_pixelmap");
    EXPECT_EQ(listed["profiles"].toArray().size(), 6);
    EXPECT_EQ(listed["fixtures"].toArray().size(), 2);
    EXPECT_EQ(listed["nodes"].toArray().size(), 1);
    EXPECT_EQ(listed["transmission"]["protocol"].toString(), "sacn");

    // Without the binding map an error, not an empty list.
    EXPECT_TRUE(error("list_control_bindings", "{}").contains("is not available"));
    Midi midi;
    rig.win.midi = &midi;
    const QJsonObject empty = rig.exec("list_control_bindings");
    EXPECT_TRUE(empty["bindings"].toArray().isEmpty());
    EXPECT_TRUE(empty["note"].toString().startsWith("MIDI and DMX share one map"));
    EXPECT_TRUE(empty["dmxIn"]["artnet"].toBool());
}

TEST_F(AiToolsTest, EffectShaders)
{
    Library library;
    Knowledge knowledge;
    rig.ai.setService("IsfLibrary", &library);
    rig.ai.setService("IsfKnowledge", &knowledge);
    const QJsonObject spec = rig.exec("isf_spec");
    EXPECT_EQ(knowledge.scans, 1);
    EXPECT_EQ(spec["shaderFolder"].toString(), "/isf");
    EXPECT_EQ(spec["patterns"].toString(), "  trails - feedback\n");
    EXPECT_EQ(error("isf_pattern", R"({"name":"nope"})"),
              "no such pattern: 'nope'. Call isf_spec for the index.");
    EXPECT_EQ(rig.exec("isf_pattern", R"({"name":"trails"})").value("source").toString(), "/*{}*/");

    rig.clipboard.usage.insert("isf:Glow", 2);
    const QJsonArray shaders = rig.exec("list_isf_shaders").value("shaders").toArray();
    EXPECT_EQ(shaders[0].toObject(), (QJsonObject{{"name", "Glow"},
                                                  {"type", "isf:Glow"},
                                                  {"generated", true},
                                                  {"controls", QJsonArray{"amount"}},
                                                  {"error", ""},
                                                  {"usedInShow", 2}}));
    EXPECT_FALSE(shaders[1]["generated"].toBool());

    const QJsonObject made = rig.exec(
        "create_isf_shader",
        R"({"name":"Glow","source":"void main(){}","prompt":"soft\n\nglow","overwrite":"yes"})");
    EXPECT_TRUE(made["error"].toString().startsWith("overwrite must be true or false"))
        << "a text is no boolean";
    rig.exec("create_isf_shader",
             R"({"name":"Glow","source":"void main(){}","prompt":"soft\n\nglow"})");
    EXPECT_EQ(library.lastSave.value("overwrite").toBool(), false);
    EXPECT_TRUE(library.lastSave.value("origin").toString().endsWith("\nAsked for: soft glow"));
    EXPECT_EQ(rig.fxlib.isfRev, 1);
    EXPECT_EQ(rig.ai.aiChat().last().toMap().value("text").toString(),
              "🎨 New effect shader “Glow” added to the library");
    library.saveAnswer = {
        {"ok", false},
        {"error",
         "'Glow' already exists. Pass overwrite:true to replace it, or pick another name."},
        {"exists", true}};
    const int chat = int(rig.ai.aiChat().size());
    EXPECT_TRUE(rig.exec("create_isf_shader", R"({"name":"Glow","source":"void main(){}"})")
                    .value("exists")
                    .toBool());
    EXPECT_EQ(rig.ai.aiChat().size(), chat) << "a refusal adds no chat line";

    EXPECT_EQ(error("delete_isf_shader", R"({"name":"Glow"})"),
              "'Glow' is used in the open show (2 place(s)). Remove it from those layers first, or "
              "call again with "
              "force:true - then they lose the effect.");
    EXPECT_TRUE(library.deleted.isEmpty());
    EXPECT_TRUE(
        rig.exec("delete_isf_shader", R"({"name":"Glow","force":true})").value("ok").toBool());
    EXPECT_EQ(library.deleted, QStringList{"Glow"});
    EXPECT_EQ(error("delete_isf_shader", R"({"name":"Gone"})"),
              "no shader named 'Gone' in the library");

    EXPECT_EQ(
        AiShaderTools::originText("", QDateTime(QDate(2025, 3, 9), QTime(23, 30), Qt::UTC), ""),
        "Generated in ZOMO by an AI model on 2025-03-09");
}

TEST_F(AiToolsTest, NeighboursThatHaveNotJoinedGiveAnErrorNotASuccess)
{
    rig.cue.cuelist = nullptr;
    rig.win.showctl = nullptr;
    rig.ai.setService("CompositorEngine", nullptr);
    for (const char *call :
         {R"(["create_cue",{"name":"X"}])", R"(["list_cues",{}])", R"(["blackout",{}])",
          R"(["snapshot_output",{"index":0}])", R"(["list_pixelmap",{}])", R"(["isf_spec",{}])"}) {
        const QJsonArray c = QJsonDocument::fromJson(call).array();
        const QString e =
            rig.exec(c[0].toString(), QString::fromUtf8(QJsonDocument(c[1].toObject()).toJson()))
                .value("error")
                .toString();
        EXPECT_TRUE(e.endsWith("is not available in this ZOMO - nothing was changed"))
            << call << e.toStdString();
    }
    EXPECT_EQ(rig.layerCues.count(), 3);
}

TEST(AiTimecodeText, ReadsSecondsMinutesHoursAndFrames)
{
    const struct {
        QJsonValue value;
        double seconds;
    } rows[] = {
        {1.5, 1.5},
        {QString("1.5"), 65},
        {QString("1:30"), 90},
        {QString("01:02:03:12"), 3723.48},
        {QString(" 2 "), 2},
        {QString("1:2:3:4:99"), 3723.16},
        {-3, -1},
        {QString("soon"), -1},
        {QString(""), -1},
        {QJsonValue(), -1},
        {QString("-5"), -1},
        {true, -1},
    };
    for (const auto &r : rows)
        EXPECT_DOUBLE_EQ(AiCueTools::parseTimecode(r.value, 25), r.seconds)
            << QJsonDocument(QJsonArray{r.value}).toJson().constData();
}

#include "aitools_test.moc"
