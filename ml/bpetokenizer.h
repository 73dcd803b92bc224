#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The byte-level BPE tokenizer of the speech model, read from its tokenizer.json: text to token
// ids and text tokens back to text.
class BpeTokenizer
{
public:
    // Token ids above this are refused when reading: the id table is sized by the highest id.
    static constexpr int maxTokenId = 4'194'304;
    // Ids from here on are end of text, special tokens and timestamps: they decode to nothing.
    static constexpr int firstNonTextId = 50257;

    // False with "cannot open %1", "tokenizer.json has no model.vocab", "tokenizer.json has no
    // model.merges" or "tokenizer.json: token id %1 is out of range".
    bool read(const QString &path, QString &error);
    // The same over the file's bytes; a document that does not parse counts as empty.
    bool parse(const QByteArray &json, QString &error);

    // The ids of the text, -1 for a symbol that is not in the vocabulary.
    QList<int> encode(const QString &text) const;
    // The text of the ids that are text tokens; others contribute nothing.
    QString decodeText(const QList<int> &ids) const;

    // The pieces a text is cut into before merging (contractions, words with their leading
    // blank, numbers, punctuation runs, white space).
    static QStringList splitPieces(const QString &text);

    bool isEmpty() const { return m_idBytes.isEmpty(); }

private:
    QList<int> encodePiece(const QString &piece) const;

    QList<QByteArray> m_idBytes;
    QHash<QString, int> m_vocab;
    QHash<QString, int> m_mergeRank;
    QString m_byteSymbol[256];
};
