#include "qml/jsontree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

// Scalars go through Qt's own writer so that strings are escaped and numbers formatted as
// every other JSON file of the program.
QByteArray scalarText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void newLine(QByteArray &out, int indent, int depth)
{
    if (indent <= 0)
        return;
    out.append('\n');
    out.append(QByteArray(indent * depth, ' '));
}

QByteArray keyText(const QString &key, int indent)
{
    return scalarText(QJsonValue(key)) + (indent > 0 ? QByteArray(": ") : QByteArray(":"));
}

} // namespace

JsonTree::JsonTree(QJsonValue leaf) : m_leaf(std::move(leaf)) {}

JsonTree JsonTree::object()
{
    JsonTree tree;
    tree.m_shape = Shape::Object;
    return tree;
}

JsonTree JsonTree::array()
{
    JsonTree tree;
    tree.m_shape = Shape::Array;
    return tree;
}

JsonTree &JsonTree::add(const QString &key, JsonTree value)
{
    m_members.append({key, std::move(value)});
    return *this;
}

JsonTree &JsonTree::append(JsonTree value)
{
    m_items.append(std::move(value));
    return *this;
}

QByteArray JsonTree::text(int indent) const
{
    QByteArray out;
    write(out, indent, 0);
    return out;
}

void JsonTree::write(QByteArray &out, int indent, int depth) const
{
    switch (m_shape) {
    case Shape::Leaf:
        writeValue(out, m_leaf, indent, depth);
        return;
    case Shape::Object:
        if (m_members.isEmpty()) {
            out.append("{}");
            return;
        }
        out.append('{');
        for (qsizetype i = 0; i < m_members.size(); ++i) {
            if (i > 0)
                out.append(',');
            newLine(out, indent, depth + 1);
            out.append(keyText(m_members.at(i).first, indent));
            m_members.at(i).second.write(out, indent, depth + 1);
        }
        newLine(out, indent, depth);
        out.append('}');
        return;
    case Shape::Array:
        if (m_items.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append('[');
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (i > 0)
                out.append(',');
            newLine(out, indent, depth + 1);
            m_items.at(i).write(out, indent, depth + 1);
        }
        newLine(out, indent, depth);
        out.append(']');
        return;
    }
}

void JsonTree::writeValue(QByteArray &out, const QJsonValue &value, int indent, int depth)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        JsonTree tree = JsonTree::object();
        for (auto it = object.begin(); it != object.end(); ++it)
            tree.add(it.key(), JsonTree(it.value()));
        tree.write(out, indent, depth);
    } else if (value.isArray()) {
        JsonTree tree = JsonTree::array();
        for (const QJsonValue &item : value.toArray())
            tree.append(JsonTree(item));
        tree.write(out, indent, depth);
    } else if (value.isUndefined()) {
        out.append("null");
    } else {
        out.append(scalarText(value));
    }
}
