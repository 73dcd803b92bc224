#pragma once

#include "core/qmltypes.h"
#include "engine/rowsource.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The list model behind the interface's shared editable lists (displays, slices, layers, cue
// rows). Every row is a map that holds exactly the known roles: the schema's saved fields and
// the interface-only transient roles. Scripts get rows as frozen objects cached per row, and
// persistChanged fires only for changes a show file would save. GUI thread only.
class RowModel : public QAbstractListModel, public RowSource
{
    Q_OBJECT
    Q_INTERFACES(RowSource)
    QML_ELEMENT
    Q_PROPERTY(QVariantMap schema READ schema WRITE setSchema NOTIFY schemaChanged)
    Q_PROPERTY(
        QVariantMap transientRoles READ transientRoles WRITE setTransientRoles NOTIFY schemaChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One above Qt::UserRole; role ids are consecutive from here.
    static constexpr int firstRoleId = Qt::UserRole + 1;

    explicit RowModel(QObject *parent = nullptr);
    ~RowModel() override;

    QVariantMap schema() const { return m_schema; }
    void setSchema(const QVariantMap &schema);
    QVariantMap transientRoles() const { return m_transientRoles; }
    void setTransientRoles(const QVariantMap &roles);
    int count() const { return static_cast<int>(m_rows.size()); }

    // The rows in order, for native readers on the GUI thread (the engine reads them as a
    // RowSource).
    const QList<QVariantMap> &rows() const override { return m_rows; }

    Q_INVOKABLE QJSValue get(int i);
    Q_INVOKABLE void set(int i, const QVariantMap &row);
    Q_INVOKABLE void setProperty(int i, const QString &name, const QVariant &value);
    Q_INVOKABLE void append(const QVariantMap &row);
    Q_INVOKABLE void insert(int i, const QVariantMap &row);
    Q_INVOKABLE void remove(int i, int n = 1);
    Q_INVOKABLE void move(int from, int to, int n = 1);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void applyRows(const QVariantList &rows);

    // Our invokable of the same name hides QObject's; keep the dynamic-property form reachable.
    using QObject::setProperty;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void schemaChanged();
    void countChanged();
    void persistChanged();

private:
    struct CachedRow {
        QVariantMap snapshot;
        QJSValue object;
    };

    void rebuildRoles(bool mapChanged);
    QVariantMap normalised(const QVariantMap &row);
    bool isKnown(const QString &name) const { return m_roleIds.contains(name); }
    void reportUnknown(const QString &name);
    void warn(const QString &text) const;
    bool countFits(int i);
    void insertNormalised(int i, const QVariantMap &row);
    void storeRole(int i, int roleId, const QVariant &value);

    QVariantMap m_schema;
    QVariantMap m_transientRoles;
    QList<QVariantMap> m_rows;
    QHash<int, QByteArray> m_roleNames;
    // The role names as map keys, indexed by role id - firstRoleId, so data() needs no conversion.
    QList<QString> m_roleKeys;
    QHash<QString, int> m_roleIds;
    QVariantMap m_defaults;
    QSet<QString> m_reportedNames;
    QHash<int, CachedRow> m_scriptCache;
};
