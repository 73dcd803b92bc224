import QtQuick
import QtTest
import ZMApp

// The clipboard inside the engine, as the documents reach it: script values in and out, list
// models written through their script functions, owners that are documents.
Item {
    id: root

    ListModel {
        id: salvos
    }

    ListModel {
        id: media
    }

    QtObject {
        id: binFake
        property int binSel: -1
        property var binSelList: []
        property int binCtxIndex: 5
        property int binSortKey: 0
        property bool binSortDesc: false
        property int binOrdNext: 0
        function mediaRowNew(o) {
            return { n: o.n, path: o.path, info: o.info || "", dur: o.dur || 0, bin: o.bin || "",
                     isBin: false, cfps: o.cfps > 0 ? o.cfps : 0, ord: binOrdNext++ }
        }
        function binRowShown(path, isBin, n, bin) {
            return !isBin
        }
    }

    QtObject {
        id: menuFake
        property var opened: []
        function openFor(kind, ref) {
            opened = opened.concat([{ kind: kind, refUndefined: ref === undefined }])
        }
    }

    QtObject {
        id: configFake
        property int saves: 0
        function saveConfig() {
            saves++
        }
    }

    QtObject {
        id: matrixFake
        property var salvoBefore: ({ "0": "routing before 0" })
    }

    QtObject {
        id: winFake
        property int currentTab: 0
        property var bin: binFake
        property var config: configFake
        property var matrix: matrixFake
        property var midiMap: ({ "Pads|0|1|36": { act: "salvo", arg: 0 }, "Pads|0|1|37": { act: "salvo", arg: 1 } })
    }

    QtObject {
        id: cueFake
    }

    ClipboardLogic {
        id: clip
        win: winFake
        cue: cueFake
        delConfirm: null
        renamePrompt: null
        pasteAtMenu: menuFake
        layerCues: null
        layersModel: null
        outSlices: null
        outDisplays: null
        mediaModel: media
        salvoModel: salvos
    }

    TestCase {
        name: "ClipboardInTheEngine"

        function init() {
            salvos.clear()
            salvos.append({ name: "Intro", data: "r0" })
            salvos.append({ name: "Verse", data: "r1" })
            media.clear()
            media.append({ n: "a.mp4", path: "/m/a.mp4", info: "", dur: 4, bin: "", isBin: false, cfps: 25, ord: 0 })
            media.append({ n: "b.mp4", path: "/m/b.mp4", info: "", dur: 6, bin: "", isBin: false, cfps: 0, ord: 1 })
            menuFake.opened = []
        }

        function test_scriptValues() {
            compare(clip.pasteWheres, ["start", "before", "after", "end"])
            compare(clip.pasteFxTarget(undefined), null)
            compare(clip.pasteSelRange("salvo", undefined), null)
            compare(clip.pasteSelRange("salvo", 1), [1, 1])
            compare(clip.pasteWhereLabel("after"), "After selected")
        }

        function test_presetPasteAtStartWritesTheListAndFollowsThePads() {
            clip.uniCopy("salvo", 1)
            compare(clip.uniClip.kind, "salvo")
            compare(clip.uniClip.data, { name: "Verse", data: "r1" })
            verify(clip.pasteCanWhere("salvo", "start", undefined))
            verify(!clip.pasteCanWhere("salvo", "before", undefined))
            verify(clip.uniPasteAt("salvo", "start", undefined))
            compare(salvos.count, 3)
            compare(salvos.get(0).name, "Verse copy")
            compare(salvos.get(0).data, "r1")
            compare(winFake.midiMap["Pads|0|1|36"].arg, 1)
            compare(winFake.midiMap["Pads|0|1|37"].arg, 2)
            compare(configFake.saves, 1)
            compare(matrixFake.salvoBefore, { "1": "routing before 0" })
        }

        function test_binRowsThroughTheListModel() {
            clip.uniDuplicate("media", 0)
            compare(media.count, 3)
            compare(media.get(1).n, "a.mp4 copy")
            compare(media.get(1).cfps, 25)
            binFake.binSel = 2
            clip.removeMediaAt(2)
            compare(media.count, 2)
            compare(binFake.binSel, 1)
            compare(binFake.binCtxIndex, -1)
            clip.selKind = "media"
            clip.uniSelectAll()
            compare(binFake.binSelList, [0, 1])
        }

        function test_pasteKeyOpensThePositionMenuWithoutAReference() {
            clip.uniCopy("media", 1)
            clip.uniPasteKey()
            compare(menuFake.opened, [{ kind: "media", refUndefined: true }])
        }
    }
}
