import QtQuick
import QtQuick.Controls
import QtTest
import ZMApp

// The settings and start-up logic objects as the main window declares them: owners are script
// documents, split views are real ones, and a step that throws is logged and passed over.
Item {
    id: root
    width: 400
    height: 300

    QtObject {
        id: fakeWin
        property int currentTab: -1
        property var midiMap: ({})
        property bool gateQuitAttempted: false
        property bool gateInhibitQuit: true
        property bool closeConfirmed: false
        property var alerts: []
        property QtObject config: config
        property QtObject lifecycle: lifecycle
        property QtObject project: QtObject {
            property var calls: []
            property bool autoSaveOn: true
            property int autoSaveMin: 3
            function ensureGlobalDirs() { calls = calls.concat(["dirs"]) }
            function newProject() { throw new Error("boom in newProject") }
            function purgeLegacyRecovery() { calls = calls.concat(["purge"]) }
        }
        property QtObject remote: QtObject {
            function midiMapForConfig() {
                return { "NOTE|1|60": { act: "go" }, "PHONE|go": { act: "go" } }
            }
        }
        function alertShow(t) { alerts = alerts.concat([t]) }
    }

    ConfigLogic {
        id: config
        win: fakeWin
        cueVSplit: split
    }

    LifecycleLogic {
        id: lifecycle
        win: fakeWin
    }

    SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Vertical
        Rectangle { SplitView.preferredHeight: 100 }
        Rectangle { SplitView.preferredHeight: 120 }
    }

    TestCase {
        name: "ConfigLogic"
        when: windowShown

        function cleanupTestCase() {
            FileIO.remove(config.configPath())
        }

        function test_splitSizesReachTheSplitView() {
            config.applySplitSizes(split, [140, 0])
            compare(split.itemAt(0).SplitView.preferredHeight, 140)
            compare(split.itemAt(1).SplitView.preferredHeight, 120)
            compare(config.splitSizes(split).length, 2)
            compare(config.splitSizesMigrate([283, 286, 0, 2996, 230], 4), [283, 286, 2996, 230])
            compare(config.gateSplitMigrate(), "")
        }

        function test_ownersAreScriptDocuments() {
            fakeWin.project.autoSaveMin = 9
            verify(config.saveConfig())
            const file = JSON.parse(FileIO.read(config.configPath()))
            compare(file.autoSaveMin, 9)
            compare(file.autoSaveOn, true)
            verify(file.midiMap["NOTE|1|60"] !== undefined)
            verify(file.midiMap["PHONE|go"] === undefined)
            fakeWin.project.autoSaveMin = 3
            config.loadConfig()
            compare(fakeWin.project.autoSaveMin, 9)
            compare(fakeWin.midiMap["NOTE|1|60"].act, "go")
            verify(config.configLoaded)
        }

        function test_startStepsGoOnPastAThrowingStep() {
            ignoreWarning(/^\[init\] step 2 err: .*boom in newProject/)
            lifecycle.initStepTimer.start()
            tryCompare(lifecycle, "startupDone", true, 5000)
            compare(lifecycle._initI, 9)
            compare(fakeWin.project.calls, ["dirs", "purge"])
            tryCompare(fakeWin, "currentTab", 0, 3000)
            compare(lifecycle.splashProgress, 1)
        }

        function test_quitIsRecordedWhileInhibited() {
            lifecycle.quitNow()
            verify(fakeWin.gateQuitAttempted)
            verify(!fakeWin.closeConfirmed)
        }
    }
}
