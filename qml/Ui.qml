pragma Singleton
import QtQuick
import ZMApp

// The look of the interface and the little state every control shares. Every token, switch and
// helper reads `theme`, so assigning it restyles the whole interface at once; the rules behind
// them are native (ThemeRules, ArithmeticEntry).
QtObject {
    id: ui

    property string theme: "classic"
    readonly property var themeList: ThemeRules.themeList
    readonly property var _themes: ThemeRules.themes

    readonly property var style: ThemeRules.style(theme)
    readonly property var _sw: ThemeRules.switches(theme)
    readonly property bool ghostGo: _sw.ghostGo
    readonly property bool flatTabs: _sw.flatTabs
    readonly property int fontBump: _sw.fontBump
    readonly property bool autoInk: _sw.autoInk
    readonly property string bgImage: _sw.bgImage
    readonly property string bgTile: _sw.bgTile
    readonly property real bgTileOpacity: _sw.bgTileOpacity
    readonly property real rScale: _sw.rScale
    readonly property string btnStyle: _sw.btnStyle
    readonly property string uiFont: _sw.uiFont
    readonly property string mono: _sw.mono
    readonly property bool hudFader: _sw.hudFader
    readonly property bool hudRings: _sw.hudRings

    readonly property color cPanel: _v("cPanel", "#10161f")
    readonly property color cPanel2: _v("cPanel2", "#141c27")
    readonly property color cLine: _v("cLine", "#1e2a3a")
    readonly property color cTxt: _v("cTxt", "#dbe4ee")
    readonly property color cMut: _v("cMut", "#7f93ab")
    readonly property color cDim: _v("cDim", "#54677e")
    readonly property color cBlue: _v("cBlue", "#2f8df5")
    readonly property color cGreen: _v("cGreen", "#27c264")
    readonly property color cBg: _v("cBg", "#070b11")
    readonly property color cWhite: _v("cWhite", "#ffffff")
    readonly property color cBlack: _v("cBlack", "#000000")
    readonly property color btnBg: _v("btnBg", "#21304a")
    readonly property color btnHover: _v("btnHover", "#1d4f8f")
    readonly property color btnPress: _v("btnPress", "#2a64b0")
    readonly property color btnSecond: _v("btnSecond", "#1d3a5c")
    readonly property color btnBlue: _v("btnBlue", "#19355c")
    readonly property color btnOff: _v("btnOff", "#3a3f4a")
    readonly property color btnViolet: _v("btnViolet", "#5b3aa8")
    readonly property color fieldBg: _v("fieldBg", "#0a121c")
    readonly property color wellDeep: _v("wellDeep", "#05080d")
    readonly property color rowBg: _v("rowBg", "#0d1420")
    readonly property color panelDeep: _v("panelDeep", "#0e1622")
    readonly property color chipBg: _v("chipBg", "#131c2b")
    readonly property color selBg: _v("selBg", "#13233a")
    readonly property color rowHover: _v("rowHover", "#17324f")
    readonly property color hoverPress: _v("hoverPress", "#1b2433")
    readonly property color trackBg: _v("trackBg", "#15202e")
    readonly property color tabBg: _v("tabBg", "#182232")
    readonly property color tabHover: _v("tabHover", "#1f2b3d")
    readonly property color thumbBg: _v("thumbBg", "#2a3a52")
    readonly property color splitHover: _v("splitHover", "#2a3a4f")
    readonly property color menuLine: _v("menuLine", "#2a3340")
    readonly property color menuHover: _v("menuHover", "#3a7fd0")
    readonly property color blueMid: _v("blueMid", "#173a5e")
    readonly property color blueMid2: _v("blueMid2", "#123a5f")
    readonly property color txtHi: _v("txtHi", "#eaf2ff")
    readonly property color iconLt: _v("iconLt", "#cfdcec")
    readonly property color amber: _v("amber", "#e0b020")
    readonly property color amberBg: _v("amberBg", "#7a5a12")
    readonly property color amberHi: _v("amberHi", "#ffd24a")
    readonly property color keyMark: _v("keyMark", "#ffd25a")
    readonly property color amberDim: _v("amberDim", "#8a6d1f")
    readonly property color amberTint: _v("amberTint", "#332314")
    readonly property color orange: _v("orange", "#e0a030")
    readonly property color knife: _v("knife", "#dcbe78")
    readonly property color goBg: _v("goBg", "#177a43")
    readonly property color greenBg: _v("greenBg", "#0d2c18")
    readonly property color greenBgHi: _v("greenBgHi", "#1d5c34")
    readonly property color dangerBg: _v("dangerBg", "#5c1d2a")
    readonly property color dangerPress: _v("dangerPress", "#7a2a2a")
    readonly property color dangerArmed: _v("dangerArmed", "#8a2020")
    readonly property color dangerTint: _v("dangerTint", "#2a1115")
    readonly property color err: _v("err", "#e05050")
    readonly property color errSoft: _v("errSoft", "#e06060")
    readonly property color errLight: _v("errLight", "#ff8080")
    readonly property color errPink: _v("errPink", "#ff6b6b")
    readonly property color errTxt: _v("errTxt", "#d56b6b")
    readonly property color violetBg: _v("violetBg", "#171228")

    // Show content, never themed.
    readonly property string testCardColA: "#1F4FD8"
    readonly property string testCardColB: "#F0A020"

    function themeOk(id) { return ThemeRules.themeOk(id) }
    function _v(name, classic) { return ThemeRules.token(theme, name, classic) }
    function lg(c) { return ThemeRules.literal(theme, c) }
    function fs(n) { return ThemeRules.fontSize(theme, n) }
    function r(n) { return ThemeRules.radius(theme, n) }
    function ink(c) {
        // The ink does not depend on the theme, but a binding that asks for it on a literal face
        // must still follow a theme change with the rest.
        void theme
        return ThemeRules.ink(c)
    }
    function _recolor(c, rule) { return ThemeRules.recolor(c, rule) }

    // All lit glow frames pulse together on this one clock, which runs only while one counts
    // itself in.
    property real glowPhase: 0
    property int glowUsers: 0
    property SequentialAnimation _glowAnim: SequentialAnimation {
        loops: Animation.Infinite
        NumberAnimation {
            target: ui
            property: "glowPhase"
            to: 1
            duration: 500
            easing.type: Easing.InOutSine
        }
        NumberAnimation {
            target: ui
            property: "glowPhase"
            to: 0
            duration: 500
            easing.type: Easing.InOutSine
        }
    }
    onGlowUsersChanged: {
        if (glowUsers <= 0) {
            _glowAnim.stop()
            glowPhase = 0
        } else if (!_glowAnim.running) {
            _glowAnim.start()
        }
    }

    property bool midiMapMode: false

    // 0: the change comes from code; 1: the operator sets an absolute value; 2: the operator
    // moves a value relatively.
    property int gesture: 0
    function withGesture(g, f) {
        const previous = gesture
        gesture = g
        try {
            return f()
        } finally {
            gesture = previous
        }
    }

    property var openMenu: null

    // Objects owned elsewhere, set by their owners once completed; null until then.
    property var win: null
    property var cue: null
    property var fxGhost: null
    property var tlCtxMenu: null
    property var paramMenu: null
    property var kfMenu: null
    property var usagesDlg: null
    property var layerTbMenu: null
    property var keysTbMenu: null
    property var cueTbMenu: null
    property var clipTbMenu: null
    property var attrsDlg: null
    property var layersModel: null
    property var resetMenu: null
    property var mediaGhost: null
    property var replaceDialog: null
    property var binHapDirDlg: null
    property var syncDlg: null
    property var layerCues: null
    property var mediaModel: null
    property var outSlices: null
    property var matrixSrcModel: null
    property var salvoModel: null
    property var fxColorDlg: null
    property var outDisplays: null
    property var relinkDlg: null
    property var nextCueMenu: null
    property var cueCtxMenu: null
    property var preflight: null
    property var sharedProducer: null
    property var aiUploadMenu: null
    property var cmdMenu: null
    property var renamePrompt: null
    property var interpretDlg: null
    property var cueListFlick: null
    property var cueListFlickEdit: null
    property var tl: null
    property var tracksCol: null
    property var tracksFlick: null
    property var cueCanvas: null
    property var binFlick: null
    property var editEngine: null
    property var mxPoolFlow: null
    property var mxSliceFlow: null
    property var mxPanel: null

    function evalNum(text, cur) { return ArithmeticEntry.evalNum(text, cur) }

    // Pad colours of RGB pad controllers by note velocity.
    readonly property var akaiPalette: [
        "#000000", "#1E1E1E", "#7F7F7F", "#FFFFFF", "#FF4C4C", "#FF0000", "#590000", "#190000", "#FFBD6C", "#FF5400", "#591D00", "#271B00", "#FFFF4C", "#FFFF00", "#595900", "#191900",
        "#88FF4C", "#54FF00", "#1D5900", "#142B00", "#4CFF4C", "#00FF00", "#005900", "#001900", "#4CFF5E", "#00FF19", "#00590D", "#001902", "#4CFF88", "#00FF55", "#00591D", "#001F12",
        "#4CFFB7", "#00FF99", "#005935", "#001912", "#4CC3FF", "#00A9FF", "#004152", "#001019", "#4C88FF", "#0055FF", "#001D59", "#000819", "#4C4CFF", "#0000FF", "#000059", "#000019",
        "#874CFF", "#5400FF", "#190064", "#0F0030", "#FF4CFF", "#FF00FF", "#590059", "#190019", "#FF4C87", "#FF0054", "#59001D", "#220013", "#FF1500", "#993500", "#795100", "#436400",
        "#033900", "#005735", "#00547F", "#0000FF", "#00454F", "#2500CC", "#7F7F7F", "#202020", "#FF0000", "#BDFF2D", "#AFED06", "#64FF09", "#108B00", "#00FF87", "#00A9FF", "#002AFF",
        "#3F00FF", "#7A00FF", "#B21A7D", "#402100", "#FF4A00", "#88E106", "#72FF15", "#00FF00", "#3BFF26", "#59FF71", "#38FFCC", "#5B8AFF", "#3151C6", "#877FE9", "#D31DFF", "#FF005D",
        "#FF7F00", "#B9B000", "#90FF00", "#835D07", "#392b00", "#144C10", "#0D5038", "#15152A", "#16205A", "#693C1C", "#A8000A", "#DE513D", "#D86A1C", "#FFE126", "#9EE12F", "#67B50F",
        "#1E1E30", "#DCFF6B", "#80FFBD", "#9A99FF", "#8E66FF", "#404040", "#757575", "#E0FFFF", "#A00000", "#350000", "#1AD000", "#074200", "#B9B000", "#3F3100", "#B35F00", "#4B1502"
    ]
}
