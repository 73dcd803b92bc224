import QtQuick
import QtTest
import ZMApp

// The shared command menu of presets, outputs and screens, opened as the MATRIX and OUTPUTS
// pages open it and answered with real clicks on its entries.
Item {
    id: root
    width: 600
    height: 700

    QtObject {
        id: clipFake
        property var calls: []
        property var uniClip: null
        property var pasteWheres: ["start", "before", "after", "end"]
        function note(fn, args) {
            calls = calls.concat([fn + "(" + args.join(",") + ")"])
        }
        function uniCopy(k, i) { note("uniCopy", [k, i]) }
        function uniCut(k, i) { note("uniCut", [k, i]) }
        function uniDuplicate(k, i) { note("uniDuplicate", [k, i]) }
        function uniRename(k, i) { note("uniRename", [k, i]) }
        function uniDeleteReq(k, i) { note("uniDeleteReq", [k, i]) }
        function pasteWhereLabel(w) { return w }
        function pasteCanWhere(k, w, r) { return false }
        function uniPasteAt(k, w, r) { note("uniPasteAt", [k, w, r]); return true }
    }

    QtObject {
        id: matrixFake
        property var calls: []
        function salvoOverwrite(i) { calls = calls.concat(["salvoOverwrite(" + i + ")"]) }
        function salvoSaveAsReq() { calls = calls.concat(["salvoSaveAsReq()"]) }
    }

    QtObject {
        id: winFake
        property var clipboard: clipFake
        property var matrix: matrixFake
    }

    Component {
        id: menuMaker
        CmdMenu {}
    }

    TestCase {
        name: "CommandMenu"
        when: windowShown

        property var menu: null

        function initTestCase() {
            menu = menuMaker.createObject(root, { win: winFake })
            verify(menu !== null)
        }

        function init() {
            clipFake.calls = []
            matrixFake.calls = []
        }

        function cleanup() {
            menu.close()
        }

        // Entry texts of the shown entries, in order; separators read "-".
        function shownEntries() {
            const out = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (!item || !item.visible || item.height === 0)
                    continue
                out.push(item.text !== undefined ? item.text : "-")
            }
            return out
        }

        function entry(text) {
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item && item.text === text)
                    return item
            }
            fail("no entry " + text)
        }

        function test_entriesByKind_data() {
            return [
                { tag: "preset", kind: "salvo", idx: 1, showClip: undefined,
                  entries: ["Save", "Save As...", "-", "Copy", "Cut", "Paste ▸", "Duplicate", "Rename", "-", "Delete"] },
                { tag: "output", kind: "screen", idx: 0, showClip: false,
                  entries: ["Paste ▸", "Duplicate", "Rename", "-", "Delete"] },
                { tag: "screen", kind: "slice", idx: 2, showClip: true,
                  entries: ["Copy", "Cut", "Paste ▸", "Duplicate", "Rename", "-", "Delete"] },
            ]
        }

        function test_entriesByKind(data) {
            menu.openFor(data.kind, data.idx, data.showClip)
            tryVerify(function() { return menu.opened })
            compare(menu.ck, data.kind)
            compare(menu.ci, data.idx)
            compare(menu.clipEnabled, data.showClip === undefined ? true : data.showClip)
            compare(shownEntries(), data.entries)
        }

        function test_entriesCallTheirOwners_data() {
            return [
                { tag: "Save", kind: "salvo", owner: matrixFake, call: "salvoOverwrite(3)" },
                { tag: "Save As...", kind: "salvo", owner: matrixFake, call: "salvoSaveAsReq()" },
                { tag: "Copy", kind: "salvo", owner: clipFake, call: "uniCopy(salvo,3)" },
                { tag: "Cut", kind: "slice", owner: clipFake, call: "uniCut(slice,3)" },
                { tag: "Duplicate", kind: "screen", owner: clipFake, call: "uniDuplicate(screen,3)" },
                { tag: "Rename", kind: "slice", owner: clipFake, call: "uniRename(slice,3)" },
                { tag: "Delete", kind: "screen", owner: clipFake, call: "uniDeleteReq(screen,3)" },
            ]
        }

        function test_entriesCallTheirOwners(data) {
            menu.openFor(data.kind, 3)
            tryVerify(function() { return menu.opened })
            // It pops up at the system pointer, which the test does not steer: bring it fully
            // into the window.
            tryVerify(function() { return menu.implicitHeight > 5 * 28 })
            menu.x = 10
            menu.y = 10
            menu.height = menu.implicitHeight
            const item = entry(data.tag)
            tryVerify(function() { return item.width > 0 })
            mouseClick(item)
            compare(data.owner.calls, [data.call])
            tryVerify(function() { return !menu.visible })
        }
    }
}
