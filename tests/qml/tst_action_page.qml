import QtQuick
import QtTest
import ZMApp

// The ACTION tab against stand-in neighbours: the list of every action of the show, retiming
// with the keyboard, opening an action in the cue editor, the marker menu, the event import,
// the rotation toggle and the double-buffered live preview.
Item {
    id: root
    width: 1180
    height: 640

    Component {
        id: winMaker
        QtObject {
            id: fw
            property int currentTab: 6
            property real projectFps: 25
            property int imports_opened: 0
            property var menus: []
            property QtObject imports: QtObject {
                function evImportOpen() { fw.imports_opened += 1 }
            }
            function mkMenuPopupFor(a) { menus = menus.concat([a]) }
            property QtObject act: QtObject {
                property bool actionPvAsOnScreen: false
                property var payload: ({ state: "STOPPED", markers: [] })
                property int asked: 0
                function actionPreviewPayload() { asked += 1; return payload }
            }
            property FormatLogic fmt: FormatLogic {
                win: fw
                cue: null
                layerCues: null
            }
        }
    }

    Component {
        id: cueMaker
        QtObject {
            id: fc
            property bool editEnabled: true
            property var calls: []
            property QtObject tline: QtObject {
                property int mkRev: 0
                readonly property var mkColors: ["#3fb950", "#e05252", "#a371f7", "#e3902f", "#e6d24a", "#e8eef7", "#3d8bfd", "#39c5cf"]
                // Markers per cue, sorted by time.
                property var marks: ({})
                function mkOfCue(ci) { return marks[ci] || [] }
                function mkSetTimeInCue(ci, mi, t) {
                    fc.calls = fc.calls.concat([["mkSetTimeInCue", ci, mi, t]])
                    const list = (marks[ci] || []).slice()
                    if (mi < 0 || mi >= list.length || Math.abs(list[mi].t - t) < 0.0005)
                        return
                    const m = Object.assign({}, list[mi])
                    m.t = Math.max(0, t)
                    list[mi] = m
                    list.sort((a, b) => a.t - b.t)
                    const all = Object.assign({}, marks)
                    all[ci] = list
                    marks = all
                    mkRev += 1
                }
            }
            property QtObject onair: QtObject {
                property int progRev: 0
                function setViewPh(t) { fc.calls = fc.calls.concat([["setViewPh", t]]) }
            }
            property QtObject cuelist: QtObject {
                property int cueRowRev: 0
                readonly property var cueTabs: [{ tid: "T1", name: "MAIN", tc: "" }]
                function recallLayerCue(i) { fc.calls = fc.calls.concat([["recallLayerCue", i]]) }
            }
        }
    }

    Component {
        id: cuesMaker
        RowModel {
            schema: ({ name: "", tab: "T1" })
        }
    }

    Component {
        id: pageMaker
        ActionPage {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "ActionPage"
        when: windowShown

        property var win
        property var cue
        property var cues
        property var page

        function init() {
            win = createTemporaryObject(winMaker, root)
            cue = createTemporaryObject(cueMaker, root)
            cues = createTemporaryObject(cuesMaker, root)
            cues.append({ name: "Opening" })
            cues.append({ name: "Finale" })
            Ui.cue = cue
            Ui.layerCues = cues
        }

        function cleanup() {
            if (page)
                page.destroy()
            page = null
            Ui.cue = null
            Ui.layerCues = null
        }

        function makePage() {
            page = pageMaker.createObject(root, { win: win })
            verify(page)
            return page
        }

        function typeText(text) {
            const special = { ":": Qt.Key_Colon, "+": Qt.Key_Plus, "-": Qt.Key_Minus }
            for (const ch of text)
                keyClick(special[ch] !== undefined ? special[ch] : ch)
        }

        function count() { return findChild(page, "countText").text }

        function row(i) {
            let r = null
            tryVerify(() => (r = findChild(page.list, "evRow" + i)) !== null)
            return r
        }

        function test_emptyShow() {
            cue.tline.marks = { 0: [{ t: 1, name: "" }] }
            makePage()
            compare(page.allEvents.length, 0)
            compare(count(), "0 actions")
            verify(findChild(page, "emptyText").visible)
        }

        function test_oneActionCountsNamelessMarkersInItsPlace() {
            cue.tline.marks = { 1: [{ t: 1, name: "" }, { t: 2, name: "Drop", note: "kabuki", col: 9 }] }
            makePage()
            compare(count(), "1 action")
            verify(!findChild(page, "emptyText").visible)
            const e = page.allEvents[0]
            compare(e.ci, 1)
            compare(e.mi, 1)
            compare(e.cueName, "Finale")
            compare(e.t, 2)
            compare(e.note, "kabuki")
            compare(e.col, 9)
            compare(row(0).timeField.text, "00:00:02:00")
        }

        function test_retimeWithTheKeyboard_data() {
            return [
                { tag: "plain time", keys: "00:00:10:00", want: 10 },
                { tag: "two frames later", keys: "+2", want: 2 + 2 / 25 },
                { tag: "no digits", keys: "abc", want: 0 },
                { tag: "minus too much", keys: "-9:00", want: null }
            ]
        }
        function test_retimeWithTheKeyboard(d) {
            cue.tline.marks = { 0: [{ t: 1, name: "" }, { t: 2, name: "Drop" }] }
            makePage()
            const f = row(0).timeField
            mouseClick(f)
            verify(f.activeFocus)
            compare(f.selectedText, "00:00:02:00")
            typeText(d.keys)
            keyClick(Qt.Key_Return)
            verify(!f.activeFocus)
            const sets = cue.calls.filter(c => c[0] === "mkSetTimeInCue")
            if (d.want === null) {
                compare(sets.length, 0)
                compare(row(0).timeField.text, "00:00:02:00")
                return
            }
            compare(sets.length, 1)
            compare(sets[0][1], 0)
            compare(sets[0][2], 1)
            fuzzyCompare(sets[0][3], d.want, 1e-9)
            // The nameless marker stays where it was.
            compare(cue.tline.marks[0].filter(m => m.name === "")[0].t, 1)
        }

        function test_retimeResortsTheList() {
            cue.tline.marks = { 0: [{ t: 2, name: "A" }, { t: 5, name: "B" }] }
            makePage()
            compare(page.allEvents.map(e => e.name), ["A", "B"])
            const f = row(1).timeField
            mouseClick(f)
            typeText("00:00:01:00")
            keyClick(Qt.Key_Return)
            compare(page.allEvents.map(e => e.name), ["B", "A"])
            compare(row(0).timeField.text, "00:00:01:00")
        }

        function test_doubleClickOpensTheCueAtTheActionsTime() {
            cue.tline.marks = { 1: [{ t: 4.5, name: "Flash" }] }
            makePage()
            const r = row(0)
            mouseDoubleClickSequence(r, r.width - 40, r.height / 2)
            compare(cue.calls, [["recallLayerCue", 1], ["setViewPh", 4.5]])
            compare(win.currentTab, 1)

            win.currentTab = 6
            cue.calls = []
            cue.editEnabled = false
            mouseDoubleClickSequence(r, r.width - 40, r.height / 2)
            compare(cue.calls, [])
            compare(win.currentTab, 6)
        }

        function test_rightClickOpensTheMarkerMenu() {
            cue.tline.marks = { 1: [{ t: 4.5, name: "Flash" }] }
            makePage()
            const r = row(0)
            mouseClick(r, r.width - 40, r.height / 2, Qt.RightButton)
            compare(win.menus.length, 1)
            compare(win.menus[0].edit, false)
            compare(win.menus[0].ci, 1)
            compare(win.menus[0].t, 4.5)
        }

        function test_loadOpensTheEventImport() {
            makePage()
            mouseClick(findChild(page, "loadBtn"))
            compare(win.imports_opened, 1)
        }

        function test_rotationToggle() {
            makePage()
            const b = findChild(page, "rotBtn")
            compare(b.label, "⤒  UPRIGHT")
            mouseClick(b)
            verify(win.act.actionPvAsOnScreen)
            compare(b.label, "⟳  AS ON SCREEN")
            mouseClick(b)
            verify(!win.act.actionPvAsOnScreen)
        }

        function test_previewAsksForAPictureOnlyWhenTheMapChanges() {
            makePage()
            compare(page.previewRev, 0)
            tryCompare(page, "previewRev", 1, 2000)
            compare(page.pvBox.pvB.source, "image://actionpage/1")
            tryCompare(page.pvBox, "front", 1, 3000)
            compare(page.pvBox.pvB.opacity, 1)
            compare(page.pvBox.pvA.opacity, 0)
            compare(page.pvBox.pvB.implicitWidth, 1280)
            compare(page.pvBox.pvB.implicitHeight, 720)
            const asked = win.act.asked
            tryVerify(() => win.act.asked >= asked + 2, 2000)
            compare(page.previewRev, 1)
            win.act.payload = { state: "LIVE", markers: [], rot: 90, scale: 1 }
            tryCompare(page, "previewRev", 2, 2000)
            compare(page.pvBox.pvA.source, "image://actionpage/2")
            tryCompare(page.pvBox, "front", 0, 3000)
            // Hidden: no more requests; the last picture stays.
            page.visible = false
            verify(!page.previewTimer.running)
            page.visible = true
            verify(page.previewTimer.running)
        }
    }
}
