import QtQuick
import QtQuick.Controls.Basic
import ZMApp

// The welcome screen: the four ways into work (new show, open show, the assistant's show
// builder, this machine as a backup or render node) over the whole main window. It keeps no
// show logic: every action is an operation of the project, network or main window logic.
Rectangle {
    id: launcher

    required property var win
    required property var recent
    required property var openDlg
    required property var aiDlg
    required property var rxFolderDlg

    // The show transfer service; a stand-in can be given where the program's is not there.
    property var transfer: typeof SyncTransfer !== "undefined" ? SyncTransfer : null

    property int rxRole: win && win.net && win.net.netRole === 3 ? 3 : 2
    property string rxWhy: ""

    readonly property var _cfg: win ? win.config : null
    readonly property var _net: win ? win.net : null
    readonly property bool _pinOk: !!transfer && !!transfer.pinOk
    readonly property string _folder: _net && _net.netBackupFolder ? String(_net.netBackupFolder) : ""
    readonly property string _problem: _net && _net.nodeStartProblem ? String(_net.nodeStartProblem(rxRole, _pinOk, _folder) || "") : ""

    readonly property color cgBtn: Ui.lg("#163a31")
    readonly property color cgOn: Ui.lg("#177a5a")
    readonly property color cgLine: Ui.lg("#2a5e50")
    readonly property color cgFocus: Ui.lg("#3fc39a")
    readonly property color cgMut: Ui.lg("#a9c7bc")

    function thumbSource(t) {
        const s = t ? String(t) : ""
        if (s === "")
            return ""
        if (s.startsWith("data:"))
            return s
        return "image://thumb/" + encodeURIComponent(s)
    }

    function backToShow() {
        if (!_cfg)
            return
        _cfg.launcherOpen = false
        win.launcherCanReturn = false
    }

    function newProject() {
        if (win && win.project)
            win.project.openNewProjectDialog()
    }

    function openRecentRow(i) {
        if (win && win.project)
            win.project.openRecent(i)
    }

    function removeRecentRow(i) {
        if (!recent || i < 0 || i >= recent.count)
            return
        recent.remove(i)
        if (_cfg)
            _cfg.saveConfig()
    }

    function browse() {
        if (openDlg)
            openDlg.open()
    }

    function uploadMaterials() {
        if (!win)
            return
        if (win.launcherCanReturn) {
            if (_cfg)
                _cfg.launcherOpen = false
            win.launcherCanReturn = false
            win.currentTab = 4
            if (aiDlg)
                aiDlg.open()
        } else if (win.project) {
            win.project.newDlgToAi = true
            win.project.openNewProjectDialog()
        }
    }

    function pickRole(role) {
        rxRole = role
        rxWhy = ""
    }

    function chooseFolder() {
        rxWhy = ""
        if (rxFolderDlg)
            rxFolderDlg.open()
    }

    function startReceiver() {
        if (!_net)
            return
        const why = _net.nodeStart(rxRole)
        rxWhy = why ? String(why) : ""
    }

    function pinEdited(text) {
        if (!transfer || text === transfer.pin)
            return
        transfer.pin = text
        // Only a complete code (or none) is stored; the settings keep the last complete one.
        if ((transfer.pinOk || text === "") && _cfg)
            _cfg.saveConfig()
        rxWhy = ""
    }

    function toggleStartup() {
        if (!_cfg)
            return
        _cfg.showLauncherOnStartup = !_cfg.showLauncherOnStartup
        _cfg.saveConfig()
    }

    anchors.fill: parent
    visible: !!_cfg && _cfg.launcherOpen
    z: 900
    color: Ui.cBg

    // The screen is opaque: nothing under it takes a click or the wheel.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    Item {
        id: topBar
        width: parent.width
        height: 64
        Btn {
            objectName: "launcherBack"
            visible: !!launcher.win && launcher.win.launcherCanReturn
            width: 130
            height: 30
            anchors.right: parent.right
            anchors.rightMargin: 30
            anchors.verticalCenter: parent.verticalCenter
            label: "‹ Back to show"
            base: Ui.btnHover
            tip: "Back to the project you were working on — it stayed loaded, nothing here touched it."
            onClicked: launcher.backToShow()
        }
    }

    Column {
        id: heading
        anchors.horizontalCenter: parent.horizontalCenter
        y: topBar.height + 6
        spacing: 2
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "zomo_logo.png"
            height: 74
            width: 74 * 447 / 377
            sourceSize.height: 150
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 9
            Text {
                text: "WELCOME TO"
                color: Ui.cTxt
                font.family: typeof HouseFont !== "undefined" && HouseFont ? HouseFont.ui : ""
                font.pixelSize: 30
                font.bold: true
                font.letterSpacing: 1
            }
            Wordmark { px: 30 }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Powerful. Flexible. Built for Show."
            color: Ui.cMut
            font.pixelSize: 13
        }
    }

    component Card: Rectangle {
        id: card
        property string num: ""
        property color accent: Ui.cBlue
        property string title: ""
        property string desc: ""
        property color descColor: Ui.cMut
        property string btnLabel: ""
        property color btnBase: Ui.btnHover
        property string btnTip: ""
        property string btnName: ""
        readonly property real innerHeight: height - 44
        default property alias extra: extraCol.data
        signal action()

        width: parent ? (parent.width - 3 * 18) / 4 : 0
        height: parent ? parent.height : 0
        radius: Ui.r(12)
        border.width: 1

        Column {
            id: col
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 10
            Text {
                text: card.num
                color: card.accent
                font.pixelSize: 22
                font.bold: true
            }
            Text {
                text: card.title
                color: Ui.cTxt
                font.pixelSize: 16
                font.bold: true
                font.letterSpacing: 1
            }
            Text {
                visible: card.desc !== ""
                width: parent.width
                text: card.desc
                color: card.descColor
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            Column {
                id: extraCol
                width: parent.width
                spacing: 10
            }
        }

        Btn {
            objectName: card.btnName
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 22
            height: 44
            pix: 13
            boldText: true
            label: card.btnLabel
            base: card.btnBase
            tip: card.btnTip
            onClicked: card.action()
        }
    }

    Row {
        id: cards
        x: 42
        y: heading.y + heading.height + 18
        width: parent.width - 84
        height: Math.max(0, parent.height - 64 - y)
        spacing: 18

        Card {
            num: "01"
            accent: Ui.cBlue
            color: Ui.lg("#0d1622")
            border.color: Ui.btnSecond
            title: "NEW PROJECT"
            desc: "Create a new project from scratch — an empty show you build yourself."
            btnName: "launcherCreate"
            btnLabel: "CREATE NEW PROJECT ›"
            btnBase: Ui.btnHover
            btnTip: "Asks for name, folder, fps and canvas, then writes the project folder to disk. Any show open right now is replaced — save it first."
            onAction: launcher.newProject()
        }

        Card {
            id: openCard
            num: "02"
            accent: Ui.lg("#7b8cf5")
            color: Ui.lg("#111226")
            border.color: Ui.lg("#2c3268")
            title: "OPEN PROJECT"
            btnName: "launcherBrowse"
            btnLabel: "BROWSE PROJECTS ›"
            btnBase: Ui.lg("#3a4fb0")
            btnTip: "Pick a .zomo file anywhere on disk — for projects not in the list above. Loading it replaces the show open right now, so save that one first."
            onAction: launcher.browse()

            Item {
                width: parent.width
                height: recentHead.height + 6
                Text {
                    id: recentHead
                    y: 6
                    text: "RECENT PROJECTS"
                    color: Ui.cMut
                    font.pixelSize: Ui.fs(11)
                    font.bold: true
                    font.letterSpacing: 1
                }
            }

            ListView {
                id: recentList
                objectName: "launcherRecentList"
                width: parent.width
                height: Math.max(0, openCard.innerHeight - 208)
                clip: true
                spacing: 4
                model: launcher.recent
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: VScroll {}

                delegate: Rectangle {
                    id: rowItem
                    required property int index
                    required property string name
                    required property string ts
                    required property var cues
                    required property var outs
                    required property var thumb
                    objectName: "recentRow" + index
                    width: recentList.width
                    height: 54
                    radius: Ui.r(6)
                    color: rowHover.hovered ? Ui.lg("#1b2142") : Ui.lg("#141833")

                    HoverHandler {
                        id: rowHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        onTapped: launcher.openRecentRow(rowItem.index)
                    }

                    Rectangle {
                        x: 8
                        width: 60
                        height: 38
                        anchors.verticalCenter: parent.verticalCenter
                        radius: Ui.r(4)
                        clip: true
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop {
                                position: 0
                                color: launcher.win ? launcher.win.hueColor(rowItem.name, 0.5, 0.42) : "#333333"
                            }
                            GradientStop {
                                position: 1
                                color: launcher.win ? launcher.win.hueColor(rowItem.name, 0.6, 0.26) : "#222222"
                            }
                        }
                        Image {
                            anchors.fill: parent
                            source: launcher.thumbSource(rowItem.thumb)
                            fillMode: Image.PreserveAspectCrop
                            smooth: true
                            asynchronous: true
                            cache: false
                        }
                        Bevel {}
                    }

                    Column {
                        x: 78
                        width: parent.width - 112
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            width: parent.width
                            text: rowItem.name
                            color: Ui.cTxt
                            font.pixelSize: 13
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: rowItem.ts + "   ·   Cues: " + rowItem.cues + "   Outputs: " + rowItem.outs
                            color: Ui.cMut
                            font.pixelSize: Ui.fs(11)
                            font.family: Ui.mono
                            elide: Text.ElideRight
                        }
                    }

                    Rectangle {
                        objectName: "recentRemove" + rowItem.index
                        visible: rowHover.hovered
                        width: 22
                        height: 22
                        radius: Ui.r(4)
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        color: removeHover.hovered ? Ui.dangerBg : Ui.btnBg
                        Text {
                            anchors.centerIn: parent
                            text: "✕"
                            font.pixelSize: 12
                            color: removeHover.hovered ? Ui.lg("#ff9a9a") : Ui.cMut
                        }
                        HoverHandler { id: removeHover }
                        // Takes the tap so the row underneath does not open the show.
                        MouseArea {
                            anchors.fill: parent
                            onClicked: launcher.removeRecentRow(rowItem.index)
                        }
                        Bevel {}
                    }
                }
            }

            Text {
                objectName: "launcherNoRecent"
                visible: !launcher.recent || launcher.recent.count === 0
                text: "— no projects yet —"
                color: Ui.cDim
                font.pixelSize: Ui.fs(11)
            }
        }

        Card {
            num: "03"
            accent: Ui.lg("#a070f0")
            color: Ui.lg("#150e22")
            border.color: Ui.lg("#3a2a5c")
            title: "AI SHOWBUILDER"
            desc: "Let AI build the show from your materials: upload the stage plan (PDF), setlist and timecode sheet — it sets up screens, mapper and cues. You can add files in parts, any time."
            btnName: "launcherUpload"
            btnLabel: "📎 UPLOAD MATERIALS ›"
            btnBase: Ui.btnViolet
            btnTip: "Materials need a home, so a project is created first — then the AI tab opens with the file picker. Files can be added in parts later, from the same tab."
            onAction: launcher.uploadMaterials()
        }

        Card {
            num: "04"
            accent: Ui.lg("#3fc39a")
            color: Ui.lg("#0c1a17")
            border.color: Ui.lg("#1f4a3e")
            title: "BACKUP / RENDER NODE"
            desc: "This machine takes the show from the master - no show of its own to build. Next time it starts straight into the network and reopens the last show it received."
            descColor: launcher.cgMut
            btnName: "launcherStartNode"
            btnLabel: "START AS " + (launcher.rxRole === 3 ? "NODE" : "BACKUP") + " ›"
            btnBase: launcher._problem === "" && !!launcher._net && !!launcher._net.nodeStartProblem ? launcher.cgOn : launcher.cgBtn
            btnTip: "Turns the show network on with this role, starts receiving into the folder and opens SETUP > Multi-server, where you see when the master connects. The same as the three buttons there"
            onAction: launcher.startReceiver()

            Row {
                topPadding: 6
                spacing: 6
                Btn {
                    objectName: "launcherRoleBackup"
                    width: 96
                    height: 30
                    pix: 12
                    label: "Backup"
                    base: launcher.rxRole === 2 ? launcher.cgOn : launcher.cgBtn
                    boldText: launcher.rxRole === 2
                    tip: "Backup: stands by with dark outputs and takes over the air if the master is lost"
                    onClicked: launcher.pickRole(2)
                }
                Btn {
                    objectName: "launcherRoleNode"
                    width: 96
                    height: 30
                    pix: 12
                    label: "Node"
                    base: launcher.rxRole === 3 ? launcher.cgOn : launcher.cgBtn
                    boldText: launcher.rxRole === 3
                    tip: "Render node: lights the outputs the master assigns to it and follows the master"
                    onClicked: launcher.pickRole(3)
                }
            }

            Column {
                width: parent.width
                topPadding: 4
                spacing: 6
                Text {
                    text: "PAIRING CODE"
                    color: launcher.cgMut
                    font.pixelSize: Ui.fs(11)
                    font.bold: true
                    font.letterSpacing: 1
                }
                Rectangle {
                    width: parent.width
                    height: 32
                    radius: Ui.r(5)
                    color: Ui.lg("#081411")
                    border.width: 1
                    border.color: rxPin.activeFocus ? launcher.cgFocus : launcher.cgLine
                    TextInput {
                        id: rxPin
                        objectName: "rxPin"
                        anchors.fill: parent
                        anchors.margins: 7
                        verticalAlignment: TextInput.AlignVCenter
                        color: Ui.cWhite
                        font.pixelSize: 14
                        font.family: Ui.mono
                        font.letterSpacing: 4
                        clip: true
                        maximumLength: 9
                        selectByMouse: true
                        validator: RegularExpressionValidator { regularExpression: /[0-9A-Za-z\- ]{0,9}/ }
                        echoMode: activeFocus ? TextInput.Normal : TextInput.Password
                        passwordCharacter: "•"
                        text: launcher.transfer ? String(launcher.transfer.pin || "") : ""
                        onTextChanged: launcher.pinEdited(text)
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                Text {
                    text: "RECEIVE FOLDER"
                    color: launcher.cgMut
                    font.pixelSize: Ui.fs(11)
                    font.bold: true
                    font.letterSpacing: 1
                }
                Row {
                    width: parent.width
                    spacing: 6
                    Text {
                        objectName: "launcherRxFolder"
                        width: parent.width - 96
                        anchors.verticalCenter: parent.verticalCenter
                        text: launcher._folder !== "" ? launcher._folder : "— not chosen —"
                        color: launcher._folder !== "" ? Ui.cWhite : Ui.lg("#6f9486")
                        font.pixelSize: 12
                        elide: Text.ElideMiddle
                    }
                    Btn {
                        objectName: "launcherChooseFolder"
                        width: 90
                        height: 30
                        pix: 12
                        label: "Choose…"
                        base: launcher.cgBtn
                        tip: "Where the shows from the master land. Needs room for the whole show with its media"
                        onClicked: launcher.chooseFolder()
                    }
                }
            }

            Text {
                objectName: "launcherProblem"
                width: parent.width
                topPadding: 4
                visible: text !== ""
                text: launcher.rxWhy !== "" ? "⚠ " + launcher.rxWhy : launcher._problem
                color: Ui.cWhite
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
        }
    }

    Row {
        x: 44
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        spacing: 8
        Rectangle {
            objectName: "launcherStartupBox"
            width: 18
            height: 18
            radius: Ui.r(4)
            readonly property bool on: !!launcher._cfg && !!launcher._cfg.showLauncherOnStartup
            color: on ? Ui.btnHover : Ui.btnBg
            Text {
                anchors.centerIn: parent
                visible: parent.on
                text: "✓"
                font.pixelSize: 12
                color: Ui.lg("#dceaff")
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: launcher.toggleStartup()
            }
            Bevel {}
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Show this window at startup"
            color: Ui.cMut
            font.pixelSize: 12
        }
    }
}
