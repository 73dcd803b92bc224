#include "qml/binlogic.h"

#include "qml/qmlcall.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(BinLogic);

namespace
{

double numberOr(const QVariant &v, double fallback)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

QString typeKey(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

BinLogic::BinLogic(QObject *parent) : QObject(parent) {}

QStringList BinLogic::binSortNames() const
{
    return {QStringLiteral("User order"), QStringLiteral("Name"), QStringLiteral("Duration"),
            QStringLiteral("Type"), QStringLiteral("Date modified")};
}

QString BinLogic::withoutReloadTag(const QString &path)
{
    static const QRegularExpression tag(QStringLiteral("#g\\d+$"));
    const QRegularExpressionMatch m = tag.match(path);
    return m.hasMatch() && m.capturedStart() > 0 ? path.left(m.capturedStart()) : path;
}

QString BinLogic::mediaKey(const QString &path) const
{
    return withoutReloadTag(path).toLower();
}

QVariantMap BinLogic::mediaRowNew(const QVariant &value)
{
    const QVariantMap o = QmlCall::plain(value).toMap();
    auto text = [&](const char *k) {
        const QVariant v = o.value(QLatin1String(k));
        return QmlCall::isNone(v) ? QString() : v.toString();
    };
    int ord = m_binOrdNext;
    if (o.contains(QStringLiteral("ord")) && !QmlCall::isNone(o.value(QStringLiteral("ord")))) {
        ord = static_cast<int>(numberOr(o.value(QStringLiteral("ord")), m_binOrdNext));
    } else {
        ++m_binOrdNext;
        emit binOrdNextChanged();
    }
    const double cfps = numberOr(o.value(QStringLiteral("cfps")), 0);
    return {{QStringLiteral("n"), text("n")},
            {QStringLiteral("path"), text("path")},
            {QStringLiteral("info"), text("info")},
            {QStringLiteral("dur"), numberOr(o.value(QStringLiteral("dur")), 0)},
            {QStringLiteral("ord"), ord},
            {QStringLiteral("bin"), text("bin")},
            {QStringLiteral("isBin"), QmlCall::truthy(o.value(QStringLiteral("isBin")))},
            {QStringLiteral("cfps"), cfps > 0 ? cfps : 0.0},
            {QStringLiteral("converting"), false},
            {QStringLiteral("convProgress"), 0},
            {QStringLiteral("convEta"), QString()}};
}

QList<int> BinLogic::sortedOrder(const QList<QVariantMap> &rows, int key, bool desc,
                                 const std::function<double(const QString &)> &modifiedMs)
{
    auto less = [&](int a, int b) {
        const QVariantMap &ra = rows.at(a);
        const QVariantMap &rb = rows.at(b);
        auto cmp = [&]() -> int {
            switch (key) {
            case 1:
                return QString::compare(ra.value(QStringLiteral("n")).toString(),
                                        rb.value(QStringLiteral("n")).toString(), Qt::CaseInsensitive);
            case 2: {
                const double da = numberOr(ra.value(QStringLiteral("dur")), 0);
                const double db = numberOr(rb.value(QStringLiteral("dur")), 0);
                return da < db ? -1 : da > db ? 1 : 0;
            }
            case 3:
                return QString::compare(typeKey(ra.value(QStringLiteral("path")).toString()),
                                        typeKey(rb.value(QStringLiteral("path")).toString()));
            case 4: {
                const double ma = modifiedMs(ra.value(QStringLiteral("path")).toString());
                const double mb = modifiedMs(rb.value(QStringLiteral("path")).toString());
                return ma < mb ? -1 : ma > mb ? 1 : 0;
            }
            default:
                return 0;
            }
        }();
        if (cmp == 0) {
            // User order breaks ties, and is the order itself for key 0.
            const double oa = numberOr(ra.value(QStringLiteral("ord")), 0);
            const double ob = numberOr(rb.value(QStringLiteral("ord")), 0);
            cmp = oa < ob ? -1 : oa > ob ? 1 : 0;
            if (key != 0)
                return cmp < 0;
        }
        return desc ? cmp > 0 : cmp < 0;
    };
    QList<int> loose;
    QList<int> folders;
    QHash<QString, QList<int>> inBin;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap &r = rows.at(i);
        const QString bin = r.value(QStringLiteral("bin")).toString();
        if (QmlCall::truthy(r.value(QStringLiteral("isBin"))))
            folders << i;
        else if (bin.isEmpty())
            loose << i;
        else
            inBin[bin] << i;
    }
    std::stable_sort(loose.begin(), loose.end(), less);
    std::stable_sort(folders.begin(), folders.end(), [&](int a, int b) {
        return numberOr(rows.at(a).value(QStringLiteral("ord")), 0)
               < numberOr(rows.at(b).value(QStringLiteral("ord")), 0);
    });
    QList<int> order = loose;
    QSet<QString> placed;
    for (int f : folders) {
        const QString name = rows.at(f).value(QStringLiteral("n")).toString();
        order << f;
        QList<int> files = inBin.value(name);
        std::stable_sort(files.begin(), files.end(), less);
        order += files;
        placed.insert(name);
    }
    // Files of a bin without a folder row stay at the end rather than vanish.
    for (auto it = inBin.cbegin(); it != inBin.cend(); ++it)
        if (!placed.contains(it.key())) {
            QList<int> files = it.value();
            std::stable_sort(files.begin(), files.end(), less);
            order += files;
        }
    return order;
}

void BinLogic::binSortApply(const QVariant &resetView)
{
    Q_UNUSED(resetView) // the list view is the dock's, which scrolls itself
    const int n = QmlCall::rowCount(m_mediaModel);
    QList<QVariantMap> rows;
    for (int i = 0; i < n; ++i)
        rows << QmlCall::row(m_mediaModel, i);
    QObject *fileIo = QmlCall::service(this, QStringLiteral("FileIO"));
    const QList<int> order = sortedOrder(rows, m_binSortKey, m_binSortDesc, [&](const QString &p) {
        return numberOr(QmlCall::call(fileIo, "fileModifiedMs", {p}).value_or(0), 0);
    });
    // Apply the permutation by moves, so that views keep their delegates.
    QList<int> current;
    for (int i = 0; i < n; ++i)
        current << i;
    for (int target = 0; target < order.size(); ++target) {
        const int from = static_cast<int>(current.indexOf(order.at(target)));
        if (from != target) {
            QmlCall::call(m_mediaModel, "move", {from, target, 1});
            current.move(from, target);
        }
    }
    QHash<int, int> newPos;
    for (int i = 0; i < order.size(); ++i)
        newPos.insert(order.at(i), i);
    QVariantList sel;
    for (const QVariant &v : std::as_const(m_binSelList))
        if (newPos.contains(v.toInt()))
            sel << newPos.value(v.toInt());
    m_binSelList = sel;
    m_binSel = newPos.value(m_binSel, -1);
    m_binCtxIndex = -1;
    emit selectionChanged();
}

void BinLogic::conformPush()
{
    QVariantMap table;
    for (int i = 0; i < QmlCall::rowCount(m_mediaModel); ++i) {
        const QVariantMap r = QmlCall::row(m_mediaModel, i);
        const double fps = numberOr(r.value(QStringLiteral("cfps")), 0);
        if (!QmlCall::truthy(r.value(QStringLiteral("isBin"))) && fps > 0)
            table.insert(r.value(QStringLiteral("path")).toString(), fps);
    }
    QmlCall::call(QmlCall::service(this, QStringLiteral("MediaProbe")), "setConformTable", {table});
}

int BinLogic::binReprobeUnknown()
{
    QObject *probe = QmlCall::service(this, QStringLiteral("MediaProbe"));
    QObject *fileIo = QmlCall::service(this, QStringLiteral("FileIO"));
    int changed = 0;
    for (int i = 0; i < QmlCall::rowCount(m_mediaModel); ++i) {
        const QVariantMap r = QmlCall::row(m_mediaModel, i);
        const QString info = r.value(QStringLiteral("info")).toString();
        const QString path = r.value(QStringLiteral("path")).toString();
        if (QmlCall::truthy(r.value(QStringLiteral("isBin"))) || path.isEmpty()
            || !(info.isEmpty() || info == QStringLiteral("—")))
            continue;
        const QString base = withoutReloadTag(path);
        if (!QmlCall::truthy(QmlCall::call(fileIo, "exists", {base}).value_or(false)))
            continue;
        const QString newInfo = QmlCall::call(probe, "probeInfo", {base}).value_or(QString()).toString();
        const double dur = numberOr(QmlCall::call(probe, "probeDuration", {base}).value_or(0), 0);
        if (newInfo != info || dur != numberOr(r.value(QStringLiteral("dur")), 0)) {
            QmlCall::setField(m_mediaModel, i, QStringLiteral("info"), newInfo);
            QmlCall::setField(m_mediaModel, i, QStringLiteral("dur"), dur);
            ++changed;
        }
    }
    if (changed > 0)
        qInfo().noquote() << QStringLiteral("[bin] properties read again for %1 file(s) that this build can now open")
                                 .arg(changed);
    return changed;
}
