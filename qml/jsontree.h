#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

// A JSON value whose objects keep the order in which their members were added, for files
// whose key order is part of their format (the settings and workspace files). Members that are
// plain QJsonValue objects are written with their keys sorted.
class JsonTree
{
public:
    JsonTree(QJsonValue leaf = QJsonValue());

    static JsonTree object();
    static JsonTree array();

    // Adds a member to an object or an item to an array; returns *this for chaining.
    JsonTree &add(const QString &key, JsonTree value);
    JsonTree &append(JsonTree value);

    // The text: compact with indent 0, else one member per line, indented by that many blanks
    // per level, as the scripting language's JSON.stringify(value, null, indent) writes it.
    QByteArray text(int indent = 0) const;

private:
    enum class Shape { Leaf, Object, Array };

    void write(QByteArray &out, int indent, int depth) const;
    static void writeValue(QByteArray &out, const QJsonValue &value, int indent, int depth);

    Shape m_shape = Shape::Leaf;
    QJsonValue m_leaf;
    QList<std::pair<QString, JsonTree>> m_members;
    QList<JsonTree> m_items;
};
