import QtQuick

// Every keyboard shortcut of the main window: its keys, when it is enabled and the one call it
// makes. Single keys are off while a text field is being typed in, so the field gets them; keys
// that change the show's structure or leave the SHOW tab are off under the show lock.
Item {
    id: keys

    required property var win
    property var cue: Ui.cue
    property var attrsDlg: Ui.attrsDlg

    // The logic objects the keys call. One that has not joined the window yet is null, and its
    // keys then do nothing.
    readonly property var project: win.project
    readonly property var outputs: win.outputs
    readonly property var showctl: win.showctl
    readonly property var clipboard: win.clipboard
    readonly property var tline: cue ? cue.tline : null
    readonly property var onair: cue ? cue.onair : null
    readonly property var cuelist: cue ? cue.cuelist : null
    readonly property var history: cue ? cue.history : null

    readonly property bool notTyping: !win.typingText
    readonly property bool notLocked: !win.showLocked
    readonly property int tab: win.currentTab
    // The clipboard's context follows its selection kind and the current tab; both are read
    // here so that the binding follows them whether ctxKind() is a script or a native function.
    readonly property bool clipCtx: {
        const clip = clipboard
        if (!notTyping || !notLocked || !clip)
            return false
        void clip.selKind
        void win.currentTab
        return clip.ctxKind() !== ""
    }

    // Calls obj.fn(args) when obj has such a function: a logic object may join the window before
    // all of its operations are built.
    function call(obj, fn, args) {
        if (obj && typeof obj[fn] === "function")
            return obj[fn].apply(obj, args || [])
        return undefined
    }
    function has(obj, name) { return !!obj && name in obj }

    function frameStep(frames) {
        if (!has(onair, "viewPh") || !has(onair, "setViewPh") || !has(onair, "viewLen"))
            return
        const ph = onair.viewPh() + frames * win.fpsDt
        onair.setViewPh(Math.max(0, Math.min(onair.viewLen(), ph)))
    }

    Shortcut {
        sequence: "Shift+Space"
        enabled: keys.notTyping
        onActivated: keys.win.requestUnlock()
    }
    Shortcut {
        sequences: [StandardKey.Save]
        enabled: keys.notTyping
        onActivated: keys.call(keys.project, "saveAll", [])
    }
    Shortcut {
        sequence: "Ctrl+Alt+C"
        enabled: keys.notTyping && keys.notLocked && keys.tab === 1
        onActivated: if (keys.tline) keys.call(keys.tline, "copyAttrs", [keys.tline.selectedLayer])
    }
    Shortcut {
        sequence: "Ctrl+Alt+V"
        enabled: keys.notTyping && keys.notLocked && keys.tab === 1
        onActivated: if (keys.has(keys.tline, "attrClip") && keys.tline.attrClip && keys.attrsDlg) keys.attrsDlg.open()
    }
    Shortcut {
        sequence: "Ctrl+Shift+A"
        enabled: keys.notTyping && keys.notLocked && keys.tab === 1
        onActivated: keys.call(keys.tline, "addAdjustmentLayer", [])
    }
    Shortcut {
        sequence: "F1"
        onActivated: keys.win.currentTab = 0
    }
    Shortcut {
        sequence: "F2"
        enabled: keys.notLocked
        onActivated: keys.win.currentTab = 1
    }
    Shortcut {
        sequence: "F3"
        enabled: keys.notLocked
        onActivated: keys.win.currentTab = 2
    }
    Shortcut {
        sequence: "F4"
        enabled: keys.notLocked
        onActivated: keys.win.currentTab = 3
    }
    Shortcut {
        sequence: "F5"
        enabled: keys.notLocked
        onActivated: keys.win.currentTab = 4
    }
    Shortcut {
        sequence: "F6"
        enabled: keys.notLocked
        onActivated: keys.win.currentTab = 6
    }
    Shortcut {
        sequence: "F7"
        enabled: keys.notLocked
        onActivated: keys.win.currentTab = 5
    }
    Shortcut {
        sequence: "F12"
        enabled: keys.notLocked
        onActivated: keys.call(keys.outputs, "toggleAllOutputs", [])
    }
    Shortcut {
        objectName: "engineThreadShortcut"
        sequence: "Ctrl+Shift+E"
        enabled: keys.notLocked
        onActivated: {
            keys.win.engineThread = !keys.win.engineThread
            console.log("[engineThread] " + (keys.win.engineThread ? "ON (offscreen engine)" : "OFF (UI producer)"))
        }
    }
    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: keys.clipCtx
        onActivated: keys.clipboard.uniCopy(keys.clipboard.ctxKind(), keys.clipboard.ctxIdx())
    }
    Shortcut {
        sequences: [StandardKey.Cut]
        enabled: keys.clipCtx
        onActivated: keys.clipboard.uniCut(keys.clipboard.ctxKind(), keys.clipboard.ctxIdx())
    }
    Shortcut {
        sequences: [StandardKey.Paste]
        enabled: keys.notTyping && keys.notLocked && !!keys.clipboard && keys.clipboard.uniClip !== null
                 && keys.clipboard.uniClip !== undefined
        onActivated: keys.clipboard.uniPasteKey()
    }
    Shortcut {
        sequence: "Ctrl+D"
        enabled: keys.clipCtx
        onActivated: keys.clipboard.uniDuplicate(keys.clipboard.ctxKind(), keys.clipboard.ctxIdx())
    }
    Shortcut {
        // Held down it still asks once.
        sequence: "Del"
        autoRepeat: false
        enabled: keys.clipCtx
        onActivated: keys.clipboard.uniDeleteReq(keys.clipboard.ctxKind(), keys.clipboard.ctxIdx())
    }
    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: keys.notTyping && keys.tab >= 0 && keys.tab <= 3
        onActivated: {
            if (keys.tab <= 1) {
                if (keys.history)
                    keys.history.doUndo()
            } else {
                keys.call(keys.outputs, "doMapUndo", [])
            }
        }
    }
    Shortcut {
        // Redo is Ctrl+Y as on Windows: the X11 standard Redo includes Ctrl+Shift+Z, which twice
        // in one shortcut would make the key ambiguous.
        sequences: ["Ctrl+Y", "Ctrl+Shift+Z"]
        enabled: keys.notTyping && keys.tab >= 0 && keys.tab <= 3
        onActivated: {
            if (keys.tab <= 1) {
                if (keys.history)
                    keys.history.doRedo()
            } else {
                keys.call(keys.outputs, "doMapRedo", [])
            }
        }
    }
    Shortcut {
        sequence: "B"
        enabled: keys.notTyping
        onActivated: keys.call(keys.showctl, "toggleBlackout", [])
    }
    Shortcut {
        sequence: "Space"
        enabled: keys.notTyping && keys.tab === 0
        onActivated: if (keys.has(keys.onair, "cueGoTarget")) keys.call(keys.cuelist, "goManualAsk", [keys.onair.cueGoTarget()])
    }
    Shortcut {
        sequence: "Backspace"
        enabled: keys.notTyping && keys.tab === 0
        onActivated: if (keys.has(keys.onair, "cuePrevOn")) keys.call(keys.onair, "goManual", [keys.onair.cuePrevOn(keys.onair.progLayerCue)])
    }
    Shortcut {
        sequence: "P"
        enabled: keys.notTyping && keys.tab === 0
        onActivated: keys.call(keys.onair, "toggleDeckPause", [])
    }
    Shortcut {
        sequence: "M"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "mkAdd", [])
    }
    Shortcut {
        sequence: "Shift+M"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "mkGoto", [1])
    }
    Shortcut {
        sequence: "Ctrl+Shift+M"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "mkGoto", [-1])
    }
    Shortcut {
        sequence: "Left"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "nudgeSelKey", [-1])
    }
    Shortcut {
        sequence: "Right"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "nudgeSelKey", [1])
    }
    Shortcut {
        sequence: "Shift+Left"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "nudgeSelKey", [-5])
    }
    Shortcut {
        sequence: "Shift+Right"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "nudgeSelKey", [5])
    }
    Shortcut {
        sequence: "Up"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "gotoEditPoint", [-1])
    }
    Shortcut {
        sequence: "Down"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "gotoEditPoint", [1])
    }
    Shortcut {
        sequence: "S"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: if (keys.has(keys.tline, "snapOn")) keys.tline.snapOn = !keys.tline.snapOn
    }
    Shortcut {
        sequence: "Left"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [-1, 0])
    }
    Shortcut {
        sequence: "Right"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [1, 0])
    }
    Shortcut {
        sequence: "Up"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [0, -1])
    }
    Shortcut {
        sequence: "Down"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [0, 1])
    }
    Shortcut {
        sequence: "Shift+Left"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [-10, 0])
    }
    Shortcut {
        sequence: "Shift+Right"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [10, 0])
    }
    Shortcut {
        sequence: "Shift+Up"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [0, -10])
    }
    Shortcut {
        sequence: "Shift+Down"
        enabled: keys.notTyping && keys.tab === 3
        onActivated: keys.call(keys.outputs, "mapNudge", [0, 10])
    }
    Shortcut {
        sequence: "Ctrl+A"
        enabled: keys.notTyping && keys.notLocked
        onActivated: keys.call(keys.clipboard, "uniSelectAll", [])
    }
    Shortcut {
        sequence: "Escape"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "clipSelClear", [])
    }
    Shortcut {
        sequence: "Home"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.onair, "setViewPh", [0])
    }
    Shortcut {
        sequence: "End"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: if (keys.has(keys.onair, "viewLen")) keys.call(keys.onair, "setViewPh", [keys.onair.viewLen()])
    }
    Shortcut {
        sequence: ","
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.frameStep(-1)
    }
    Shortcut {
        sequence: "."
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.frameStep(1)
    }
    Shortcut {
        sequence: "Shift+,"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.frameStep(-5)
    }
    Shortcut {
        sequence: "Shift+."
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.frameStep(5)
    }
    Shortcut {
        sequences: ["=", "+", "Shift+="]
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "tlZoomBy", [1.25])
    }
    Shortcut {
        sequence: "-"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "tlZoomBy", [0.8])
    }
    Shortcut {
        sequence: "F"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "tlZoomReset", [])
    }
    Shortcut {
        sequence: "C"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: if (keys.has(keys.tline, "knifeOn")) keys.tline.knifeOn = true
    }
    Shortcut {
        sequence: "V"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: if (keys.has(keys.tline, "knifeOn")) keys.tline.knifeOn = false
    }
    Shortcut {
        sequence: "Ctrl+K"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "addEdit", [false])
    }
    Shortcut {
        sequence: "Ctrl+Shift+K"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: keys.call(keys.tline, "addEdit", [true])
    }
    Shortcut {
        sequence: "PgUp"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: if (keys.has(keys.tline, "tlOff")) keys.tline.tlOff = Math.max(0, keys.tline.tlOff - 400)
    }
    Shortcut {
        sequence: "PgDown"
        enabled: keys.notTyping && keys.tab === 1
        onActivated: if (keys.has(keys.tline, "tlOff")) keys.tline.tlOff = keys.tline.tlOff + 400
    }
}
