import QtQuick
import QtTest
import ZMApp

// The rename prompt and the delete question as the operator meets them: opened through the
// clipboard logic, answered with real keys and clicks, over a small stand-in for the window.
Item {
    id: root
    width: 800
    height: 600

    // A known colour under the overlays, to see whether they dim the window.
    Rectangle {
        anchors.fill: parent
        color: "#00ff00"
    }

    ListModel {
        id: salvos
    }

    ListModel {
        id: media
    }

    QtObject {
        id: matrixFake
        property var deleted: []
        function salvoDelete(i) {
            deleted = deleted.concat([i])
        }
    }

    QtObject {
        id: cuelistFake
        property var tabs: [{ name: "" }, { name: "Second", cues: 1 }, { name: "", cues: 0 }]
        property var removedTabs: []
        function cueTabName(ti) {
            return ti >= 0 && ti < tabs.length ? tabs[ti].name : ""
        }
        function cueTabCueCount(ti) {
            return ti >= 0 && ti < tabs.length ? (tabs[ti].cues || 0) : 0
        }
        function cueTabRemove(ti) {
            removedTabs = removedTabs.concat([ti])
            return true
        }
    }

    QtObject {
        id: cueFake
        property var cuelist: cuelistFake
    }

    QtObject {
        id: winFake
        property int currentTab: 0
        property var clipboard: clipLogic
        property var matrix: matrixFake
        property var midiMap: ({})
    }

    ClipboardLogic {
        id: clipLogic
        win: winFake
        cue: cueFake
        delConfirm: dlg
        renamePrompt: prompt
        pasteAtMenu: null
        layerCues: null
        layersModel: null
        outSlices: null
        outDisplays: null
        mediaModel: media
        salvoModel: salvos
    }

    DelConfirmDlg {
        id: dlg
        win: winFake
    }

    RenamePrompt {
        id: prompt
    }

    TestCase {
        name: "Prompts"
        when: windowShown

        property var answers: []

        function remember(text) {
            answers = answers.concat([text])
        }

        function child(parentItem, name) {
            const found = findChild(parentItem, name)
            verify(found !== null, name)
            return found
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function cleanup() {
            Ui.theme = "classic"
        }

        function init() {
            answers = []
            prompt.cancel()
            dlg.close()
            salvos.clear()
            salvos.append({ name: "Intro", data: "r0" })
            salvos.append({ name: "Verse", data: "r1" })
            media.clear()
            media.append({ n: "clip.mp4", path: "/m/clip.mp4", bin: "", isBin: false })
            matrixFake.deleted = []
            cuelistFake.removedTabs = []
        }

        function test_openSelectsTheWholeTextSoTypingReplacesIt() {
            prompt.open("Old name", remember)
            verify(prompt.visible)
            const field = child(prompt, "renameField")
            verify(field.activeFocus)
            compare(field.selectedText, "Old name")
            typeText("New")
            keyClick(Qt.Key_Return)
            compare(answers, ["New"])
            verify(!prompt.visible)
            compare(prompt.applyFn, null)
        }

        function test_answerReachesTheCallback_data() {
            return [
                { tag: "Return", how: "return" },
                { tag: "Enter", how: "enter" },
                { tag: "OK", how: "ok" },
            ]
        }

        function test_answerReachesTheCallback(data) {
            prompt.open("  spaced  ", remember)
            keyClick(Qt.Key_End)
            typeText("x")
            if (data.how === "return")
                keyClick(Qt.Key_Return)
            else if (data.how === "enter")
                keyClick(Qt.Key_Enter)
            else
                mouseClick(child(prompt, "renameOk"))
            // Untrimmed, exactly as typed.
            compare(answers, ["  spaced  x"])
            verify(!prompt.visible)
        }

        function test_emptyAnswerReachesTheCallbackAsEmptyText() {
            prompt.open("Gone", remember)
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_Return)
            compare(answers, [""])
        }

        function test_cancelPathsNeverCallBack_data() {
            return [
                { tag: "Cancel button", how: "cancel" },
                { tag: "backdrop click", how: "backdrop" },
            ]
        }

        function test_cancelPathsNeverCallBack(data) {
            prompt.open("Keep", remember)
            if (data.how === "cancel")
                mouseClick(child(prompt, "renameCancel"))
            else
                mouseClick(root, 10, 10)
            verify(!prompt.visible)
            compare(answers, [])
            // The callback stays until the next open replaces it, and is never called.
            verify(prompt.applyFn !== null)
            prompt.open("Other", null)
            keyClick(Qt.Key_Return)
            compare(answers, [])
        }

        function test_escapeAndPanelClicksDoNotClose() {
            prompt.open("Stay", remember)
            keyClick(Qt.Key_Escape)
            verify(prompt.visible)
            const panel = child(prompt, "renamePanel")
            mouseClick(panel, 6, 6)
            verify(prompt.visible)
            compare(answers, [])
        }

        function test_lengthLimitAndCounter() {
            prompt.open("abcdefghijklmnopqrstuvwxyz0123456789", remember, "Cue note", 30)
            const field = child(prompt, "renameField")
            compare(field.text, "abcdefghijklmnopqrstuvwxyz0123")
            const counter = child(prompt, "renameCounter")
            verify(counter.visible)
            compare(counter.text, "30 / 30")
            keyClick(Qt.Key_End)
            typeText("more")
            compare(field.text.length, 30)
            keyClick(Qt.Key_Backspace)
            compare(counter.text, "29 / 30")
            compare(child(prompt, "renameTitle").text, "Cue note")
        }

        function test_noLimitNoCounterAndDefaultTitle_data() {
            return [
                { tag: "missing title", title: undefined },
                { tag: "empty title", title: "" },
            ]
        }

        function test_noLimitNoCounterAndDefaultTitle(data) {
            prompt.open("x".repeat(40), remember, data.title)
            compare(child(prompt, "renameTitle").text, "Rename")
            verify(!child(prompt, "renameCounter").visible)
            compare(child(prompt, "renameField").text.length, 40)
        }

        function test_renameThroughTheClipboard_data() {
            return [
                { tag: "preset", kind: "salvo", idx: 1, cur: "Verse", model: salvos, role: "name" },
                { tag: "bin file", kind: "media", idx: 0, cur: "clip.mp4", model: media, role: "n" },
            ]
        }

        function test_renameThroughTheClipboard(data) {
            clipLogic.uniRename(data.kind, data.idx)
            verify(prompt.visible)
            compare(prompt.promptTitle, "Rename")
            compare(child(prompt, "renameField").text, data.cur)
            typeText("Chorus")
            keyClick(Qt.Key_Return)
            compare(data.model.get(data.idx)[data.role], "Chorus")

            // An empty answer changes nothing.
            clipLogic.uniRename(data.kind, data.idx)
            keyClick(Qt.Key_Delete)
            mouseClick(child(prompt, "renameOk"))
            compare(data.model.get(data.idx)[data.role], "Chorus")
        }

        function test_renameOutOfRangeOpensNothing() {
            clipLogic.uniRename("salvo", 5)
            verify(!prompt.visible)
        }

        function test_askingDeletesNothingAndDeleteDeletesThePendingRequest() {
            clipLogic.uniDeleteReq("salvo", 1)
            verify(dlg.visible)
            compare(clipLogic.delKind, "salvo")
            compare(clipLogic.delIdx, 1)
            compare(child(dlg, "delQuestion").text, "Delete PRESET 2?")
            compare(matrixFake.deleted, [])
            mouseClick(child(dlg, "delDelete"))
            compare(matrixFake.deleted, [1])
            verify(!dlg.visible)
            // The request stays set after the question closes.
            compare(clipLogic.delKind, "salvo")
            compare(clipLogic.delIdx, 1)
        }

        function test_cancelPathsDeleteNothing_data() {
            return [
                { tag: "Cancel button", how: "cancel" },
                { tag: "backdrop click", how: "backdrop" },
            ]
        }

        function test_cancelPathsDeleteNothing(data) {
            clipLogic.uniDeleteReq("salvo", 0)
            if (data.how === "cancel")
                mouseClick(child(dlg, "delCancel"))
            else
                mouseClick(root, root.width - 5, root.height - 5)
            verify(!dlg.visible)
            compare(matrixFake.deleted, [])
        }

        function test_panelClickAndKeysDoNotAnswer() {
            clipLogic.uniDeleteReq("salvo", 0)
            mouseClick(child(dlg, "delPanel"), 8, 8)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Escape)
            verify(dlg.visible)
            compare(matrixFake.deleted, [])
        }

        function test_aSecondRequestReplacesTheFirst() {
            clipLogic.uniDeleteReq("salvo", 0)
            compare(child(dlg, "delQuestion").text, "Delete PRESET 1?")
            clipLogic.uniDeleteReq("cuetab", 1)
            compare(child(dlg, "delQuestion").text, "Delete tab 2 \"Second\" and its 1 cue?")
            mouseClick(child(dlg, "delDelete"))
            compare(cuelistFake.removedTabs, [1])
            compare(matrixFake.deleted, [])
        }

        function test_ignoredRequestsOpenNothing_data() {
            return [
                { tag: "negative index", kind: "salvo", idx: -1 },
                { tag: "empty kind", kind: "", idx: 0 },
                { tag: "unknown kind", kind: "bogus", idx: 0 },
                { tag: "marker", kind: "marker", idx: 0 },
            ]
        }

        function test_ignoredRequestsOpenNothing(data) {
            clipLogic.uniDeleteReq(data.kind, data.idx)
            verify(!dlg.visible)
        }

        function test_longQuestionWrapsInsideTheColumn() {
            cuelistFake.tabs = [{ name: "" }, { name: "A tab with a very long name for the late show", cues: 12 }]
            clipLogic.uniDeleteReq("cuetab", 1)
            const question = child(dlg, "delQuestion")
            compare(question.text, "Delete tab 2 \"A tab with a very long name for the late show\" and its 12 cues?")
            compare(question.width, 336)
            verify(question.lineCount > 1)
            verify(question.contentWidth <= 336)
        }

        // The control kit's face inside a button: the one child that is a Bevel.
        function faceOf(button) {
            const faces = Array.from(button.children).filter(c => c.down !== undefined && c.r !== undefined)
            compare(faces.length, 1, button.objectName)
            return faces[0]
        }

        function test_buttonsWearTheAnalogFaceSunkWhileHeld_data() {
            const askDelete = function() { clipLogic.uniDeleteReq("salvo", 0) }
            const askName = function() { prompt.open("x", remember) }
            return [
                { tag: "Delete", overlay: dlg, button: "delDelete", open: askDelete },
                { tag: "delete Cancel", overlay: dlg, button: "delCancel", open: askDelete },
                { tag: "OK", overlay: prompt, button: "renameOk", open: askName },
                { tag: "rename Cancel", overlay: prompt, button: "renameCancel", open: askName },
            ]
        }

        function test_buttonsWearTheAnalogFaceSunkWhileHeld(data) {
            Ui.theme = "analog"
            data.open()
            const button = child(data.overlay, data.button)
            const face = faceOf(button)
            verify(face.item !== null)
            compare(face.r, button.radius)
            verify(!face.item.sunk)
            mousePress(button)
            verify(face.item.sunk)
            // The label stays above the face.
            const kids = Array.from(button.children)
            const label = kids.find(c => c.text !== undefined)
            verify(label.z >= face.z && kids.indexOf(label) > kids.indexOf(face))
            mouseRelease(button)
            verify(!data.overlay.visible, "the press still answers")
            verify(!face.item.sunk)
            Ui.theme = "classic"
            compare(face.item, null, "flat styles have no face")
        }

        function test_overlaysDimTheWholeWindow_data() {
            return [
                { tag: "delete question", open: function() { clipLogic.uniDeleteReq("salvo", 0) } },
                { tag: "rename prompt", open: function() { prompt.open("x", null) } },
            ]
        }

        function test_overlaysDimTheWholeWindow(data) {
            let img = grabImage(root)
            compare(String(img.pixel(3, 3)), "#00ff00")
            data.open()
            img = grabImage(root)
            const corners = [[3, 3], [root.width - 4, 3], [3, root.height - 4], [root.width - 4, root.height - 4]]
            for (const c of corners)
                verify(String(img.pixel(c[0], c[1])) !== "#00ff00", "corner " + c)
            // The centred panel is drawn over the dimmed window.
            const centre = img.pixel(root.width / 2, root.height / 2 - 60)
            verify(String(centre) !== String(img.pixel(3, 3)))
            dlg.close()
            prompt.cancel()
            img = grabImage(root)
            compare(String(img.pixel(3, 3)), "#00ff00")
        }
    }
}
