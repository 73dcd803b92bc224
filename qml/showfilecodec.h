#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The show file as text and back. Reading gives the document object or the reason it is not
// one; writing takes the keys in the order they are to appear and writes them with two-space
// indentation, as scripts' JSON.stringify(doc, null, 2) does. No file access here.
class ShowFileCodec
{
public:
    static constexpr int currentVersion = 65;

    struct Parsed {
        bool ok = false;
        QJsonObject doc;
        QString error; // why the text is not a show document
    };
    static Parsed parse(const QString &text);
    static Parsed parse(const QByteArray &bytes);

    using Entries = QList<std::pair<QString, QJsonValue>>;
    // Undefined values are left out, as scripts leave out undefined members.
    static QString write(const Entries &doc);
    static void writeValue(QString &out, const QJsonValue &value, int depth);

    // Every key a show file carries, in write order.
    static const QStringList &keyOrder();

    // Reading rules shared by the owners of the keys.
    // Cue tabs: entries without "tid" dropped, "tid" and "name" as texts, "tc" only when
    // exactly true; one empty tab when nothing is left.
    static QJsonArray cueTabsFromSaved(const QJsonValue &value);
    // Each element as text; anything but a list gives an empty list.
    static QJsonArray textList(const QJsonValue &value);
    // A number as scripts turn a value into a number and then into text ("" stays "").
    static QString text(const QJsonValue &value);
};
