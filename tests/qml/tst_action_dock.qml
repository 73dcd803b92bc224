import QtQuick
import QtTest
import ZMApp

// The ACTION dock of the show page with the real crew action logic: the feed's rows, their
// tints and flashing, their sizes, the MSG form that sends a timed message, and the rows choice.
Item {
    id: root
    width: 600
    height: 520

    Component {
        id: winMaker
        ActionDockFakeWin {}
    }

    Component {
        id: bodyMaker
        ShowActionDock {
            x: 0
            y: 100
            width: 500
            height: 300
        }
    }

    Component {
        id: headerMaker
        ShowActionHeader {
            x: 300
            y: 20
        }
    }

    Component {
        id: shellWinMaker
        ShellFakeWin {}
    }

    // The ACTION page in a dock host beside another page, as the show page declares it.
    Component {
        id: hostMaker
        DockHost {
            id: host
            required property var aw
            hostId: "hAI"
            y: 60
            width: 520
            height: 300
            DockPage {
                title: "ACTION"
                pageId: "showaction"
                headerRight: actionPage.headerRight
                ShowActionDock { id: actionPage; objectName: "actionBody"; anchors.fill: parent; win: host.aw }
            }
            DockPage { title: "AI"; pageId: "ai" }
        }
    }

    Component {
        id: pageMaker
        ActionPage {}
    }

    TestCase {
        name: "ActionDock"
        when: windowShown

        property var win
        property var body

        function init() {
            win = createTemporaryObject(winMaker, root)
            win.cues.append({ name: "Opening" })
            win.cues.append({ name: "Second" })
        }

        function cleanup() {
            Ui.win = null
        }

        function makeBody(props) {
            const p = props || {}
            p.win = win
            body = createTemporaryObject(bodyMaker, root, p)
            verify(body)
            return body
        }

        function rowAt(i) {
            const r = findChild(body, "actionRow" + i)
            verify(r, "row " + i)
            return r
        }

        function sameColour(a, b, what) {
            verify(Qt.colorEqual(a, b), what + ": " + a + " vs " + b)
        }

        function test_emptyFeedShowsTheHint() {
            makeBody()
            compare(body.rowCount, 0)
            const hint = findChild(body, "emptyHint")
            verify(hint.visible)
            compare(hint.text, "no markers ahead\nadd markers on the timeline (M)")
        }

        function test_hotRowFlashesWhilePlaying() {
            win.air(3, 60, true)
            win.cue.cuelist.feed = [win.ahead("Pyro", 2)]
            makeBody()
            compare(body.rowCount, 1)
            const r = rowAt(0)
            verify(r.hot)
            compare(r.tintOpacity, 0.45)
            sameColour(r.tintItem.color, "#e05252", "hot tint")
            sameColour(r.nameItem.color, Ui.cWhite, "hot name")
            // The feed is replaced ten times a second; the row keeps its phase.
            tryCompare(r, "tintOpacity", 0.07, 1000)
            tryCompare(r, "tintOpacity", 0.45, 1000)
            compare(rowAt(0), r)
            compare(r.timeItem.text, "\u221200:00:02")

            // Paused: still near, no flashing, its own colour.
            win.cue.onair.deck0Play = false
            verify(!r.hot)
            compare(r.tintOpacity, 0.10)
            sameColour(r.tintItem.color, "#3fb950", "near tint")
            sameColour(r.nameItem.color, win.cTxt, "near name")
        }

        function test_nearAndFarRows() {
            win.air(0, 60, true)
            win.cue.cuelist.feed = [win.ahead("Seven", 7), win.ahead("Twelve", 12)]
            makeBody()
            compare(rowAt(0).tintOpacity, 0.10)
            compare(rowAt(1).tintOpacity, 0)
        }

        function test_passedRowIsDimmed() {
            win.actionKeepPast = true
            win.air(10, 60, true)
            win.cue.cuelist.feed = [win.ahead("Gone", -0.5, "a note")]
            makeBody()
            const r = rowAt(0)
            verify(r.past)
            compare(r.tintOpacity, 0)
            compare(r.timeItem.opacity, 0.5)
            compare(r.nameItem.opacity, 0.55)
            sameColour(r.nameItem.color, win.cDim, "past name")
        }

        function test_rowSizes_data() {
            return [
                { tag: "one row", rows: 1, h: 300, rowH: 300, fsz: 34, name: 39, note: 29 },
                { tag: "five rows, low dock", rows: 5, h: 100, rowH: 22, fsz: 10, name: 12, note: 9 }
            ]
        }
        function test_rowSizes(d) {
            win.actionRows = d.rows
            win.air(0, 60, true)
            win.cue.cuelist.feed = [win.ahead("Name", 20, "Note")]
            makeBody({ height: d.h })
            compare(body.rowH, d.rowH)
            compare(body.fsz, d.fsz)
            compare(rowAt(0).height, d.rowH)
            compare(rowAt(0).nameItem.font.pixelSize, d.name)
            compare(rowAt(0).noteItem.font.pixelSize, d.note)
        }

        function test_nameAndNote_data() {
            return [
                { tag: "note equals name", name: "Cue lights", note: "Cue\nlights", shown: "Cue lights", noteShown: false },
                { tag: "line feeds", name: "Fly in", note: "bar 3\nslow", shown: "Fly in", noteShown: true, noteText: "bar 3 slow" },
                { tag: "blank name", name: "   ", note: "", shown: "—", noteShown: false },
                { tag: "blank name with note", name: "   ", note: "only note", shown: "", noteShown: true, noteText: "only note" }
            ]
        }
        function test_nameAndNote(d) {
            win.air(0, 60, true)
            win.cue.cuelist.feed = [win.ahead(d.name, 20, d.note)]
            makeBody()
            const r = rowAt(0)
            compare(r.nameItem.text, d.shown)
            compare(r.nameItem.visible, d.shown !== "")
            compare(r.noteItem.visible, d.noteShown)
            if (d.noteShown)
                compare(r.noteItem.text, d.noteText)
            if (d.shown === "")
                compare(r.noteItem.width, r.width - 8 - 4 - 8 - r.timeItem.width - 10 - 10 - 10)
        }

        function test_feedRefreshesOnlyOnTheShowTab() {
            win.air(0, 60, true)
            makeBody()
            verify(body.refreshing)
            win.currentTab = 6
            verify(!body.refreshing)
            win.cue.cuelist.feed = [win.ahead("Late", 20)]
            compare(body.rowCount, 0)
            win.currentTab = 0
            tryCompare(body, "rowCount", 1, 1000)
        }

        function test_timedMessageByClicksAndKeys() {
            const hdr = createTemporaryObject(headerMaker, root, { win: win })
            verify(hdr)
            compare(hdr.msgBtn.label, "MSG")
            verify(!hdr.clearBtn.btnEnabled)
            mouseClick(hdr.msgBtn)
            tryVerify(() => hdr.msgPop.opened)
            tryVerify(() => hdr.msgIn.activeFocus)
            verify(!hdr.showBtn.btnEnabled)
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_O)
            keyClick(Qt.Key_O)
            keyClick(Qt.Key_R)
            keyClick(Qt.Key_S)
            compare(hdr.msgIn.text, "doors")
            verify(hdr.showBtn.btnEnabled)
            // "clear after" 1 min, picked with the mouse.
            mouseClick(hdr.msgMin)
            tryVerify(() => hdr.msgMin.popup.opened)
            const minList = hdr.msgMin.popup.contentItem
            tryVerify(() => minList.itemAtIndex(1) !== null)
            const item = minList.itemAtIndex(1)
            mouseClick(item)
            tryCompare(hdr.msgMin, "value", 1)
            mouseClick(hdr.showBtn)
            tryVerify(() => !hdr.msgPop.opened)
            compare(win.act.actionMsg, "doors")
            verify(win.act.actionMsgAt > 0)
            compare(hdr.msgBtn.label, "MSG 1:00")
            win.nowMs += 1000
            compare(hdr.msgBtn.label, "MSG 0:59")
            win.nowMs += 59000
            compare(hdr.msgBtn.label, "MSG 0:00")
            // The message is part of the crew map.
            compare(win.act.actionPayload().msg, "doors")
        }

        function test_enterOnEmptyInputRemovesTheMessage() {
            win.act.actionMsgShow("standing by", 0)
            const hdr = createTemporaryObject(headerMaker, root, { win: win })
            compare(hdr.msgBtn.label, "MSG ●")
            mouseClick(hdr.msgBtn)
            tryVerify(() => hdr.msgIn.activeFocus)
            compare(hdr.msgIn.text, "standing by")
            compare(hdr.msgIn.selectedText, "standing by")
            keyClick(Qt.Key_Delete)
            compare(hdr.msgIn.text, "")
            verify(!hdr.showBtn.btnEnabled)
            keyClick(Qt.Key_Return)
            tryVerify(() => !hdr.msgPop.opened)
            compare(win.act.actionMsg, "")
            compare(hdr.msgBtn.label, "MSG")
        }

        function test_chipWritesAndClearEmpties() {
            win.act.actionMsgShow("old", 0)
            const hdr = createTemporaryObject(headerMaker, root, { win: win })
            mouseClick(hdr.msgBtn)
            tryVerify(() => hdr.msgPop.opened)
            const chip = findChild(hdr.msgPop.contentItem, "chipSTANDBY")
            verify(chip)
            mouseClick(chip)
            compare(hdr.msgIn.text, "STANDBY — show starts shortly")
            compare(win.act.actionMsg, "old")
            verify(hdr.clearBtn.btnEnabled)
            mouseClick(hdr.clearBtn)
            tryVerify(() => !hdr.msgPop.opened)
            compare(win.act.actionMsg, "")
            compare(hdr.msgIn.text, "")
            // The input no longer follows the message.
            win.act.actionMsgShow("new", 0)
            compare(hdr.msgIn.text, "")
        }

        function test_escapeClosesWithoutChange() {
            const hdr = createTemporaryObject(headerMaker, root, { win: win })
            mouseClick(hdr.msgBtn)
            tryVerify(() => hdr.msgIn.activeFocus)
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !hdr.msgPop.opened)
            compare(win.act.actionMsg, "")
        }

        function test_headerRebuiltWithThePage() {
            const w = createTemporaryObject(shellWinMaker, root)
            const host = createTemporaryObject(hostMaker, root, { win: w, aw: win })
            tryCompare(host.pageRefs, "length", 2)
            const headerIn = (h) => findChild(h, "dockHeaderStrip").item
            let hdr = null
            tryVerify(() => (hdr = headerIn(host)) !== null)
            win.act.actionMsgShow("first", 0)
            mouseClick(hdr.msgBtn)
            tryVerify(() => hdr.msgPop.opened)
            mouseClick(hdr.clearBtn)
            tryVerify(() => !hdr.msgPop.opened)
            win.act.actionMsgShow("second", 0)
            compare(hdr.msgIn.text, "")
            // Another page and back: a new header that follows the message again.
            host.cur = 1
            tryVerify(() => headerIn(host) === null)
            const body = findChild(host, "actionBody")
            verify(!body.refreshing)
            host.cur = 0
            tryVerify(() => (hdr = headerIn(host)) !== null)
            compare(hdr.msgIn.text, "second")
            compare(hdr.msgMin.value, 0)
            verify(body.refreshing)
        }

        // The ACTION tab's preview gets the first crew output's view from the logic.
        function test_previewFollowsTheCrewOutputsRotation() {
            win.displays.append({ name: "ACTION 1", contentSrc: "action", actionRot: 90, actionScale: 150 })
            Ui.win = win
            const page = createTemporaryObject(pageMaker, root, { width: 900, height: 500 })
            tryVerify(() => page.previewRev >= 1, 2000)
            let m = JSON.parse(page.lastSig)
            compare(m.rot, 0)
            compare(m.scale, 1.5)
            compare(m.show, "Test Show")
            win.act.actionPvAsOnScreen = true
            tryVerify(() => JSON.parse(page.lastSig).rot === 90, 2000)
        }

        function test_madeByNameAsTheShowPageDoes() {
            const c = Qt.createComponent("qrc:/qt/qml/ZMApp/ShowActionDock.qml", Component.PreferSynchronous)
            compare(c.status, Component.Ready, c.errorString())
            const d = c.createObject(root, { win: win, cue: win.cue, layerCues: win.cues })
            verify(d)
            const hdr = d.headerRight.createObject(root, { x: 300, y: 20 })
            compare(hdr.msgBtn.label, "MSG")
            hdr.destroy()
            d.destroy()
        }

        function test_rowsChoice() {
            win.actionRows = 9
            const hdr = createTemporaryObject(headerMaker, root, { win: win })
            compare(hdr.rowsBox.currentIndex, 0)
            compare(hdr.rowsBox.displayText, "1")
            win.actionRows = 12
            compare(hdr.rowsBox.displayText, "12")
            mouseClick(hdr.rowsBox)
            tryVerify(() => hdr.rowsBox.popup.opened)
            const list = hdr.rowsBox.popup.contentItem
            list.positionViewAtIndex(2, 0)
            const item = list.itemAtIndex(2)
            verify(item)
            mouseClick(item)
            tryCompare(win, "actionRows", 3)
            win.actionRows = 15
            compare(hdr.rowsBox.displayText, "15")
        }
    }
}
