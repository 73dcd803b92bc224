import QtQuick

// The place of a document of this module that may not be part of the program yet: it loads the
// named document when the module has it, handing over the given properties, and otherwise stays
// empty and hidden. The properties are handed over as initial values, so a document that requires
// them gets them; one that does not declare one of them is still made (with a warning).
Item {
    id: slot

    property string doc: ""
    property var props: ({})
    // Whether the document takes the slot's size; otherwise the slot takes the document's.
    property bool fill: true
    readonly property bool present: item !== null
    property Item item: null

    function _load() {
        if (item || doc === "")
            return
        const c = Qt.createComponent(Qt.resolvedUrl(doc + ".qml"), Component.PreferSynchronous)
        if (c.status !== Component.Ready)
            return
        const o = c.createObject(slot, props)
        if (!o)
            return
        if (fill) {
            o.width = Qt.binding(() => slot.width)
            o.height = Qt.binding(() => slot.height)
        } else {
            slot.implicitWidth = Qt.binding(() => o.width)
            slot.implicitHeight = Qt.binding(() => o.height)
        }
        item = o
    }

    visible: present
    Component.onCompleted: _load()
}
