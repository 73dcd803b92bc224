#include "qml/dockpageset.h"

#include <QMetaObject>

#include <algorithm>
#include <numeric>

ZM_QML_TYPE(DockPageSet);

DockPageSet::DockPageSet(QObject *parent) : QObject(parent) {}

void DockPageSet::setHost(QQuickItem *host)
{
    if (m_host == host)
        return;
    m_host = host;
    emit hostChanged();
}

void DockPageSet::setBody(QQuickItem *body)
{
    if (m_body == body)
        return;
    m_body = body;
    emit bodyChanged();
}

QVariantList DockPageSet::pageRefs() const
{
    QVariantList out;
    for (const auto &p : m_pages)
        out.append(QVariant::fromValue(static_cast<QObject *>(p.data())));
    return out;
}

void DockPageSet::setCur(int cur)
{
    if (m_cur == cur)
        return;
    m_cur = cur;
    emit curChanged();
    relayout();
}

bool DockPageSet::isPage(const QObject *item)
{
    return item && item->property("pageId").isValid() && item->property("title").isValid();
}

QList<int> DockPageSet::tabOrder(const QList<int> &orders)
{
    QList<int> idx(orders.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return orders[a] < orders[b]; });
    return idx;
}

int DockPageSet::clampedCur(int cur, int count)
{
    if (count <= 0)
        return 0;
    return cur < count ? std::max(cur, 0) : count - 1;
}

void DockPageSet::scan()
{
    if (!m_host || !m_body)
        return;
    // Pages are declared on the host but shown in its body.
    const auto hostChildren = m_host->childItems();
    for (QQuickItem *child : hostChildren) {
        if (child != m_body && isPage(child))
            child->setParentItem(m_body);
    }
    QList<QQuickItem *> found;
    QList<int> orders;
    const auto bodyChildren = m_body->childItems();
    for (QQuickItem *child : bodyChildren) {
        if (!isPage(child))
            continue;
        found.append(child);
        orders.append(child->property("order").toInt());
    }
    QList<QPointer<QQuickItem>> pages;
    for (int i : tabOrder(orders))
        pages.append(found[i]);
    m_pages = pages;
    emit pageRefsChanged();
    const int cur = clampedCur(m_cur, static_cast<int>(m_pages.size()));
    if (cur != m_cur) {
        m_cur = cur;
        emit curChanged();
    }
    relayout();
}

void DockPageSet::relayout()
{
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i])
            m_pages[i]->setVisible(i == m_cur);
    }
}

void DockPageSet::receive(QQuickItem *page)
{
    if (!page)
        return;
    receiveNow(page);
    QPointer<QQuickItem> guarded(page);
    QMetaObject::invokeMethod(
        this,
        [this, guarded] {
            scan();
            const qsizetype at = m_pages.indexOf(guarded);
            if (guarded && at >= 0)
                setCur(static_cast<int>(at));
            relayout();
        },
        Qt::QueuedConnection);
}

void DockPageSet::receiveNow(QQuickItem *page)
{
    if (page && m_body && page->parentItem() != m_body)
        page->setParentItem(m_body);
}

void DockPageSet::afterRelease()
{
    QMetaObject::invokeMethod(this, [this] { scan(); }, Qt::QueuedConnection);
}
