#include "services/rowmodel.h"

#include <QJSEngine>
#include <QtGlobal>

#include <climits>

ZM_QML_TYPE(RowModel);

namespace
{

// Script values can reach us wrapped in a variant; rows hold plain data so that native readers
// and variant comparisons see strings, numbers, lists and maps.
QVariant plainValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

bool isMapValue(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

bool rowCheckOn()
{
    static const bool on = [] {
        const bool enabled = qEnvironmentVariableIntValue("ZOMO_ROWCHECK") > 0;
        if (enabled)
            qInfo("[rowcheck] ON - every get() is verified against the model row");
        return enabled;
    }();
    return on;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

RowModel::RowModel(QObject *parent) : QAbstractListModel(parent) {}

RowModel::~RowModel() = default;

void RowModel::setSchema(const QVariantMap &schema)
{
    const bool changed = schema != m_schema;
    m_schema = schema;
    rebuildRoles(changed);
}

void RowModel::setTransientRoles(const QVariantMap &roles)
{
    const bool changed = roles != m_transientRoles;
    m_transientRoles = roles;
    rebuildRoles(changed);
}

void RowModel::rebuildRoles(bool mapChanged)
{
    m_scriptCache.clear();

    QHash<int, QByteArray> names;
    QHash<QString, int> ids;
    QList<QString> keys;
    QVariantMap defaults;
    int id = firstRoleId;
    auto addRole = [&](const QString &key, const QVariant &defaultValue) {
        names.insert(id, key.toUtf8());
        ids.insert(key, id);
        keys.append(key);
        defaults.insert(key, defaultValue);
        ++id;
    };
    for (auto it = m_schema.cbegin(); it != m_schema.cend(); ++it) {
        const QVariant entry = plainValue(it.value());
        addRole(it.key(),
                isMapValue(entry) ? plainValue(entry.toMap().value(QStringLiteral("d"))) : entry);
    }
    // A key in both maps stays a saved field.
    for (auto it = m_transientRoles.cbegin(); it != m_transientRoles.cend(); ++it) {
        if (!ids.contains(it.key()))
            addRole(it.key(), plainValue(it.value()));
    }

    if (ids == m_roleIds) {
        // Same roles under the same ids: views and rows stay valid, only the defaults move.
        m_roleNames = names;
        m_roleKeys = keys;
        m_defaults = defaults;
        if (mapChanged)
            emit schemaChanged();
        return;
    }

    beginResetModel();
    m_roleNames = names;
    m_roleIds = ids;
    m_roleKeys = keys;
    m_defaults = defaults;
    m_reportedNames.clear();
    for (QVariantMap &row : m_rows)
        row = normalised(row);
    endResetModel();
    emit schemaChanged();
}

QVariantMap RowModel::normalised(const QVariantMap &row)
{
    QVariantMap result = m_defaults;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (isKnown(it.key()))
            result.insert(it.key(), plainValue(it.value()));
        else
            reportUnknown(it.key());
    }
    return result;
}

void RowModel::warn(const QString &text) const
{
    qWarning("[RowModel] %s %s", qUtf8Printable(quoted(objectName())), qUtf8Printable(text));
}

void RowModel::reportUnknown(const QString &name)
{
    if (m_reportedNames.contains(name))
        return;
    m_reportedNames.insert(name);
    warn(QStringLiteral("unknown role ignored: %1").arg(quoted(name)));
}

bool RowModel::countFits(int i)
{
    if (m_rows.size() < INT_MAX)
        return true;
    warn(QStringLiteral("insert: index out of range %1").arg(i));
    return false;
}

void RowModel::insertNormalised(int i, const QVariantMap &row)
{
    beginInsertRows(QModelIndex(), i, i);
    m_rows.insert(i, row);
    m_scriptCache.clear();
    endInsertRows();
    emit countChanged();
    emit persistChanged();
}

QJSValue RowModel::get(int i)
{
    if (i < 0 || i >= count())
        return QJSValue(QJSValue::UndefinedValue);

    const bool check = rowCheckOn();
    auto cached = m_scriptCache.find(i);
    if (cached != m_scriptCache.end()) {
        if (!check || cached->snapshot == m_rows.at(i))
            return cached->object;
        qWarning("[rowcheck] %p STALE CACHE get(%d): a missed invalidation point",
                 static_cast<const void *>(this), i);
        m_scriptCache.erase(cached);
    }

    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return QJSValue(QJSValue::UndefinedValue);
    const QVariantMap &row = m_rows.at(i);
    QJSValue object = engine->toScriptValue(row);
    // Frozen, because every caller shares this one object until the row changes.
    const QJSValue freeze = engine->globalObject()
                                .property(QStringLiteral("Object"))
                                .property(QStringLiteral("freeze"));
    if (freeze.isCallable())
        freeze.call({object});
    m_scriptCache.insert(i, CachedRow{row, object});
    return object;
}

void RowModel::set(int i, const QVariantMap &row)
{
    if (i < 0 || i > count()) {
        warn(QStringLiteral("set: index out of range %1").arg(i));
        return;
    }
    if (i == count()) {
        if (countFits(i))
            insertNormalised(i, normalised(row));
        return;
    }

    QList<int> changedRoles;
    bool saved = false;
    QVariantMap &target = m_rows[i];
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const int id = m_roleIds.value(it.key(), 0);
        if (id == 0) {
            reportUnknown(it.key());
            continue;
        }
        const QVariant value = plainValue(it.value());
        if (target.value(it.key()) == value)
            continue;
        target.insert(it.key(), value);
        changedRoles.append(id);
        saved = saved || m_schema.contains(it.key());
    }
    if (changedRoles.isEmpty())
        return;
    m_scriptCache.remove(i);
    const QModelIndex at = index(i, 0);
    emit dataChanged(at, at, changedRoles);
    if (saved)
        emit persistChanged();
}

void RowModel::storeRole(int i, int roleId, const QVariant &value)
{
    const QString &name = m_roleKeys.at(roleId - firstRoleId);
    const QVariant plain = plainValue(value);
    QVariantMap &row = m_rows[i];
    if (row.value(name) == plain)
        return;
    row.insert(name, plain);
    m_scriptCache.remove(i);
    const QModelIndex at = index(i, 0);
    emit dataChanged(at, at, {roleId});
    if (m_schema.contains(name))
        emit persistChanged();
}

void RowModel::setProperty(int i, const QString &name, const QVariant &value)
{
    if (i < 0 || i >= count()) {
        warn(QStringLiteral("setProperty: index out of range %1 property %2 rows %3")
                 .arg(i)
                 .arg(quoted(name))
                 .arg(count()));
        return;
    }
    const int id = m_roleIds.value(name, 0);
    if (id == 0) {
        reportUnknown(name);
        return;
    }
    storeRole(i, id, value);
}

void RowModel::append(const QVariantMap &row)
{
    const int at = count();
    if (countFits(at))
        insertNormalised(at, normalised(row));
}

void RowModel::insert(int i, const QVariantMap &row)
{
    if (i < 0 || i > count()) {
        warn(QStringLiteral("insert: index out of range %1").arg(i));
        return;
    }
    if (countFits(i))
        insertNormalised(i, normalised(row));
}

void RowModel::remove(int i, int n)
{
    if (n <= 0 || i < 0 || qint64(i) + n > count()) {
        warn(QStringLiteral("remove: bad range %1 %2").arg(i).arg(n));
        return;
    }
    beginRemoveRows(QModelIndex(), i, i + n - 1);
    m_rows.remove(i, n);
    m_scriptCache.clear();
    endRemoveRows();
    emit countChanged();
    emit persistChanged();
}

void RowModel::move(int from, int to, int n)
{
    if (n < 1 || from < 0 || to < 0 || qint64(from) + n > count() || qint64(to) + n > count()) {
        warn(QStringLiteral("move: bad range %1 %2 %3").arg(from).arg(to).arg(n));
        return;
    }
    if (from == to)
        return;
    if (!beginMoveRows(QModelIndex(), from, from + n - 1, QModelIndex(), to > from ? to + n : to)) {
        warn(QStringLiteral("move rejected %1 %2 %3").arg(from).arg(to).arg(n));
        return;
    }
    const QList<QVariantMap> moving = m_rows.mid(from, n);
    m_rows.remove(from, n);
    for (int k = 0; k < n; ++k)
        m_rows.insert(to + k, moving.at(k));
    m_scriptCache.clear();
    endMoveRows();
    emit persistChanged();
}

void RowModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, count() - 1);
    m_rows.clear();
    m_scriptCache.clear();
    endRemoveRows();
    emit countChanged();
    emit persistChanged();
}

void RowModel::applyRows(const QVariantList &rows)
{
    const int oldCount = count();
    const int newCount = static_cast<int>(qMin<qsizetype>(rows.size(), INT_MAX));
    const int common = qMin(oldCount, newCount);
    for (int i = 0; i < common && i < count(); ++i)
        set(i, plainValue(rows.at(i)).toMap());

    // Re-read the count: a handler of the signals above may have changed the rows.
    const int have = count();
    if (newCount > have) {
        QList<QVariantMap> extra;
        extra.reserve(newCount - have);
        for (int i = have; i < newCount; ++i)
            extra.append(normalised(plainValue(rows.at(i)).toMap()));
        // Existing rows kept their indexes, so their cached objects stay valid.
        beginInsertRows(QModelIndex(), have, newCount - 1);
        m_rows.append(extra);
        endInsertRows();
    } else if (newCount < have) {
        beginRemoveRows(QModelIndex(), newCount, have - 1);
        m_rows.remove(newCount, have - newCount);
        m_scriptCache.clear();
        endRemoveRows();
    }
    if (newCount != have) {
        emit countChanged();
        emit persistChanged();
    }
}

int RowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RowModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    const int slot = role - firstRoleId;
    if (row < 0 || row >= count() || slot < 0 || slot >= m_roleKeys.size())
        return QVariant();
    return m_rows.at(row).value(m_roleKeys.at(slot));
}

bool RowModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int row = index.row();
    const int slot = role - firstRoleId;
    if (row < 0 || row >= count() || slot < 0 || slot >= m_roleKeys.size())
        return false;
    storeRole(row, role, value);
    return true;
}

QHash<int, QByteArray> RowModel::roleNames() const
{
    return m_roleNames;
}
