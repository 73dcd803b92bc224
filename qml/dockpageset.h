#pragma once

#include "core/qmltypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

// The pages of one dock host: which pages its body holds, in tab order, and which one is
// current. Pages are items with both a `pageId` and a `title` property; they are declared as
// children of the host and live in its body. Deferred steps are posted to the GUI thread's event
// queue, so they run after the current event in the order they were made, interleaved correctly
// with every other host's and the registry's deferred steps.
class DockPageSet : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QQuickItem *body READ body WRITE setBody NOTIFY bodyChanged)
    Q_PROPERTY(QVariantList pageRefs READ pageRefs NOTIFY pageRefsChanged)
    Q_PROPERTY(int cur READ cur WRITE setCur NOTIFY curChanged)

public:
    explicit DockPageSet(QObject *parent = nullptr);

    QQuickItem *host() const { return m_host; }
    void setHost(QQuickItem *host);
    QQuickItem *body() const { return m_body; }
    void setBody(QQuickItem *body);
    QVariantList pageRefs() const;
    int cur() const { return m_cur; }
    void setCur(int cur);

    Q_INVOKABLE void scan();
    Q_INVOKABLE void relayout();
    Q_INVOKABLE void receive(QQuickItem *page);
    Q_INVOKABLE void receiveNow(QQuickItem *page);
    Q_INVOKABLE void afterRelease();

    static bool isPage(const QObject *item);
    // Indexes of `orders` sorted ascending by value, equal values keeping their given order.
    static QList<int> tabOrder(const QList<int> &orders);
    // The current index kept within the pages: the last one when past the end, 0 when empty.
    static int clampedCur(int cur, int count);

signals:
    void hostChanged();
    void bodyChanged();
    void pageRefsChanged();
    void curChanged();

private:
    QPointer<QQuickItem> m_host;
    QPointer<QQuickItem> m_body;
    QList<QPointer<QQuickItem>> m_pages;
    int m_cur = 0;
};
