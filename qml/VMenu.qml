import QtQuick
import QtQuick.Controls.Basic

// The themed menu. A top-level menu (no title) is the one open menu of the interface; a titled
// menu is a submenu and leaves that alone.
Menu {
    id: menu

    readonly property bool isSubmenu: title !== ""

    // Sized to the widest item at the moment of opening, hidden items included.
    function fitWidth() {
        let w = 0;
        for (let i = 0; i < count; ++i) {
            const it = itemAt(i);
            if (it && it.implicitWidth > w)
                w = it.implicitWidth;
        }
        if (w > 0)
            width = Math.max(200, w + leftPadding + rightPadding);
    }

    padding: 4
    modal: false
    dim: false

    background: Rectangle {
        implicitWidth: 200
        color: Qt.tint(Ui.cBg, Ui.cPanel2)
        radius: Ui.r(6)
        border.width: 1
        border.color: Ui.menuLine
    }

    onAboutToShow: {
        fitWidth();
        if (isSubmenu)
            return;
        if (Ui.openMenu && Ui.openMenu !== menu)
            Ui.openMenu.close();
        Ui.openMenu = menu;
    }

    // Entries hidden by their owner give up their room only once the menu shows; the list does
    // not lay itself out again for a hidden entry's change of height.
    onOpened: {
        if (contentItem && contentItem.forceLayout)
            contentItem.forceLayout();
    }

    onClosed: {
        if (!isSubmenu && Ui.openMenu === menu)
            Ui.openMenu = null;
    }

    // A quit that asks to save, or the launcher covering the window, closes every visible menu.
    Connections {
        target: menu.visible && Ui.win ? Ui.win : null
        ignoreUnknownSignals: true
        function onCloseAskOpenChanged() {
            if (Ui.win.closeAskOpen === true)
                menu.close();
        }
    }

    Connections {
        target: menu.visible && Ui.win && Ui.win.config ? Ui.win.config : null
        ignoreUnknownSignals: true
        function onLauncherOpenChanged() {
            if (Ui.win.config.launcherOpen === true)
                menu.close();
        }
    }
}
