#include "qml/aitoolcatalogue.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <vector>

namespace
{

// One argument's schema: a plain type, a list of plain items, a list of objects, an object
// without properties, or (once) no type at all.
struct Arg {
    const char *name = nullptr;
    const char *type = nullptr;
    const char *description = nullptr;
    bool required = false;
    const char *itemType = nullptr;
    std::vector<Arg> itemArgs;
};

struct Tool {
    const char *name;
    const char *description;
    std::vector<Arg> args;
    bool emptyRequired = false; // a "required" member with no names
};

Arg opt(const char *name, const char *type, const char *description)
{
    Arg a;
    a.name = name;
    a.type = type;
    a.description = description;
    return a;
}

Arg req(const char *name, const char *type, const char *description)
{
    Arg a = opt(name, type, description);
    a.required = true;
    return a;
}

Arg listOf(const char *name, const char *itemType, const char *description, bool required)
{
    Arg a = opt(name, "array", description);
    a.required = required;
    a.itemType = itemType;
    return a;
}

Arg objectsOf(const char *name, const char *description, bool required, std::vector<Arg> items)
{
    Arg a = opt(name, "array", description);
    a.required = required;
    a.itemArgs = std::move(items);
    return a;
}

Arg untyped(const char *name, const char *description)
{
    return opt(name, nullptr, description);
}

void writeString(QString &out, const QString &s)
{
    out += QLatin1Char('"');
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
}

void writeKey(QString &out, const char *key)
{
    writeString(out, QLatin1String(key));
    out += QLatin1Char(':');
}

void writeProperties(QString &out, const std::vector<Arg> &args, bool emptyRequired);

void writeArg(QString &out, const Arg &a)
{
    out += QLatin1Char('{');
    bool first = true;
    const auto sep = [&] {
        if (!first)
            out += QLatin1Char(',');
        first = false;
    };
    if (a.type) {
        sep();
        writeKey(out, "type");
        writeString(out, QLatin1String(a.type));
    }
    if (a.description) {
        sep();
        writeKey(out, "description");
        writeString(out, QString::fromUtf8(a.description));
    }
    if (a.itemType) {
        sep();
        writeKey(out, "items");
        out += QLatin1String("{\"type\":");
        writeString(out, QLatin1String(a.itemType));
        out += QLatin1Char('}');
    } else if (!a.itemArgs.empty()) {
        sep();
        writeKey(out, "items");
        out += QLatin1Char('{');
        writeProperties(out, a.itemArgs, false);
        out += QLatin1Char('}');
    }
    out += QLatin1Char('}');
}

// "type":"object","properties":{...} and, where some argument is needed, "required":[...].
void writeProperties(QString &out, const std::vector<Arg> &args, bool emptyRequired)
{
    out += QLatin1String("\"type\":\"object\",\"properties\":{");
    QStringList required;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        writeKey(out, args[i].name);
        writeArg(out, args[i]);
        if (args[i].required)
            required.append(QLatin1String(args[i].name));
    }
    out += QLatin1Char('}');
    if (!required.isEmpty() || emptyRequired) {
        out += QLatin1String(",\"required\":[");
        for (qsizetype i = 0; i < required.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(',');
            writeString(out, required[i]);
        }
        out += QLatin1Char(']');
    }
}

QString recordText(const Tool &t)
{
    QString out = QStringLiteral("{");
    writeKey(out, "name");
    writeString(out, QLatin1String(t.name));
    out += QLatin1Char(',');
    writeKey(out, "description");
    writeString(out, QString::fromUtf8(t.description));
    out += QLatin1Char(',');
    writeKey(out, "input_schema");
    out += QLatin1Char('{');
    writeProperties(out, t.args, t.emptyRequired);
    out += QLatin1String("}}");
    return out;
}

// The fields of one cue's edit, shared by set_cue_props and the items of set_cues_props.
std::vector<Arg> cueFields()
{
    return {
        opt("name", "string", "New name (first 60 characters)."),
        opt("dur", "number", "Length in seconds."),
        opt("timecode", "string",
            "Trigger time: seconds, MM:SS, HH:MM:SS or HH:MM:SS:FF, also with dots. An empty text "
            "clears the trigger."),
        opt("transition", "integer", "0 Cut, 1 Crossfade, 2 Wipe."),
        opt("transDur", "number", "Transition length in seconds."),
        opt("wipe_soft", "number",
            "Wipe edge softness 0..50 in percent of the canvas height, 0 = hard edge; only for "
            "transition 2."),
        opt("on_end", "integer",
            "What happens at the end: 0 Still (freeze last frame), 1 Loop, 2 Black, 3 Next cue, 4 "
            "jump to next_cue."),
        opt("next_cue", "integer", "Target cue index for on_end 4."),
    };
}

std::vector<Arg> layerEditFields()
{
    return {
        untyped("layer", "Layer index (0 = top) or the string \"all\"; omitted = all layers."),
        opt("x", "number", "Anchor X in canvas pixels (the layer's top-left corner by default)."),
        opt("y", "number", "Anchor Y in canvas pixels."),
        opt("scale", "number", "Percent, 1..1000, 100 = native."),
        opt("rot", "number", "Rotation in degrees, -3600..3600."),
        opt("opacity", "number", "0..100."),
        opt("vis", "boolean", "Visible."),
        opt("audio_on", "boolean", "false = muted."),
        opt("volume", "number", "Percent 0..150, 100 = unity."),
        opt("solo", "boolean", "Audio solo."),
    };
}

const Arg cueIndex = req("cue", "integer", "Cue index (list position from list_cues, 0-based).");
const Arg mediaList =
    listOf("media", "integer", "Bin indices (from list_media); first = top layer.", true);

std::vector<Tool> assistantTools()
{
    return {
        {"get_state",
         "Read the show's shape: project frame rate, composition canvas size, rows of the bin "
         "(folders included), number of saved cues, layers in the editor and the editor's selected "
         "layer.",
         {}},
        {"list_media",
         "List the media files of the bin as {index, name}. The index is the row's position in the "
         "bin, so folders leave gaps; pass these indices to create_cue_from_media, fill_cue and "
         "add_layer_to_cue.",
         {}},
        {"isf_spec",
         "Call this BEFORE writing or explaining any ISF shader - dialects differ between hosts, "
         "and "
         "a shader that does not compile is worse than none. Returns what ZOMO's ISF dialect "
         "accepts: input types, multi-pass and PERSISTENT frame-history buffers, size expressions, "
         "limits, and the house rules a shader must obey to be safe on a live show; plus an index "
         "of "
         "worked patterns (name + one line each) and the folders involved.",
         {}},
        {"create_isf_shader",
         "Write a new effect shader (ISF .fs file) into the effect library. The shader is COMPILED "
         "IN A SANDBOX FIRST: if it does not build, nothing is written and you get the compiler's "
         "full text back - fix it and call again. It is NOT applied to any layer and never goes on "
         "air by itself; the operator picks it from the effects library. Call isf_spec (and "
         "isf_pattern) before writing. DANGEROUS: needs operator confirmation, and rescanning "
         "restarts the frame history of ISF effects already running.",
         {req("name", "string",
              "Effect name = file name. Letters, digits, spaces, '-' and '_', up to 48 "
              "characters."),
          req("source", "string",
              "The complete .fs file: the ISF JSON header in the first block comment, then the "
              "GLSL "
              "body."),
          opt("prompt", "string",
              "What the operator asked for, one line; kept in the file as its origin."),
          opt("overwrite", "boolean", "Default false - an existing name is refused instead.")}},
        {"create_clock",
         "Add a real-time clock source, drawn from the machine's time of day, to the bin. Two "
         "faces: "
         "'digital' (seven-segment) and 'analog' (dial with hands). Use create_isf_shader instead "
         "when the look matters more than the digits (glow, particles, a painted face) - a shader "
         "can draw anything but writes digits badly. NOTE: this is the machine's clock, not the "
         "show clock; for show time use a Timecode source instead.",
         {opt("face", "string", "digital (default) or analog."),
          opt("color", "string", "#RRGGBB, default #FFFFFF."),
          opt("seconds", "boolean", "Show the seconds (default true)."),
          opt("h24", "boolean",
              "Digital face, default true; false gives 12-hour, where midnight reads 12 and never "
              "0."),
          opt("smooth", "boolean", "Analog face: a sweeping second hand (default false)."),
          opt("dial", "string",
              "Analog face: full path of a PNG or JPG dial picture. If the file cannot be read, "
              "the "
              "built-in dial is drawn instead and the log says so."),
          opt("dcx", "number",
              "Hand axis X in percent of the picture (default 50). Needed when the picture's "
              "centre "
              "is off-centre - otherwise the hands sit wrong and the clock looks broken."),
          opt("dcy", "number", "Hand axis Y in percent of the picture (default 50)."),
          opt("dh", "number", "Hour hand, fraction of the radius (default 0.55)."),
          opt("dm", "number", "Minute hand, fraction of the radius (default 0.80)."),
          opt("ds", "number", "Second hand, fraction of the radius (default 0.88).")}},
        {"list_isf_shaders",
         "List the effect shaders of the library: name, effect type, whether you made it "
         "(generated), its controls, its load error and how many places of the open show use it. "
         "Call this when the operator asks about effects you made, or before editing or deleting "
         "one.",
         {}},
        {"read_isf_shader",
         "Read the source of one shader of the library. Read it before explaining or changing an "
         "effect; to change it, call create_isf_shader with the same name and overwrite:true.",
         {req("name", "string", "Shader name (from list_isf_shaders).")}},
        {"delete_isf_shader",
         "Delete an effect shader from the library folder (its .fs file is removed and the library "
         "rescanned). Refused while the open show uses it (the answer says where) unless force is "
         "true - then those layers lose the effect. The operator confirms this action.",
         {req("name", "string", "Shader name (from list_isf_shaders)."),
          opt("force", "boolean", "Default false.")}},
        {"isf_pattern",
         "Read one worked ISF pattern in full. Patterns are worked examples written for ZOMO - "
         "feedback and frame history, separable blur, reaction-diffusion, half-resolution bloom, a "
         "pure generator, and the metadata contract for controls. Read the closest one before "
         "writing your own.",
         {req("name", "string", "Pattern name (from the index of isf_spec).")}},
        {"list_cues",
         "List the saved cues and the cue tabs. Every tool addresses a cue by its INDEX (list "
         "position, 0-based). `num` is the cue's OWN number — the figure the operator sees in the "
         "list and says out loud; after deletions the two DIVERGE, so when the user says 'cue 14' "
         "match it against `num` (or the name), never pass it as the index. `num` counts inside "
         "its "
         "own tab: addr \"2-03\" means tab 2, cue 3. Tabs count from 1; openTab is the tab on "
         "screen.",
         {}},
        {"create_cue_from_media",
         "Make ONE new cue from bin files: one layer per file, the first file on top. The cue is "
         "appended at the end of the list and opened in the cue editor.",
         {mediaList, opt("name", "string", "Name of the new cue.")}},
        {"set_layer_transform",
         "Change LAYER properties in the CURRENT EDITOR only: position, scale, rotation, opacity, "
         "visibility and audio. ⚠ Editor changes are NOT saved into the cue by themselves — after "
         "arranging, call update_cue_from_editor to persist, or they are lost. To position layers "
         "across MANY saved cues in one call (no editor round-trip), use set_layers_props instead "
         "— "
         "that is the preferred way to lay out a multi-screen show. On a razor-cut layer the edit "
         "applies to the clip under the visible playhead, and the answer then includes clips and "
         "editedClip.",
         {opt("layer", "integer", "Layer index, 0 = top; default the selected layer."),
          opt("fullscreen", "boolean",
              "Centre the layer on the canvas at 100% (its own native pixels)."),
          opt("grid", "string",
              "A cell of a 3 by 3 grid, at the current scale: top-left, top-center, top-right, "
              "middle-left, center, middle-right, bottom-left, bottom-center, bottom-right."),
          opt("scale", "number", "Percent, 1..1000; 100 = the source's own pixels."),
          opt("x", "number",
              "Anchor X in canvas pixels; by default the anchor is the layer's TOP-LEFT corner, so "
              "this is where that corner goes, not the middle of the picture. Centre a W-wide "
              "layer "
              "with x = (canvas width - W) / 2."),
          opt("y", "number", "Anchor Y in canvas pixels (the top-left corner by default)."),
          opt("opacity", "number", "0..100."), opt("rot", "number", "Degrees, -3600..3600."),
          opt("vis", "boolean", "Visible."), opt("audio_on", "boolean", "false = muted."),
          opt("volume", "number",
              "Percent 0..150, 100 = unity. Volume keyframes, if present, take precedence."),
          opt("solo", "boolean", "Audio solo.")}},
        {"load_cue_to_editor",
         "Load a cue into the editor to view/edit (NOT to air). The air keeps playing.",
         {cueIndex}},
        {"list_matrix",
         "Read the matrix router: SLICES (tiles) with current source + available sources "
         "(program/cameras/black) + MATRIX PRESETS (name, onAir).",
         {}},
        {"route_matrix",
         "Route one source to one slice of the matrix. WARNING: changes what goes to the physical "
         "output.",
         {req("slice", "integer", "Slice index (from list_matrix)."),
          req("source", "string", "program, black, or a camera name or part of it.")}},
        {"matrix_all_program",
         "Return every matrix screen to the PROGRAM, dropping every route. Changes what goes to "
         "the "
         "physical outputs.",
         {}},
        {"list_screens",
         "OUTPUT mapper layout: physical displays (screens) and mapper slices (canvas crop -> "
         "output "
         "rect). NOT the matrix router. ACTION screens (crew pages) are marked, with the show's "
         "crew "
         "event rules.",
         {}},
        {"list_pixelmap",
         "Read the pixel-map patch: universe ceiling, sampling, fixture profiles, fixtures "
         "(universe, "
         "start channel, position on the pixel-map canvas), universes in use, output nodes and the "
         "transmission. Read this before touching anything DMX. A disabled fixture is sent as "
         "zero, "
         "so it stays dark.",
         {}},
        {"list_control_bindings",
         "List what the desks and controllers are bound to, and whether Art-Net and sACN input are "
         "on. DMX and MIDI share ONE map - a DMX channel is just another source. Use this to "
         "answer "
         "'what is mapped to the desk'.",
         {}},
        {"snapshot_output",
         "Return the live frame of one output as a data URI image: the finished frame, with "
         "slices, "
         "warp, masks, colour correction and edge blend in it. Use it to check your own work "
         "instead "
         "of guessing. ⚠ The output must be open; a closed one is refused by name. The operator "
         "can "
         "switch snapshots off entirely in SETUP > AI / MCP before a show.",
         {req("index", "integer", "Output index, from 0."),
          opt("maxWidth", "integer",
              "Width limit in pixels, default 640. Smaller costs less of your context."),
          opt("format", "string",
              "jpeg (default, small) or png (lossless, several times bigger).")}},
        {"add_fixture_profile",
         "Add a fixture profile (what one LED fixture is: cells, colour channels, bit depth) to "
         "the "
         "pixel-map patch; existing ones are never overwritten. patch_fixtures needs a profile "
         "that "
         "already exists, so on an empty show start here.",
         {opt("starters", "boolean",
              "true = add the six starter profiles and ignore every other field."),
          opt("id", "string", "Id of a profile of your own."),
          opt("name", "string", "Name of a profile of your own."),
          opt("cellsX", "integer", "Cells across (default 1)."),
          opt("cellsY", "integer", "Cells down (default 1)."),
          opt("color", "string", "RGB (default), RGBW or Mono: the channels of one cell."),
          opt("bits", "integer", "8 (default) or 16 per channel."),
          opt("freeform", "boolean",
              "LED tape: the element count belongs to each fixture, not to the profile.")}},
        {"patch_fixtures",
         "Add a grid of fixtures of one profile to the pixel-map patch (the same as the GENERATE A "
         "GRID panel). A fixture never straddles a universe: if it does not fit in what is left, "
         "it "
         "moves on whole. Adds to the existing patch - it does not replace it.",
         {req("profileId", "string", "Profile id (see list_pixelmap)."),
          req("countX", "integer", "Fixtures across."),
          opt("countY", "integer", "Fixtures down (default 1)."),
          opt("startX", "number", "First fixture's position across, in cells (default 0)."),
          opt("startY", "number", "First fixture's position down, in cells (default 0)."),
          opt("stepX", "number", "Gap across in cells, 0 = touching (default 0)."),
          opt("stepY", "number", "Gap down in cells, 0 = touching (default 0)."),
          opt("universe", "integer", "Start universe, from 0 (default 0)."),
          opt("channel", "integer", "Start channel, from 1 (default 1)."),
          opt("snake", "boolean",
              "Address every other row backwards - how LED strings are actually wired.")}},
        {"set_output_node",
         "Add, update or remove an output node: which LED controller (IPv4 address) receives which "
         "contiguous block of universes. Two nodes may not claim the same universe. Universes no "
         "node covers go to the default transmission address.",
         {req("action", "string", "add, update or remove."),
          opt("index", "integer", "Node index, for update and remove (from list_pixelmap)."),
          opt("name", "string", "Node name."),
          opt("addr", "string", "IPv4 address of the controller."),
          opt("uniFirst", "integer", "First universe of the block."),
          opt("uniCount", "integer", "Number of universes in the block."),
          opt("enabled", "boolean", "The node sends.")}},
        {"set_pixelmap_output",
         "Set the pixel-map transmission: protocol, destination, sync, delay, universe ceiling, "
         "and "
         "sending on or off. ⚠ Turning it on puts real data on the venue's lighting network. "
         "Turning "
         "it OFF blacks out the universes it was driving (a receiver holds the last frame, so "
         "merely "
         "stopping would leave the wall lit).",
         {opt("sending", "boolean", "true starts sending, false stops."),
          opt("protocol", "string",
              "artnet, or sacn (E1.31 multicast: every universe has its own group, which is what "
              "you want past a few dozen universes). Patch universe N leaves as sACN universe "
              "N+1."),
          opt("target", "string",
              "Art-Net only: the default destination; 255.255.255.255 broadcasts. Past ~30 "
              "universes broadcast is bad practice - give controllers their own node addresses "
              "instead."),
          opt("sync", "boolean",
              "Art-Net only: ArtSync. Without it a wall over many universes tears. The receiver "
              "must support it."),
          opt("sacnSyncUniverse", "integer",
              "sACN only, 0 = off. A receiver holds every frame that carries this address until "
              "the synchronization packet on it arrives, so the whole wall changes at once. Pick a "
              "universe number the show can spare; it is sent to that universe's own multicast "
              "group."),
          opt("sacnPriority", "integer", "sACN only, 0..200 (default 100)."),
          opt("delayMs", "integer",
              "Hold the light back 0..1000 ms to match a projector's pipeline (the light comes out "
              "instantly, the projector lags)."),
          opt("ceiling", "integer", "Universe ceiling of the show, 1..64.")},
         true},
        {"setup_screens",
         "Build the output mapping from a stage plan: displays (OUT) and mapper slices (SCREENS). "
         "REPLACES all displays and mapper slices. Editor-safe (does not open physical outputs). "
         "Displays are created as VIRTUAL outputs (design resolution, no monitor bound — the user "
         "assigns physical monitors later). Plan the canvas first: each slice crops canvas region "
         "sx,sy,sw,sh (regions must not overlap) and places it on its display at ox,oy,ow,oh "
         "(defaults = full display). The number of displays = what the USER says (one output can "
         "feed several LED surfaces = several slices with ox/oy offsets), NOT the number of "
         "surfaces in the document.",
         {objectsOf(
              "displays", "The displays, in order.", true,
              {req("name", "string", "Display name."), req("w", "integer", "Width in pixels."),
               req("h", "integer", "Height in pixels."),
               opt("device", "string",
                   "virtual (default), ndi, spout or pixelmap. ⚠ pixelmap takes its SIZE FROM "
                   "THE PATCH, so w/h are ignored for it - patch the fixtures first. Monitors, "
                   "SDI and AJA are NOT set here: they need a connector or monitor index and "
                   "belong to the operator, so naming them is refused rather than silently "
                   "turned into virtual.")}),
          objectsOf("slices", "The slices, in order.", true,
                    {opt("name", "string", "Slice name."),
                     req("display", "integer", "Index in displays."),
                     req("sx", "number", "Canvas crop X in canvas pixels."),
                     req("sy", "number", "Canvas crop Y in canvas pixels."),
                     req("sw", "number", "Canvas crop width."),
                     req("sh", "number", "Canvas crop height."),
                     opt("ox", "number", "Output rectangle X on the display (default 0)."),
                     opt("oy", "number", "Output rectangle Y on the display (default 0)."),
                     opt("ow", "number", "Output rectangle width (default the display's)."),
                     opt("oh", "number", "Output rectangle height (default the display's)."),
                     opt("inRot", "number",
                         "Input rotation in degrees. 0/90/180/270 are exact; any angle is allowed, "
                         "negative = counter-clockwise.")})}},
        {"set_slice_props",
         "Edit ONE existing mapper slice in place, leaving the rest of the mapping untouched "
         "(setup_screens rebuilds everything and would wipe warp/mesh/blend).",
         {req("slice", "integer", "Slice index (from list_screens)."),
          opt("name", "string", "Slice name."), opt("display", "integer", "Display index."),
          opt("sx", "number", "Canvas crop X."), opt("sy", "number", "Canvas crop Y."),
          opt("sw", "number", "Canvas crop width."), opt("sh", "number", "Canvas crop height."),
          opt("ox", "number", "Output rectangle X."), opt("oy", "number", "Output rectangle Y."),
          opt("ow", "number", "Output rectangle width."),
          opt("oh", "number", "Output rectangle height."),
          opt("inRot", "number",
              "Input rotation in degrees. Ignored while the slice is a POLY slice — the engine "
              "does "
              "not apply it there."),
          opt("mh", "boolean", "Mirror horizontally."), opt("mv", "boolean", "Mirror vertically."),
          opt("en", "boolean", "Slice on; off means this surface goes dark"),
          opt("op", "number", "Opacity 0..1.")}},
        {"list_events",
         "List the crew events: named timeline markers inside cues, what a department reads during "
         "the show at a time inside a cue. Unnamed markers are the operator's own navigation aids "
         "and are NOT events.",
         {opt("cue", "integer", "Only this cue.")}},
        {"add_event",
         "Add a crew event to a cue. The NAME is what a department reads during the show (PROPS / "
         "FOG / PYRO), the detail goes to note. Fails if another event already sits at that time.",
         {cueIndex, req("t", "number", "Seconds from the cue's start."),
          req("name", "string", "What the crew reads. An empty name is not an event."),
          opt("note", "string", "The detail."),
          opt("col", "integer",
              "Colour 0..7: 0 green, 1 red, 2 purple, 3 orange, 4 yellow, 5 white, 6 blue, 7 "
              "cyan."),
          opt("dur", "number", "Optional: above zero turns the event into a range.")}},
        {"set_event",
         "Change a crew event; only the given fields change. Events stay sorted by time, so moving "
         "one can change its index.",
         {cueIndex, req("index", "integer", "Event index in its cue (from list_events)."),
          opt("t", "number", "Seconds from the cue's start."), opt("name", "string", "New name."),
          opt("note", "string", "New detail."), opt("col", "integer", "Colour 0..7."),
          opt("dur", "number", "Range length in seconds, 0 = a point.")}},
        {"delete_event",
         "Delete a crew event.",
         {cueIndex, req("index", "integer", "Event index in its cue (from list_events).")}},
        {"import_cue_timecodes",
         "Set the field CHASE follows - each cue's trigger timecode - from lines of track name and "
         "timecode, such as a setlist or a timecode sheet. This is the cue-level list, not the "
         "events inside a cue — for those use import_events. Matching is by cue name and forgiving "
         "(underscores, dashes and slashes are folded), with a leading number as a second pass. "
         "Always returns a report of what matched and what did not.",
         {opt("path", "string", "A .txt or .csv list file, as a full local path."),
          opt("text", "string", "The list itself, one «Track name 00.10.00.00» per line.")}},
        {"import_events",
         "Import crew events into a cue from an editor's marker export: Premiere Pro (CSV/TSV with "
         "a 'Marker Name' header), Final Cut Pro (FCPXML <marker>), a plain table "
         "(name/description/in columns) or free text where every line carries a timecode and a "
         "title. Timecodes may be HH:MM:SS:FF, HH:MM:SS, MM:SS, seconds or FCP rational "
         "(12345/2400s); frames are converted with the PROJECT fps. Always returns a report — what "
         "landed and what did not.",
         {cueIndex,
          opt("path", "string", "The export file (.csv .txt .tsv .fcpxml .xml), full local path."),
          opt("text", "string", "The export's text itself."),
          opt("offset", "number",
              "Seconds added to every time (when the export starts at the sequence's own start "
              "timecode, e.g. 01:00:00:00)."),
          opt("col", "integer", "Colour 0..7 (default 0, green)."),
          opt("dry_run", "boolean", "Report only; nothing is written.")}},
        {"add_action_screen",
         "Add an ACTION screen: a display that shows the crew the show's state (on air, next, time "
         "left, upcoming events) instead of the picture. It reads no composition, so it is cheap "
         "to "
         "run. Created as VIRTUAL; the user binds a physical monitor later.",
         {opt("name", "string", "Display name."), opt("w", "integer", "Width (default 1920)."),
          opt("h", "integer", "Height (default 1080).")}},
        {"set_action_screen",
         "Set up an ACTION screen (rotation, text size) and the show's crew event rules. Rotation "
         "gives a portrait monitor a page laid out FOR portrait, not a stretched landscape one.",
         {opt("display", "integer", "Display index; default the first ACTION screen."),
          opt("rot", "integer", "0, 90, 180 or 270."),
          opt("scale", "integer", "Text size in percent, 50..200."),
          opt("scope", "integer",
              "Which events the crew screens show, for the WHOLE show: 0 this cue only, 1 this cue "
              "and the next, 2 preroll."),
          opt("preroll", "number", "Seconds before an event when it comes up (scope 2)."),
          opt("keepPast", "boolean", "Keep events that already fired.")}},
        {"message_to_crew",
         "Show a one-off message on every crew screen (HOLDING 5 MIN, STANDBY...). The message is "
         "not saved into the project. Pass an empty text to clear it.",
         {opt("text", "string", "The message; empty or omitted clears it.")}},
        {"set_canvas",
         "Resize the composition canvas and/or set the project frame rate; it affects the whole "
         "show. Give both w and h to resize.",
         {opt("w", "integer", "Canvas width in pixels (with h)."),
          opt("h", "integer", "Canvas height in pixels (with w)."),
          opt("fps", "number", "Project frame rate, 1..120.")}},
        {"create_cue",
         "Create an EMPTY named cue (setlist skeleton before content exists). Appends to the cue "
         "list WITHOUT touching the current editor or the air. Fill it later with fill_cue.",
         {req("name", "string", "Cue name (first 60 characters)."),
          opt("dur", "number", "Length in seconds."),
          opt("timecode", "string",
              "Trigger time: seconds, MM:SS, HH:MM:SS or HH:MM:SS:FF, also with dots."),
          opt("transition", "integer", "0 Cut, 1 Crossfade, 2 Wipe."),
          opt("transDur", "number", "Transition length in seconds."),
          opt("tab", "integer", "Cue tab, from 1 (list_cues.tabs); default the tab on screen.")}},
        {"fill_cue",
         "REPLACES the cue's layers: first media = top layer, each fullscreen. By default the cue "
         "length becomes the LONGEST file's duration (adjust_length: false keeps the current "
         "length). Loads the cue into the editor.",
         {cueIndex, mediaList, opt("adjust_length", "boolean", "Default true.")}},
        {"set_cue_props",
         "Change one saved cue: name, length, trigger timecode, transition and what happens at its "
         "end. Several cues at once: set_cues_props.",
         [] {
             std::vector<Arg> a{cueIndex};
             for (Arg &f : cueFields())
                 a.push_back(f);
             return a;
         }()},
        {"set_cues_props",
         "Change the properties of many cues in ONE call. 'cues' = per-cue edits; 'all' = props "
         "applied to EVERY cue (per-cue entries win).",
         {objectsOf("cues", "Per-cue edits: cue plus the fields of set_cue_props.", false,
                    [] {
                        std::vector<Arg> a{cueIndex};
                        for (Arg &f : cueFields())
                            a.push_back(f);
                        return a;
                    }()),
          opt("all", "object", "The fields of set_cue_props without cue, applied to every cue.")}},
        {"set_layers_props",
         "Edit layers inside SAVED cues, without the editor. Each entry in layers[] applies to one "
         "layer index (0 = top) or the string \"all\"; entries apply IN ORDER, so "
         "[{layer:\"all\", audio_on:false},{layer:0, audio_on:true}] mutes everything then unmutes "
         "the top layer. On razor-cut layers the props are applied to EVERY clip of that layer "
         "(params belong to clips since 0.9.38). Writes straight into the SAVED cues and persists "
         "— "
         "the editor refreshes if it shows a target cue; a cue LIVE on air picks the change on its "
         "next GO.",
         {listOf("cues", "integer", "Target cue indices.", false),
          opt("all", "boolean", "true = every saved cue."),
          objectsOf("layers", "Layer edits, applied in order.", true, layerEditFields())}},
        {"update_cue_from_editor",
         "Save the CURRENT editor layers (their transforms, clips, effects) back into a cue — the "
         "tool form of the 'Save / Update from editor' menu.",
         {req("cue", "integer", "The cue to overwrite (index).")}},
        {"delete_cue",
         "Delete saved cues. Live air is safe: on-air/next-cue indices shift correctly. Undoable "
         "(Ctrl+Z / AI restore point).",
         {opt("cue", "integer", "One cue index."),
          listOf("cues", "integer", "Several cue indices, as they are before the deletion.",
                 false)}},
        {"duplicate_cue",
         "Copy a cue: the copy goes right after the cue copied, and name renames it at once.",
         {cueIndex,
          opt("name", "string", "Name of the copy (default: the name of the cue copied).")}},
        {"move_cue",
         "Move a cue in the list. 'to' = target index AFTER the move (0 = first). On-air/next-cue "
         "indices follow the move.",
         {cueIndex, req("to", "integer", "Position after the move, 0 = first.")}},
        {"add_layer_to_cue",
         "Add bin files as layers of a SAVED cue (fill_cue REPLACES all layers — this one adds, "
         "e.g. put a logo on top of every song cue). A skeleton cue's single empty layer is "
         "replaced by the content. The cue's length stays unless adjust_length is true; then it "
         "grows to the longest added file if that is longer.",
         {cueIndex,
          listOf("media", "integer",
                 "Bin indices (from list_media); first = topmost of the inserted block.", true),
          opt("at", "integer", "Insert position, 0 = top (default 0)."),
          opt("adjust_length", "boolean", "Default false.")}},
        {"remove_layer_from_cue",
         "Delete layers of a SAVED cue. Other layers stay. If the last layer is removed the cue "
         "keeps one EMPTY layer (skeleton).",
         {cueIndex, opt("layer", "integer", "One layer index, 0 = top."),
          listOf("layers", "integer", "Several layer indices.", false)}},
        {"save_project",
         "Save the show to disk (<project>/<name>.zomo). backup: true also writes a timestamped "
         "copy into <project>/backups/ (use when the user asks for a backup/export of the show). "
         "External (MCP) agents save into the AI area by default; to_main: true writes the user's "
         "MAIN file and ALWAYS asks the operator, even with auto-approve on.",
         {opt("backup", "boolean", "Also a timestamped backup copy (default false)."),
          opt("to_main", "boolean", "Tool server only: write the user's main show file.")}},
    };
}

std::vector<Tool> serverOnlyTools()
{
    return {
        {"get_output_status",
         "LIVE output state (read-only): blackout, the cue on air, whether a transition runs, the "
         "matrix routes other than the program, and every output with its size and whether it is "
         "open.",
         {}},
        {"go_cue",
         "Take a cue to the PROGRAM (live output the audience sees). DANGEROUS: requires operator "
         "confirmation on the machine. Ignored while TIMECODE chase owns the transport.",
         {cueIndex}},
        {"blackout",
         "Blackout — cut ALL output to black (panic). DANGEROUS: requires operator confirmation. "
         "Omit 'on' to toggle.",
         {opt("on", "boolean", "true = black, false = restore the output; omitted = toggle.")}},
        {"stop_output",
         "Close one output window. Reopen it with open_output. DANGEROUS: requires operator "
         "confirmation.",
         {req("output", "integer", "Output index (from get_output_status).")}},
        {"open_output",
         "Open one output window (counterpart of stop_output; a display with no monitor opens as a "
         "VIRTUAL preview). DANGEROUS: requires operator confirmation.",
         {req("output", "integer", "Output index (from get_output_status).")}},
        {"list_projects",
         "Recent projects list (read-only): index, name, path, cue/output counts.",
         {}},
        {"open_project",
         "Open another show. Validates the file before switching; STOPS the current air. "
         "DANGEROUS: requires operator confirmation.",
         {opt("path", "string", "Absolute path of a .zomo file."),
          opt("recent", "integer", "Index from list_projects; used when path is omitted.")}},
        {"set_timecode",
         "Choose the show's timecode source. Selecting a source takes over the air immediately. "
         "DANGEROUS: requires operator confirmation.",
         {opt("source", "string",
              "off, show, ltc, mtc or local (the computer's time of day: a cue marked 20:00:00 "
              "starts at 20:00); omitted = keep."),
          opt("rehearsal_pause", "boolean",
              "true = pause the air when timecode stops (rehearsal aid); false = show default: the "
              "cue plays out to its On end.")}},
    };
}

struct Catalogue {
    QString assistantJson;
    QString serverJson;
    QStringList assistantNames;
    QStringList serverOnlyNames;
    QHash<QString, QJsonObject> schemas;
};

const Catalogue &catalogue()
{
    static const Catalogue c = [] {
        Catalogue out;
        QStringList records;
        for (const Tool &t : assistantTools()) {
            records.append(recordText(t));
            out.assistantNames.append(QLatin1String(t.name));
        }
        out.assistantJson = QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']');
        for (const Tool &t : serverOnlyTools()) {
            records.append(recordText(t));
            out.serverOnlyNames.append(QLatin1String(t.name));
        }
        out.serverJson = QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']');
        const QJsonArray all = QJsonDocument::fromJson(out.serverJson.toUtf8()).array();
        for (const QJsonValue &v : all) {
            const QJsonObject rec = v.toObject();
            out.schemas.insert(rec.value(QLatin1String("name")).toString(),
                               rec.value(QLatin1String("input_schema")).toObject());
        }
        return out;
    }();
    return c;
}

const QStringList &mutatingSet()
{
    static const QStringList names{QStringLiteral("create_cue_from_media"),
                                   QStringLiteral("set_layer_transform"),
                                   QStringLiteral("route_matrix"),
                                   QStringLiteral("matrix_all_program"),
                                   QStringLiteral("setup_screens"),
                                   QStringLiteral("set_slice_props"),
                                   QStringLiteral("set_canvas"),
                                   QStringLiteral("create_cue"),
                                   QStringLiteral("fill_cue"),
                                   QStringLiteral("set_cue_props"),
                                   QStringLiteral("set_cues_props"),
                                   QStringLiteral("set_layers_props"),
                                   QStringLiteral("update_cue_from_editor"),
                                   QStringLiteral("save_project"),
                                   QStringLiteral("delete_cue"),
                                   QStringLiteral("duplicate_cue"),
                                   QStringLiteral("move_cue"),
                                   QStringLiteral("add_layer_to_cue"),
                                   QStringLiteral("remove_layer_from_cue"),
                                   QStringLiteral("add_event"),
                                   QStringLiteral("set_event"),
                                   QStringLiteral("delete_event"),
                                   QStringLiteral("import_events"),
                                   QStringLiteral("import_cue_timecodes"),
                                   QStringLiteral("add_action_screen"),
                                   QStringLiteral("set_action_screen"),
                                   QStringLiteral("message_to_crew"),
                                   QStringLiteral("create_clock"),
                                   QStringLiteral("add_fixture_profile"),
                                   QStringLiteral("patch_fixtures"),
                                   QStringLiteral("set_output_node"),
                                   QStringLiteral("set_pixelmap_output")};
    return names;
}

const QStringList &destructiveSet()
{
    static const QStringList names{
        QStringLiteral("fill_cue"),          QStringLiteral("update_cue_from_editor"),
        QStringLiteral("delete_cue"),        QStringLiteral("remove_layer_from_cue"),
        QStringLiteral("set_cue_props"),     QStringLiteral("set_cues_props"),
        QStringLiteral("set_layers_props"),  QStringLiteral("setup_screens"),
        QStringLiteral("set_canvas"),        QStringLiteral("save_project"),
        QStringLiteral("set_slice_props"),   QStringLiteral("patch_fixtures"),
        QStringLiteral("set_output_node"),   QStringLiteral("set_pixelmap_output"),
        QStringLiteral("create_isf_shader"), QStringLiteral("delete_isf_shader")};
    return names;
}

const QStringList &serverDangerousSet()
{
    static const QStringList names{QStringLiteral("go_cue"),
                                   QStringLiteral("blackout"),
                                   QStringLiteral("stop_output"),
                                   QStringLiteral("open_output"),
                                   QStringLiteral("open_project"),
                                   QStringLiteral("set_timecode"),
                                   QStringLiteral("route_matrix"),
                                   QStringLiteral("matrix_all_program"),
                                   QStringLiteral("set_layers_props"),
                                   QStringLiteral("delete_cue"),
                                   QStringLiteral("message_to_crew"),
                                   QStringLiteral("set_canvas"),
                                   QStringLiteral("set_slice_props"),
                                   QStringLiteral("create_isf_shader"),
                                   QStringLiteral("delete_isf_shader"),
                                   QStringLiteral("set_pixelmap_output"),
                                   QStringLiteral("patch_fixtures"),
                                   QStringLiteral("set_output_node")};
    return names;
}

const QStringList &readOnlySet()
{
    static const QStringList names{QStringLiteral("get_state"),
                                   QStringLiteral("list_media"),
                                   QStringLiteral("list_cues"),
                                   QStringLiteral("list_matrix"),
                                   QStringLiteral("list_screens"),
                                   QStringLiteral("list_pixelmap"),
                                   QStringLiteral("list_control_bindings"),
                                   QStringLiteral("list_events"),
                                   QStringLiteral("list_projects"),
                                   QStringLiteral("get_output_status"),
                                   QStringLiteral("snapshot_output"),
                                   QStringLiteral("isf_spec"),
                                   QStringLiteral("isf_pattern"),
                                   QStringLiteral("list_isf_shaders"),
                                   QStringLiteral("read_isf_shader")};
    return names;
}

} // namespace

QString AiToolCatalogue::assistantToolsJson()
{
    return catalogue().assistantJson;
}

QString AiToolCatalogue::serverToolsJson()
{
    return catalogue().serverJson;
}

QStringList AiToolCatalogue::assistantNames()
{
    return catalogue().assistantNames;
}

QStringList AiToolCatalogue::serverOnlyNames()
{
    return catalogue().serverOnlyNames;
}

bool AiToolCatalogue::known(const QString &name)
{
    return catalogue().schemas.contains(name);
}

QJsonObject AiToolCatalogue::inputSchema(const QString &name)
{
    return catalogue().schemas.value(name);
}

bool AiToolCatalogue::mutates(const QString &name)
{
    return mutatingSet().contains(name);
}

bool AiToolCatalogue::destructive(const QString &name)
{
    return destructiveSet().contains(name);
}

bool AiToolCatalogue::serverDangerous(const QString &name)
{
    return serverDangerousSet().contains(name);
}

bool AiToolCatalogue::showLockReadOnly(const QString &name)
{
    return readOnlySet().contains(name);
}

QStringList AiToolCatalogue::mutatingNames()
{
    return mutatingSet();
}

QStringList AiToolCatalogue::destructiveNames()
{
    return destructiveSet();
}

QStringList AiToolCatalogue::serverDangerousNames()
{
    return serverDangerousSet();
}

QStringList AiToolCatalogue::showLockReadOnlyNames()
{
    return readOnlySet();
}
