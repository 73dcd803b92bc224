#pragma once

#include "core/qmltypes.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

// The main window's registry of dock hosts and the moves between them: which host lies under a
// dragged tab, where a dropped tab goes, and the dock state that the workspace and the show
// carry. Hosts are items with `hostId`, `tabIndex`, `splitRef`, `pageRefs` and `cur` and the
// functions `receive`, `receiveNow`, `afterRelease`, `scan` and `relayout`. The window forwards
// its dock functions here. GUI thread only.
class DockLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY winChanged)
    Q_PROPERTY(QVariantList dockHosts READ dockHosts NOTIFY dockHostsChanged)
    Q_PROPERTY(int dockDragTo READ dockDragTo WRITE setDockDragTo NOTIFY dockDragToChanged)

public:
    explicit DockLogic(QObject *parent = nullptr);

    QObject *win() const { return m_win; }
    void setWin(QObject *win);
    QVariantList dockHosts() const;
    int dockDragTo() const { return m_dragTo; }
    void setDockDragTo(int index);

    Q_INVOKABLE void dockRegister(QQuickItem *host);
    Q_INVOKABLE int dockIdx(QQuickItem *host) const;
    Q_INVOKABLE QQuickItem *dockHostAt(QPointF scenePoint) const;
    Q_INVOKABLE QQuickItem *dockEmptyHost(QObject *splitRef) const;
    Q_INVOKABLE void dockDrop(QQuickItem *srcHost, QQuickItem *page, QPointF scenePoint);
    Q_INVOKABLE QQuickItem *dockHostById(const QString &hostId) const;
    Q_INVOKABLE QJSValue dockStateObj() const;
    Q_INVOKABLE void applyDockState(const QJSValue &state);
    Q_INVOKABLE bool dockShowPage(const QString &pageId);
    Q_INVOKABLE bool dockPageIsCurrent(const QString &pageId) const;

    static QList<QQuickItem *> pagesOf(const QObject *host);

signals:
    void winChanged();
    void dockHostsChanged();
    void dockDragToChanged();

private:
    int currentTab() const;
    void later(std::function<void()> step);

    QPointer<QObject> m_win;
    QList<QPointer<QQuickItem>> m_hosts;
    int m_dragTo = -1;
};
