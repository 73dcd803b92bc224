#include "ml/lyricsstylehighlighter.h"

#include "tests/core/testapp.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <limits>
#include <memory>

namespace
{

// One painted range of a line: where it starts, how long it is, and what marks it.
struct Painted {
    int start;
    int length;
    int weight; // 0 when the range sets none
    QString colour;
    bool operator==(const Painted &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Painted &p)
{
    return os << "{" << p.start << "," << p.length << "," << p.weight << ","
              << p.colour.toStdString() << "}";
}

std::vector<Painted> painted(const QTextDocument &doc, int line)
{
    std::vector<Painted> out;
    const QTextBlock block = doc.findBlockByNumber(line);
    for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
        EXPECT_EQ(r.format.background().color(), QColor(255, 255, 255, 30));
        out.push_back({r.start, r.length,
                       r.format.hasProperty(QTextFormat::FontWeight) ? r.format.fontWeight() : 0,
                       r.format.hasProperty(QTextFormat::ForegroundBrush)
                           ? r.format.foreground().color().name()
                           : QString()});
    }
    return out;
}

QVariantMap bold()
{
    return {{QStringLiteral("b"), 1}};
}

QVariantMap colour(const char *c)
{
    return {{QStringLiteral("c"), QString::fromLatin1(c)}};
}

class LyricsHighlighter : public ::testing::Test
{
protected:
    void SetUp() override { ensureTestApp(); }
};

TEST_F(LyricsHighlighter, StyleIndexRunsOverTheWholeText)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("one two\nthree, -- four\n\n  five six"));
    LyricsStyleHighlighter h;
    h.setDocument(&doc);
    h.setStyles({colour("#ff0000"), QVariantMap{}, bold(), QVariant(), colour("#00ff00")});

    EXPECT_EQ(painted(doc, 0), (std::vector<Painted>{{0, 3, 0, "#ff0000"}}));
    // "--" is no word, so "four" is the fourth word and has no style.
    EXPECT_EQ(painted(doc, 1), (std::vector<Painted>{{0, 6, 700, ""}}));
    EXPECT_EQ(painted(doc, 2), std::vector<Painted>{});
    // "six" lies beyond the list.
    EXPECT_EQ(painted(doc, 3), (std::vector<Painted>{{2, 4, 0, "#00ff00"}}));
}

TEST_F(LyricsHighlighter, LinesAfterAnEditedLineTakeTheirNewIndexes)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("a b\nc d"));
    doc.documentLayout(); // an editor's document has one; without it edits are not announced
    LyricsStyleHighlighter h;
    h.setDocument(&doc);
    h.setStyles({QVariantMap{}, QVariantMap{}, bold(), QVariantMap{}});
    QCoreApplication::processEvents(); // the highlighter follows edits once it settled in
    ASSERT_EQ(painted(doc, 1), (std::vector<Painted>{{0, 1, 700, ""}}));

    // A word typed into the first line moves every later word one index on; the styles list
    // is unchanged, so "b" now carries the bold style and "c" none.
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("x "));
    EXPECT_EQ(painted(doc, 0), (std::vector<Painted>{{4, 1, 700, ""}}));
    EXPECT_EQ(painted(doc, 1), std::vector<Painted>{});

    // Removing it again hands the style back.
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    EXPECT_EQ(painted(doc, 1), (std::vector<Painted>{{0, 1, 700, ""}}));
}

TEST_F(LyricsHighlighter, OffsetsCountUtf16Units)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("\U0001F600 \U0001F600go on"));
    LyricsStyleHighlighter h;
    h.setDocument(&doc);
    h.setStyles({bold(), bold()});
    EXPECT_EQ(painted(doc, 0), (std::vector<Painted>{{3, 4, 700, ""}, {8, 2, 700, ""}}));
}

TEST_F(LyricsHighlighter, StylesRepaintOnEveryWriteBaseSizeOnlyOnChange)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("la la"));
    LyricsStyleHighlighter h;
    h.setDocument(&doc);
    QSignalSpy styles(&h, &LyricsStyleHighlighter::stylesChanged);
    EXPECT_EQ(h.basePx(), 13.0);

    const QVariantList list{QVariantMap{{QStringLiteral("z"), 200}}};
    h.setStyles(list);
    h.setStyles(list);
    EXPECT_EQ(styles.count(), 2);
    EXPECT_EQ(
        doc.firstBlock().layout()->formats().at(0).format.intProperty(QTextFormat::FontPixelSize),
        26);

    h.setBasePx(20);
    h.setBasePx(20);
    EXPECT_EQ(styles.count(), 3);
    EXPECT_EQ(
        doc.firstBlock().layout()->formats().at(0).format.intProperty(QTextFormat::FontPixelSize),
        40);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    h.setBasePx(nan);
    h.setBasePx(nan);
    EXPECT_EQ(styles.count(), 5);
    EXPECT_EQ(
        doc.firstBlock().layout()->formats().at(0).format.intProperty(QTextFormat::FontPixelSize),
        6);
}

TEST_F(LyricsHighlighter, FollowsTheEditorsDocumentAndForgetsItWhenItGoes)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextEdit { text: \"one two\\nthree\" }", QUrl());
    std::unique_ptr<QObject> edit(component.create());
    ASSERT_TRUE(edit) << component.errorString().toStdString();
    auto *quickDoc = edit->property("textDocument").value<QQuickTextDocument *>();
    ASSERT_NE(quickDoc, nullptr);

    LyricsStyleHighlighter h;
    QSignalSpy changed(&h, &LyricsStyleHighlighter::textDocumentChanged);
    h.setStyles({QVariantMap{}, QVariantMap{}, bold()});
    h.setTextDocument(quickDoc);
    h.setTextDocument(quickDoc);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.textDocument(), quickDoc);
    EXPECT_EQ(h.document(), quickDoc->textDocument());
    QCoreApplication::processEvents(); // the first paint of a new document comes from the loop
    EXPECT_EQ(painted(*quickDoc->textDocument(), 1), (std::vector<Painted>{{0, 5, 700, ""}}));

    edit.reset();
    EXPECT_EQ(h.textDocument(), nullptr);
    EXPECT_EQ(h.document(), nullptr);
    h.setStyles({bold()}); // repainting without a document is harmless

    h.setTextDocument(nullptr); // already null: nothing changes
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
