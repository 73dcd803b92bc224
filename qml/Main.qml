import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import ZMApp

// The root document: one frameless window that owns the logic objects, the shared models, the
// engine pump and the alert, and that every page reaches through Ui.win.
Window {
    id: win
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1280
    height: 720
    // Never wider than the screen's work area: a header wider than a small screen would push
    // the window buttons off it, so there the header is cut at its right end instead.
    minimumWidth: screenAvailW > 0 ? Math.min(Math.max(1024, hdrNeedsWidth + 2), screenAvailW)
                                   : Math.max(1024, hdrNeedsWidth + 2)
    property int screenAvailW: screen ? screen.desktopAvailableWidth : 0
    minimumHeight: 640
    color: cBg
    title: (projectName !== "" ? projectName + ".zomo" + (project && project.docDirty ? "  ●" : "") + "  —  " : "")
           + "ZOMO " + (typeof ZM_VER !== "undefined" ? ZM_VER : "") + " — Media Server"

    readonly property int defWinW: Math.max(minimumWidth, Math.min(1920, screen ? screen.desktopAvailableWidth : 1920))
    readonly property int defWinH: Math.max(minimumHeight, Math.min(1080, screen ? screen.desktopAvailableHeight : 1080))
    readonly property real hdrNeedsWidth: topNav.hdrNeedsWidth

    readonly property color cBg: Ui.cBg
    readonly property color cPanel: Ui.cPanel
    readonly property color cPanel2: Ui.cPanel2
    readonly property color cLine: Ui.cLine
    readonly property color cTxt: Ui.cTxt
    readonly property color cMut: Ui.cMut
    readonly property color cDim: Ui.cDim
    readonly property color cBlue: Ui.cBlue
    readonly property color cGreen: Ui.cGreen

    readonly property var tabs: ["SHOW", "CUE EDITOR", "MATRIX", "OUTPUTS", "AI ASSISTANT", "SETUP", "ACTION"]
    readonly property var tabOrder: [0, 1, 2, 3, 4, 6, 5]
    property int currentTab: 0

    property bool showLocked: false
    readonly property alias unlockArmed: unlockArm.armed
    property bool launcherCanReturn: false
    property bool closeAskOpen: false
    property bool closeConfirmed: false

    property string clockText: "00:00:00"
    property double nowMs: 0
    readonly property bool typingText: {
        const f = activeFocusItem
        return !!f && f.text !== undefined && f.readOnly === false
    }

    property string projectId: ""
    property var projIdByPath: ({})
    property int actionScope: 1
    property real actionPreroll: 30
    property bool actionKeepPast: false

    property var fxPick: null

    // Shared models, declared once and handed to the logic objects.
    RowModel { id: layerCues; objectName: "layerCues"; schema: cueListLogic.cueRowSchema }
    RowModel {
        id: layersModel
        objectName: "layersModel"
        schema: cueListLogic.layerSchema
        transientRoles: ({ expanded: false, aOpen: false })
    }
    RowModel {
        id: outDisplays
        objectName: "outDisplays"
        schema: outputsLogic.dispSchema
        transientRoles: outputsLogic.dispTransient
    }
    RowModel {
        id: outSlices
        objectName: "outSlices"
        schema: outputsLogic.sliceSchema
        transientRoles: outputsLogic.sliceTransient
    }
    ListModel { id: mediaModel }
    ListModel { id: matrixSrcModel }
    ListModel { id: salvoModel }
    ListModel { id: recentModel }
    ListModel { id: relinkModel }
    ListModel {
        id: cuesModel
        ListElement { name: "FULL"; px: 960; py: 540; sx: 100; sy: 100; op: 100 }
        ListElement { name: "CENTER 50%"; px: 960; py: 540; sx: 50; sy: 50; op: 100 }
        ListElement { name: "TOP-RIGHT 30%"; px: 1450; py: 280; sx: 30; sy: 30; op: 100 }
        ListElement { name: "FADE 40%"; px: 960; py: 540; sx: 70; sy: 70; op: 40 }
    }

    // The cue editor item: the members that the window's own logic reads. The editor page fills
    // in the rest when it joins.
    Item {
        id: cue
        visible: false
        property bool editMode: false
        property bool airMuted: false
        property bool mirrorHold: false
        property var editStash: null
        property Item cueCanvas: null
        property bool showLive: false
        property bool editEnabled: true
        property real tlDuration: 30
        property bool tlDurationAuto: true
        property real playhead: 0
        property bool playing: false
        // The deck the editor mirrors: none while it edits, is muted or holds.
        readonly property int mirrorDeck: {
            if (editMode || airMuted || mirrorHold || !onair)
                return -1
            void onair.progRev
            const bound = onair.progLive !== undefined ? onair.progLive : -1
            if (bound >= 0)
                return bound
            return onair.live !== undefined ? onair.live : -1
        }
        readonly property bool editorHasContent: {
            void tlineLogic.layRev
            void layersModel.count
            for (let i = 0; i < layersModel.count; ++i) {
                const src = layersModel.get(i).src
                if (src !== undefined && src !== null && ("" + src) !== "")
                    return true
            }
            return false
        }
        readonly property bool hasLiveAir: {
            const oa = onair
            if (oa) {
                void oa.progRev
                if (oa.deck0Play || oa.deck1Play || oa.progLayerCue >= 0)
                    return true
            }
            if (airMuted)
                return false
            return (!!oa && oa.progLive !== undefined && oa.progLive >= 0) || (!editMode && editorHasContent)
        }
        // Editor work that its cue does not hold (EDIT only).
        function editUnsaved() {
            if (!editMode)
                return false
            const cl = cuelist
            const cur = cl && cl.curCue !== undefined ? cl.curCue : -1
            if (cur < 0 || cur >= layerCues.count)
                return editorHasContent
            const dur = layerCues.get(cur).dur
            return !!cl.cueDirty || Math.abs(Number(dur) - tlDuration) > 0.001
        }
        property alias history: historyLogic
        property alias editRules: editRulesObj
        property QtObject onair: onAirLogic
        property QtObject cuelist: cueListLogic
        property alias tline: tlineLogic
        property QtObject effects: null
        property QtObject bake: null
        property QtObject layerParams: null
        property QtObject lyrics: null

        HistoryLogic {
            id: historyLogic
            win: win
            cue: cue
            layersModel: layersModel
            layerCues: layerCues
        }
        EditMode {
            id: editRulesObj
            appWin: win
            cueItem: cue
        }
        CueListLogic {
            id: cueListLogic
            win: win
            cue: cue
            layersModel: layersModel
            layerCues: layerCues
            editRules: editRulesObj
            mediaModel: mediaModel
        }
        OnAirLogic {
            id: onAirLogic
            win: win
            cue: cue
            layersModel: layersModel
            layerCues: layerCues
            editRules: editRulesObj
            tlineLogic: tlineLogic
            engine: CompositorEngine
        }
        TimelineLogic {
            id: tlineLogic
            win: win
            cue: cue
            layersModel: layersModel
            layerCues: layerCues
            renamePrompt: renamePrompt
        }
    }

    // The decks' sound follows the show while the sound output runs.
    AudioDeckSync {
        id: audioDeckSyncObj
        cue: cue
        onair: onAirLogic
        matrix: win.matrix
        audio: typeof AudioEngine !== "undefined" ? AudioEngine : null
        compositor: CompositorEngine
        running: typeof AudioEngine !== "undefined" && AudioEngine.ready
    }
    readonly property alias audioDeckSync: audioDeckSyncObj

    // The effect load probe, started from outside the interface (ZOMO_FXLEAK_PROBE).
    FxProbeLogic {
        id: fxProbeLogic
        win: win
        cue: cue
    }
    readonly property alias fxProbe: fxProbeLogic
    function fxLeakProbeStart(mode) { fxProbeLogic.fxLeakProbeStart("" + mode) }

    WindowTools { id: tools }

    Binding { target: LyricsEngine; property: "showLocked"; value: win.showLocked }
    Connections {
        target: LyricsEngine
        function onFinished(tag, ok, json, err, cached) {
            if (cue.lyrics && typeof cue.lyrics.lyricsFinished === "function")
                cue.lyrics.lyricsFinished(tag, ok, json, err, cached)
        }
    }

    // Logic objects, in the order in which the window declares them. A slot holds the place of
    // a logic that has not joined the window yet; every call into it is guarded.
    TimecodeLogic {
        id: tcsLogic
        win: win
        cue: cue
    }
    property QtObject tcs: tcsLogic
    ShowControlLogic {
        id: showctlLogic
        win: win
        cue: cue
        outDisplays: outDisplays
        outSlices: outSlices
        tcsLogic: tcsLogic
    }
    property QtObject showctl: showctlLogic
    LedOscLogic {
        id: ledOscLogic
        win: win
        cue: cue
    }
    property QtObject ledosc: ledOscLogic
    AiLogic {
        id: aiLogic
        win: win
        cue: cue
        layerCues: layerCues
        layersModel: layersModel
        matrixSrcModel: matrixSrcModel
        mediaModel: mediaModel
        outDisplays: outDisplays
        outSlices: outSlices
        recentModel: recentModel
        salvoModel: salvoModel
    }
    property QtObject ai: aiLogic
    NetLogic {
        id: netLogic
        win: win
        cue: cue
        cuesModel: cuesModel
        layerCues: layerCues
        layersModel: layersModel
        matrixSrcModel: matrixSrcModel
        mediaModel: mediaModel
        outDisplays: outDisplays
        outSlices: outSlices
        salvoModel: salvoModel
    }
    property QtObject net: netLogic
    // What this machine tells the show network, and which parts of the composition it draws.
    NetPublishLogic {
        id: netPublish
        win: win
        outDisplays: outDisplays
        outSlices: outSlices
    }
    function netPublishDisplays() { netPublish.netPublishDisplays() }
    function netSysState() { return netPublish.netSysState() }
    function netSysInfo(s) { return netPublish.netSysInfo(s === undefined ? null : s) }
    function netPushCullRegions() { netPublish.netPushCullRegions() }
    function netProxyRegions() { return netPublish.netProxyRegions() }
    function syncHeadlessPreviews() { netPublish.syncHeadlessPreviews() }
    property int mediaMissRev: 0
    // The show's media files outside its folder, which travel along with a push.
    function syncExtraFiles() {
        const paths = []
        for (let i = 0; i < mediaModel.count; ++i)
            paths.push("" + mediaModel.get(i).path)
        const snaps = []
        for (let i = 0; i < layerCues.count; ++i)
            snaps.push("" + layerCues.get(i).snap)
        return tools.syncExtraFiles(paths, snaps, projectDir)
    }
    property QtObject fxlib: null
    MidiLogic {
        id: midiLogic
        win: win
        cue: cue
    }
    property QtObject midi: midiLogic
    // OSC, MIDI and DMX input reach the two logic objects above.
    ControlGlue { win: win }
    // The pixel output's workers sample with the patch being edited, not the one last loaded.
    Connections {
        target: Pixelmap
        function onChanged() { PixelOut.setPatchJson(Pixelmap.patchJson()) }
    }
    Connections {
        target: midiLogic
        function onMidiLearnActChanged() { win.dmxGate() }
        function onMidiRevChanged() { ledOscLogic.midiLedsDirty() }
    }
    Connections {
        target: showctlLogic
        function onBlackoutChanged() {
            ledOscLogic.midiLedsDirty()
            if (win.net)
                win.net.netPublishNow()
        }
    }
    FormatLogic {
        id: fmtLogic
        win: win
        cue: cue
        layerCues: layerCues
    }
    property alias fmt: fmtLogic
    // With the engine thread off, the interface renders the two decks itself and publishes them
    // as "progA" and "progB" for every program monitor. The producer is drawn only into a tiny
    // layer off the window, which keeps it rendering while nothing shows it.
    ProgramView {
        id: sharedProducerView
        win: win
        cue: cue
        produce: !win.engineThread
        consume: win.engineThread
        width: win.compW
        height: win.compH
    }
    ShaderEffectSource {
        x: -32
        y: -32
        width: 16
        height: 16
        sourceItem: sharedProducerView
        hideSource: true
        live: win.sharedComp && !win.engineThread
    }
    property Item sharedProducer: sharedProducerView
    OutputsLogic {
        id: outputsLogic
        win: win
        cue: cue
        outDisplays: outDisplays
        outSlices: outSlices
    }
    property QtObject outputs: outputsLogic
    ActionLogic {
        id: actLogic
        win: win
        cue: cue
        layerCues: layerCues
        outDisplays: outDisplays
    }
    property QtObject act: actLogic
    property QtObject remote: null
    ClipboardLogic {
        id: clipboardLogic
        win: win
        cue: cue
        delConfirm: delConfirm
        layerCues: layerCues
        layersModel: layersModel
        mediaModel: mediaModel
        outDisplays: outDisplays
        outSlices: outSlices
        // The paste-position menu has not joined the window yet; the logic checks for it.
        pasteAtMenu: null
        renamePrompt: renamePrompt
        salvoModel: salvoModel
    }
    property alias clipboard: clipboardLogic
    ProjectLogic {
        id: projectLogic
        win: win
        cue: cue
        cuesModel: cuesModel
        layerCues: layerCues
        layersModel: layersModel
        mediaModel: mediaModel
        outDisplays: outDisplays
        outSlices: outSlices
        matrixSrcModel: matrixSrcModel
        salvoModel: salvoModel
        recentModel: recentModel
        outputsLogic: win.outputs
        matrixLogic: win.matrix
        ledoscLogic: win.ledosc
        tcsLogic: win.tcs
        loadOpenTimer: loadOpenTimer
        loadSettleTimer: loadSettleTimer
        saveDialog: saveDialog
    }
    property QtObject project: projectLogic
    ExportLogic {
        id: exportLogic
        win: win
        cue: cue
        layerCues: layerCues
        outSlices: outSlices
        outDisplays: outDisplays
        saveDialog: saveDialog
        // The lighting desks' exports join with the lighting work.
        gdtfDialog: null
        hogDialog: null
    }
    property QtObject exports: exportLogic
    ConfigLogic {
        id: configLogic
        win: win
        cue: cue
        cueTop: null
        cueVSplit: null
        layerCues: layerCues
        layersModel: layersModel
        outPage: null
        recentModel: recentModel
        showPage: showPage
    }
    property alias config: configLogic
    BinLogic {
        id: binLogic
        win: win
        cue: cue
        mediaModel: mediaModel
    }
    property alias bin: binLogic
    ImportLogic {
        id: importLogic
        win: win
        cue: cue
        layerCues: layerCues
        tcImportDlg: tcImportDlg
        evImpDlg: evImpDlg
        evImpRepDlg: evImpRepDlg
        evImportDialog: evImportDialog
    }
    property QtObject imports: importLogic

    // The shell: docking, the show lock's arming, the window's own title-bar buttons.
    DockLogic {
        id: dockLogic
        win: win
    }
    readonly property alias dockHosts: dockLogic.dockHosts
    property alias dockDragTo: dockLogic.dockDragTo
    function dockRegister(h) { dockLogic.dockRegister(h) }
    function dockIdx(h) { return dockLogic.dockIdx(h) }
    function dockHostAt(sp) { return dockLogic.dockHostAt(sp) }
    function dockEmptyHost(sref) { return dockLogic.dockEmptyHost(sref) }
    function dockDrop(src, page, sp) { dockLogic.dockDrop(src, page, sp) }
    function dockHostById(hid) { return dockLogic.dockHostById(hid) }
    function dockStateObj() { return dockLogic.dockStateObj() }
    function applyDockState(m) { dockLogic.applyDockState(m) }
    function dockShowPage(pid) { return dockLogic.dockShowPage(pid) }
    function dockPageIsCurrent(pid) { return dockLogic.dockPageIsCurrent(pid) }

    UnlockArm { id: unlockArm }

    readonly property int chromeW: winChrome.width
    function winMinimize() { showMinimized() }
    function winToggleMax() {
        visibility = visibility === Window.Maximized ? Window.Windowed : Window.Maximized
        markWinState()
    }
    function winClose() { close() }

    function setUi(name, value) {
        if (name in Ui)
            Ui[name] = value
    }
    function lg(c) { return typeof Ui.lg === "function" ? Ui.lg(c) : c }
    function uiRadius(r) { return typeof Ui.r === "function" ? Ui.r(r) : r }

    // Show lock and exit.

    function toggleShowLock() {
        showLocked = !showLocked
        if (showLocked) {
            currentTab = 0
            midiMapMode = false
            if (cue.editMode && cue.onair) {
                cue.onair.editStashKeep()
                cue.onair.enterProgram(true)
                console.log("[edit] SHOW MODE: left EDIT")
            }
        }
        unlockArm.clear()
    }

    // Unlocked: locks at once. Locked: the first press arms, a second one within 2 s unlocks.
    function requestUnlock() {
        if (unlockArm.press(showLocked) !== UnlockArm.Arm)
            toggleShowLock()
    }

    onShowLockedChanged: {
        if (!project || !project.autoSaveOn || projectDir === "")
            return
        if (showLocked) {
            const why = project.doAutoSave()
            if (!why)
                console.log("[autosave] SHOW MODE on: one copy taken, the timer is paused until unlock")
            else
                console.log("[autosave] SHOW MODE on: could not take the last copy - " + why)
        } else {
            console.log("[autosave] SHOW MODE off: the timer runs again")
        }
    }

    function cueSnapCount(s) { return tools.cueSnapCount(s) }

    onClosing: (close) => {
        if (closeConfirmed)
            return
        close.accepted = false
        if (project)
            project.recomputeDirty()
        const launcherBare = config.launcherOpen && projectDir === ""
        if (launcherBare || !project || !project.docDirty) {
            lifecycle.quitNow()
            return
        }
        closeAskOpen = true
    }

    onCurrentTabChanged: {
        warmUiForTab(currentTab)
        if (currentTab === 1 && !cue.editMode && cue.onair && cue.onair.progLive < 0 && cue.hasLiveAir)
            cue.onair.enterProgram()
        if (currentTab === 2 && sources)
            sources.refreshLiveDevices()
        if (ledosc)
            ledosc.midiLedsDirty()
        if (fxPick)
            fxPick = null
        headlessSyncTimer.restart()
        if (outputs)
            outputs.nativeCfgDirty = true
        clipboard.selKind = ""
        dmxGate()
    }

    Timer {
        id: wallClockTimer
        interval: 1000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: {
            const now = new Date()
            win.clockText = Qt.formatTime(now, "hh:mm:ss")
            win.nowMs = now.getTime()
            if (fxlib)
                fxlib.isfBudgetPoll()
            if (act && act.actionMsg !== "" && act.actionMsgAt > 0 && win.nowMs >= act.actionMsgAt)
                act.actionMsgClear()
        }
    }

    // A press anywhere takes the focus from a text field, unless it lands on one.
    Item { id: focusSink }
    PointHandler {
        acceptedButtons: Qt.AllButtons
        onActiveChanged: if (active) focusSink.forceActiveFocus()
    }

    // The theme's background layers, behind every other item: the picture, then the tile over it.
    Loader {
        anchors.fill: parent
        z: -1
        active: !!Ui.bgImage
        sourceComponent: Image {
            source: Ui.bgImage
            fillMode: Image.Stretch
            smooth: true
            cache: true
        }
    }
    Loader {
        anchors.fill: parent
        z: -1
        active: !!Ui.bgTile
        sourceComponent: Image {
            source: Ui.bgTile
            fillMode: Image.Tile
            // Tiles start at the top-left corner; Qt would centre them.
            horizontalAlignment: Image.AlignLeft
            verticalAlignment: Image.AlignTop
            opacity: Ui.bgTileOpacity
            smooth: false
            cache: true
        }
    }

    // Engine frame pump.

    EnginePump {
        id: pump
        engine: CompositorEngine
        presenter: OutputPresenter
        onEngineThreadChanged: {
            if (engineThread)
                return
            for (let i = 0; i < outDisplays.count; ++i)
                if (outDisplays.get(i).open)
                    outDisplays.setProperty(i, "open", false)
        }
    }
    property alias projectFps: pump.projectFps
    readonly property alias fpsMs: pump.fpsMs
    readonly property alias fpsDt: pump.fpsDt
    property alias compW: pump.compW
    property alias compH: pump.compH
    property alias engineThread: pump.engineThread
    readonly property bool sharedComp: true
    readonly property alias pumpTick: pump.pumpTick
    readonly property alias pumpTickFast: pump.pumpTickFast
    readonly property alias _pumpVs: pump.pumpVs
    property alias loading: pump.loading
    property alias loadPendingOpen: pump.loadPendingOpen
    readonly property alias presenterBusy: pump.presenterBusy
    property alias audioXfMix: pump.audioXfMix
    property double lastPumpWall: 0
    property int uiWarmStep: 0
    readonly property bool warmEdSlices: uiWarmStep >= 1
    readonly property bool warmEdLayers: uiWarmStep >= 2
    readonly property bool warmOutputs: uiWarmStep >= 3
    property int _repaintPulses: 0
    property bool _wasMaximized: false

    function setProjectFps(f) { pump.setProjectFps(f) }
    function setCompSize(w, h) {
        pump.setCompSize(w, h)
        if (outputs)
            outputs.outRev += 1
    }
    function renderFps() {
        const t = frameAnim.smoothFrameTime
        return t > 0 ? Math.round(1 / t) : 0
    }

    onProjectFpsChanged: {
        if (!outputs)
            return
        for (let i = 0; i < outDisplays.count; ++i)
            if (outDisplays.get(i).open)
                outputs.readOutputFps(i)
    }

    // The show's state that one pump tick hands to the compositor.
    function pumpState() {
        const s = { mirrorDeck: cue.mirrorDeck }
        if (showctl) {
            s.active = showctl.engineAwake
            s.videoMaster = showctl.videoMaster
        }
        const oa = cue.onair
        if (oa) {
            for (const d of [0, 1]) {
                const p = "deck" + d
                s[p + "Ph"] = oa[p + "Ph"]
                s[p + "Play"] = oa[p + "Play"]
                s[p + "Len"] = oa[p + "Len"]
                s[p + "OnEnd"] = oa[p + "OnEnd"]
                s[p + "Epoch"] = oa[p + "Epoch"]
            }
            s.transitioning = oa.transitioning
            s.transKind = oa.transKind
            s.incoming = oa.incoming
            s.live = oa.live
            s.xfade = oa.xfade
            s.transSoft = oa.transSoft
        }
        if (tcs) {
            s.showClock = tcs.showClock
            s.clockOn = !!(tcs.chase || tcs.tcChase || tcs.clockRun)
        }
        return s
    }

    function pumpOnce() {
        pump.tick(pumpState())
        if (!outputs)
            return
        if (outputs.nativeCfgDirty) {
            outputs.pushNativeConfig()
            outputs.nativeCfgDirty = false
        }
        for (let i = 0; i < outDisplays.count; ++i)
            if (outDisplays.get(i).open)
                outputs.reportOutOtherCard(i, OutputPresenter.outputOnOtherCard(i))
    }

    Timer {
        id: enginePumpTimer
        interval: win.fpsMs
        repeat: true
        running: win.engineThread
        onTriggered: win.pumpOnce()
    }

    FrameAnimation {
        id: frameAnim
        running: true
        onTriggered: {
            if (cue.onair)
                cue.onair.phViewTick(frameTime)
            pump.frame(smoothFrameTime)
        }
    }

    Timer {
        id: hangWatchTimer
        interval: 10
        repeat: true
        running: true
        onTriggered: {
            const now = Date.now()
            for (const line of tools.hangWatchLines(now, win.lastPumpWall, config.diagLog, win.tabs[win.currentTab]))
                console.log(line)
            win.lastPumpWall = now
        }
    }

    Timer {
        id: uiWarmTimer
        interval: 90
        repeat: true
        running: true
        onTriggered: {
            win.uiWarmStep += 1
            if (win.uiWarmStep >= 3) {
                stop()
                console.log("[warm] heavy tabs warmed up")
            }
        }
    }
    function warmUiForTab(t) {
        if (t === 1)
            uiWarmStep = Math.max(uiWarmStep, 2)
        else if (t === 3)
            uiWarmStep = Math.max(uiWarmStep, 3)
    }
    function warmUiReset() {
        uiWarmTimer.stop()
        uiWarmStep = 0
    }

    // A show load: reading, then 120 ms to settle, then 250 ms before the outputs reopen.
    Timer {
        id: loadSettleTimer
        interval: 120
        onTriggered: {
            win.loading = false
            if (win.loadPendingOpen !== null && win.loadPendingOpen !== undefined) {
                loadOpenTimer.restart()
                return
            }
            lifecycle.loadSplashDone()
            uiWarmTimer.restart()
        }
    }
    Timer {
        id: loadOpenTimer
        interval: 250
        onTriggered: {
            const wanted = pump.takeLoadPendingOpen()
            if (wanted === null || wanted === undefined)
                return
            if (outputs)
                outputs.applyNativeOutputs(wanted)
            if (net)
                net.netNodeEnsureOutputs()
            lifecycle.loadSplashDone()
            uiWarmTimer.restart()
            if (outputs)
                outputs.nativeCfgDirty = true
            headlessSyncTimer.restart()
        }
    }
    readonly property alias loadSettleTimer: loadSettleTimer
    readonly property alias loadOpenTimer: loadOpenTimer

    Timer {
        id: headlessSyncTimer
        interval: 150
        onTriggered: syncHeadlessPreviews()
    }
    readonly property alias headlessSyncTimer: headlessSyncTimer
    // An edit of the display or slice lists reaches the output windows, the window-less outputs
    // and the device senders; a burst of edits is folded into one pass.
    Connections {
        target: outputsLogic
        function onOutRevChanged() {
            if (ledosc)
                ledosc.midiLedsDirty()
            outputsLogic.nativeCfgDirty = true
            headlessSyncTimer.restart()
        }
    }

    function markWinState() { _wasMaximized = visibility === Window.Maximized }
    function nudgeMainRepaint() {
        _repaintPulses = 0
        mainRepaintTimer.restart()
    }
    Timer {
        id: mainRepaintTimer
        interval: 80
        repeat: true
        onTriggered: {
            if (win._wasMaximized && win.visibility !== Window.Maximized)
                win.showMaximized()
            win.requestUpdate()
            if (typeof SplashCtl !== "undefined" && SplashCtl)
                SplashCtl.repaintMain()
            win._repaintPulses += 1
            if (win._repaintPulses >= 6) {
                stop()
                win._repaintPulses = 0
            }
        }
    }

    // Alerts, on-air file watch, recent shows, program transform.

    property string alertText: ""
    readonly property alias airFileStamps: airWatch.stamps
    readonly property alias airFileWarned: airWatch.warned
    property real progPosX: 960
    property real progPosY: 540
    property real progScaleX: 100
    property real progScaleY: 100
    property real progOpacity: 100
    property int progCue: -1
    Behavior on progPosX { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
    Behavior on progPosY { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
    Behavior on progScaleX { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
    Behavior on progScaleY { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
    Behavior on progOpacity { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }

    function alertShow(t) {
        alertText = "" + t
        console.log("[alert] " + t)
    }
    function alertClear() { alertText = "" }

    AirFileWatch { id: airWatch }

    function airFilesList() {
        const oa = cue.onair
        if (!oa)
            return []
        const deck = oa.airDeck()
        const layers = deck === 0 ? oa.deck0L : deck === 1 ? oa.deck1L : null
        return airWatch.filesOf(layers || [])
    }
    function airFilesNow() {
        const o = {}
        for (const f of airFilesList())
            o[f] = true
        return o
    }
    function airFilesCheck() {
        const r = airWatch.check(airFilesList())
        if (r.fresh) {
            const nm = r.path.substring(r.path.lastIndexOf("/") + 1)
            logShowEvent("MEDIA", "\"" + nm + "\" changed on disk while on air")
            alertShow("\"" + nm + "\" was overwritten on disk while it is on air.\n\n"
                      + "The picture can freeze or keep showing the old version. To play the new file, GO the cue again "
                      + "or reload it in the bin (right-click the file → Replace file… → the same file).")
        }
        return r.path
    }
    function airFilesForget(path) { airWatch.forget(path) }
    function airFilesRebase() { airWatch.rebase() }

    Timer {
        id: airFileTimer
        interval: 2000
        repeat: true
        running: !!cue.onair && (cue.onair.progLayerCue >= 0 || !!cue.onair.deck0Play || !!cue.onair.deck1Play)
        onTriggered: win.airFilesCheck()
        onRunningChanged: if (!running) airWatch.rebase()
    }

    function hueColor(s, sat, val) { return tools.hueColor(s, sat, val) }
    function mergeModelRows(model, arr) { model.applyRows(arr) }
    function mapLo(size) { return -size / 2 }
    function mapHi(space, size) { return space + size / 2 }
    function mediaBasePath(p) { return tools.mediaBasePath(p) }

    // File dialogs of the phone presets, the clock dial and the AI materials. Chosen URLs become
    // local paths through the file service, which keeps the leading slash of a POSIX path.
    property int clockDialMxIdx: -1
    property color clockDialColor: Ui.cWhite !== undefined ? Ui.cWhite : "#ffffff"
    function openClockDialDlg() {
        clockDialMxIdx = -1
        clockDialDlg.open()
    }
    function openClockDialForMatrix(i) {
        clockDialMxIdx = i
        clockDialDlg.open()
    }
    function imagePatterns() { return FileIO.mediaGlob("image") }

    FileDialog {
        id: remotePresetDlg
        title: "Open a phone panel preset (any show's PRESETS/remote folder)"
        nameFilters: ["Phone panel presets (*.json)", "All files (*)"]
        onAccepted: if (remote) remote.remotePresetApplyFile(FileIO.urlToPath("" + selectedFile))
    }
    readonly property alias remotePresetDlg: remotePresetDlg
    FileDialog {
        id: clockDialDlg
        title: "Choose a clock dial image"
        nameFilters: ["Images (" + win.imagePatterns() + ")", "All files (*)"]
        onAccepted: {
            const p = FileIO.urlToPath("" + selectedFile)
            if (win.clockDialMxIdx >= 0) {
                if (matrix)
                    matrix.matrixSetClockOpts(win.clockDialMxIdx, { face: "analog", dial: p })
            } else if (sources) {
                sources.binNewClock({ face: "analog", color: "" + win.clockDialColor, dial: p })
            }
            win.clockDialMxIdx = -1
        }
        onRejected: win.clockDialMxIdx = -1
    }
    FileDialog {
        id: aiFileDlg
        title: "Upload materials for AI"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Materials (*.pdf *.txt *.csv *.md *.log " + win.imagePatterns() + ")", "All files (*)"]
        onAccepted: {
            if (!ai)
                return
            const list = (ai.aiAttach || []).slice()
            for (const u of selectedFiles) {
                const p = FileIO.urlToPath("" + u)
                if (list.indexOf(p) < 0)
                    list.push(p)
            }
            ai.aiAttach = list
        }
    }
    FolderDialog {
        id: aiFolderDlg
        title: "Upload a folder of videos for AI"
        onAccepted: if (ai) ai.aiImportFolder(FileIO.urlToPath("" + selectedFolder))
    }
    // The timecode source and device menus, opened by the SETUP page's timecode section.
    readonly property alias tcSrcMenu: tcSrcMenu
    readonly property alias ltcDevMenu: ltcDevMenu
    readonly property alias mtcDevMenu: mtcDevMenu
    Menu {
        id: tcSrcMenu
        // The mode follows these four properties; naming them re-reads the ticks on a change.
        readonly property int mode: {
            tcs.chase
            tcs.tcChase
            tcs.tcSource
            tcs.tcLocal
            return tcs.tcMode()
        }
        function tick(m) { return mode === m ? "✓ " : "   " }
        MenuItem { text: tcSrcMenu.tick(0) + "TIMECODE OFF"; onTriggered: tcs.tcSetMode(0) }
        MenuItem { text: tcSrcMenu.tick(1) + "SHOW CLOCK (internal)"; onTriggered: tcs.tcSetMode(1) }
        MenuItem {
            text: tcSrcMenu.tick(2) + "LTC" +
                  (tcs.ltcDevName !== "" ? " · " + tcs.ltcDevName : " (set input in SETUP)")
            onTriggered: tcs.tcSetMode(2)
        }
        MenuItem {
            text: tcSrcMenu.tick(3) + "MTC" +
                  (tcs.mtcDevName !== "" ? " · " + tcs.mtcDevName : " (set port in SETUP)")
            onTriggered: tcs.tcSetMode(3)
        }
        MenuItem { text: tcSrcMenu.tick(4) + "LOCAL TIME (computer clock)"; onTriggered: tcs.tcSetMode(4) }
    }
    Menu {
        id: ltcDevMenu
        Instantiator {
            model: tcs.ltcDevList
            delegate: MenuItem {
                required property var modelData
                text: "" + modelData.name
                onTriggered: {
                    tcs.ltcDevId = "" + modelData.id
                    tcs.ltcDevName = "" + modelData.name
                    config.saveConfig()
                }
            }
            onObjectAdded: (index, object) => ltcDevMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => ltcDevMenu.removeItem(object)
        }
    }
    Menu {
        id: mtcDevMenu
        Instantiator {
            model: tcs.mtcDevList
            delegate: MenuItem {
                required property var modelData
                text: "" + modelData.name
                onTriggered: {
                    tcs.mtcDevId = modelData.id
                    tcs.mtcDevName = "" + modelData.name
                    config.saveConfig()
                }
            }
            onObjectAdded: (index, object) => mtcDevMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => mtcDevMenu.removeItem(object)
        }
    }
    Menu {
        id: aiUploadMenu
        MenuItem { text: "Files (PDF, images, setlists)…"; onTriggered: aiFileDlg.open() }
        MenuItem { text: "Folder of videos → bin…"; onTriggered: aiFolderDlg.open() }
    }

    // Media paths of the show.
    function isAudioPath(p) { return !!p && FileIO.isAudioFile(mediaBasePath("" + p)) }
    function toRel(p) {
        if (!p)
            return p
        const bare = mediaBasePath("" + p)
        if (!FileIO.isAbsRef(bare) || projectDir === "")
            return bare
        const r = FileIO.relUnder(bare, projectDir)
        return r !== "" ? r : bare
    }
    // A clip list text with fn applied to every clip's sources.
    function mapClipPaths(clips, fn) {
        const t = "" + (clips === undefined || clips === null ? "" : clips)
        if (t.length <= 2)
            return clips
        let arr
        try {
            arr = JSON.parse(t)
        } catch (e) {
            return clips
        }
        if (!Array.isArray(arr))
            return clips
        for (const c of arr) {
            if (!c || typeof c !== "object")
                continue
            if (c.src !== undefined)
                c.src = fn(c.src)
            if (c.audioSrc !== undefined)
                c.audioSrc = fn(c.audioSrc)
        }
        return JSON.stringify(arr)
    }
    // Snapshot text without the reload tags of its paths.
    function snapNoGen(t) { return ("" + t).replace(/#g\d+(?=")/g, "") }

    // The cue search text of both cue list panels.
    property string cueSearch: ""
    property int cueSel: 0
    readonly property int screenCount: Qt.application.screens.length

    // Muting keeps the audio master to give it back within the show's limits.
    property bool audioMuted: false
    property real audioPreMute: 1.0
    function toggleAudioMute() {
        const audio = typeof AudioEngine !== "undefined" ? AudioEngine : null
        if (!audioMuted) {
            audioPreMute = audio ? audio.master : audioPreMute
            if (audio)
                audio.master = 0
            audioMuted = true
            console.info("[audio] master MUTED")
            return
        }
        let level = audioPreMute
        if (showctl)
            level = showctl.limClamp(level, showctl.audLimLo, showctl.audLimHi)
        if (audio)
            audio.master = level
        audioMuted = false
        console.info("[audio] master unmuted (" + Math.round(level * 100) + "%)")
    }
    function toAbs(p) {
        if (!p || ("" + p).indexOf("://") >= 0)
            return p
        if (!FileIO.isAbsRef(p))
            return projectDir !== "" ? projectDir + "/" + p : p
        if (projectDir === "" || FileIO.exists(p))
            return p
        const k = p.lastIndexOf("/media/")
        if (k >= 0) {
            const inShow = projectDir + p.substring(k)
            if (FileIO.exists(inShow))
                return inShow
        }
        return p
    }

    // Waveforms follow the media list and rest while the show is locked.
    Binding { target: WaveCache; property: "paused"; value: win.showLocked }
    Connections {
        target: mediaModel
        function onRowsInserted(parent, first, last) {
            for (let i = first; i <= last; ++i) {
                const p = mediaModel.get(i).path
                if (win.isAudioPath(p))
                    WaveCache.want(win.toAbs(p))
            }
        }
    }

    // Control glue.

    property string projectDir: ""
    property string projectName: "Untitled Show"
    property var midiMap: ({})
    property bool dmxArtnet: false
    property bool dmxSacn: false
    property bool snapshotOn: true
    property int setupCat: 0
    property int loadCount: 0
    property var proxyOrigMap: ({})
    property string midiLedPickKey: ""
    property bool midiMapMode: false
    property int actionRows: 5
    property var dmxCueSlots: []
    property string mxMsg: ""
    property int mxDropIdx: -1
    property int mxDropSrc: -2

    onMidiMapModeChanged: setUi("midiMapMode", midiMapMode)
    // The binding row of a key, or {}; `rev` only makes bindings re-read it when the map changes.
    function midiBindingRowOf(key, rev) {
        if (!midi)
            return ({})
        const rows = midi.midiBindingList(rev)
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].key === key)
                return rows[i]
        return ({})
    }
    onMidiMapChanged: dmxGate()
    onDmxArtnetChanged: if (showctl) showctl.ioTouched()
    onDmxSacnChanged: if (showctl) showctl.ioTouched()
    onActionRowsChanged: if (config.configLoaded) config.saveConfig()
    onProjectDirChanged: {
        if (net)
            net.syncForgetState()
        if (fxlib)
            fxlib.isfRev += 1
        // The proxy copies follow the show folder, with the sources this show plays original.
        const proxies = win.proxyStore
        if (proxies) {
            proxies.setProjectDir(projectDir)
            const kept = proxyOrigMap[projectDir.toLowerCase()]
            proxies.originals = projectDir !== "" && Array.isArray(kept) ? kept : []
        }
    }
    readonly property QtObject proxyStore: typeof ProxyStore !== "undefined" ? ProxyStore : null
    Binding { target: win.proxyStore; property: "paused"; value: win.showLocked; when: !!win.proxyStore }
    Binding {
        target: win.proxyStore
        property: "active"
        when: !!win.proxyStore
        value: !!win.net && !!win.net.netEnabled && win.net.netRole === 1
    }
    Timer {
        id: proxyPlanTimer
        interval: 4000
        repeat: true
        running: !!win.proxyStore && win.proxyStore.active && win.proxyStore.height > 0 && win.projectDir !== ""
        onTriggered: win.proxyStore.planFromShow(win.projectDir + "/" + win.projectName + ".zomo")
    }
    function proxyToggleOriginal(src) {
        const proxies = win.proxyStore
        if (!src || !proxies)
            return
        proxies.setOriginalWanted(src, !proxies.originalWanted(src))
        if (projectDir === "")
            return
        const k = projectDir.toLowerCase()
        const cur = proxies.originals
        if (cur.length > 0) {
            const m = Object.assign({}, proxyOrigMap)
            m[k] = cur
            proxyOrigMap = m
        } else {
            proxyOrigMap = objWithout(proxyOrigMap, k)
        }
        config.saveConfig()
    }

    function objWithout(o, k) { return tools.objWithout(o, "" + k) }

    function dmxGate() {
        if (typeof DmxRouter === "undefined")
            return
        DmxRouter.setInterest(Object.keys(midiMap))
        DmxRouter.setMonitor((!!midi && midi.midiLearnAct !== "") || currentTab === 5)
    }

    function showLogPath() {
        const dir = projectDir !== "" && projectName !== "" ? projectDir : FileIO.appConfigDir()
        return dir + "/show.log"
    }
    function logShowEvent(what, detail) {
        const clock = tcs ? tcs.showClock : 0
        const line = tools.showLogLine("" + what, detail === undefined || detail === null ? "" : "" + detail, clock)
        FileIO.appendLine(showLogPath(), line)
    }

    // The show clock, while it runs or follows timecode.
    property double _clockWallMs: 0
    Timer {
        id: showClockTimer
        interval: win.fpsMs
        repeat: true
        running: !!tcs && !!(tcs.tcChase || tcs.chase || tcs.clockRun)
        onTriggered: {
            const chasing = !!tcs.tcChase
            const step = tools.showClockStep({
                local: !!tcs.tcLocal,
                localSeconds: tcs.tcLocal ? tcs.tcLocalSeconds() : 0,
                tcChase: chasing,
                readerState: chasing ? tcs.tcState() : 0,
                extSeconds: chasing ? tcs.tcExtSeconds() : 0,
                clockRun: !!tcs.clockRun,
                clock: tcs.showClock,
                wallMarkMs: tcs.clockWall,
                nowMs: Date.now(),
                fpsDt: win.fpsDt
            })
            tcs.showClock = step.clock
            tcs.clockWall = step.wallMarkMs
            if ((tcs.chase || chasing) && cue.onair)
                cue.onair.tcFollow(tcs.showClock, tcs.tcAdvancing())
        }
    }

    Shortcut {
        sequence: "Ctrl+M"
        context: Qt.WindowShortcut
        enabled: !win.typingText
        onActivated: {
            win.midiMapMode = !win.midiMapMode
            if (!win.midiMapMode && midi)
                midi.midiLearnAct = ""
        }
    }
    Shortcut {
        sequence: "Escape"
        context: Qt.ApplicationShortcut
        enabled: !!outputs && outputs.outOnUiMon > 0
        onActivated: outputs.outEscRescue()
    }

    // Self-test hooks.

    property bool gateCfgAllOutputs: false
    property var lastRouteJobs: []
    property var lastOutSlices: []
    property bool gateInhibitQuit: false
    property bool gateQuitAttempted: false

    function gateSpeedMirrors() {
        return { engine: CompositorEngine.globalSpeed(), audio: typeof AudioEngine !== "undefined" ? AudioEngine.globalSpeed() : 1 }
    }
    function gateIsfConflicts() { return fxlib ? fxlib.isfConflicts : [] }
    function gateGetProjectDir() { return projectDir }
    function gateMidiSet(key, act, arg) {
        const m = objWithout(midiMap, key)
        if (act !== "")
            m[key] = { act: act, arg: arg }
        midiMap = m
    }
    function gateMidiArg(key) {
        const b = midiMap[key]
        return b && b.arg !== undefined ? b.arg : null
    }
    function gateRevealArgs(path) { return FileIO.revealArgs(path) }
    function gateVecInfo(path) { return JSON.stringify(FileIO.vectorInfo(path)) }
    function gateVecMeta(path) { return JSON.stringify(FileIO.vectorMeta(path)) }
    function gateSetTab(t) { currentTab = t }
    function gateMidiMapJson() { return JSON.stringify(midiMap) }
    function gateSetMidiMapJson(text) {
        let m = {}
        try {
            const parsed = JSON.parse(text)
            if (parsed && typeof parsed === "object" && !Array.isArray(parsed))
                m = parsed
        } catch (e) {
            m = {}
        }
        midiMap = m
        if (midi)
            midi.midiRev += 1
        config.saveConfig()
    }
    function gateSliceProp(i, key) {
        return i >= 0 && i < outSlices.count ? outSlices.get(i)[key] : null
    }
    function gateCueProp(i, key) {
        return i >= 0 && i < layerCues.count ? layerCues.get(i)[key] : null
    }
    function gateCueRowSet(i, key, value) {
        if (i >= 0 && i < layerCues.count)
            layerCues.setProperty(i, key, value)
    }
    function gateLayerExpand(i, on) {
        if (i >= 0 && i < layersModel.count)
            layersModel.setProperty(i, "expanded", on)
    }
    function gateNewEmptyCue() {
        if (cue.cuelist)
            cue.cuelist.newEmptyCue()
    }
    function gateCueProbe() {
        const cl = cue.cuelist
        const oa = cue.onair
        const n = layerCues.count
        const tl = cl ? cl.tlCue() : -1
        const live = oa ? oa.live : -1
        const deckL = !oa ? [] : live === 0 ? oa.deck0L : live === 1 ? oa.deck1L : []
        return JSON.stringify({
            cur: cl ? cl.curCue : -1,
            sel: cl ? cl.selCue : -1,
            tl: tl,
            n: n,
            name: cl && tl >= 0 && tl < n ? cl.cueNameAt(tl) : "",
            edit: cue.editMode,
            muted: cue.airMuted,
            lay: layersModel.count,
            laySrc: cue.editorHasContent ? 1 : 0,
            prog: oa ? oa.progLayerCue : -1,
            deck: deckL ? deckL.length : 0,
            vph: oa ? oa.viewPh() : 0,
            vlen: oa ? oa.viewLen() : 0,
            tlDur: cue.tlDuration
        })
    }
    function gateCueClick(i) {
        if (cue.cuelist)
            cue.cuelist.selectCueClick(i, 0)
    }
    // The first effect value of the air composition, as the compositor itself composes it.
    function gateAirFx() {
        const oa = cue.onair
        const progLive = oa ? oa.progLive : -1
        const live = oa ? oa.live : -1
        const deck = progLive >= 0 ? progLive : live
        const mirror = cue.mirrorDeck
        const sel = mirror >= 0 ? 2 : deck
        let a1 = -1
        if (deck === 0 || deck === 1) {
            const ph = deck === 0 ? oa.deck0Ph : oa.deck1Ph
            const comp = CompositorEngine.composeDebug(sel, ph, 1.0)
            const p = comp && comp.p ? comp.p : []
            const fi = p.length > 14 ? p[14] : -1
            const entry = fi >= 0 && comp.fx ? comp.fx[fi] : null
            const op = entry && entry.fxops && entry.fxops.length > 0 ? entry.fxops[0] : null
            if (op && typeof op.a1 === "number")
                a1 = op.a1
        }
        return JSON.stringify({
            sel: sel,
            a1: a1,
            progLive: progLive,
            live: live,
            mirror: mirror,
            cur: cue.cuelist ? cue.cuelist.curCue : -1,
            prog: oa ? oa.progLayerCue : -1,
            tr: oa ? oa.transitioning : false,
            edit: cue.editMode
        })
    }
    function gateEditCompAt(t) {
        const oa = cue.onair
        return JSON.stringify(oa ? oa.compositeLayers(oa.layersAsArray(), t, 1.0) : { p: [], s: [], fx: [] })
    }
    function gateClipsJson(i) {
        if (!cue.tline || !(i >= 0 && i < layersModel.count))
            return "[]"
        return JSON.stringify(cue.tline.clipsOf(layersModel.get(i)))
    }
    function gateSetTlDuration(v) {
        cue.tlDurationAuto = false
        cue.tlDuration = v
    }
    function gateViewCueTab(ti) {
        const cl = cue.cuelist
        const tid = cl ? cl.cueTabIdAt(ti) : null
        // No tab at that index: the list keeps the tab it shows.
        if (tid !== null && tid !== undefined)
            cl.viewTab = "" + tid
    }
    function gateReloadSameCue() {
        const cl = cue.cuelist
        if (cl)
            cl.loadLayersFromArr(cl.snapshotLayers())
        return cue.tline ? cue.tline.selectedLayer : -1
    }
    function gateLayerFx(i) {
        function fxCount(li) {
            if (!(li >= 0 && li < layersModel.count))
                return 0
            const text = layersModel.get(li).fx
            if (!text)
                return 0
            try {
                const chain = JSON.parse(text)
                return Array.isArray(chain) ? chain.length : 0
            } catch (e) {
                return 0
            }
        }
        const sel = cue.tline ? cue.tline.selectedLayer : -1
        return { layers: layersModel.count, sel: sel, fx: fxCount(i), fxSel: fxCount(sel) }
    }
    function gateEditEngineState() {
        const v = Ui.editEngine
        return {
            missing: !v,
            needed: currentTab === 1 && !cue.showLive,
            showLive: cue.showLive,
            phaseOn: !!v && v.phase !== undefined && v.phase !== 0,
            parked: !!v && typeof v.isParked === "function" && !!v.isParked(),
            visible: !!v && !!v.visible
        }
    }
    function gateGpuReport() { return SystemStats.gpuReport() }
    function gateGpuLoad() { return SystemStats.gpuLoad }
    function gateRouteJobs() {
        if (outputs) {
            gateCfgAllOutputs = true
            outputs.pushNativeConfig()
            gateCfgAllOutputs = false
        }
        return lastRouteJobs
    }
    function gateOutSlices() {
        if (outputs) {
            gateCfgAllOutputs = true
            outputs.pushNativeConfig()
            gateCfgAllOutputs = false
        }
        return lastOutSlices
    }
    function gateSetOutSel(i) {
        if (outputs)
            outputs.outSel = i
    }
    function gateArmQuitProbe(on) {
        gateInhibitQuit = !!on
        gateQuitAttempted = false
    }
    function gateQuitProbe() { return JSON.stringify({ tried: gateQuitAttempted, alert: alertText }) }
    function gateUndoClear() {
        historyLogic.undoStack = []
        historyLogic.redoStack = []
        historyLogic.histKey = ""
        historyLogic.histSync()
    }
    function gateUndoDepth() { return historyLogic.undoStack.length }
    function gateTopNavY() { return topNav.mapToItem(null, 0, 0).y }
    function gateWinChrome() {
        return JSON.stringify({
            frameless: (flags & Qt.FramelessWindowHint) !== 0,
            buttons: winChrome.buttonCount,
            chromeW: chromeW,
            clockMargin: topNav.clockRightMargin(),
            canMove: topNav.dragItem !== null
        })
    }
    function gateSetProjectDir(folder) { projectDir = folder }
    function gateProjectDir() { return projectDir }

    // Dialogs and layout.

    LifecycleLogic {
        id: lifecycleLogic
        win: win
        cue: cue
        layersModel: layersModel
        outDisplays: outDisplays
        outSlices: outSlices
        saveDialog: saveDialog
    }
    property alias lifecycle: lifecycleLogic
    property QtObject sources: null
    property QtObject matrix: null
    property var setupSecOpen: ({})

    function syncRecvLabel(peers) { return tools.syncRecvLabel(peers === undefined ? null : peers) }

    // The welcome screen; it covers the column while it is open.
    Launcher {
        id: launcherScreen
        win: win
        recent: recentModel
        openDlg: openDialog
        aiDlg: aiFileDlg
        rxFolderDlg: syncFolderDialog
        visible: config.launcherOpen
    }
    property Item launcher: launcherScreen
    NewProjectOverlay {
        id: newProjectOverlay
        win: win
        newLocDialog: newLocDialog
        canvasFromFileDialog: canvasFromFileDialog
        aiFileDlg: aiFileDlg
    }

    // The main column: header, pages, status bar. Nothing in it takes input while the welcome
    // screen or the question before quitting is open; an open welcome screen that is not there
    // to cover it must not leave the operator with a dead window.
    ColumnLayout {
        id: mainColumn
        objectName: "mainColumn"
        anchors.fill: parent
        spacing: 0
        enabled: !(config.launcherOpen && !!win.launcher) && !win.closeAskOpen

        TopNav {
            id: topNav
            win: win
            Layout.fillWidth: true
            Layout.preferredHeight: 62
        }
        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Item {
                id: tabPages
                objectName: "tabPages"
                Layout.fillWidth: true
                Layout.fillHeight: true
                ShowPage {
                    id: showPage
                    objectName: "showPage"
                    anchors.fill: parent
                    visible: win.currentTab === 0
                }
                ActionPage {
                    id: actionPage
                    objectName: "actionPage"
                    anchors.fill: parent
                    visible: win.currentTab === 6
                }
            }
        }
        StatusBar {
            win: win
            Layout.fillWidth: true
            Layout.preferredHeight: 30
        }
    }

    AppShortcuts { win: win }

    WindowChrome {
        id: winChrome
        win: win
        anchors { top: parent.top; right: parent.right }
        z: 950
    }

    // The frameless window's resize border while it is windowed: strips along the edges and
    // larger squares at the corners, above the window buttons.
    readonly property int resizeBandW: 5
    readonly property bool windowed: visibility === Window.Windowed
    MouseArea {
        objectName: "resizeTop"
        x: win.resizeBandW
        y: 0
        width: win.width - 2 * win.resizeBandW
        height: win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeVerCursor
        onPressed: win.startSystemResize(Qt.TopEdge)
    }
    MouseArea {
        objectName: "resizeBottom"
        x: win.resizeBandW
        y: win.height - win.resizeBandW
        width: win.width - 2 * win.resizeBandW
        height: win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeVerCursor
        onPressed: win.startSystemResize(Qt.BottomEdge)
    }
    MouseArea {
        objectName: "resizeLeft"
        x: 0
        y: win.resizeBandW
        width: win.resizeBandW
        height: win.height - 2 * win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeHorCursor
        onPressed: win.startSystemResize(Qt.LeftEdge)
    }
    MouseArea {
        objectName: "resizeRight"
        x: win.width - win.resizeBandW
        y: win.resizeBandW
        width: win.resizeBandW
        height: win.height - 2 * win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeHorCursor
        onPressed: win.startSystemResize(Qt.RightEdge)
    }
    MouseArea {
        objectName: "resizeTopLeft"
        x: 0
        y: 0
        width: 2 * win.resizeBandW
        height: 2 * win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeFDiagCursor
        onPressed: win.startSystemResize(Qt.TopEdge | Qt.LeftEdge)
    }
    MouseArea {
        objectName: "resizeTopRight"
        x: win.width - 2 * win.resizeBandW
        y: 0
        width: 2 * win.resizeBandW
        height: 2 * win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeBDiagCursor
        onPressed: win.startSystemResize(Qt.TopEdge | Qt.RightEdge)
    }
    MouseArea {
        objectName: "resizeBottomLeft"
        x: 0
        y: win.height - 2 * win.resizeBandW
        width: 2 * win.resizeBandW
        height: 2 * win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeBDiagCursor
        onPressed: win.startSystemResize(Qt.BottomEdge | Qt.LeftEdge)
    }
    MouseArea {
        objectName: "resizeBottomRight"
        x: win.width - 2 * win.resizeBandW
        y: win.height - 2 * win.resizeBandW
        width: 2 * win.resizeBandW
        height: 2 * win.resizeBandW
        z: 960
        visible: win.windowed
        cursorShape: Qt.SizeFDiagCursor
        onPressed: win.startSystemResize(Qt.BottomEdge | Qt.RightEdge)
    }

    // Overlays.

    DelConfirmDlg {
        id: delConfirm
        win: win
    }
    ProjectAsks {
        id: projectAsks
        win: win
    }
    BatchCueDialog {
        id: batchCueDlg
        win: win
        cue: cue
    }
    CueCtxMenu {
        id: cueCtxMenu
        win: win
        cue: cue
        layerCues: layerCues
        layersModel: layersModel
        batchCueDlg: batchCueDlg
    }
    // Chooses the cue that a cue's "→ Cue" end goes to.
    Menu {
        id: nextCueMenu
        property int forRow: -1
        function openFor(i) {
            forRow = i
            popup()
        }
        Instantiator {
            model: nextCueMenu.visible ? layerCues.count : 0
            delegate: MenuItem {
                required property int index
                text: win.fmt.cueNumPad(index) + "  " + layerCues.get(index).name
                onTriggered: if (cue.cuelist && typeof cue.cuelist.setCueField === "function")
                                 cue.cuelist.setCueField(nextCueMenu.forRow, "nextCue", index)
            }
            onObjectAdded: (i, o) => nextCueMenu.insertItem(i, o)
            onObjectRemoved: (i, o) => nextCueMenu.removeItem(o)
        }
    }
    Preflight {
        id: preflight
        win: win
        cue: cue
        layerCues: layerCues
        outDisplays: outDisplays
        mediaModel: mediaModel
    }
    TcImportReportDlg {
        id: tcImportDlg
        win: win
    }
    EventImportDlg { id: evImpDlg }
    EventImportReportDlg { id: evImpRepDlg }
    FileDialog {
        id: tcImportDialog
        title: "Import timecode list"
        nameFilters: ["Timecode list (*.txt *.csv)", "All files (*)"]
        onAccepted: importLogic.tcImportApply(FileIO.urlToPath("" + selectedFile))
    }
    readonly property alias tcImportDialog: tcImportDialog
    FileDialog {
        id: evImportDialog
        title: "Import events from an editor's marker export"
        nameFilters: ["Marker exports (*.csv *.tsv *.txt *.xml *.fcpxml *.edl)", "All files (*)"]
        onAccepted: importLogic.evImportLoad(FileIO.urlToPath("" + selectedFile))
    }
    FolderDialog {
        id: syncFolderDialog
        title: "Choose a folder to receive backup shows"
        onAccepted: {
            if (!net)
                return
            net.netBackupFolder = FileIO.urlToPath("" + selectedFolder)
            config.saveConfig()
            if (typeof net.netApplyBackupServer === "function")
                net.netApplyBackupServer()
        }
    }

    // The show's file dialogs. Chosen URLs become local paths through the file service.
    FileDialog {
        id: openDialog
        title: "Open ZOMO project"
        nameFilters: ["ZOMO project (*.zomo)", "All files (*)"]
        onAccepted: if (project) project.openProjectFile(FileIO.urlToPath("" + selectedFile), "browse-dialog")
    }
    readonly property alias openDialog: openDialog
    FileDialog {
        id: saveDialog
        title: "Save ZOMO project as"
        fileMode: FileDialog.SaveFile
        nameFilters: ["ZOMO project (*.zomo)", "All files (*)"]
        defaultSuffix: "zomo"
        onAccepted: if (project) project.saveProjectAs(FileIO.urlToPath("" + selectedFile))
    }
    readonly property alias saveDialog: saveDialog
    FolderDialog {
        id: newLocDialog
        title: "Choose location for the new project folder"
        onAccepted: if (project) project.newDlgLoc = FileIO.urlToPath("" + selectedFolder)
    }
    readonly property alias newLocDialog: newLocDialog
    FileDialog {
        id: canvasFromFileDialog
        title: "Canvas size from media file"
        nameFilters: FileIO.mediaNameFilters("video image")
        onAccepted: {
            if (!project)
                return
            const size = "" + MediaProbe.probeSize(FileIO.urlToPath("" + selectedFile))
            const x = size.indexOf("x")
            if (x < 1)
                return
            const w = parseInt(size.substring(0, x))
            const h = parseInt(size.substring(x + 1))
            if (w)
                project.newDlgW = w
            if (h)
                project.newDlgH = h
        }
    }
    readonly property alias canvasFromFileDialog: canvasFromFileDialog
    RenamePrompt { id: renamePrompt }

    // The alert: one message at a time, over everything, until OK. Its scrim is black at
    // alpha 0xaa (Qt reads eight hex digits as alpha first).
    Rectangle {
        id: alertScrim
        objectName: "alertScrim"
        anchors.fill: parent
        z: 3000
        visible: win.alertText !== ""
        color: win.lg("#aa000000")
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }
        TapHandler { grabPermissions: PointerHandler.TakeOverForbidden }
        Rectangle {
            anchors.centerIn: parent
            width: 480
            height: alertColumn.implicitHeight + 40
            radius: win.uiRadius(10)
            color: win.lg("#141b26")
            border.width: 1
            border.color: win.lg("#a8443f")
            Column {
                id: alertColumn
                anchors.centerIn: parent
                width: parent.width - 44
                spacing: 16
                Text {
                    objectName: "alertTextItem"
                    width: parent.width
                    text: win.alertText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    lineHeight: 1.25
                    color: win.cTxt
                }
                Rectangle {
                    objectName: "alertOk"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 32
                    radius: win.uiRadius(6)
                    color: okArea.pressed ? win.lg("#4a8fd8") : okArea.containsMouse ? win.lg("#2f6fb0") : (Ui.btnHover !== undefined ? Ui.btnHover : win.lg("#2a3646"))
                    Text {
                        anchors.centerIn: parent
                        text: "OK"
                        color: "white"
                        font.bold: true
                        font.pixelSize: 12
                    }
                    MouseArea {
                        id: okArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: win.alertText = ""
                    }
                }
            }
        }
    }

    // A show that brings its own version of an effect the library already has.
    Rectangle {
        anchors.fill: parent
        z: 3001
        readonly property var names: win.fxlib && win.fxlib.isfConflicts ? win.fxlib.isfConflicts : []
        visible: names.length > 0
        color: win.lg("#aa000000")
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Rectangle {
            anchors.centerIn: parent
            width: 520
            height: isfColumn.implicitHeight + 40
            radius: win.uiRadius(10)
            color: win.lg("#141b26")
            border.width: 1
            border.color: Ui.menuHover !== undefined ? Ui.menuHover : win.lg("#2f6fb0")
            Column {
                id: isfColumn
                anchors.centerIn: parent
                width: parent.width - 44
                spacing: 16
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    lineHeight: 1.25
                    color: win.cTxt
                    readonly property var names: parent.parent.parent.names
                    text: "This show brings its own version of " + (names.length === 1 ? "an ISF effect" : names.length + " ISF effects")
                          + " that ZOMO already has with different code:\n\n" + names.join(", ")
                          + "\n\nThe show draws with its own version either way. Put the show's version into ZOMO's library too?"
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    Rectangle {
                        width: 230; height: 32; radius: win.uiRadius(6)
                        color: useArea.pressed ? win.lg("#4a8fd8") : useArea.containsMouse ? win.lg("#2f6fb0") : win.lg("#2a3646")
                        Text { anchors.centerIn: parent; text: "Use the show's version in ZOMO"; color: "white"; font.bold: true; font.pixelSize: 12 }
                        MouseArea { id: useArea; anchors.fill: parent; hoverEnabled: true; onClicked: win.fxlib.isfConflictResolve(true) }
                    }
                    Rectangle {
                        width: 150; height: 32; radius: win.uiRadius(6)
                        color: keepArea.pressed ? win.lg("#3a4a5e") : keepArea.containsMouse ? win.lg("#2a3646") : win.lg("#1c2532")
                        border.width: 1
                        border.color: win.lg("#3a4a5e")
                        Text { anchors.centerIn: parent; text: "Keep both"; color: "white"; font.bold: true; font.pixelSize: 12 }
                        MouseArea { id: keepArea; anchors.fill: parent; hoverEnabled: true; onClicked: win.fxlib.isfConflictResolve(false) }
                    }
                }
            }
        }
    }

    // A press outside an open menu closes it and still reaches what lies beneath.
    MouseArea {
        parent: Overlay.overlay
        anchors.fill: parent
        z: -1
        visible: !!Ui.openMenu
        enabled: visible
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => {
            if (Ui.openMenu)
                Ui.openMenu.close()
            mouse.accepted = false
        }
    }

    Component.onCompleted: {
        setUi("win", win)
        setUi("midiMapMode", midiMapMode)
        setUi("cue", cue)
        setUi("layersModel", layersModel)
        setUi("layerCues", layerCues)
        setUi("mediaModel", mediaModel)
        setUi("outSlices", outSlices)
        setUi("outDisplays", outDisplays)
        setUi("matrixSrcModel", matrixSrcModel)
        setUi("salvoModel", salvoModel)
        setUi("aiUploadMenu", aiUploadMenu)
        setUi("cueCtxMenu", cueCtxMenu)
        setUi("preflight", preflight)
        setUi("sharedProducer", sharedProducerView)
        setUi("nextCueMenu", nextCueMenu)
        width = defWinW
        height = defWinH
        CompositorEngine.setEditorModel(layersModel)
        dmxGate()
        headlessSyncTimer.restart()
        lifecycle.initStepTimer.start()
    }

    // Declared last, so that it is the window's one command menu above everything else.
    CmdMenu {
        id: cmdMenu
        win: win
    }
}
