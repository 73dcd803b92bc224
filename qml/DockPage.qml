import QtQuick

// One page of a dock host: a tab in the host's bar and, while current, the host's body.
Item {
    property string title: ""
    property string pageId: ""
    property Component headerRight: null
    property bool headerFill: false
    property int order: 0

    anchors.fill: parent
    visible: false
}
