import QtQuick
import QtTest
import ZMApp

// The cue list logic inside a QML engine: the follow-ups it hands to the unsaved-work question
// are script functions, jump targets are rewritten by a script function, and the row models
// take its schemas.
Item {
    id: root

    RowModel { id: cuelistCues; objectName: "layerCues"; schema: cuelistLogic.cueRowSchema }
    RowModel {
        id: cuelistLayers
        objectName: "layersModel"
        schema: cuelistLogic.layerSchema
        transientRoles: ({ expanded: false, aOpen: false })
    }

    QtObject {
        id: cuelistWin
        property bool showLocked: false
        property QtObject project: QtObject {
            property bool tlAskOpen: false
            property string reason: ""
            property var followUp: null
            function tlAskArm(label, run) { reason = label; followUp = run; tlAskOpen = true }
            function showEdited() {}
        }
    }

    Item {
        id: cuelistCue
        property bool editMode: false
        property bool editorHasContent: true
        property real tlDuration: 30
        property bool tlDurationAuto: true
        property real playhead: 0
        property QtObject history: null
        property QtObject onair: QtObject {
            property int progLayerCue: -1
            property int deck0NextCue: -1
            property int deck1NextCue: -1
            property var gone: []
            function goManual(i) { gone.push(i) }
            function schedulePrecache() {}
        }
    }

    CueListLogic {
        id: cuelistLogic
        win: cuelistWin
        cue: cuelistCue
        layersModel: cuelistLayers
        layerCues: cuelistCues
        editRules: null
        mediaModel: null
    }

    TestCase {
        name: "CueListLogic"

        function init() {
            cuelistCues.clear()
            cuelistWin.project.tlAskOpen = false
            cuelistWin.project.followUp = null
            cuelistCue.onair.gone = []
        }

        function test_rowsTakeTheSchema() {
            cuelistCues.append(cuelistLogic.cueRowNew({ name: "A" }))
            compare(cuelistCues.count, 1)
            const row = cuelistCues.get(0)
            compare(row.onEnd, 1)
            compare(row.snap, "[]")
            compare(row.nextCue, -1)
            verify(row.cid.length > 1)
            compare(cuelistLogic.cueAddr(0), "1-01")
        }

        function test_questionFollowUpRunsTheGo() {
            cuelistCues.append(cuelistLogic.cueRowNew({ name: "A" }))
            cuelistLogic.goManualAsk(0)
            compare(cuelistWin.project.reason, "go")
            compare(cuelistCue.onair.gone.length, 0)
            verify(typeof cuelistWin.project.followUp === "function")
            cuelistWin.project.tlAskOpen = false
            cuelistWin.project.followUp()
            compare(cuelistCue.onair.gone, [0])
        }

        function test_jumpTargetsThroughAScriptFunction() {
            for (const n of ["A", "B", "C"])
                cuelistCues.append(cuelistLogic.cueRowNew({ name: n, nextCue: 2 }))
            cuelistCues.setProperty(1, "nextCue", -1)
            cuelistLogic.remapNextCueRows(function (i) { return i === 2 ? 0 : i })
            compare(cuelistCues.get(0).nextCue, 0)
            compare(cuelistCues.get(1).nextCue, -1)
        }

        function test_editorLayersRoundTrip() {
            cuelistLogic.applyLayersToModel([{ name: "x", op: 0 }, null], false)
            compare(cuelistLayers.count, 2)
            compare(cuelistLayers.get(1).name, "LAYER 2")
            const snap = cuelistLogic.snapshotLayers()
            compare(cuelistLogic.snapNormalized(snap), snap)
            compare(JSON.parse(snap)[0].op, 0)
        }
    }
}
