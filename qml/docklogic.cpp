#include "qml/docklogic.h"

#include <QJSEngine>
#include <QJSValueIterator>
#include <QMetaObject>
#include <QQmlEngine>

#include <functional>

ZM_QML_TYPE(DockLogic);

namespace
{
QObject *objectOf(const QVariant &v)
{
    if (v.canConvert<QJSValue>()) {
        const QJSValue js = v.value<QJSValue>();
        if (js.isQObject())
            return js.toQObject();
    }
    return v.value<QObject *>();
}

void call(QObject *target, const char *name, QQuickItem *arg = nullptr)
{
    if (!target)
        return;
    if (arg)
        QMetaObject::invokeMethod(target, name, Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject *>(arg))));
    else
        QMetaObject::invokeMethod(target, name);
}
} // namespace

DockLogic::DockLogic(QObject *parent) : QObject(parent) {}

void DockLogic::setWin(QObject *win)
{
    if (m_win == win)
        return;
    m_win = win;
    emit winChanged();
}

QVariantList DockLogic::dockHosts() const
{
    QVariantList out;
    for (const auto &h : m_hosts)
        out.append(QVariant::fromValue(static_cast<QObject *>(h.data())));
    return out;
}

void DockLogic::setDockDragTo(int index)
{
    if (m_dragTo == index)
        return;
    m_dragTo = index;
    emit dockDragToChanged();
}

int DockLogic::currentTab() const
{
    return m_win ? m_win->property("currentTab").toInt() : 0;
}

void DockLogic::later(std::function<void()> step)
{
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

QList<QQuickItem *> DockLogic::pagesOf(const QObject *host)
{
    QList<QQuickItem *> out;
    if (!host)
        return out;
    const QVariant refs = host->property("pageRefs");
    QVariantList list = refs.toList();
    if (list.isEmpty() && refs.canConvert<QJSValue>())
        list = refs.value<QJSValue>().toVariant().toList();
    for (const QVariant &v : list) {
        if (auto *item = qobject_cast<QQuickItem *>(objectOf(v)))
            out.append(item);
    }
    return out;
}

void DockLogic::dockRegister(QQuickItem *host)
{
    if (!host)
        return;
    m_hosts.append(host);
    emit dockHostsChanged();
}

int DockLogic::dockIdx(QQuickItem *host) const
{
    if (!host)
        return -1;
    for (int i = 0; i < m_hosts.size(); ++i) {
        if (m_hosts[i] == host)
            return i;
    }
    return -1;
}

QQuickItem *DockLogic::dockHostAt(QPointF scenePoint) const
{
    const int tab = currentTab();
    for (const auto &h : m_hosts) {
        // isVisible() is the effective visibility, parents included.
        if (!h || !h->isVisible() || h->property("tabIndex").toInt() != tab)
            continue;
        const QPointF p = h->mapFromScene(scenePoint);
        if (p.x() >= 0 && p.y() >= 0 && p.x() < h->width() && p.y() < h->height())
            return h;
    }
    return nullptr;
}

QQuickItem *DockLogic::dockEmptyHost(QObject *splitRef) const
{
    const int tab = currentTab();
    for (const auto &h : m_hosts) {
        if (!h || !pagesOf(h).isEmpty() || h->property("tabIndex").toInt() != tab)
            continue;
        if (splitRef && objectOf(h->property("splitRef")) != splitRef)
            continue;
        return h;
    }
    return nullptr;
}

void DockLogic::dockDrop(QQuickItem *srcHost, QQuickItem *page, QPointF scenePoint)
{
    QQuickItem *target = dockHostAt(scenePoint);
    if (srcHost && page) {
        if (target && target != srcHost) {
            call(target, "receive", page);
            call(srcHost, "afterRelease");
        } else if (pagesOf(srcHost).size() > 1) {
            // A host's only page never leaves by this route, so a drop cannot empty a host
            // without another host taking the page.
            if (QQuickItem *empty = dockEmptyHost(nullptr)) {
                call(empty, "receive", page);
                call(srcHost, "afterRelease");
            }
        }
    }
    setDockDragTo(-1);
    QObject *config = m_win ? objectOf(m_win->property("config")) : nullptr;
    if (config && config->property("restoreUiOnStartup").toBool()) {
        // Posted after the hosts' deferred scans, so the saved state holds the move.
        QPointer<QObject> guarded(config);
        later([guarded] {
            if (guarded)
                QMetaObject::invokeMethod(guarded, "saveWorkspace");
        });
    }
}

QQuickItem *DockLogic::dockHostById(const QString &hostId) const
{
    for (const auto &h : m_hosts) {
        if (h && h->property("hostId").toString() == hostId)
            return h;
    }
    return nullptr;
}

QJSValue DockLogic::dockStateObj() const
{
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return QJSValue();
    QJSValue state = engine->newObject();
    for (const auto &h : m_hosts) {
        if (!h)
            continue;
        const QString id = h->property("hostId").toString();
        if (id.isEmpty())
            continue;
        const auto pages = pagesOf(h);
        QJSValue ids = engine->newArray(static_cast<uint>(pages.size()));
        for (int i = 0; i < pages.size(); ++i)
            ids.setProperty(static_cast<quint32>(i), pages[i]->property("pageId").toString());
        QJSValue member = engine->newObject();
        member.setProperty(QStringLiteral("pages"), ids);
        member.setProperty(QStringLiteral("cur"), h->property("cur").toInt());
        state.setProperty(id, member);
    }
    return state;
}

void DockLogic::applyDockState(const QJSValue &state)
{
    if (!state.isObject())
        return;
    // Members in the state's own key order: a page named twice ends in the later host.
    struct Member {
        QString hostId;
        QStringList pages;
        bool hasCur = false;
        int cur = 0;
    };
    QList<Member> members;
    QJSValueIterator it(state);
    while (it.hasNext()) {
        it.next();
        Member m;
        m.hostId = it.name();
        const QJSValue v = it.value();
        const QJSValue pages = v.property(QStringLiteral("pages"));
        if (pages.isArray()) {
            const int n = pages.property(QStringLiteral("length")).toInt();
            for (int i = 0; i < n; ++i)
                m.pages.append(pages.property(static_cast<quint32>(i)).toString());
        }
        const QJSValue cur = v.property(QStringLiteral("cur"));
        if (cur.isNumber()) {
            m.hasCur = true;
            m.cur = cur.toInt();
        }
        members.append(m);
    }
    if (members.isEmpty())
        return;
    later([this, members] {
        struct Held {
            QPointer<QQuickItem> page;
            QPointer<QQuickItem> host;
        };
        QHash<QString, Held> index;
        for (const auto &h : m_hosts) {
            for (QQuickItem *p : pagesOf(h))
                index.insert(p->property("pageId").toString(), Held{p, h});
        }
        QList<QPointer<QQuickItem>> givers;
        for (const Member &m : members) {
            QQuickItem *host = dockHostById(m.hostId);
            if (!host)
                continue;
            for (const QString &pid : m.pages) {
                const Held held = index.value(pid);
                if (!held.page)
                    continue;
                if (held.host && held.host != host && !givers.contains(held.host))
                    givers.append(held.host);
                call(host, "receiveNow", held.page);
            }
        }
        later([this, members, givers] {
            // A host that gave a page away and is not named in the state would otherwise keep
            // a tab for a page that now lives in another host.
            for (const auto &h : givers) {
                if (h)
                    call(h, "scan");
            }
            for (const Member &m : members) {
                QQuickItem *host = dockHostById(m.hostId);
                if (!host)
                    continue;
                call(host, "scan");
                if (m.hasCur) {
                    const int last = static_cast<int>(pagesOf(host).size()) - 1;
                    host->setProperty("cur", std::max(0, std::min(m.cur, last)));
                }
                call(host, "relayout");
            }
        });
    });
}

bool DockLogic::dockShowPage(const QString &pageId)
{
    for (const auto &h : m_hosts) {
        const auto pages = pagesOf(h);
        for (int i = 0; i < pages.size(); ++i) {
            if (pages[i]->property("pageId").toString() != pageId)
                continue;
            h->setProperty("cur", i);
            call(h, "relayout");
            return true;
        }
    }
    return false;
}

bool DockLogic::dockPageIsCurrent(const QString &pageId) const
{
    for (const auto &h : m_hosts) {
        const auto pages = pagesOf(h);
        const int cur = h ? h->property("cur").toInt() : -1;
        if (cur >= 0 && cur < pages.size() && pages[cur]->property("pageId").toString() == pageId)
            return true;
    }
    return false;
}
