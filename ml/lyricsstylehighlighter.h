#pragma once

#include "core/qmltypes.h"

#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QVariantList>

// Paints each word of the lyrics editor's text with the style stored for it, so the operator
// sees per-word colours, weights and sizes while typing. Style i belongs to the i-th word of
// the whole text as the word splitter counts it; the running word index is handed from line to
// line through the block state.
class LyricsStyleHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickTextDocument *textDocument READ textDocument WRITE setTextDocument NOTIFY
                   textDocumentChanged)
    Q_PROPERTY(QVariantList styles READ styles WRITE setStyles NOTIFY stylesChanged)
    Q_PROPERTY(double basePx READ basePx WRITE setBasePx NOTIFY stylesChanged)

public:
    explicit LyricsStyleHighlighter(QObject *parent = nullptr);

    QQuickTextDocument *textDocument() const { return m_textDocument.data(); }
    void setTextDocument(QQuickTextDocument *document);

    QVariantList styles() const { return m_styles; }
    void setStyles(const QVariantList &styles);

    double basePx() const { return m_basePx; }
    void setBasePx(double px);

signals:
    void textDocumentChanged();
    void stylesChanged();

protected:
    void highlightBlock(const QString &text) override;

private:
    // Held weakly: the editor owns its document and may go first.
    QPointer<QQuickTextDocument> m_textDocument;
    QVariantList m_styles;
    double m_basePx = 13.0;
};
