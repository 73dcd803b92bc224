#include "qml/ailogic.h"
#include "qml/aitoolcatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace
{
QJsonArray records(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.array();
}

QStringList names(const QJsonArray &list)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out.append(v.toObject().value("name").toString());
    return out;
}

// Every property schema of a record, nested ones included, with its path.
void walk(const QJsonObject &schema, const QString &path,
          const std::function<void(const QString &, const QJsonObject &)> &visit)
{
    visit(path, schema);
    const QJsonObject props = schema.value("properties").toObject();
    for (auto it = props.begin(); it != props.end(); ++it)
        walk(it.value().toObject(), path + "." + it.key(), visit);
    if (schema.contains("items"))
        walk(schema.value("items").toObject(), path + "[]", visit);
}
} // namespace

TEST(AiToolCatalogue, TheServerListIsTheAssistantsFortyEightWholeAndEightMore)
{
    const QJsonArray assistant = records(AiLogic::aiToolsJson());
    const QJsonArray server = records(AiLogic::mcpToolsJson());
    ASSERT_EQ(assistant.size(), 48);
    ASSERT_EQ(server.size(), 56);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(server.at(i).toObject(), assistant.at(i).toObject()) << i;
    EXPECT_EQ(
        names(assistant),
        QString("get_state list_media isf_spec create_isf_shader create_clock list_isf_shaders "
                "read_isf_shader "
                "delete_isf_shader isf_pattern list_cues create_cue_from_media set_layer_transform "
                "load_cue_to_editor list_matrix route_matrix matrix_all_program list_screens "
                "list_pixelmap "
                "list_control_bindings snapshot_output add_fixture_profile patch_fixtures "
                "set_output_node "
                "set_pixelmap_output setup_screens set_slice_props list_events add_event set_event "
                "delete_event "
                "import_cue_timecodes import_events add_action_screen set_action_screen "
                "message_to_crew "
                "set_canvas create_cue fill_cue set_cue_props set_cues_props set_layers_props "
                "update_cue_from_editor delete_cue duplicate_cue move_cue add_layer_to_cue "
                "remove_layer_from_cue save_project")
            .split(' '));
    EXPECT_EQ(names(server).mid(48),
              QString("get_output_status go_cue blackout stop_output open_output list_projects "
                      "open_project set_timecode")
                  .split(' '));
    // Each record's members in the order name, description, input_schema.
    for (const QString &text : {AiLogic::aiToolsJson(), AiLogic::mcpToolsJson()})
        EXPECT_TRUE(text.startsWith(R"([{"name":"get_state","description":")"))
            << text.left(60).toStdString();
    EXPECT_EQ(AiLogic::mcpToolsJson().count(R"(","input_schema":{"type":"object","properties":)"),
              56);
}

TEST(AiToolCatalogue, TheFourSetsHoldTheirNames)
{
    EXPECT_EQ(AiToolCatalogue::mutatingNames().size(), 32);
    EXPECT_EQ(AiToolCatalogue::destructiveNames().size(), 16);
    EXPECT_EQ(AiToolCatalogue::serverDangerousNames().size(), 18);
    EXPECT_EQ(AiToolCatalogue::showLockReadOnlyNames().size(), 15);
    const QStringList all = names(records(AiLogic::mcpToolsJson()));
    const QSet<QString> known(all.begin(), all.end());
    for (const QStringList &set :
         {AiToolCatalogue::mutatingNames(), AiToolCatalogue::destructiveNames(),
          AiToolCatalogue::serverDangerousNames(), AiToolCatalogue::showLockReadOnlyNames()}) {
        EXPECT_EQ(QSet<QString>(set.begin(), set.end()).size(), set.size());
        for (const QString &n : set)
            EXPECT_TRUE(known.contains(n)) << n.toStdString();
    }
    struct Row {
        const char *name;
        bool mutates, destructive, dangerous, readOnly;
    };
    // The combinations the sets are there for.
    const Row rows[] = {
        {"create_isf_shader", false, true, true, false},
        {"delete_isf_shader", false, true, true, false},
        {"route_matrix", true, false, true, false},
        {"matrix_all_program", true, false, true, false},
        {"message_to_crew", true, false, true, false},
        {"go_cue", false, false, true, false},
        {"blackout", false, false, true, false},
        {"open_project", false, false, true, false},
        {"set_timecode", false, false, true, false},
        {"load_cue_to_editor", false, false, false, false},
        {"snapshot_output", false, false, false, true},
        {"get_output_status", false, false, false, true},
        {"create_cue", true, false, false, false},
        {"save_project", true, true, false, false},
        {"set_canvas", true, true, true, false},
        {"create_clock", true, false, false, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(AiLogic::aiToolMutates(r.name), r.mutates) << r.name;
        EXPECT_EQ(AiLogic::aiDestructive(r.name), r.destructive) << r.name;
        EXPECT_EQ(AiLogic::mcpDangerous(r.name), r.dangerous) << r.name;
        EXPECT_EQ(AiLogic::aiShowLockReadOnly(r.name), r.readOnly) << r.name;
    }
}

TEST(AiToolCatalogue, SchemasKeepTheSmallSubset)
{
    const QSet<QString> types{"string", "integer", "number", "boolean", "array", "object"};
    QStringList untyped, emptyRequired;
    for (const QJsonValue &v : records(AiLogic::mcpToolsJson())) {
        const QJsonObject rec = v.toObject();
        const QString name = rec.value("name").toString();
        EXPECT_FALSE(rec.value("description").toString().isEmpty()) << name.toStdString();
        const QJsonObject schema = rec.value("input_schema").toObject();
        EXPECT_EQ(schema.value("type").toString(), "object");
        // A tool without arguments still lists its properties, as an empty object.
        EXPECT_TRUE(schema.value("properties").isObject()) << name.toStdString();
        walk(schema, name, [&](const QString &path, const QJsonObject &s) {
            for (const char *banned : {"enum", "default", "minimum", "maximum"})
                EXPECT_FALSE(s.contains(banned)) << path.toStdString();
            if (!s.contains("type")) {
                untyped << path;
            } else {
                EXPECT_TRUE(types.contains(s.value("type").toString())) << path.toStdString();
            }
            if (s.contains("required")) {
                const QJsonArray req = s.value("required").toArray();
                if (req.isEmpty())
                    emptyRequired << path;
                for (const QJsonValue &r : req)
                    EXPECT_TRUE(s.value("properties").toObject().contains(r.toString()))
                        << path.toStdString();
            }
            if (s.value("type").toString() == "array") {
                EXPECT_TRUE(s.contains("items")) << path.toStdString();
            }
        });
    }
    EXPECT_EQ(untyped, QStringList{"set_layers_props.layers[].layer"});
    EXPECT_EQ(emptyRequired, QStringList{"set_pixelmap_output"});
    const QJsonObject cuesProps = AiToolCatalogue::inputSchema("set_cues_props");
    EXPECT_EQ(cuesProps.value("properties")["all"].toObject(),
              (QJsonObject{{"type", "object"},
                           {"description", cuesProps["properties"]["all"]["description"]}}));
    EXPECT_EQ(cuesProps["properties"]["cues"]["items"]["required"].toArray(), QJsonArray{"cue"});
    EXPECT_FALSE(AiToolCatalogue::inputSchema("create_clock").contains("required"));
    const QJsonObject screens = AiToolCatalogue::inputSchema("setup_screens");
    EXPECT_EQ(screens["properties"]["slices"]["items"]["required"].toArray(),
              (QJsonArray{"display", "sx", "sy", "sw", "sh"}));
}

TEST(AiToolCatalogue, DescriptionsCarryTheRulesWordForWord)
{
    QHash<QString, QString> text;
    for (const QJsonValue &v : records(AiLogic::mcpToolsJson()))
        text.insert(v["name"].toString(), QString::fromUtf8(QJsonDocument(v.toObject()).toJson()));
    const struct {
        const char *tool;
        const char *words;
    } rows[] = {
        {"list_cues", "Every tool addresses a cue by its INDEX (list position, 0-based)."},
        {"create_cue", "Create an EMPTY named cue (setlist skeleton before content exists). "
                       "Appends to the cue list "
                       "WITHOUT touching the current editor or the air."},
        {"fill_cue", "Loads the cue into the editor."},
        {"set_cues_props",
         "'cues' = per-cue edits; 'all' = props applied to EVERY cue (per-cue entries win)."},
        {"delete_cue", "Live air is safe: on-air/next-cue indices shift correctly. Undoable "
                       "(Ctrl+Z / AI restore point)."},
        {"move_cue", "'to' = target index AFTER the move (0 = first). On-air/next-cue indices "
                     "follow the move."},
        {"import_cue_timecodes", "Always returns a report of what matched and what did not."},
        {"load_cue_to_editor", "Load a cue into the editor to view/edit (NOT to air)."},
        {"remove_layer_from_cue", "Other layers stay. If the last layer is removed the cue keeps "
                                  "one EMPTY layer (skeleton)."},
        {"list_screens", "OUTPUT mapper layout: physical displays (screens) and mapper slices "
                         "(canvas crop -> output "
                         "rect). NOT the matrix router."},
        {"snapshot_output", "Use it to check your own work instead of guessing."},
        {"route_matrix", "WARNING: changes what goes to the physical output."},
        {"go_cue", "Ignored while TIMECODE chase owns the transport."},
        {"blackout", "Omit 'on' to toggle."},
        {"list_pixelmap", "Read this before touching anything DMX."},
        {"set_output_node", "Two nodes may not claim the same universe."},
        {"message_to_crew",
         "Show a one-off message on every crew screen (HOLDING 5 MIN, STANDBY...)."},
        {"list_events",
         "Unnamed markers are the operator's own navigation aids and are NOT events."},
        {"open_project", "Validates the file before switching; STOPS the current air."},
        {"list_projects",
         "Recent projects list (read-only): index, name, path, cue/output counts."},
        {"get_output_status", "LIVE output state (read-only)"},
        {"save_project", "to_main: true writes the user's MAIN file and ALWAYS asks the operator, "
                         "even with auto-approve on."},
        {"isf_spec", "an index of worked patterns (name + one line each) and the folders involved"},
        {"create_clock", "NOTE: this is the machine's clock, not the show clock; for show time use "
                         "a Timecode source instead."},
    };
    for (const auto &r : rows)
        EXPECT_TRUE(text.value(r.tool).contains(QString::fromUtf8(r.words))) << r.tool;
}
