import QtQuick
import QtTest
import ZMApp

// The new-show dialog as the operator meets it: typed names and sizes, chips, hints and the
// two ways out, over a stand-in window whose project logic records what it was asked.
Item {
    id: root
    width: 900
    height: 700

    property int underClicks: 0

    // Something under the overlay that must never see a click through it.
    MouseArea {
        anchors.fill: parent
        onClicked: root.underClicks++
    }

    QtObject {
        id: projFake
        property bool newDlgOpen: false
        property string newDlgName: "Untitled Show"
        property string newDlgLoc: ""
        property int newDlgFps: 25
        property int newDlgW: 1920
        property int newDlgH: 1080
        property bool newDlgToAi: false
        property bool createOk: true
        property var created: []
        function openNewProjectDialog() {
            newDlgName = "Untitled Show"
            newDlgLoc = ""
            newDlgFps = 25
            newDlgW = 1920
            newDlgH = 1080
            newDlgOpen = true
        }
        function newProjectAt(dir, name, fps, w, h) {
            created = created.concat([[dir, name, fps, w, h].join("|")])
            return createOk
        }
    }

    QtObject {
        id: fmtFake
        function evalNum(text, cur) { return Ui.evalNum(text, cur) }
    }

    QtObject {
        id: winFake
        property var project: projFake
        property var fmt: fmtFake
        property int currentTab: 0
    }

    QtObject {
        id: locDlg
        property int opens: 0
        function open() { opens++ }
    }
    QtObject {
        id: sizeDlg
        property int opens: 0
        function open() { opens++ }
    }
    QtObject {
        id: aiDlg
        property int opens: 0
        function open() { opens++ }
    }

    NewProjectOverlay {
        id: overlay
        win: winFake
        newLocDialog: locDlg
        canvasFromFileDialog: sizeDlg
        aiFileDlg: aiDlg
    }

    TestCase {
        name: "LauncherNewProject"
        when: windowShown

        function child(name) {
            const found = findChild(overlay, name)
            verify(found !== null, name)
            return found
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function enter(fieldName, text) {
            const field = child(fieldName)
            if (!field.activeFocus) {
                mouseClick(field)
                verify(field.activeFocus)
                tryCompare(field, "selectedText", field.text)
            }
            typeText(text)
            keyClick(Qt.Key_Return)
            return field
        }

        function init() {
            projFake.createOk = true
            projFake.created = []
            projFake.newDlgToAi = false
            winFake.currentTab = 0
            locDlg.opens = 0
            sizeDlg.opens = 0
            aiDlg.opens = 0
            root.underClicks = 0
            projFake.openNewProjectDialog()
            waitForRendering(overlay)
        }

        function cleanup() {
            projFake.newDlgOpen = false
        }

        function test_reopeningShowsTheDefaultsAgain() {
            const name = child("newDlgNameField")
            mouseClick(name)
            name.selectAll()
            typeText("Gala")
            compare(projFake.newDlgName, "Gala")
            mouseClick(child("newDlgCancel"))
            verify(!overlay.visible)
            projFake.openNewProjectDialog()
            verify(overlay.visible)
            compare(name.text, "Untitled Show")
            compare(child("newDlgWField").text, "1920")
        }

        function test_nameChangedElsewhereShowsWhileTheFieldIsNotFocused() {
            projFake.newDlgName = "From the AI"
            compare(child("newDlgNameField").text, "From the AI")
        }

        function test_canvasSidesTakeArithmetic_data() {
            return [
                { tag: "times", field: "newDlgWField", key: "newDlgW", text: "1920*2", want: 3840 },
                { tag: "operator first", field: "newDlgHField", key: "newDlgH", text: "/2", want: 540 },
                { tag: "too small", field: "newDlgWField", key: "newDlgW", text: "8", want: 1920 },
                { tag: "letters", field: "newDlgHField", key: "newDlgH", text: "abc", want: 1080 },
                { tag: "rounded", field: "newDlgWField", key: "newDlgW", text: "1000.6", want: 1001 },
                { tag: "empty keeps", field: "newDlgHField", key: "newDlgH", text: "", want: 1080 }
            ]
        }

        function test_canvasSidesTakeArithmetic(data) {
            const field = child(data.field)
            if (data.text === "") {
                mouseClick(field)
                tryCompare(field, "selectedText", field.text)
                keyClick(Qt.Key_Delete)
                compare(field.text, "")
            }
            const f = enter(data.field, data.text)
            compare(projFake[data.key], data.want)
            compare(f.text, String(data.want))
        }

        function test_chipsSetRateAndSize() {
            mouseClick(child("fpsChip50"))
            compare(projFake.newDlgFps, 50)
            verify(child("fpsChip50").on)
            verify(!child("fpsChip25").on)
            mouseClick(child("sizeChip3840x1080"))
            compare(projFake.newDlgW, 3840)
            compare(projFake.newDlgH, 1080)
            verify(child("sizeChip3840x1080").on)
            verify(!child("sizeChip1920x1080").on)
            compare(child("newDlgWField").text, "3840")
        }

        function test_hintsAndCreateFollowFolderAndName() {
            const create = child("newDlgCreate")
            const hint = child("newDlgHint")
            compare(hint.text, "Choose a folder for the project first")
            verify(!create.btnEnabled)
            compare(child("newDlgLocText").text, "— choose a folder —")
            projFake.newDlgName = "   "
            compare(hint.text, "Choose a folder for the project first")
            projFake.newDlgLoc = "/shows"
            compare(hint.text, "Give the show a name first")
            verify(!create.btnEnabled)
            mouseClick(create)
            compare(projFake.created, [])
            projFake.newDlgName = "Gala"
            verify(create.btnEnabled)
            verify(!hint.visible)
            compare(child("newDlgLocText").text, "/shows/Gala")
        }

        function test_createHandsTheValuesOverAndCloses() {
            projFake.newDlgLoc = "/shows"
            mouseClick(child("fpsChip30"))
            mouseClick(child("newDlgCreate"))
            compare(projFake.created, ["/shows|Untitled Show|30|1920|1080"])
            verify(!projFake.newDlgOpen)
            verify(!overlay.visible)
            compare(aiDlg.opens, 0)
            compare(winFake.currentTab, 0)
        }

        function test_aFailedCreateKeepsTheDialogAndItsValues() {
            projFake.createOk = false
            projFake.newDlgLoc = "/shows"
            projFake.newDlgToAi = true
            mouseClick(child("newDlgCreate"))
            compare(projFake.created.length, 1)
            verify(overlay.visible)
            verify(projFake.newDlgToAi)
            compare(projFake.newDlgLoc, "/shows")
        }

        function test_fromTheAiCardTheMaterialsPickerOpensOnce() {
            projFake.newDlgToAi = true
            projFake.newDlgLoc = "/shows"
            mouseClick(child("newDlgCreate"))
            verify(!projFake.newDlgToAi)
            compare(winFake.currentTab, 4)
            compare(aiDlg.opens, 1)
        }

        function test_cancelClearsTheAiFlag() {
            projFake.newDlgToAi = true
            mouseClick(child("newDlgCancel"))
            verify(!projFake.newDlgToAi)
            verify(!projFake.newDlgOpen)
            compare(aiDlg.opens, 0)
        }

        function test_browseAndFromFileOpenTheWindowsDialogs() {
            mouseClick(child("newDlgBrowse"))
            compare(locDlg.opens, 1)
            mouseClick(child("newDlgFromFile"))
            compare(sizeDlg.opens, 1)
        }

        function test_theBackdropSwallowsClicks() {
            mouseClick(overlay, 10, 10)
            mouseClick(overlay, overlay.width - 10, overlay.height - 10)
            compare(root.underClicks, 0)
            verify(overlay.visible)
            const img = grabImage(overlay)
            // The backdrop is opaque: a gradient from the top colour to the window background.
            compare(img.pixel(5, 5).a, 1)
        }
    }
}
