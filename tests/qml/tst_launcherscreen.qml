import QtQuick
import QtTest
import ZMApp

// The welcome screen driven by real clicks and keys over a stand-in window: the recent list,
// the cards' actions, the receiver card's pairing code, role and problem line, and the
// start-up check box.
Item {
    id: root
    width: 1400
    height: 900

    ListModel { id: recentModel }

    QtObject {
        id: configFake
        property bool launcherOpen: true
        property bool showLauncherOnStartup: true
        property int saves: 0
        function saveConfig() { saves++ }
    }

    QtObject {
        id: projFake
        property bool newDlgToAi: false
        property int newDialogs: 0
        property var opened: []
        function openNewProjectDialog() { newDialogs++ }
        function openRecent(i) { opened = opened.concat([i]) }
    }

    // Normalises the code the way the transfer service does.
    QtObject {
        id: transferFake
        property string pin: ""
        readonly property bool pinOk: pin.length === 8
        onPinChanged: {
            const alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
            let out = ""
            for (const ch of pin.toUpperCase()) {
                const c = ch === "I" || ch === "L" ? "1" : (ch === "O" ? "0" : ch)
                if (alphabet.indexOf(c) >= 0 && out.length < 8)
                    out += c
            }
            if (out !== pin)
                pin = out
        }
    }

    QtObject {
        id: netFake
        property int netRole: 0
        property string netBackupFolder: ""
        property var started: []
        function nodeStartProblem(role, pinOk, folder) {
            if (role !== 2 && role !== 3)
                return "Choose Backup or Node"
            if (!pinOk)
                return "Enter the 8-character pairing code shown on the master"
            if (folder === "")
                return "Choose a folder to receive the show"
            return ""
        }
        function nodeStart(role) {
            const why = nodeStartProblem(role, transferFake.pinOk, netBackupFolder)
            if (why !== "")
                return why
            started = started.concat([role])
            configFake.launcherOpen = false
            winFake.launcherCanReturn = false
            return ""
        }
    }

    QtObject {
        id: winFake
        property var config: configFake
        property var project: projFake
        property var net: netFake
        property bool launcherCanReturn: false
        property int currentTab: 0
        function hueColor(s, sat, val) {
            let h = 0
            for (let i = 0; i < s.length; ++i)
                h = (h * 31 + s.charCodeAt(i)) % 2147483648
            return Qt.hsva((h % 360) / 360, sat, val, 1)
        }
    }

    QtObject {
        id: openDlgFake
        property int opens: 0
        function open() { opens++ }
    }
    QtObject {
        id: aiDlgFake
        property int opens: 0
        function open() { opens++ }
    }
    QtObject {
        id: folderDlgFake
        property int opens: 0
        function open() { opens++ }
    }

    Launcher {
        id: screen
        win: winFake
        recent: recentModel
        openDlg: openDlgFake
        aiDlg: aiDlgFake
        rxFolderDlg: folderDlgFake
        transfer: transferFake
    }

    TestCase {
        name: "LauncherScreen"
        when: windowShown

        function child(name) {
            const found = findChild(screen, name)
            verify(found !== null, name)
            return found
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function fillRecent(n) {
            recentModel.clear()
            for (let i = 0; i < n; ++i)
                recentModel.append({ name: i < 2 ? "Same" : "Show " + i, path: "/s/" + i + ".zomo",
                                     ts: "01.02.2027  10:0" + i, cues: i, outs: 2, thumb: "" })
        }

        function init() {
            fillRecent(0)
            configFake.launcherOpen = true
            configFake.showLauncherOnStartup = true
            configFake.saves = 0
            projFake.newDlgToAi = false
            projFake.newDialogs = 0
            projFake.opened = []
            transferFake.pin = ""
            netFake.netBackupFolder = ""
            netFake.started = []
            winFake.launcherCanReturn = false
            winFake.currentTab = 0
            openDlgFake.opens = 0
            aiDlgFake.opens = 0
            folderDlgFake.opens = 0
            screen.rxWhy = ""
            screen.forceActiveFocus()
            waitForRendering(screen)
        }

        function test_emptyRecentListSaysSoAndAFullOneShowsEveryRow() {
            verify(child("launcherNoRecent").visible)
            fillRecent(8)
            waitForRendering(screen)
            verify(!child("launcherNoRecent").visible)
            const list = child("launcherRecentList")
            compare(list.count, 8)
            const first = child("recentRow0")
            verify(first.visible)
        }

        function test_removeButtonDropsTheRowWithoutOpeningIt() {
            fillRecent(3)
            waitForRendering(screen)
            const row = child("recentRow1")
            mouseMove(row, 20, 20)
            const remove = child("recentRemove1")
            tryCompare(remove, "visible", true)
            mouseClick(remove)
            compare(recentModel.count, 2)
            compare(recentModel.get(1).name, "Show 2")
            compare(configFake.saves, 1)
            compare(projFake.opened, [])
        }

        function test_clickingARowOpensItsEntry() {
            fillRecent(3)
            waitForRendering(screen)
            mouseClick(child("recentRow2"), 100, 20)
            compare(projFake.opened, [2])
            compare(recentModel.count, 3)
        }

        function test_sameNameGivesTheSameColourAndTheListDrawsWithoutPictures() {
            fillRecent(3)
            waitForRendering(screen)
            const a = child("recentRow0")
            const b = child("recentRow1")
            const c = child("recentRow2")
            const pa = a.mapToItem(root, 12, 27)
            const pb = b.mapToItem(root, 12, 27)
            const pc = c.mapToItem(root, 12, 27)
            const img = grabImage(root)
            compare(String(img.pixel(pa.x, pa.y)), String(img.pixel(pb.x, pb.y)))
            verify(String(img.pixel(pa.x, pa.y)) !== String(img.pixel(pc.x, pc.y)))
            compare(screen.thumbSource(""), "")
            compare(screen.thumbSource("data:image/png;base64,AA"), "data:image/png;base64,AA")
            compare(screen.thumbSource("C:/m/a b#.mp4"), "image://thumb/C%3A%2Fm%2Fa%20b%23.mp4")
        }

        function test_pairingCodeIsNormalisedAndMaskedWithoutFocus() {
            const pin = child("rxPin")
            mouseClick(pin)
            verify(pin.activeFocus)
            typeText("ab")
            compare(pin.text, "AB")
            compare(transferFake.pin, "AB")
            compare(configFake.saves, 0)
            typeText("o")
            typeText("il")
            compare(pin.text, "AB011")
            // A character the code cannot hold leaves the stored code as it was.
            typeText("u")
            compare(transferFake.pin, "AB011")
            typeText("cd")
            compare(transferFake.pin, "AB011CD")
            compare(pin.text, "AB011CD")
            compare(configFake.saves, 0)
            typeText("e")
            compare(transferFake.pin, "AB011CDE")
            compare(configFake.saves, 1)
            compare(pin.displayText, "AB011CDE")
            screen.forceActiveFocus()
            compare(pin.displayText, "••••••••")
        }

        function test_pastedCodeWithHyphenIsStoredAsItsEightCharacters() {
            const pin = child("rxPin")
            mouseClick(pin)
            pin.insert(0, "abcd-efgh")
            compare(transferFake.pin, "ABCDEFGH")
            compare(pin.text, "ABCDEFGH")
            compare(configFake.saves, 1)
        }

        function test_problemLineAndStartButton() {
            const line = child("launcherProblem")
            const start = child("launcherStartNode")
            compare(line.text, "Enter the 8-character pairing code shown on the master")
            compare(String(start.base), String(screen.cgBtn))
            mouseClick(start)
            compare(line.text, "⚠ Enter the 8-character pairing code shown on the master")
            compare(netFake.started, [])
            const pin = child("rxPin")
            mouseClick(pin)
            typeText("23456789")
            compare(line.text, "Choose a folder to receive the show")
            compare(String(start.base), String(screen.cgBtn))
            mouseClick(child("launcherChooseFolder"))
            compare(folderDlgFake.opens, 1)
            netFake.netBackupFolder = "/rx"
            compare(line.text, "")
            verify(!line.visible)
            compare(String(start.base), String(screen.cgOn))
            compare(child("launcherRxFolder").text, "/rx")
            mouseClick(start)
            compare(netFake.started, [2])
            verify(!screen.visible)
        }

        function test_roleButtonsPickTheRoleAndClearTheRefusal() {
            const start = child("launcherStartNode")
            compare(start.label, "START AS BACKUP ›")
            mouseClick(start)
            verify(screen.rxWhy !== "")
            mouseClick(child("launcherRoleNode"))
            compare(screen.rxRole, 3)
            compare(screen.rxWhy, "")
            compare(start.label, "START AS NODE ›")
            verify(child("launcherRoleNode").boldText)
            verify(!child("launcherRoleBackup").boldText)
            // The pick outlives a change of the configured role.
            netFake.netRole = 2
            compare(screen.rxRole, 3)
            mouseClick(child("launcherRoleBackup"))
            compare(start.label, "START AS BACKUP ›")
        }

        function test_backToShowOnlyOverALoadedShow() {
            const back = child("launcherBack")
            verify(!back.visible)
            winFake.launcherCanReturn = true
            verify(back.visible)
            mouseClick(back)
            verify(!configFake.launcherOpen)
            verify(!winFake.launcherCanReturn)
            verify(!screen.visible)
        }

        function test_createAndBrowseCallTheirOwners() {
            mouseClick(child("launcherCreate"))
            compare(projFake.newDialogs, 1)
            verify(!projFake.newDlgToAi)
            mouseClick(child("launcherBrowse"))
            compare(openDlgFake.opens, 1)
        }

        function test_uploadMaterialsWithoutAShowAsksForOneFirst() {
            mouseClick(child("launcherUpload"))
            verify(projFake.newDlgToAi)
            compare(projFake.newDialogs, 1)
            compare(aiDlgFake.opens, 0)
            verify(configFake.launcherOpen)
        }

        function test_uploadMaterialsOverALoadedShowGoesToTheAssistant() {
            winFake.launcherCanReturn = true
            mouseClick(child("launcherUpload"))
            verify(!configFake.launcherOpen)
            verify(!winFake.launcherCanReturn)
            compare(winFake.currentTab, 4)
            compare(aiDlgFake.opens, 1)
            compare(projFake.newDialogs, 0)
        }

        function test_startupBoxTogglesAndSavesOnlyOnTheBox() {
            const box = child("launcherStartupBox")
            mouseClick(box)
            verify(!configFake.showLauncherOnStartup)
            compare(configFake.saves, 1)
            verify(!box.on)
            // The label beside it does not react.
            mouseClick(screen, box.mapToItem(screen, 0, 0).x + 60, box.mapToItem(screen, 0, 9).y)
            verify(!configFake.showLauncherOnStartup)
            compare(configFake.saves, 1)
            mouseClick(box)
            verify(configFake.showLauncherOnStartup)
        }

        function test_screenShowsExactlyWhileTheFlagIsOn() {
            verify(screen.visible)
            configFake.launcherOpen = false
            verify(!screen.visible)
            configFake.launcherOpen = true
            verify(screen.visible)
        }
    }
}
