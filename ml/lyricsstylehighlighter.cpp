#include "ml/lyricsstylehighlighter.h"

#include "ml/lyricwords.h"
#include "ml/lyricwordstyle.h"

ZM_QML_TYPE(LyricsStyleHighlighter);

LyricsStyleHighlighter::LyricsStyleHighlighter(QObject *parent) : QSyntaxHighlighter(parent) {}

void LyricsStyleHighlighter::setTextDocument(QQuickTextDocument *document)
{
    if (document == m_textDocument.data())
        return;
    m_textDocument = document;
    setDocument(document ? document->textDocument() : nullptr);
    emit textDocumentChanged();
}

void LyricsStyleHighlighter::setStyles(const QVariantList &styles)
{
    // Stored and repainted on every write: the editor writes the list anew after each edit
    // that moves styles between words.
    m_styles = styles;
    emit stylesChanged();
    rehighlight();
}

void LyricsStyleHighlighter::setBasePx(double px)
{
    if (px == m_basePx) // a NaN never equals, so it always counts as a change
        return;
    m_basePx = px;
    emit stylesChanged();
    rehighlight();
}

void LyricsStyleHighlighter::highlightBlock(const QString &text)
{
    const int first = std::max(0, previousBlockState());
    QList<int> starts;
    QList<int> lengths;
    const QStringList words = splitLyricWords(text, &starts, &lengths);
    for (qsizetype k = 0; k < words.size(); ++k) {
        const qsizetype index = first + k;
        if (index >= m_styles.size())
            break;
        QTextCharFormat format;
        if (lyricWordFormat(m_styles.at(index), m_basePx, &format))
            setFormat(starts.at(k), lengths.at(k), format);
    }
    setCurrentBlockState(first + int(words.size()));
}
