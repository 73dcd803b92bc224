import QtQuick

Window {
    id: root
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "ZOMO " + ZM_VER
    width: 1280
    height: 800
    color: "black"

    // Start-up steps run once the window is loaded (and cloaked), from the event loop.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            root.visible = true
            SplashCtl.setProgress(1)
            SplashCtl.done()
        }
    }
}
