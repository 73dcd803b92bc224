import QtQuick
import QtTest
import ZMApp

// The lyrics editor's highlighter on a real text area, and the lyrics engine as the documents
// reach it.
Item {
    id: root
    width: 320
    height: 60

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    TextEdit {
        id: edit
        x: 4
        y: 4
        width: 312
        color: "#808080"
        font.pixelSize: 24
        text: "aaaa bbbb -- cccc"
    }

    LyricsStyleHighlighter {
        id: hl
        textDocument: edit.textDocument
        basePx: edit.font.pixelSize
    }

    Component {
        id: editorComponent
        TextEdit {
            text: "one"
        }
    }

    Component {
        id: highlighterComponent
        LyricsStyleHighlighter {}
    }

    TestCase {
        name: "LyricsStyleHighlighter"
        when: windowShown

        // Counts strongly red pixels in each of the given horizontal ranges of the grabbed text.
        function redIn(shot, ranges) {
            const counts = ranges.map(() => 0);
            for (let y = 0; y < shot.height; ++y) {
                for (let x = 0; x < shot.width; ++x) {
                    const px = shot.pixel(x, y);
                    if (px.r > 0.6 && px.g < 0.3 && px.b < 0.3) {
                        for (let i = 0; i < ranges.length; ++i) {
                            if (x >= ranges[i][0] && x < ranges[i][1])
                                ++counts[i];
                        }
                    }
                }
            }
            return counts;
        }

        function wordRange(from, to) {
            const a = edit.positionToRectangle(from);
            const b = edit.positionToRectangle(to);
            return [edit.x + a.x, edit.x + b.x];
        }

        function test_aStyledWordIsPaintedInItsColour() {
            hl.styles = [{}, {}, {"c": "#ff0000"}];
            waitForRendering(edit);
            // "--" is no word: the third style lands on "cccc".
            let counts = redIn(grabImage(root), [wordRange(0, 4), wordRange(5, 9), wordRange(13, 17)]);
            compare(counts[0], 0);
            compare(counts[1], 0);
            verify(counts[2] > 20, "red ink on the third word: " + counts[2]);

            hl.styles = [{}, {"c": "#ff0000"}];
            waitForRendering(edit);
            counts = redIn(grabImage(root), [wordRange(0, 4), wordRange(5, 9), wordRange(13, 17)]);
            verify(counts[1] > 20, "red ink on the second word: " + counts[1]);
            compare(counts[2], 0);
            hl.styles = [];
        }

        function test_wordsAndLockAsTheEditorReadsThem() {
            const words = LyricsEngine.textWords(edit.text);
            compare(words.length, 3);
            compare(words[2].t, "cccc");
            compare(words[2].a, 13);
            compare(words[2].b, 17);
            compare(LyricsEngine.busy, false);
            compare(LyricsEngine.analyze("t", "", "", "", ""), false);
            compare(LyricsEngine.lastError(), "No audio to analyze");
            verify(LyricsEngine.modelGb > 1.62 && LyricsEngine.modelGb < 1.63);
        }

        function test_aGoneEditorReadsAsNull() {
            const editor = createTemporaryObject(editorComponent, root);
            const h = createTemporaryObject(highlighterComponent, root);
            const changed = createTemporaryObject(signalSpyComponent, root,
                                                  {target: h, signalName: "textDocumentChanged"});
            h.textDocument = editor.textDocument;
            h.textDocument = editor.textDocument;
            compare(changed.count, 1);
            verify(h.textDocument !== null);
            editor.destroy();
            wait(0);
            compare(h.textDocument, null);
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
