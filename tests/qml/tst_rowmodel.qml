import QtQuick
import QtTest
import ZMApp

// The shared list model as the documents use it: declared in a document, rows given and read
// through script calls, shown by a delegate.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: modelMaker
        RowModel {
            objectName: "cues"
            schema: ({ a: { d: 1, falsy: true }, b: 5, n: { falsy: true } })
            transientRoles: ({ c: false })
        }
    }

    Component {
        id: viewMaker
        Column {
            property alias repeater: rep
            Repeater {
                id: rep
                delegate: Text {
                    required property var model
                    text: model.a + "/" + model.b + "/" + model.c
                }
            }
        }
    }

    Component {
        id: spyMaker
        SignalSpy {}
    }

    // Records the role lists of dataChanged, which a SignalSpy does not carry.
    Component {
        id: roleRecorder
        Connections {
            property var roleLists: []
            function onDataChanged(topLeft, bottomRight, roles) {
                roleLists.push(Array.from(roles))
            }
        }
    }

    TestCase {
        name: "RowModel"
        when: windowShown

        function makeModel(rows) {
            const m = createTemporaryObject(modelMaker, root)
            verify(m !== null)
            for (const r of rows || [])
                m.append(r)
            return m
        }

        function spy(m, signalName) {
            return createTemporaryObject(spyMaker, root, { target: m, signalName: signalName })
        }

        function names(m) {
            const out = []
            for (let i = 0; i < m.count; ++i)
                out.push(m.get(i).a)
            return out
        }

        function test_rowsHoldEveryRoleWithSchemaDefaults() {
            const m = makeModel()
            ignoreWarning('[RowModel] "cues" unknown role ignored: "z"')
            m.append({ a: 2, z: 9 })
            m.append({ z: 3 })  // warned once per name only
            compare(m.count, 2)
            const first = m.get(0)
            compare(first.a, 2)
            compare(first.b, 5)
            compare(first.c, false)
            verify(!("z" in first))
            compare(m.get(1).a, 1)
            // An entry map without "d" has no default value.
            verify(m.get(1).n === undefined || m.get(1).n === null)
        }

        function test_countAndPersistSignals() {
            const m = makeModel()
            const counts = spy(m, "countChanged")
            const persists = spy(m, "persistChanged")
            m.append({ a: 10 })
            m.insert(0, { a: 20 })
            compare(counts.count, 2)
            compare(persists.count, 2)
            compare(names(m), [20, 10])
            m.clear()
            compare(counts.count, 3)
            compare(persists.count, 3)
            m.clear()  // already empty: nothing at all
            compare(counts.count, 3)
            compare(persists.count, 3)
        }

        function test_savedAndTransientChanges() {
            const m = makeModel([{ a: 1 }])
            const data = spy(m, "dataChanged")
            const persists = spy(m, "persistChanged")
            const recorder = createTemporaryObject(roleRecorder, root, { target: m })

            m.set(0, { b: 5 })  // already 5
            compare(data.count, 0)
            compare(persists.count, 0)

            m.setProperty(0, "c", true)  // interface-only field
            compare(data.count, 1)
            compare(persists.count, 0)

            m.set(0, { c: false, b: 6, a: 3 })
            compare(data.count, 2)
            compare(persists.count, 1)
            // The changed roles in key order: a (257), b (258), then the transient c after schema key n.
            compare(recorder.roleLists, [[260], [257, 258, 260]])

            m.setProperty(0, "b", 6)  // equal value
            compare(data.count, 2)
            compare(persists.count, 1)
        }

        function test_delegateFollowsChanges() {
            const m = makeModel([{ a: 1 }, { a: 2 }])
            const view = createTemporaryObject(viewMaker, root)
            view.repeater.model = m
            compare(view.repeater.count, 2)
            compare(view.repeater.itemAt(1).text, "2/5/false")

            m.setProperty(1, "b", 7)
            compare(view.repeater.itemAt(1).text, "2/7/false")
            m.set(0, { c: true })
            compare(view.repeater.itemAt(0).text, "1/5/true")
            m.append({ a: 3 })
            compare(view.repeater.count, 3)
            compare(view.repeater.itemAt(2).text, "3/5/false")
            m.remove(0)
            compare(view.repeater.count, 2)
            compare(view.repeater.itemAt(0).text, "2/7/false")
        }

        function test_rowObjectsAreCachedFrozenAndRenewedOnChange() {
            const m = makeModel([{ a: 1, b: [1, 2] }, { a: 2 }])
            const first = m.get(0)
            verify(m.get(0) === first)
            verify(Object.isFrozen(first))
            compare(first.b, [1, 2])
            try {
                first.a = 99
            } catch (e) {
                // strict code throws; either way the object stays as it was
            }
            compare(first.a, 1)
            compare(m.get(0).a, 1)

            const second = m.get(1)
            m.setProperty(0, "a", 4)
            const renewed = m.get(0)
            verify(renewed !== first)
            compare(renewed.a, 4)
            compare(first.a, 1)
            verify(m.get(1) === second)  // other rows keep their objects

            m.set(1, { a: 5 })
            verify(m.get(1) !== second)
            compare(m.get(1).a, 5)

            verify(m.get(-1) === undefined)
            verify(m.get(m.count) === undefined)
        }

        function test_structuralChangesRenewEveryRowObject() {
            const m = makeModel([{ a: 1 }, { a: 2 }, { a: 3 }])
            let kept = m.get(0)
            m.append({ a: 4 })
            verify(m.get(0) !== kept)
            kept = m.get(0)
            m.move(2, 3)
            verify(m.get(0) !== kept)
            kept = m.get(0)
            m.schema = m.schema
            verify(m.get(0) !== kept)
        }

        function test_shortFormsOfRemoveAndMove() {
            const m = makeModel([{ a: "A" }, { a: "B" }, { a: "C" }, { a: "D" }])
            const counts = spy(m, "countChanged")
            m.move(0, 2)
            compare(names(m), ["B", "C", "A", "D"])
            compare(counts.count, 0)
            m.move(3, 0)
            compare(names(m), ["D", "B", "C", "A"])
            m.move(0, 2, 2)
            compare(names(m), ["C", "A", "D", "B"])
            m.remove(1)
            compare(names(m), ["C", "D", "B"])
            m.remove(0, 2)
            compare(names(m), ["B"])
            compare(counts.count, 2)
        }

        function test_badRangesChangeNothing() {
            const m = makeModel([{ a: "A" }, { a: "B" }, { a: "C" }, { a: "D" }])
            const persists = spy(m, "persistChanged")
            ignoreWarning('[RowModel] "cues" move: bad range 2 3 2')
            m.move(2, 3, 2)
            ignoreWarning('[RowModel] "cues" remove: bad range 2 0')
            m.remove(2, 0)
            ignoreWarning('[RowModel] "cues" set: index out of range 5')
            m.set(5, { a: "E" })
            ignoreWarning('[RowModel] "cues" setProperty: index out of range 4 property "a" rows 4')
            m.setProperty(4, "a", "E")
            m.move(1, 1)  // silently nothing
            compare(persists.count, 0)
            compare(names(m), ["A", "B", "C", "D"])

            m.set(4, { a: "E" })  // at count: appends
            compare(names(m), ["A", "B", "C", "D", "E"])
            compare(m.get(4).b, 5)
        }

        function test_applyRowsChangesOnlyTheDifference() {
            const rows = [{ a: 1, b: 1 }, { a: 2, b: 2 }, { a: 3, b: 3 }]
            const m = makeModel(rows)
            const data = spy(m, "dataChanged")
            const counts = spy(m, "countChanged")
            const persists = spy(m, "persistChanged")
            const removed = spy(m, "rowsRemoved")
            const reset = spy(m, "modelReset")

            m.applyRows(rows)
            compare(data.count + counts.count + persists.count + removed.count, 0)

            const firstObject = m.get(0)
            m.applyRows([{ a: 1, b: 1 }, { a: 2, b: 9 }, { a: 3, b: 3 }, { a: 4 }])
            compare(data.count, 1)
            compare(counts.count, 1)
            compare(persists.count, 2)  // the changed row, then the new length
            compare(m.get(3).b, 5)
            verify(m.get(0) === firstObject)  // appending moved no index

            m.applyRows([{ a: 1 }, { a: 2 }])
            compare(removed.count, 1)
            compare(removed.signalArguments[0][1], 2)
            compare(removed.signalArguments[0][2], 3)
            compare(names(m), [1, 2])
            compare(m.get(1).b, 9)  // a merge: fields not given keep their values
            compare(reset.count, 0)
        }

        function test_schemaWithSameKeysKeepsRowsAndViews() {
            const m = makeModel([{ a: 7 }])
            const reset = spy(m, "modelReset")
            const schemas = spy(m, "schemaChanged")
            m.schema = { a: { d: 100 }, b: 50, n: 0 }
            compare(reset.count, 0)
            compare(schemas.count, 1)
            compare(m.get(0).b, 5)
            m.append({})
            compare(m.get(1).a, 100)

            ignoreWarning('[RowModel] "cues" unknown role ignored: "n"')
            m.schema = { a: 0, b: 0, extra: "x" }
            compare(reset.count, 1)
            const row = m.get(0)
            compare(row.extra, "x")
            compare(row.a, 7)
            verify(!("n" in row))
        }
    }
}
