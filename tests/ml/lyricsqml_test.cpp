#include "core/qmltypes.h"
#include "ml/lyricsengine.h"
#include "ml/lyricsstylehighlighter.h"
#include "tests/core/testapp.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

namespace
{

TEST(LyricsQml, BothTypesJoinTheModule)
{
    const QList<QByteArray> names = zmQmlTypeNames();
    EXPECT_TRUE(names.contains("LyricsEngine"));
    EXPECT_TRUE(names.contains("LyricsStyleHighlighter"));
}

// A document of the module uses the singleton and the highlighter by their names, as the
// lyrics editor does.
TEST(LyricsQml, EditorBindsTheHighlighterToItsText)
{
    ensureTestApp();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import ZMApp
TextEdit {
    id: edit
    text: "Hello,  world -- again"
    font.pixelSize: 20
    property var words: LyricsEngine.textWords(text)
    property bool locked: LyricsEngine.showLocked
    property alias highlighter: hl
    LyricsStyleHighlighter {
        id: hl
        textDocument: edit.textDocument
        basePx: edit.font.pixelSize
        styles: [{}, {"b": 1, "z": 200}, {"c": "#ff0000"}]
    }
}
)",
                      QUrl());
    std::unique_ptr<QObject> edit(component.create());
    ASSERT_TRUE(edit) << component.errorString().toStdString();

    const QVariantList words = edit->property("words").toList();
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words.at(1).toMap().value("a").toInt(), 8);
    EXPECT_FALSE(edit->property("locked").toBool());

    auto *hl = edit->property("highlighter").value<QObject *>();
    ASSERT_TRUE(hl);
    EXPECT_EQ(hl->property("basePx").toDouble(), 20.0);
    auto *doc = qobject_cast<LyricsStyleHighlighter *>(hl)->document();
    ASSERT_TRUE(doc);
    const QList<QTextLayout::FormatRange> ranges = doc->firstBlock().layout()->formats();
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges.at(0).start, 8);
    EXPECT_EQ(ranges.at(0).format.fontWeight(), 700);
    EXPECT_EQ(ranges.at(0).format.intProperty(QTextFormat::FontPixelSize), 40);
    EXPECT_EQ(ranges.at(1).start, 17);
    EXPECT_EQ(ranges.at(1).format.foreground().color(), QColor(255, 0, 0));
}

} // namespace
