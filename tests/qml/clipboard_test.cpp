#include "clipboardfakes.h"

#include "qml/clipboardlogic.h"
#include "services/rowmodel.h"

#include <gtest/gtest.h>

using namespace clipfakes;

namespace
{

QString str(const QVariant &v)
{
    return v.toString();
}

QVariantList ints(std::initializer_list<int> values)
{
    QVariantList out;
    for (int v : values)
        out << v;
    return out;
}

class ClipboardTest : public ::testing::Test
{
protected:
    Journal journal;
    FakeCueList cuelist{journal, QStringLiteral("cuelist")};
    FakeOnAir onair{journal, QStringLiteral("onair")};
    FakeTimeline tline{journal, QStringLiteral("tline")};
    FakeEffects effects{journal, QStringLiteral("effects")};
    FakeHistory history{journal, QStringLiteral("history")};
    FakeOutputs outputs{journal, QStringLiteral("outputs")};
    FakeBin bin{journal, QStringLiteral("bin")};
    FakeMatrix matrix{journal, QStringLiteral("matrix")};
    FakeConfig config{journal, QStringLiteral("config")};
    FakeShaderLibrary shaders{journal, QStringLiteral("isf")};
    FakeMenu delConfirm{journal, QStringLiteral("delConfirm")};
    FakeMenu pasteAtMenu{journal, QStringLiteral("pasteAtMenu")};
    FakeWin win{journal, QStringLiteral("win")};
    FakeProject project;
    FakeFxLib fxlib;
    FakeFxStack stack;
    FakeCue cue;
    RowModel cues;
    RowModel layers;
    RowModel slices;
    RowModel displays;
    RowModel media;
    RowModel salvos;
    ClipboardLogic clip;

    void SetUp() override
    {
        cue.cuelist = &cuelist;
        cue.onair = &onair;
        cue.tline = &tline;
        cue.effects = &effects;
        cue.history = &history;
        win.outputs = &outputs;
        win.bin = &bin;
        win.matrix = &matrix;
        win.config = &config;
        win.project = &project;
        win.fxlib = &fxlib;

        cues.setSchema({{"name", ""}, {"tab", ""}, {"cid", ""}, {"num", 0}, {"dur", 30}});
        layers.setSchema({{"name", ""}});
        slices.setSchema({{"name", ""}, {"disp", 0}});
        displays.setSchema({{"name", ""}});
        media.setSchema({{"n", ""}, {"path", ""}, {"info", ""}, {"dur", 0}, {"cfps", 0},
                         {"bin", ""}, {"isBin", false}, {"ord", 0}});
        salvos.setSchema({{"name", ""}, {"data", ""}});

        const QList<QPair<const char *, QObject *>> owners{
            {"win", &win},           {"cue", &cue},          {"delConfirm", &delConfirm},
            {"pasteAtMenu", &pasteAtMenu}, {"layerCues", &cues}, {"layersModel", &layers},
            {"outSlices", &slices},  {"outDisplays", &displays}, {"mediaModel", &media},
            {"salvoModel", &salvos}};
        for (const auto &[name, o] : owners)
            clip.setProperty(name, QVariant::fromValue(o));
        clip.setShaderLibrary(&shaders);
    }

    // Cues P1 P2 P3 in the open tab "a", then Q1 in tab "b".
    void threeCuesAndAnotherTab()
    {
        const QList<QPair<QString, QString>> rows{{"P1", "a"}, {"P2", "a"}, {"P3", "a"}, {"Q1", "b"}};
        for (const auto &[name, tab] : rows) {
            cues.append({{"name", name}, {"tab", tab}, {"cid", "c" + name}, {"num", 7}});
            cuelist.cueTabs << tab;
        }
        onair.rows = 4;
        cuelist.viewTid = QStringLiteral("a");
    }

    void layerRows(int n)
    {
        for (int i = 0; i < n; ++i)
            layers.append({{"name", QStringLiteral("L%1").arg(i)}});
        tline.rows = n;
    }

    void salvoRows(int n)
    {
        for (int i = 0; i < n; ++i)
            salvos.append({{"name", QStringLiteral("S%1").arg(i)}, {"data", QStringLiteral("r%1").arg(i)}});
    }

    QString clipKind() const { return clip.uniClip().toMap().value("kind").toString(); }
    QVariant clipData() const { return clip.uniClip().toMap().value("data"); }
};

TEST_F(ClipboardTest, LabelsAndPositionsByKind)
{
    struct Case {
        const char *kind;
        const char *label;
        bool positional;
    };
    const Case cases[] = {
        {"cue", "CUE", true},       {"layer", "LAYER", true},
        {"clip", "CLIP", false},    {"fx", "EFFECT", true},
        {"slice", "SCREEN", true},  {"screen", "OUT", true},
        {"media", "MEDIA", true},   {"salvo", "PRESET", true},
        {"isf", "EFFECT SHADER", false}, {"cuetab", "", false},
        {"marker", "", false},      {"bogus", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ClipboardLogic::kindLabel(c.kind), c.label);
        EXPECT_EQ(ClipboardLogic::pastePosKind(c.kind), c.positional);
    }
    EXPECT_EQ(ClipboardLogic::pasteWheres(), QStringList({"start", "before", "after", "end"}));
    const QStringList labels{"At start", "Before selected", "After selected", "At end", "At end"};
    const QStringList wheres{"start", "before", "after", "end", "elsewhere"};
    for (int i = 0; i < wheres.size(); ++i)
        EXPECT_EQ(ClipboardLogic::pasteWhereLabel(wheres[i]), labels[i]);
}

TEST_F(ClipboardTest, ContextKindFollowsTheSelectionElseTheTab)
{
    cuelist.selCue = 4;
    tline.selectedLayer = 2;
    tline.clipCtxClip = 5;
    outputs.outSel = 6;
    outputs.dispSel = 1;
    bin.binSel = 3;
    struct Case {
        const char *selKind;
        int tab;
        const char *kind;
        int idx;
    };
    const Case cases[] = {
        {"", 0, "cue", 4},    {"", 1, "layer", 2},  {"", 2, "", -1},      {"", 3, "slice", 6},
        {"", 4, "", -1},      {"", 5, "", -1},      {"", 6, "", -1},      {"media", 0, "media", 3},
        {"screen", 1, "screen", 1}, {"clip", 1, "clip", 5}, {"fx", 2, "fx", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.selKind) + " tab " + std::to_string(c.tab));
        clip.setProperty("selKind", QString::fromLatin1(c.selKind));
        win.currentTab = c.tab;
        EXPECT_EQ(clip.ctxKind(), c.kind);
        EXPECT_EQ(clip.ctxIdx(), c.idx);
    }
}

TEST_F(ClipboardTest, CopyStoresEachKindAndKeepsThePreviousContentWhenNothingIsFound)
{
    threeCuesAndAnotherTab();
    layerRows(2);
    slices.append({{"name", "SCREEN 1"}, {"disp", 0}});
    displays.append({{"name", "OUT 1"}});
    media.append({{"n", "a.mp4"}, {"path", "/m/a.mp4"}, {"dur", 4.5}, {"bin", "x"}, {"ord", 9}});
    salvoRows(1);

    struct Case {
        const char *kind;
        int idx;
        QVariant data;
    };
    const QVariantMap cueRecord{{"name", "P2"}, {"tab", "a"}, {"dur", 30}};
    const Case cases[] = {
        {"cue", 1, QVariantList{cueRecord}},
        {"layer", 1, QVariantMap{{"name", "L1"}}},
        {"slice", 0, QVariantMap{{"name", "SCREEN 1"}, {"disp", 0}}},
        {"screen", 0, QVariantMap{{"name", "OUT 1"}}},
        {"media", 0, QVariantMap{{"n", "a.mp4"}, {"path", "/m/a.mp4"}, {"info", ""}, {"dur", 4.5}, {"cfps", 0}}},
        {"salvo", 0, QVariantMap{{"name", "S0"}, {"data", "r0"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        clip.uniCopy(c.kind, c.idx);
        EXPECT_EQ(clipKind(), c.kind);
        EXPECT_EQ(clipData(), c.data);
        // Out of range: the clipboard keeps what it holds.
        clip.uniCopy(c.kind, 40);
        clip.uniCopy(c.kind, -1);
        EXPECT_EQ(clipKind(), c.kind);
        EXPECT_EQ(clipData(), c.data);
    }
    // An effect copy that yields no node leaves the clipboard as it was.
    clip.setFxCtx(&stack);
    effects.stack = {"layercc"};
    EXPECT_EQ(clip.fxCopyFromTarget("layer", 0, QVariantList()), 0);
    EXPECT_EQ(clipKind(), "salvo");
}

TEST_F(ClipboardTest, CopyOfAMultiSelectionStoresEveryTargetInRowOrder)
{
    threeCuesAndAnotherTab();
    onair.multi = {2, 0};
    clip.uniCopy("cue", 2);
    const QVariantList records = clipData().toList();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toMap().value("name"), "P1");
    EXPECT_EQ(records[1].toMap().value("name"), "P3");
    EXPECT_FALSE(records[0].toMap().contains("cid"));
    EXPECT_FALSE(records[0].toMap().contains("num"));

    layerRows(3);
    tline.multi = {2, 1};
    clip.uniCopy("layer", 1);
    EXPECT_EQ(clipData(), QVariant(QVariantList{QVariantMap{{"name", "L1"}}, QVariantMap{{"name", "L2"}}}));
    // A layer outside the selection is copied alone, as a single record.
    clip.uniCopy("layer", 0);
    EXPECT_EQ(clipData(), QVariant(QVariantMap{{"name", "L0"}}));
}

TEST_F(ClipboardTest, EffectCopyLeavesTheColourCorrectionOut)
{
    clip.setFxCtx(&stack);
    effects.stack = {"layercc", "blur", "sharpen", "tritone"};
    stack.sel = QVariantList();
    clip.uniCopy("fx", 0);
    EXPECT_EQ(clipKind(), "fx");
    EXPECT_EQ(clipData().toList().size(), 3);
    stack.sel = ints({3});
    clip.uniCopy("fx", 0);
    EXPECT_EQ(clipData(), QVariant(QVariantList{QVariantMap{{"type", "tritone"}}}));
    // Cut with nothing selected does nothing at all.
    stack.sel = QVariantList();
    journal.calls.clear();
    clip.uniCut("fx", 0);
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_EQ(clipData().toList().size(), 1);
}

TEST_F(ClipboardTest, APasteOfAnotherKindDoesNothing)
{
    layerRows(2);
    clip.uniCopy("layer", 0);
    threeCuesAndAnotherTab();
    journal.calls.clear();
    clip.uniPaste("cue", 0);
    for (const char *where : {"start", "before", "after", "end"}) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(clip.pasteCanWhere("cue", where, 0));
        EXPECT_FALSE(clip.uniPasteAt("cue", where, 0));
        EXPECT_TRUE(clip.pasteCanWhere("layer", where, 0));
    }
    EXPECT_TRUE(journal.calls.isEmpty());
}

TEST_F(ClipboardTest, CuePastePositionsReferredToTheThirdCue)
{
    threeCuesAndAnotherTab();
    clip.uniCopy("cue", 1);
    struct Case {
        const char *where;
        int at;
    };
    const Case cases[] = {{"start", 0}, {"before", 2}, {"after", 3}, {"end", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        journal.calls.clear();
        EXPECT_EQ(clip.pastePos("cue", c.where, 2), c.at);
        EXPECT_TRUE(clip.uniPasteAt("cue", c.where, 2));
        ASSERT_EQ(journal.names(), QStringList{"cuelist.pasteCueRowsAt"});
        EXPECT_EQ(journal.calls[0].args[1], c.at);
        EXPECT_EQ(journal.calls[0].args[0].toList().size(), 1);
    }
    // The other tab: its range starts after P3; a cue of it is no reference in tab "a".
    cuelist.viewTid = QStringLiteral("b");
    EXPECT_EQ(clip.pastePos("cue", "start", 2), 3);
    EXPECT_EQ(clip.pastePos("cue", "end", 2), 4);
    EXPECT_EQ(clip.pastePos("cue", "before", 2), -1);
    // A tab without cues puts the paste at the end of the list.
    cuelist.viewTid = QStringLiteral("c");
    EXPECT_EQ(clip.pastePos("cue", "start", QVariant()), 4);
    EXPECT_EQ(clip.pastePos("cue", "end", QVariant()), 4);
    // Without a reference, Before and After follow the selected cue, and need one.
    cuelist.viewTid = QStringLiteral("a");
    cuelist.selCue = -1;
    EXPECT_FALSE(clip.pasteCanWhere("cue", "after", QVariant()));
    cuelist.selCue = 0;
    EXPECT_EQ(clip.pastePos("cue", "after", QVariant()), 1);
}

TEST_F(ClipboardTest, LayerAndEffectPastePositions)
{
    layerRows(3);
    clip.uniCopy("layer", 2);
    struct Case {
        const char *where;
        int at;
    };
    for (const Case &c : {Case{"start", 0}, Case{"before", 1}, Case{"after", 2}, Case{"end", 3}}) {
        SCOPED_TRACE(c.where);
        journal.calls.clear();
        EXPECT_TRUE(clip.uniPasteAt("layer", c.where, 1));
        ASSERT_EQ(journal.names(), QStringList{"tline.insertLayerObjsAt"});
        EXPECT_EQ(journal.calls[0].args[0], QVariant(QVariantList{QVariantMap{{"name", "L2"}}}));
        EXPECT_EQ(journal.calls[0].args[1], c.at);
    }

    // Effects blur, sharpen, tritone; a copy of tritone pasted referred to sharpen.
    clip.setFxCtx(&stack);
    effects.stack = {"blur", "sharpen", "tritone"};
    stack.sel = ints({2});
    clip.uniCopy("fx", 0);
    const QVariantMap ref{{"kind", "layer"}, {"index", 0}, {"eis", ints({1})}};
    for (const Case &c : {Case{"start", 0}, Case{"before", 1}, Case{"after", 2}, Case{"end", 3}}) {
        SCOPED_TRACE(c.where);
        journal.calls.clear();
        EXPECT_TRUE(clip.uniPasteAt("fx", c.where, ref));
        ASSERT_EQ(journal.names(), QStringList{"effects.fxPasteNodesAt"});
        EXPECT_EQ(journal.calls[0].args[3], "Paste");
        EXPECT_EQ(journal.calls[0].args[4], c.at);
    }
    // A stack that cannot be written offers no position at all.
    effects.pasteLen = -1;
    for (const char *where : {"start", "before", "after", "end"})
        EXPECT_EQ(clip.pastePos("fx", where, ref), -1);
    // Without a reference the target follows the tab; other tabs have none.
    effects.pasteLen = 3;
    win.currentTab = 0;
    EXPECT_TRUE(clip.pasteFxTarget(QVariant()).isNull());
    EXPECT_EQ(clip.pastePos("fx", "end", QVariant()), -1);
    win.currentTab = 2;
    outputs.outSel = 4;
    EXPECT_EQ(clip.pasteFxTarget(QVariant()),
              QVariant(QVariantMap{{"kind", "route"}, {"index", 4}, {"eis", QVariantList()}}));
    win.currentTab = 1;
    tline.selectedLayer = 0;
    stack.sel = ints({0, 2});
    EXPECT_EQ(clip.pasteSelRange("fx", QVariant()), QVariant(ints({0, 2})));
}

TEST_F(ClipboardTest, ScreenOutputAndPresetPastePositions)
{
    for (int d : {0, 1, 1, 2})
        slices.append({{"name", "S"}, {"disp", d}});
    displays.append({{"name", "A"}});
    displays.append({{"name", "B"}});
    salvoRows(3);
    outputs.dispSel = 1;
    outputs.outSel = 1;
    struct Case {
        const char *kind;
        const char *where;
        QVariant ref;
        int at;
    };
    const Case cases[] = {
        {"slice", "start", {}, 1},  {"slice", "end", {}, 3},     {"slice", "before", {}, 1},
        {"slice", "after", 3, 4},   {"slice", "after", 9, -1},
        {"screen", "start", {}, 0}, {"screen", "end", {}, 2},    {"screen", "after", {}, 2},
        {"salvo", "start", {}, 0},  {"salvo", "end", {}, 3},     {"salvo", "before", 1, 1},
        // Presets have no current selection: Before and After need a reference.
        {"salvo", "before", {}, -1}, {"salvo", "after", {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.where + " " + str(c.ref).toStdString());
        EXPECT_EQ(clip.pastePos(c.kind, c.where, c.ref), c.at);
    }
    // An output with no screens takes them at the end of the list.
    outputs.dispSel = 5;
    EXPECT_EQ(clip.pastePos("slice", "start", QVariant()), 4);

    // A screen pasted beside another goes to that screen's output.
    clip.uniCopy("slice", 0);
    journal.calls.clear();
    EXPECT_TRUE(clip.uniPasteAt("slice", "after", 2));
    ASSERT_EQ(journal.names(), QStringList{"outputs.insertSliceObj"});
    EXPECT_EQ(journal.calls[0].args.value(1), 1);
    EXPECT_EQ(journal.calls[0].args.value(2), 3);
}

TEST_F(ClipboardTest, BinPastePositionsFollowTheTargetBinAndTheSortOrder)
{
    // Rows: root file, folder "x", two files in "x", folder "y" (empty).
    media.append({{"n", "r.mp4"}, {"bin", ""}});
    media.append({{"n", "x"}, {"isBin", true}});
    media.append({{"n", "x1.mp4"}, {"bin", "x"}});
    media.append({{"n", "x2.mp4"}, {"bin", "x"}});
    media.append({{"n", "y"}, {"isBin", true}});
    struct Case {
        const char *where;
        int ref;
        int at;
    };
    const Case cases[] = {
        {"start", 2, 2}, {"end", 2, 4}, {"before", 3, 3}, {"after", 2, 3},
        // A folder row is a bin to paste into, not a row to paste beside.
        {"start", 1, 2}, {"before", 1, -1},
        {"start", 4, 5}, {"end", 4, 5},
        {"start", 0, 0}, {"end", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + std::to_string(c.ref));
        EXPECT_EQ(clip.pastePos("media", c.where, c.ref), c.at);
    }
    // Sorted by another key, or descending: only At end.
    for (const QPair<int, bool> &sort : {qMakePair(2, false), qMakePair(0, true)}) {
        bin.binSortKey = sort.first;
        bin.binSortDesc = sort.second;
        EXPECT_EQ(clip.pastePos("media", "start", 2), -1);
        EXPECT_EQ(clip.pastePos("media", "before", 2), -1);
        EXPECT_EQ(clip.pastePos("media", "after", 2), -1);
        EXPECT_EQ(clip.pastePos("media", "end", 2), 5);
    }
}

TEST_F(ClipboardTest, BinPasteBeforeSelectedLandsInTheSelectedFilesBinAndKeepsItsPlace)
{
    media.append({{"n", "x"}, {"isBin", true}});
    media.append({{"n", "x1.mp4"}, {"bin", "x"}, {"ord", 7}});
    media.append({{"n", "r.mp4"}, {"path", "/m/r.mp4"}, {"dur", 8}, {"cfps", 25}, {"bin", ""}});
    clip.uniCopy("media", 2);
    bin.binSel = 1;
    journal.calls.clear();
    EXPECT_TRUE(clip.uniPasteAt("media", "before", QVariant()));
    EXPECT_EQ(journal.names(), QStringList{"history.pushMediaHistory"});
    ASSERT_EQ(media.count(), 4);
    const QVariantMap pasted = media.rows().at(1);
    EXPECT_EQ(pasted.value("n"), "r.mp4");
    EXPECT_EQ(pasted.value("bin"), "x");
    EXPECT_EQ(pasted.value("dur").toDouble(), 8);
    EXPECT_EQ(pasted.value("cfps").toDouble(), 25);
    EXPECT_EQ(bin.binSel, 1);
    EXPECT_EQ(bin.binSelList, QVariant(ints({1})));
    EXPECT_EQ(bin.binCtxIndex, -1);
    for (int i = 0; i < media.count(); ++i)
        EXPECT_EQ(media.rows().at(i).value("ord").toInt(), i);
    EXPECT_EQ(bin.binOrdNext, 4);

    // Sorted otherwise: the bin is sorted again instead.
    bin.binSortKey = 1;
    journal.calls.clear();
    EXPECT_TRUE(clip.uniPasteAt("media", "end", QVariant()));
    EXPECT_EQ(journal.names(), QStringList({"history.pushMediaHistory", "bin.binSortApply"}));
}

TEST_F(ClipboardTest, PresetPasteAtStartRenumbersPadsAndRecallMemory)
{
    salvoRows(2);
    win.midiMap = QVariantMap{
        {"pad|0|1|10", QVariantMap{{"act", "salvo"}, {"arg", 0}}},
        {"pad|0|1|11", QVariantMap{{"act", "salvo"}, {"arg", "1"}}},
        {"pad|0|1|12", QVariantMap{{"act", "go"}, {"arg", 0}}},
    };
    matrix.salvoBefore = QVariantMap{{"0", "before0"}, {"1", "before1"}, {"note", "kept"}};
    clip.uniCopy("salvo", 1);
    EXPECT_TRUE(clip.uniPasteAt("salvo", "start", QVariant()));
    ASSERT_EQ(salvos.count(), 3);
    EXPECT_EQ(salvos.rows().at(0).value("name"), "S1 copy");
    EXPECT_EQ(salvos.rows().at(0).value("data"), "r1");
    const QVariantMap pads = win.midiMap.toMap();
    EXPECT_EQ(pads["pad|0|1|10"].toMap()["arg"].toInt(), 1);
    EXPECT_EQ(pads["pad|0|1|11"].toMap()["arg"].toInt(), 2);
    EXPECT_EQ(pads["pad|0|1|12"].toMap()["arg"].toInt(), 0);
    EXPECT_NE(journal.find("config.saveConfig"), nullptr);
    EXPECT_EQ(matrix.salvoBefore,
              QVariant(QVariantMap{{"1", "before0"}, {"2", "before1"}, {"note", "kept"}}));

    // A deleted preset's pad goes empty instead of moving to a neighbour.
    journal.calls.clear();
    clip.salvoRemapRefs(QVariantList{0, -1, 1});
    const QVariantMap after = win.midiMap.toMap();
    EXPECT_EQ(after["pad|0|1|10"].toMap()["arg"].toInt(), -1);
    EXPECT_EQ(after["pad|0|1|11"].toMap()["arg"].toInt(), 1);
    EXPECT_EQ(matrix.salvoBefore, QVariant(QVariantMap{{"1", "before1"}, {"note", "kept"}}));
    // Nothing moved: the settings are not written again.
    journal.calls.clear();
    clip.salvoRemapRefs(QVariantList{0, 1, 2});
    EXPECT_EQ(journal.find("config.saveConfig"), nullptr);
}

TEST_F(ClipboardTest, DuplicateNamesCopiesByKind)
{
    salvoRows(2);
    media.append({{"n", "a.mp4"}, {"path", "/m/a.mp4"}, {"dur", 3}});
    clip.uniDuplicate("salvo", 0);
    EXPECT_EQ(salvos.rows().at(1).value("name"), "S0 copy");
    clip.uniDuplicate("media", 0);
    EXPECT_EQ(media.rows().at(1).value("n"), "a.mp4 copy");
    EXPECT_EQ(media.rows().at(1).value("dur").toDouble(), 3);

    threeCuesAndAnotherTab();
    layerRows(2);
    displays.append({{"name", "OUT"}});
    journal.calls.clear();
    clip.uniDuplicate("cue", 1);
    clip.uniDuplicate("layer", 1);
    clip.uniDuplicate("screen", 0);
    clip.uniDuplicate("clip", 0);
    clip.uniDuplicate("layer", 7);
    EXPECT_EQ(journal.names(),
              QStringList({"cuelist.duplicateLayerCue", "tline.insertLayerObj", "outputs.duplicateDisplayAt"}));
    EXPECT_EQ(journal.calls[1].args, QVariantList({QVariantMap{{"name", "L1"}}, 1}));
}

TEST_F(ClipboardTest, DeleteRequestAsksExceptForClipsAndLayerEffects)
{
    layerRows(2);
    clip.setFxCtx(&stack);
    stack.sel = ints({0});
    struct Case {
        const char *kind;
        int idx;
        bool route;
        const char *direct; // the owner call made at once, "" when the question opens
    };
    const Case cases[] = {
        {"clip", 0, false, "tline.clearLayerClip"},
        {"fx", 0, false, "effects.fxRemoveMany"},
        {"fx", 0, true, ""},
        {"layer", 1, false, ""},
        {"salvo", 4, false, ""},
        {"cuetab", 2, false, ""},
    };
    tline.clipCtxLayer = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        stack.isRoute = c.route;
        journal.calls.clear();
        clip.uniDeleteReq(c.kind, c.idx);
        if (*c.direct) {
            EXPECT_EQ(journal.names(), QStringList{c.direct});
        } else {
            EXPECT_EQ(journal.names(), QStringList{"delConfirm.open"});
            EXPECT_EQ(clip.delKind(), c.kind);
            EXPECT_EQ(clip.delIdx(), c.idx);
        }
    }
    // Ignored requests leave the pending one in place.
    journal.calls.clear();
    for (const auto &[kind, idx] : {qMakePair(QString("layer"), -1), qMakePair(QString(), 0),
                                    qMakePair(QString("marker"), 0), qMakePair(QString("bogus"), 1)})
        clip.uniDeleteReq(kind, idx);
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_EQ(clip.delKind(), "cuetab");
    EXPECT_EQ(clip.delIdx(), 2);
}

TEST_F(ClipboardTest, DeleteGoesToTheOwnerOfEachKind)
{
    threeCuesAndAnotherTab();
    layerRows(3);
    slices.append({{"name", "S"}});
    displays.append({{"name", "D"}});
    salvoRows(1);
    struct Case {
        const char *kind;
        int idx;
        QStringList calls;
    };
    const QList<Case> cases{
        {"cue", 1, {"cuelist.removeLayerCue"}},
        {"layer", 0, {"tline.removeLayer"}},
        {"slice", 0, {"outputs.removeSliceAt"}},
        {"screen", 0, {"outputs.removeDisplayAt"}},
        {"salvo", 0, {"matrix.salvoDelete"}},
        {"cuetab", 1, {"cuelist.cueTabRemove"}},
        {"cue", 9, {}},
        {"layer", 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.idx));
        journal.calls.clear();
        clip.uniDelete(c.kind, c.idx);
        EXPECT_EQ(journal.names(), c.calls);
    }
    // A multi-selection goes as one removal.
    onair.multi = {0, 2};
    journal.calls.clear();
    clip.uniDelete("cue", 2);
    ASSERT_EQ(journal.names(), QStringList{"cuelist.removeSelectedCues"});
    EXPECT_EQ(journal.calls[0].args[0], QVariant(ints({0, 2})));
    tline.multi = {1, 2};
    journal.calls.clear();
    clip.uniDelete("layer", 1);
    EXPECT_EQ(journal.names(), QStringList{"tline.removeSelectedLayers"});

    // Clips: a selection of several, a layer with several clips, a lone clip.
    tline.clipCtxLayer = 2;
    tline.clipCtxClip = 1;
    const QList<QPair<QPair<int, int>, QString>> clipCases{
        {{2, 1}, "tline.deleteSelectedClips"}, {{1, 3}, "tline.removeClip"}, {{1, 1}, "tline.clearLayerClip"}};
    for (const auto &[counts, call] : clipCases) {
        tline.selectedClips = counts.first;
        tline.clipsOnLayer = counts.second;
        journal.calls.clear();
        clip.uniDelete("clip", 0);
        EXPECT_EQ(journal.names(), QStringList{call});
    }

    // A bin file goes without an undo step; the selection stays on a row.
    media.append({{"n", "a"}});
    media.append({{"n", "b"}});
    bin.binSel = 1;
    journal.calls.clear();
    clip.uniDeleteReq("media", 1);
    clip.uniDelete(clip.delKind(), clip.delIdx());
    EXPECT_EQ(journal.names(), QStringList{"delConfirm.open"});
    EXPECT_EQ(media.count(), 1);
    EXPECT_EQ(bin.binSel, 0);
    EXPECT_EQ(bin.binCtxIndex, -1);
}

TEST_F(ClipboardTest, CutOfACueCopiesThenRemovesIt)
{
    threeCuesAndAnotherTab();
    clip.uniCut("cue", 1);
    EXPECT_EQ(clipKind(), "cue");
    EXPECT_EQ(clipData().toList().value(0).toMap().value("name"), "P2");
    EXPECT_EQ(journal.names(), QStringList{"cuelist.removeLayerCue"});
    // The smart paste brings it back after the selected cue.
    cuelist.selCue = 0;
    journal.calls.clear();
    clip.uniPasteSmart();
    ASSERT_EQ(journal.names(), QStringList{"cuelist.pasteCueRows"});
    EXPECT_EQ(journal.calls[0].args[0], 0);
}

TEST_F(ClipboardTest, DeleteQuestions)
{
    threeCuesAndAnotherTab();
    layerRows(3);
    salvoRows(2);
    clip.setFxCtx(&stack);
    cuelist.tabNames = {"", "Second", ""};
    cuelist.tabCounts = {3, 1, 0};
    shaders.entries = {QVariantMap{{"id", 7}, {"name", "Ripple"}, {"type", "isf:Ripple"}},
                       QVariantMap{{"id", 8}, {"name", "Grain"}, {"type", "isf:Grain"}}};
    project.show = {{"layers", QVariantList{QVariantMap{{"type", "isf:Ripple"}}}}};
    cuelist.snapshot = QStringLiteral(R"([{"fx":"[{\"type\":\"isf:Ripple\"}]"},{"type":"isf:Grain"}])");
    tline.multi = {0, 2};
    onair.multi = {1, 2};

    struct Case {
        const char *kind;
        int idx;
        QVariant sel;
        const char *text;
    };
    const Case cases[] = {
        {"isf", 99, {}, "Delete the effect shader?"},
        {"isf", 7, {}, "Delete the effect shader \"Ripple\" from the library? Its .fs file is deleted from disk. "
                        "It is used in this show (2 places) - those layers lose it."},
        {"isf", 8, {}, "Delete the effect shader \"Grain\" from the library? Its .fs file is deleted from disk. "
                        "It is used in this show (1 place) - those layers lose it."},
        {"fx", 0, ints({0, 1}), "Delete 2 effects from this screen? MATRIX effects have no Undo."},
        {"fx", 0, ints({4}), "Delete 1 effect from this screen? MATRIX effects have no Undo."},
        {"fx", 0, QVariantList(), "Delete 0 effects from this screen? MATRIX effects have no Undo."},
        {"layer", 2, {}, "Delete 2 layers?"},
        {"layer", 1, {}, "Delete LAYER 2?"},
        {"cue", 1, {}, "Delete 2 cues?"},
        {"cue", 0, {}, "Delete CUE 1?"},
        {"cuetab", 1, {}, "Delete tab 2 \"Second\" and its 1 cue?"},
        {"cuetab", 0, {}, "Delete tab 1 and its 3 cues?"},
        {"cuetab", 2, {}, "Delete tab 3?"},
        {"salvo", 1, {}, "Delete PRESET 2?"},
        {"slice", 0, {}, "Delete SCREEN 1?"},
        {"screen", 3, {}, "Delete OUT 4?"},
        {"media", 0, {}, "Delete MEDIA 1?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.idx));
        stack.sel = c.sel;
        EXPECT_EQ(clip.delConfirmText(c.kind, c.idx), QString::fromUtf8(c.text));
    }
    // A shader the show does not use gets no usage sentence.
    shaders.entries << QVariantMap{{"id", 9}, {"name", "Rippled"}, {"type", "isf:Rip"}};
    EXPECT_EQ(clip.delConfirmText("isf", 9),
              "Delete the effect shader \"Rippled\" from the library? Its .fs file is deleted from disk.");
}

TEST_F(ClipboardTest, ShaderUseCountsWholeValuesOnly)
{
    struct Case {
        const char *text;
        const char *type;
        int uses;
    };
    const Case cases[] = {
        {R"({"type":"isf:Ripple"})", "isf:Ripple", 1},
        {R"({"type":"isf:Ripple2"})", "isf:Ripple", 0},
        {R"("[{\"type\":\"isf:Ripple\"}]")", "isf:Ripple", 1},
        {R"({"a":"isf:Ripple","b":"isf:Ripple"})", "isf:Ripple", 2},
        {R"(isf:Ripple)", "isf:Ripple", 0},
        {R"({"type":"isf:Ripple"})", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClipboardLogic::countTypeUses(c.text, c.type), c.uses);
    }
    EXPECT_EQ(clip.isfUsage(""), 0);
}

TEST_F(ClipboardTest, ShaderDeleteRefusalReachesTheAlert)
{
    shaders.entries = {QVariantMap{{"id", 3}, {"name", "Ripple"}, {"type", "isf:Ripple"}}};
    EXPECT_EQ(clip.isfTypeOf("Ripple"), "isf:Ripple");
    EXPECT_EQ(clip.isfTypeOf("None"), "");
    clip.isfDeleteAsk("isf:Ripple");
    EXPECT_EQ(clip.delKind(), "isf");
    EXPECT_EQ(clip.delIdx(), 3);

    clip.uniDelete("isf", 3);
    EXPECT_EQ(fxlib.isfRev.toInt(), 1);
    shaders.deleteResult = {{"error", "not in the shader library folder"}};
    journal.calls.clear();
    clip.uniDelete("isf", 3);
    EXPECT_EQ(fxlib.isfRev.toInt(), 1);
    const CallRecord *alert = journal.find("win.alertShow");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->args[0], "Could not delete the effect shader:\n\nnot in the shader library folder");
}

TEST_F(ClipboardTest, PasteKeyOpensThePositionMenuOrPastesAtOnce)
{
    layerRows(1);
    clip.uniCopy("layer", 0);
    clip.uniPasteKey();
    ASSERT_EQ(journal.names(), QStringList{"pasteAtMenu.openFor"});
    EXPECT_EQ(journal.calls[0].args[0], "layer");
    EXPECT_FALSE(journal.calls[0].args[1].isValid());

    // A clip pastes at once at the viewed playhead of the selected layer.
    tline.selectedLayer = 0;
    clip.setUniClip(QVariantMap{{"kind", "clip"}, {"data", QVariantMap{{"t", 1}}}});
    journal.calls.clear();
    clip.uniPasteKey();
    ASSERT_EQ(journal.names(), QStringList{"tline.pasteClipAt"});
    EXPECT_EQ(journal.calls[0].args, QVariantList({0, 12.5}));

    // Effects off the CUE EDITOR and MATRIX tabs, and markers: nothing.
    clip.setUniClip(QVariantMap{{"kind", "fx"}, {"data", QVariantList{QVariantMap{{"type", "blur"}}}}});
    win.currentTab = 0;
    journal.calls.clear();
    clip.uniPasteKey();
    clip.setUniClip(QVariantMap{{"kind", "marker"}, {"data", QVariantMap{{"t", 2}}}});
    clip.uniPasteKey();
    EXPECT_TRUE(journal.calls.isEmpty());
}

TEST_F(ClipboardTest, SelectAllByContext)
{
    media.append({{"n", "a"}, {"path", "/a"}});
    media.append({{"n", "f"}, {"isBin", true}});
    media.append({{"n", "b"}, {"path", "/b"}});
    media.append({{"n", "c"}, {"path", "/c"}});
    bin.hiddenPaths = {"/c"};
    bin.binSel = 1;
    clip.setProperty("selKind", "media");
    clip.uniSelectAll();
    EXPECT_EQ(bin.binSelList, QVariant(ints({0, 2})));
    EXPECT_EQ(bin.binSel, 0);
    EXPECT_EQ(bin.binCtxIndex, -1);

    struct Case {
        const char *selKind;
        int tab;
        QStringList calls;
    };
    const QList<Case> cases{
        {"", 0, {"cuelist.selectAllCues"}},
        {"", 3, {"outputs.sliceSelectAll"}},
        {"", 1, {"tline.selectAllClips"}},
        {"clip", 1, {"tline.selectAllClips"}},
        {"layer", 0, {}},
        {"", 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.selKind) + " " + std::to_string(c.tab));
        clip.setProperty("selKind", QString::fromLatin1(c.selKind));
        win.currentTab = c.tab;
        journal.calls.clear();
        clip.uniSelectAll();
        EXPECT_EQ(journal.names(), c.calls);
    }
}

TEST_F(ClipboardTest, MissingOwnersLeaveOperationsWithoutEffect)
{
    ClipboardLogic bare;
    bare.uniCopy("cue", 0);
    bare.uniPasteKey();
    bare.uniDeleteReq("layer", 0);
    bare.uniDelete("salvo", 0);
    bare.uniSelectAll();
    bare.salvoRemapRefs(ints({1, 0}));
    EXPECT_TRUE(bare.uniClip().isNull());
    EXPECT_EQ(bare.ctxKind(), "");
    EXPECT_EQ(bare.pastePos("layer", "end", QVariant()), 0);
    EXPECT_EQ(bare.delConfirmText("isf", 1), "Delete the effect shader?");
    EXPECT_EQ(bare.delConfirmText("cuetab", 0), "Delete tab 1?");
}

TEST_F(ClipboardTest, PendingDeleteFollowsItsRowWhileRowsMove)
{
    salvoRows(3);
    clip.uniDeleteReq("salvo", 1);
    salvos.insert(0, {{"name", "new"}, {"data", "r"}});
    EXPECT_EQ(clip.delIdx(), 2);
    EXPECT_EQ(clip.delConfirmText(clip.delKind(), clip.delIdx()), "Delete PRESET 3?");
    journal.calls.clear();
    clip.uniDelete(clip.delKind(), clip.delIdx());
    ASSERT_EQ(journal.names(), QStringList{"matrix.salvoDelete"});
    EXPECT_EQ(journal.calls[0].args[0], 2);

    // Once the row is gone there is nothing left to delete, not its neighbour.
    salvos.remove(2);
    EXPECT_EQ(clip.delIdx(), -1);
    journal.calls.clear();
    clip.uniDelete(clip.delKind(), clip.delIdx());
    EXPECT_TRUE(journal.calls.isEmpty());

    // A newer request stops following the older one's list.
    slices.append({{"name", "S"}});
    clip.uniDeleteReq("slice", 0);
    salvos.insert(0, {{"name", "other"}});
    EXPECT_EQ(clip.delKind(), "slice");
    EXPECT_EQ(clip.delIdx(), 0);
}

TEST_F(ClipboardTest, PendingShaderDeleteFollowsTheShaderWhenTheLibraryRenumbers)
{
    shaders.entries = {QVariantMap{{"id", 3}, {"name", "Ripple"}, {"type", "isf:Ripple"}},
                       QVariantMap{{"id", 4}, {"name", "Grain"}, {"type", "isf:Grain"}}};
    clip.uniDeleteReq("isf", 3);
    // A rescan while the question is open gives the entries new ids.
    shaders.entries = {QVariantMap{{"id", 3}, {"name", "Grain"}, {"type", "isf:Grain"}},
                       QVariantMap{{"id", 4}, {"name", "Ripple"}, {"type", "isf:Ripple"}}};
    EXPECT_TRUE(clip.delConfirmText("isf", 3).contains("\"Ripple\""));
    journal.calls.clear();
    clip.uniDelete(clip.delKind(), clip.delIdx());
    ASSERT_EQ(journal.names(), QStringList{"isf.deleteShader"});
    EXPECT_EQ(journal.calls[0].args[0], "Ripple");
    // A shader removed meanwhile leaves nothing to delete.
    shaders.entries = {QVariantMap{{"id", 3}, {"name", "Grain"}, {"type", "isf:Grain"}}};
    journal.calls.clear();
    clip.uniDelete(clip.delKind(), clip.delIdx());
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_EQ(clip.delConfirmText("isf", 3), "Delete the effect shader?");
}

} // namespace
